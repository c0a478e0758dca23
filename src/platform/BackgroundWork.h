#pragma once

// The one way the programs run work off the UI thread. A window starts a piece of work with the values it
// needs, copied; the work runs on a thread of its own and its result comes back to the window on the UI
// thread. A window that no longer wants the result gives the work up: the work runs on to its own end and
// its result and reports reach nobody. A window that goes away gives its work up by going. At the program's
// end stopAll() asks every piece of work still running to stop early and waits for it, so that no thread
// outlives the objects it uses.
//
// Work that recurs (a periodic fetch) runs on a BackgroundWorker instead: one long-lived thread that runs the
// pieces one after the other and keeps what a thread keeps between them (its network connections, its memory
// pools), where a thread per piece would make them anew each time.
//
// Work that blocks long looks at QThread::currentThread()->isInterruptionRequested() (the SOAP transport
// and the download do) and ends early when it is set.

#include <QObject>
#include <QPointer>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform {

class BackgroundWorker;

class BackgroundWork
{
public:
    // What the running work sees of itself.
    class Context
    {
    public:
        // The starter or the program's end asked the work to end early.
        bool stopRequested() const;
        // Runs report on the UI thread, in order with the result, unless the work was given up or its
        // receiver has gone.
        void report(std::function<void()> report);

    private:
        friend class BackgroundWork;
        friend class BackgroundWorker;
        explicit Context(std::shared_ptr<BackgroundWork> work) : m_work(std::move(work)) {}
        std::shared_ptr<BackgroundWork> m_work;
    };

    // Starts work(Context&) or work() on a thread of its own; onResult(result) runs on the UI thread when it
    // has returned, unless the work was given up or receiver has gone by then. Call on the UI thread,
    // where receiver lives. The work handles its own errors: what it throws ends the program, as in any
    // thread.
    template <typename Work, typename OnResult>
    static std::shared_ptr<BackgroundWork> start(QObject* receiver, Work work, OnResult onResult);

    // The result and the reports reach nobody any more; the work runs on to its own end.
    void giveUp();
    // Asks the work to end early; it decides when. A worker whose piece was asked so runs its later pieces on
    // a new thread.
    void requestStop();
    // Nobody wants the work any more: gives it up and asks it to end early (a call in progress ends within a
    // moment and closes its connection instead of reading on).
    void abandon();
    bool isGivenUp() const { return m_givenUp; }

    // Pieces of work that have not ended, given-up ones included: those on threads of their own, and those
    // that workers run or have still to run. A worker waiting for its next piece runs none.
    static int runningCount();
    // At the program's end: asks every piece of work to stop and every worker to end, and waits up to timeout
    // for their threads. True when none is left running.
    static bool stopAll(std::chrono::milliseconds timeout);

    ~BackgroundWork();

private:
    friend class BackgroundWorker;
    explicit BackgroundWork(QObject* receiver) : m_receiver(receiver) {}
    static void run(const std::shared_ptr<BackgroundWork>& work, std::function<void(Context&)> body);
    // The work and the hand-over of its result, as one body for a thread.
    template <typename Work, typename OnResult>
    static std::function<void(Context&)> bodyOf(Work work, OnResult onResult);

    // UI thread only.
    QPointer<QObject> m_receiver;
    bool m_givenUp = false;
    // The work's thread; it lives on the UI thread and is deleted there after its end.
    QPointer<QThread> m_thread;
};

// A long-lived thread that runs the pieces of work started on it one after the other, in the order they were
// started. Each piece is a BackgroundWork like any other: given up, its result reaches nobody. When its owner no
// longer wants its work (a session ends), it retires the worker, or lets it go: what it runs and has still to
// run is given up, the piece in progress is asked to stop, and its thread ends on its own after that piece.
// Nobody waits for it: the owner's next worker is a new one, with a thread of its own. Use on the UI thread.
class BackgroundWorker
{
public:
    BackgroundWorker();
    ~BackgroundWorker();
    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;

    // As BackgroundWork::start, on this worker's thread, after the pieces started before. The thread starts
    // with the first piece; a thread that has ended (stopAll) or was asked to stop is replaced by a new one.
    template <typename Work, typename OnResult>
    std::shared_ptr<BackgroundWork> start(QObject* receiver, Work work, OnResult onResult);

    // Gives up every piece started so far, asks the piece in progress to stop and lets the thread end after it.
    // The next start() begins a new thread.
    void retire();

    // The thread that runs the pieces now; null before the first piece and after retire().
    QThread* thread() const { return m_thread; }

    struct Mailbox;

private:
    void post(const std::shared_ptr<BackgroundWork>& work, std::function<void(BackgroundWork::Context&)> body);

    QPointer<QThread> m_thread;
    std::shared_ptr<Mailbox> m_mailbox;
    // The pieces started on the current thread, for retire().
    std::vector<std::weak_ptr<BackgroundWork>> m_pieces;
};

template <typename Work, typename OnResult>
std::function<void(BackgroundWork::Context&)> BackgroundWork::bodyOf(Work work, OnResult onResult)
{
    return [work = std::move(work), onResult = std::move(onResult)](Context& context) mutable {
        using Result =
            typename std::conditional_t<std::is_invocable_v<Work&, Context&>, std::invoke_result<Work&, Context&>,
                                        std::invoke_result<Work&>>::type;
        std::shared_ptr<Result> result;
        if constexpr (std::is_invocable_v<Work&, Context&>)
            result = std::make_shared<Result>(work(context));
        else
            result = std::make_shared<Result>(work());
        context.report([onResult = std::move(onResult), result]() mutable { onResult(std::move(*result)); });
    };
}

template <typename Work, typename OnResult>
std::shared_ptr<BackgroundWork> BackgroundWork::start(QObject* receiver, Work work, OnResult onResult)
{
    std::shared_ptr<BackgroundWork> handle(new BackgroundWork(receiver));
    run(handle, bodyOf(std::move(work), std::move(onResult)));
    return handle;
}

template <typename Work, typename OnResult>
std::shared_ptr<BackgroundWork> BackgroundWorker::start(QObject* receiver, Work work, OnResult onResult)
{
    std::shared_ptr<BackgroundWork> handle(new BackgroundWork(receiver));
    post(handle, BackgroundWork::bodyOf(std::move(work), std::move(onResult)));
    return handle;
}

} // namespace platform
