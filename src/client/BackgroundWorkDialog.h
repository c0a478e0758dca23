#pragma once

// The modal dialog that stands while one piece of background work runs: a moment after each showing it
// starts the work, and when the work's result arrives it hands it on and ends. A work still running when the
// dialog ends in any other way, or goes away, is given up and asked to stop: it ends early (a service call
// within a moment) and its result reaches nobody. Each dialog keeps its own looks, buttons and timers, and decides what
// a close request does.

#include "platform/BackgroundWork.h"

#include <QDialog>

#include <chrono>
#include <memory>
#include <utility>

class QTimer;

class BackgroundWorkDialog : public QDialog
{
    Q_OBJECT

public:
    ~BackgroundWorkDialog() override;

    // Every end passes here; the work still running is given up first.
    void done(int result) override;

    // The work in progress; empty before it starts, and after its result has arrived or it was given up.
    const std::shared_ptr<platform::BackgroundWork>& runningWork() const { return m_work; }

protected:
    // startDelay runs from the showing to start(); zero starts the work as the dialog is shown.
    BackgroundWorkDialog(QWidget* parent, Qt::WindowFlags flags, std::chrono::milliseconds startDelay);

    // Runs once per showing, startDelay after it, on the user-interface thread, unless the dialog has ended
    // meanwhile; the dialog starts its work here with runWork(). What it throws goes to the uncaught-error
    // report.
    virtual void start() = 0;

    // Runs work on a thread of its own; it must hold copies of all it reads. When its result arrives,
    // onResult(result) runs on the user-interface thread and the dialog, when shown, ends accepted.
    template <typename Work, typename OnResult> void runWork(Work work, OnResult onResult);
    // The same for work that a starter of its own begins (on a long-lived worker, say): starter(receiver,
    // deliver) starts it and returns it, and hands its result to deliver.
    template <typename Starter, typename OnResult> void runStartedWork(Starter starter, OnResult onResult);

    void showEvent(QShowEvent* event) override;

private:
    void onStartTimer();
    void onWorkFinished();
    void giveUpWork();

    QTimer* m_startTimer;
    std::shared_ptr<platform::BackgroundWork> m_work;
};

template <typename Work, typename OnResult> void BackgroundWorkDialog::runWork(Work work, OnResult onResult)
{
    runStartedWork(
        [&work](QObject* receiver, auto deliver) {
            return platform::BackgroundWork::start(receiver, std::move(work), std::move(deliver));
        },
        std::move(onResult));
}

template <typename Starter, typename OnResult>
void BackgroundWorkDialog::runStartedWork(Starter starter, OnResult onResult)
{
    giveUpWork();
    m_work = starter(this, [this, onResult = std::move(onResult)](auto result) mutable {
        m_work.reset();
        onResult(std::move(result));
        onWorkFinished();
    });
}
