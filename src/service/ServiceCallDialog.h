#pragma once

// The waiting dialog of the service call runner and its worker. The worker gets its own copies of the
// call's inputs and session values and its own transport, so that after the dialog has closed (the user
// cancelled) it never touches the dialog, the caller's lists or their objects: its late result is dropped.

#include "public/ClientState.h"
#include "service/ServiceCall.h"
#include "service/SoapTransport.h"

#include <QDialog>
#include <QScopedPointer>
#include <QTimer>

#include <memory>
#include <mutex>

namespace Ui {
class ServiceCallDialog;
}
class QMovie;
class ServiceCallDialog;

class ServiceCallWorker : public std::enable_shared_from_this<ServiceCallWorker>
{
public:
    // Everything the worker reads, copied on the user-interface thread before it starts.
    struct Call
    {
        QString method;
        CallValues input;
        QString sessionId;
        QString loginUserName;
        QString serverUrl;
        SoapTransport::Options transport;
    };

    // Parent receives the end (onWorkerFinished) on its own thread unless the
    // worker has been asked to stop before.
    static std::shared_ptr<ServiceCallWorker> create(ServiceCallDialog* m_dialog, Call call);

    // Runs the body on a thread of its own; the thread keeps the worker alive until it ends.
    void start();
    // Marks the result as unwanted. The call in progress runs to its end; afterwards the worker writes
    // nothing and reports nothing.
    void cancel();
    // The result, for the end handler on the parent's thread.
    void takeResult(CallValues& output, QString& errorMessage);

    // Workers whose body has not yet returned, abandoned ones included.
    static int runningCount();

private:
    ServiceCallWorker(ServiceCallDialog* m_dialog, Call call);
    void execute();

    std::mutex m_lock;
    bool m_stopped = false;
    ServiceCallDialog* m_dialog;
    const Call m_call;
    CallValues m_output;
    QString m_errorMessage;
};

class ServiceCallDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ServiceCallDialog(QWidget* parent = nullptr);
    ~ServiceCallDialog() override;

    void setCaption(const QString& text);
    void setCancelVisible(bool visible);

    CallValues* outputValues = nullptr;
    const CallValues* inputValues = nullptr;
    bool canCancel = false;
    QString method;
    QString errorMessage;
    std::shared_ptr<ServiceCallWorker> runningWorker;
    bool cancelledByUser = false;

    void onWorkerFinished();

    // Every close, the cancel button's and the worker's end, passes here.
    void done(int result) override;
    // The dialog has no close button: Escape and the window manager's close do nothing, so that a call
    // the caller did not allow to be cancelled is never abandoned.
    void reject() override;

private:
    void setUp();
    void onStartTimer();
    void onCancelClicked();
    void onClosed();

    QScopedPointer<Ui::ServiceCallDialog> ui;
    QTimer* m_startTimer;
    SoapTransport* m_transport;
    QMovie* m_movie = nullptr;
};
