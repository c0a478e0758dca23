#pragma once

// A job run on a thread of its own for a modal dialog. Its end reaches the dialog that started it on the
// dialog's thread, unless the dialog has detached itself before: then the job runs to its own end and
// reports to nobody. The thread keeps the worker alive until the job has ended.

#include <QMetaObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

template <class Dialog, class Worker> class DialogWorker : public std::enable_shared_from_this<Worker>
{
public:
    virtual ~DialogWorker() = default;

    void start()
    {
        ++s_running;
        std::thread([self = this->shared_from_this()] {
            static_cast<DialogWorker&>(*self).run();
            --s_running;
        }).detach();
    }

    // The dialog no longer wants the result; waits for a report in progress to be posted.
    void detach()
    {
        const std::lock_guard lock(m_lock);
        m_dialog = nullptr;
    }

    // Workers whose job has not yet ended, detached ones included.
    static int runningCount() { return s_running; }

protected:
    explicit DialogWorker(Dialog* dialog) : m_dialog(dialog) {}

    // Called with m_lock held, once the results are stored: under the lock the dialog cannot detach and go
    // away while the report is being posted.
    void reportEnd()
    {
        if (!m_dialog)
            return;
        QMetaObject::invokeMethod(
            m_dialog, [dialog = m_dialog, self = this->shared_from_this()] { dialog->onWorkerFinished(self.get()); },
            Qt::QueuedConnection);
    }

    // Guards the results and the dialog.
    mutable std::mutex m_lock;

private:
    // The job, on the worker's thread.
    virtual void run() = 0;

    Dialog* m_dialog;
    static inline std::atomic<int> s_running{0};
};
