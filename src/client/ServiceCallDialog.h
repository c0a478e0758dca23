#pragma once

// The modal service call runner and its waiting dialog. The call takes copies of its inputs and of the
// session's values and runs on a thread of its own through a transport of its own; the dialog closes when
// it has ended. After the dialog has closed (the user cancelled) the call never touches the dialog, the
// caller's lists or their objects: its late result is dropped.

#include "service/ServiceCall.h"
#include "service/SoapTransport.h"

#include <QDialog>
#include <QScopedPointer>

#include <memory>

namespace Ui {
class ServiceCallDialog;
}
namespace platform {
class BackgroundWork;
}
class QMovie;
class QTimer;
struct Session;

// Must be called on the user-interface thread; returns when the waiting dialog has closed, or at once when
// the user cancels (the abandoned call's late result is discarded). The call is made for session: its id,
// user, service address and transport options.
QString runServiceCall(const Session& session, const QString& method, const CallValues& inputValues,
                       CallValues& outputValues, const QString& caption, bool canCancel);
QString runServiceCall(const Session& session, const QString& method, const CallValues& inputValues,
                       CallValues& outputValues, const QString& caption, bool canCancel, bool& cancelledByUser);

class ServiceCallDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ServiceCallDialog(const Session& session, QWidget* parent = nullptr);
    ~ServiceCallDialog() override;

    void setCaption(const QString& text);
    void setCancelVisible(bool visible);

    CallValues* outputValues = nullptr;
    const CallValues* inputValues = nullptr;
    bool canCancel = false;
    QString method;
    QString errorMessage;
    bool cancelledByUser = false;

    // The settings of the call's own transport.
    const SoapTransport::Options& transportOptions() const { return m_transport; }
    // The call in progress; empty before it starts and after it has ended or was given up.
    const std::shared_ptr<platform::BackgroundWork>& runningCall() const { return m_call; }

    // Every close, the cancel button's and the call's end, passes here.
    void done(int result) override;
    // The dialog has no close button: Escape and the window manager's close do nothing, so that a call
    // the caller did not allow to be cancelled is never abandoned.
    void reject() override;

private:
    void onStartTimer();
    void onCallFinished(ServiceCallOutcome outcome);
    void onCancelClicked();
    void giveUpCall();

    QScopedPointer<Ui::ServiceCallDialog> ui;
    QTimer* m_startTimer;
    // The settings of this call's transport.
    SoapTransport::Options m_transport;
    QString m_sessionId;
    QString m_user;
    QString m_serviceUrl;
    std::shared_ptr<platform::BackgroundWork> m_call;
    QMovie* m_movie = nullptr;
};
