#include "platform/BackgroundWork.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QList>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

namespace platform {

// A worker's pieces, waiting for its thread. The thread runs them from its event loop one at a time: a piece
// that waits in an event loop of its own (a service call does) lets the thread's events run meanwhile, but never
// the next piece, nor the end of the thread.
struct BackgroundWorker::Mailbox
{
    std::mutex lock;
    std::deque<std::function<void()>> queue;
    bool open = true;         // takes pieces; false once retired, stopped or ended
    bool dropWaiting = false; // closed: the pieces still waiting are dropped, not run
    QObject* inbox = nullptr; // on the worker's thread; its events run drain() there
    bool running = false;     // the worker's thread only
    // Pieces posted and not yet run to their end, nor dropped.
    std::atomic<int> pieces{0};

    // Queues f for the worker's thread; false when it takes no more pieces.
    bool post(std::function<void()> f)
    {
        const std::lock_guard guard(lock);
        if (!open)
            return false;
        queue.push_back(std::move(f));
        wake();
        return true;
    }
    // Takes no more pieces: the thread ends after the piece in progress and, unless dropWaiting, the pieces
    // that wait.
    void close(bool drop)
    {
        const std::lock_guard guard(lock);
        dropWaiting = dropWaiting || drop;
        if (!open)
            return;
        open = false;
        wake();
    }
    // On the worker's thread.
    void drain()
    {
        if (running)
            return;
        running = true;
        for (;;) {
            std::function<void()> next;
            std::deque<std::function<void()>> dropped;
            {
                const std::lock_guard guard(lock);
                if (!open && dropWaiting)
                    dropped.swap(queue);
                else if (!queue.empty()) {
                    next = std::move(queue.front());
                    queue.pop_front();
                }
            }
            if (!next)
                break;
            next();
        }
        running = false;
        bool closed = false;
        {
            const std::lock_guard guard(lock);
            closed = !open && queue.empty();
        }
        if (closed)
            QThread::currentThread()->quit();
    }
    // As the thread ends: whatever waits goes with it.
    void end()
    {
        std::deque<std::function<void()>> dropped;
        const std::lock_guard guard(lock);
        open = false;
        dropped.swap(queue);
    }

private:
    // A bare event, not a queued functor: the functor's storage would be written here and read on the worker's
    // thread with nothing but Qt's own queue between them, which the race checkers do not see.
    void wake() { QCoreApplication::postEvent(inbox, new QEvent(QEvent::User)); }
};

namespace {

// The mailbox's end on the worker's thread: each event it gets runs the mailbox's pieces there. The mailbox is
// named before the thread starts.
class Inbox : public QObject
{
public:
    explicit Inbox(BackgroundWorker::Mailbox* mailbox) : m_mailbox(mailbox) {}

protected:
    void customEvent(QEvent*) override { m_mailbox->drain(); }

private:
    BackgroundWorker::Mailbox* m_mailbox;
};

struct WorkThread
{
    QThread* thread;
    // A worker's; null for a thread that runs one piece.
    std::shared_ptr<BackgroundWorker::Mailbox> mailbox;
};

// Every work thread not yet deleted; UI thread only.
QList<WorkThread>& workThreads()
{
    static QList<WorkThread> threads;
    return threads;
}

void forget(QThread* thread)
{
    workThreads().removeIf([thread](const WorkThread& t) { return t.thread == thread; });
}

// The reports of work, for the UI thread. Like a worker's mailbox: queued under a lock of our own and announced by a
// bare event. A report's storage is written on the work's thread and read on the UI thread, and Qt's own queue
// between them is a lock that the race checkers do not see; this one they see.
class ReportInbox : public QObject
{
public:
    // Made on the UI thread by the first start of work, and kept for the program's life: a report may still be
    // posted while the program ends.
    static ReportInbox& instance()
    {
        static ReportInbox* inbox = new ReportInbox;
        return *inbox;
    }

    void post(std::function<void()> report)
    {
        {
            const std::lock_guard guard(m_lock);
            m_queue.push_back(std::move(report));
        }
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }

    // Drops the reports that wait: nobody is to hear them.
    void dropWaiting()
    {
        std::deque<std::function<void()>> dropped;
        const std::lock_guard guard(m_lock);
        dropped.swap(m_queue);
    }

protected:
    // One report per event, in the order they were posted: a report that waits in an event loop of its own lets
    // the next one run there, as a queued call would.
    void customEvent(QEvent*) override
    {
        std::function<void()> next;
        {
            const std::lock_guard guard(m_lock);
            if (m_queue.empty())
                return;
            next = std::move(m_queue.front());
            m_queue.pop_front();
        }
        next();
    }

private:
    std::mutex m_lock;
    std::deque<std::function<void()>> m_queue;
};

// Keeps the thread in the list until it has ended, then deletes it on the UI thread.
void track(QThread* thread, std::shared_ptr<BackgroundWorker::Mailbox> mailbox)
{
    workThreads().append({thread, std::move(mailbox)});
    QObject::connect(thread, &QThread::finished, thread, [thread] {
        forget(thread);
        thread->deleteLater();
    });
}

} // namespace

bool BackgroundWork::Context::stopRequested() const
{
    return QThread::currentThread()->isInterruptionRequested();
}

void BackgroundWork::Context::report(std::function<void()> report)
{
    // Whether anybody still wants the report is decided on the UI thread, where giveUp() and the receiver's end
    // happen.
    ReportInbox::instance().post([work = m_work, report = std::move(report)] {
        if (!work->m_givenUp && work->m_receiver)
            report();
    });
}

void BackgroundWork::run(const std::shared_ptr<BackgroundWork>& work, std::function<void(Context&)> body)
{
    ReportInbox::instance(); // on the UI thread, before any report
    QThread* thread = QThread::create([work, body = std::move(body)]() mutable {
        Context context(work);
        body(context);
    });
    work->m_thread = thread;
    track(thread, nullptr);
    thread->start();
}

BackgroundWork::~BackgroundWork() = default;

void BackgroundWork::giveUp()
{
    m_givenUp = true;
}

void BackgroundWork::requestStop()
{
    if (m_thread)
        m_thread->requestInterruption();
}

void BackgroundWork::abandon()
{
    giveUp();
    requestStop();
}

int BackgroundWork::runningCount()
{
    int count = 0;
    for (const WorkThread& t : workThreads())
        count += t.mailbox ? t.mailbox->pieces.load() : int(!t.thread->isFinished());
    return count;
}

bool BackgroundWork::stopAll(std::chrono::milliseconds timeout)
{
    // Threads that ended while the event loop still ran wait here for their deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QList<WorkThread> threads = workThreads();
    for (const WorkThread& t : threads) {
        t.thread->requestInterruption();
        if (t.mailbox)
            t.mailbox->close(true);
    }
    const QDeadlineTimer deadline(timeout);
    bool allEnded = true;
    for (const WorkThread& t : threads)
        allEnded = t.thread->wait(deadline) && allEnded;
    // No event loop deletes them any more. A thread still running keeps its object: deleting it would end
    // the program on the spot.
    for (const WorkThread& t : threads) {
        if (!t.thread->isFinished())
            continue;
        forget(t.thread);
        delete t.thread;
    }
    // What the ended work reported goes undelivered: the program ends.
    ReportInbox::instance().dropWaiting();
    return allEnded;
}

// ---- BackgroundWorker ----

BackgroundWorker::BackgroundWorker() = default;

BackgroundWorker::~BackgroundWorker()
{
    retire();
}

void BackgroundWorker::retire()
{
    for (const std::weak_ptr<BackgroundWork>& piece : m_pieces) {
        if (const std::shared_ptr<BackgroundWork> work = piece.lock())
            work->giveUp();
    }
    m_pieces.clear();
    // The piece in progress works for nobody now: asked to stop, a fetch ends within a moment and closes its
    // connection instead of reading on.
    if (m_thread)
        m_thread->requestInterruption();
    if (m_mailbox)
        m_mailbox->close(true);
    m_mailbox.reset();
    m_thread = nullptr;
}

void BackgroundWorker::post(const std::shared_ptr<BackgroundWork>& work,
                            std::function<void(BackgroundWork::Context&)> body)
{
    ReportInbox::instance(); // on the UI thread, before any report
    // A thread asked to stop stays so: it ends once it has run what it has (asked to stop, that ends early), and
    // the pieces from now on go to a new one.
    if (m_thread && m_thread->isInterruptionRequested() && m_mailbox) {
        m_mailbox->close(false);
        m_mailbox.reset();
    }
    std::erase_if(m_pieces, [](const std::weak_ptr<BackgroundWork>& piece) { return piece.expired(); });
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_thread || !m_mailbox) {
            auto mailbox = std::make_shared<Mailbox>();
            auto* thread = new QThread;
            auto* inbox = new Inbox(mailbox.get());
            inbox->moveToThread(thread);
            mailbox->inbox = inbox;
            // On the worker's thread as it ends: nothing more is posted, and what was posted and never run goes
            // with the inbox.
            QObject::connect(
                thread, &QThread::finished, inbox,
                [mailbox, inbox] {
                    mailbox->end();
                    inbox->deleteLater();
                },
                Qt::DirectConnection);
            track(thread, mailbox);
            thread->start();
            m_thread = thread;
            m_mailbox = std::move(mailbox);
        }
        // Counted from now until the piece has run, or has been dropped with its thread.
        ++m_mailbox->pieces;
        const std::shared_ptr<void> counted(nullptr, [mailbox = m_mailbox](void*) { --mailbox->pieces; });
        const bool posted = m_mailbox->post([work, body, counted]() mutable {
            BackgroundWork::Context context(work);
            body(context);
        });
        if (posted) {
            work->m_thread = m_thread;
            m_pieces.push_back(work);
            return;
        }
        // The thread has ended (stopAll): a new one takes the piece.
        m_mailbox.reset();
    }
}

} // namespace platform
