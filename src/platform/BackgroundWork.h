#pragma once

// The one way the programs run work off the UI thread. A window starts a piece of work with the values it
// needs, copied; the work runs on a thread of its own and its result comes back to the window on the UI
// thread. A window that no longer wants the result gives the work up: the work runs on to its own end and
// its result and reports reach nobody. A window that goes away gives its work up by going. At the program's
// end stopAll() asks every piece of work still running to stop early and waits for it, so that no thread
// outlives the objects it uses.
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

namespace platform {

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
    // Asks the work to end early; it decides when.
    void requestStop();
    bool isGivenUp() const { return m_givenUp; }

    // Pieces of work whose thread has not ended, given-up ones included.
    static int runningCount();
    // At the program's end: asks every piece of work to stop and waits up to timeout for their threads.
    // True when none is left running.
    static bool stopAll(std::chrono::milliseconds timeout);

    ~BackgroundWork();

private:
    explicit BackgroundWork(QObject* receiver) : m_receiver(receiver) {}
    static void run(const std::shared_ptr<BackgroundWork>& work, std::function<void(Context&)> body);

    // UI thread only.
    QPointer<QObject> m_receiver;
    bool m_givenUp = false;
    // The work's thread; it lives on the UI thread and is deleted there after its end.
    QPointer<QThread> m_thread;
};

template <typename Work, typename OnResult>
std::shared_ptr<BackgroundWork> BackgroundWork::start(QObject* receiver, Work work, OnResult onResult)
{
    std::shared_ptr<BackgroundWork> handle(new BackgroundWork(receiver));
    run(handle, [work = std::move(work), onResult = std::move(onResult)](Context& context) mutable {
        using Result =
            typename std::conditional_t<std::is_invocable_v<Work&, Context&>, std::invoke_result<Work&, Context&>,
                                        std::invoke_result<Work&>>::type;
        std::shared_ptr<Result> result;
        if constexpr (std::is_invocable_v<Work&, Context&>)
            result = std::make_shared<Result>(work(context));
        else
            result = std::make_shared<Result>(work());
        context.report([onResult = std::move(onResult), result]() mutable { onResult(std::move(*result)); });
    });
    return handle;
}

} // namespace platform
