#include "client/ServiceCallDialog.h"

#include "ui_ServiceCallDialog.h"

#include "platform/BackgroundWork.h"
#include "public/Session.h"

#include <QMovie>
#include <QTimer>

using namespace Qt::StringLiterals;

QString runServiceCall(const Session& session, const QString& method, const CallValues& inputValues,
                       CallValues& outputValues, const QString& caption, bool canCancel)
{
    bool cancelled = false;
    return runServiceCall(session, method, inputValues, outputValues, caption, canCancel, cancelled);
}

QString runServiceCall(const Session& session, const QString& method, const CallValues& inputValues,
                       CallValues& outputValues, const QString& caption, bool canCancel, bool& cancelledByUser)
{
    cancelledByUser = false;
    QString result;
    // A failure of the dialog itself is not the call's failure: it does not reach the caller.
    try {
        ServiceCallDialog dialog(session);
        dialog.method = method;
        dialog.inputValues = &inputValues;
        dialog.outputValues = &outputValues;
        if (!caption.isEmpty())
            dialog.setCaption(caption);
        dialog.cancelledByUser = false;
        dialog.canCancel = canCancel;
        dialog.setCancelVisible(canCancel);
        dialog.exec();
        if (canCancel)
            cancelledByUser = dialog.cancelledByUser;
        result = dialog.errorMessage;
    } catch (const std::exception&) {
    }
    return result;
}

ServiceCallDialog::ServiceCallDialog(const Session& session, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      ui(new Ui::ServiceCallDialog), m_startTimer(new QTimer(this)), m_sessionId(session.id), m_user(session.user),
      m_serviceUrl(session.serviceUrl)
{
    ui->setupUi(this);
    setFixedSize(322, 106);
    m_startTimer->setObjectName(u"tmStart"_s);
    m_startTimer->setInterval(1);
    connect(m_startTimer, &QTimer::timeout, this, &ServiceCallDialog::onStartTimer);
    connect(ui->MlSkinButton1, &QPushButton::clicked, this, &ServiceCallDialog::onCancelClicked);

    m_movie = new QMovie(u":/busy.gif"_s, QByteArray(), this);
    ui->imgLoading->setMovie(m_movie);
    m_movie->start();
    // The runner's own transport takes the session's send and receive time-outs; the connect time-out keeps
    // the transport's own, and the trusted certificate is the session's (peers are verified).
    m_transport.utf8InHeader = true;
    m_transport.sendTimeout = session.transport.sendTimeout;
    m_transport.receiveTimeout = session.transport.receiveTimeout;
    m_transport.trustedCertificateFile = session.transport.trustedCertificateFile;
    m_startTimer->start();
    errorMessage.clear();
}

ServiceCallDialog::~ServiceCallDialog()
{
    // Whatever path led here, a call still running must not report to a dialog that is gone.
    giveUpCall();
}

void ServiceCallDialog::setCaption(const QString& text)
{
    ui->Label1->setText(text);
}

void ServiceCallDialog::setCancelVisible(bool visible)
{
    ui->MlSkinButton1->setVisible(visible);
}

void ServiceCallDialog::onStartTimer()
{
    m_startTimer->stop();
    if (m_call)
        return;
    ServiceCallRequest request;
    request.method = method;
    if (inputValues)
        request.input = *inputValues;
    request.sessionId = m_sessionId;
    request.loginUserName = m_user;
    request.serverUrl = m_serviceUrl;
    request.transport = m_transport;
    m_call = platform::BackgroundWork::start(
        this, [request = std::move(request)] { return callService(request); },
        [this](ServiceCallOutcome outcome) { onCallFinished(std::move(outcome)); });
}

void ServiceCallDialog::onCallFinished(ServiceCallOutcome outcome)
{
    m_call.reset();
    if (outputValues)
        outputValues->append(std::move(outcome.output));
    if (!outcome.errorMessage.isEmpty())
        errorMessage = outcome.errorMessage;
    done(QDialog::Accepted);
}

void ServiceCallDialog::giveUpCall()
{
    if (m_call) {
        m_call->giveUp();
        m_call.reset();
    }
}

void ServiceCallDialog::done(int result)
{
    giveUpCall();
    QDialog::done(result);
}

void ServiceCallDialog::reject()
{}

void ServiceCallDialog::onCancelClicked()
{
    if (!canCancel)
        return;
    cancelledByUser = true;
    if (!m_call)
        return;
    // The blocked request is left to run to its end on the call's own transport; its result is dropped.
    done(QDialog::Rejected);
}
