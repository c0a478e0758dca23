#include "client/ServiceCallDialog.h"

#include "ui_ServiceCallDialog.h"

#include "client/BusyPicture.h"
#include "public/Session.h"

using namespace Qt::StringLiterals;

ServiceCallOutcome runServiceCall(const Session& session, ServiceCallTask task)
{
    // A failure of the dialog itself is not the call's failure: it does not reach the caller.
    try {
        ServiceCallDialog dialog(session, std::move(task));
        dialog.exec();
        return dialog.outcome();
    } catch (const std::exception&) {
        return {};
    }
}

ServiceCallDialog::ServiceCallDialog(const Session& session, ServiceCallTask task, QWidget* parent)
    : BackgroundWorkDialog(parent,
                           Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint,
                           std::chrono::milliseconds(1)),
      ui(new Ui::ServiceCallDialog), m_canCancel(task.canCancel)
{
    ui->setupUi(this);
    setFixedSize(322, 106);
    connect(ui->MlSkinButton1, &QPushButton::clicked, this, &ServiceCallDialog::onCancelClicked);
    showBusyPicture(ui->imgLoading);
    if (!task.waitingText.isEmpty())
        ui->Label1->setText(task.waitingText);
    ui->MlSkinButton1->setVisible(m_canCancel);

    m_request.method = std::move(task.method);
    m_request.input = std::move(task.input);
    m_request.sessionId = session.id;
    m_request.loginUserName = session.user;
    m_request.serverUrl = session.serviceUrl;
    // The runner's own transport takes the session's send and receive time-outs; the connect time-out keeps
    // the transport's own, and the trusted certificate is the session's (peers are verified).
    m_request.transport.utf8InHeader = true;
    m_request.transport.sendTimeout = session.transport.sendTimeout;
    m_request.transport.receiveTimeout = session.transport.receiveTimeout;
    m_request.transport.trustedCertificateFile = session.transport.trustedCertificateFile;
}

ServiceCallDialog::~ServiceCallDialog() = default;

void ServiceCallDialog::start()
{
    runWork([request = m_request] { return callService(request); },
            [this](ServiceCallOutcome outcome) {
                outcome.cancelled = m_outcome.cancelled;
                m_outcome = std::move(outcome);
            });
}

void ServiceCallDialog::reject()
{
    // Escape and the window's close are the cancel button's, where there is one.
    onCancelClicked();
}

void ServiceCallDialog::done(int result)
{
    if (m_canCancel && runningWork())
        m_outcome.cancelled = true;
    BackgroundWorkDialog::done(result);
}

void ServiceCallDialog::onCancelClicked()
{
    if (!m_canCancel)
        return;
    m_outcome.cancelled = true;
    if (!runningWork())
        return;
    // The call is given up and asked to stop; whatever it still brings is dropped.
    done(QDialog::Rejected);
}
