#pragma once

// The modal service call runner and its waiting dialog. The call takes copies of its inputs and of the
// session's values and runs on a thread of its own through a transport of its own; the dialog closes when
// it has ended. After the dialog has closed (the user cancelled) the call never touches the dialog or the
// caller's values: its late result is dropped.

#include "client/BackgroundWorkDialog.h"

#include "service/ServiceCall.h"
#include "service/SoapTransport.h"

#include <QScopedPointer>

namespace Ui {
class ServiceCallDialog;
}
struct Session;

// One call as a window hands it to the runner: the operation and its inputs, the dialog's waiting text
// (empty keeps "正在处理，请稍候 ...") and whether the user may cancel the call.
struct ServiceCallTask
{
    QString method;
    CallValues input;
    QString waitingText;
    bool canCancel = false;
};

// Must be called on the user-interface thread; returns when the waiting dialog has closed, or at once when
// the user cancels or the dialog is closed from outside (the abandoned call's late result is discarded, and a
// call that could be cancelled reports cancelled). The call is made for session: its id, user, service address
// and transport options.
ServiceCallOutcome runServiceCall(const Session& session, ServiceCallTask task);

class ServiceCallDialog : public BackgroundWorkDialog
{
    Q_OBJECT

public:
    ServiceCallDialog(const Session& session, ServiceCallTask task, QWidget* parent = nullptr);
    ~ServiceCallDialog() override;

    // What the call gave back, once the dialog has ended; cancelled when the call could be cancelled and
    // the dialog ended before its answer.
    const ServiceCallOutcome& outcome() const { return m_outcome; }

    // The settings of the call's own transport.
    const SoapTransport::Options& transportOptions() const { return m_request.transport; }

    // Escape and the window manager's close cancel as the "取消" button does; without the button they do
    // nothing, so that a call the caller did not allow to be cancelled is never abandoned.
    void reject() override;
    void done(int result) override;

protected:
    void start() override;

private:
    void onCancelClicked();

    QScopedPointer<Ui::ServiceCallDialog> ui;
    ServiceCallRequest m_request;
    const bool m_canCancel;
    ServiceCallOutcome m_outcome;
};
