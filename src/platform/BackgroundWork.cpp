#include "platform/BackgroundWork.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>

#include <algorithm>

namespace platform {

namespace {

// Every work thread not yet deleted; UI thread only.
QList<QThread*>& workThreads()
{
    static QList<QThread*> threads;
    return threads;
}

} // namespace

bool BackgroundWork::Context::stopRequested() const
{
    return QThread::currentThread()->isInterruptionRequested();
}

void BackgroundWork::Context::report(std::function<void()> report)
{
    // Posted to the work's thread object, which lives on the UI thread and is deleted there only after the
    // thread has ended: it outlives every report the thread posts. Whether anybody still wants the report
    // is decided on the UI thread, where giveUp() and the receiver's end happen.
    QMetaObject::invokeMethod(
        QThread::currentThread(),
        [work = m_work, report = std::move(report)] {
            if (!work->m_givenUp && work->m_receiver)
                report();
        },
        Qt::QueuedConnection);
}

void BackgroundWork::run(const std::shared_ptr<BackgroundWork>& work, std::function<void(Context&)> body)
{
    QThread* thread = QThread::create([work, body = std::move(body)]() mutable {
        Context context(work);
        body(context);
    });
    work->m_thread = thread;
    workThreads().append(thread);
    QObject::connect(thread, &QThread::finished, thread, [thread] {
        workThreads().removeAll(thread);
        thread->deleteLater();
    });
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

int BackgroundWork::runningCount()
{
    const QList<QThread*>& threads = workThreads();
    return int(std::count_if(threads.begin(), threads.end(), [](QThread* t) { return !t->isFinished(); }));
}

bool BackgroundWork::stopAll(std::chrono::milliseconds timeout)
{
    // Threads that ended while the event loop still ran wait here for their deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QList<QThread*> threads = workThreads();
    for (QThread* thread : threads)
        thread->requestInterruption();
    const QDeadlineTimer deadline(timeout);
    bool allEnded = true;
    for (QThread* thread : threads)
        allEnded = thread->wait(deadline) && allEnded;
    // No event loop deletes them any more. A thread still running keeps its object: deleting it would end
    // the program on the spot.
    for (QThread* thread : threads) {
        if (!thread->isFinished())
            continue;
        workThreads().removeAll(thread);
        delete thread;
    }
    return allEnded;
}

} // namespace platform
