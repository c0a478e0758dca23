#include "service/ServiceCallDialog.h"

#include "ui_ServiceCallDialog.h"

#include "service/OZDesktopService.h"

#include "public/ClientState.h"
#include "public/Errors.h"

#include <QMovie>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

std::atomic<int> runningWorkers{0};

} // namespace

std::shared_ptr<ServiceCallWorker> ServiceCallWorker::create(ServiceCallDialog* m_dialog, Call call)
{
    return std::shared_ptr<ServiceCallWorker>(new ServiceCallWorker(m_dialog, std::move(call)));
}

ServiceCallWorker::ServiceCallWorker(ServiceCallDialog* m_dialog, Call call)
    : m_dialog(m_dialog), m_call(std::move(call))
{}

void ServiceCallWorker::start()
{
    ++runningWorkers;
    try {
        // Detached: an abandoned worker finishes alone and frees itself with its last reference.
        std::thread([self = shared_from_this()]() mutable {
            self->execute();
            self.reset();
            --runningWorkers;
        }).detach();
    } catch (...) {
        --runningWorkers;
        throw;
    }
}

void ServiceCallWorker::cancel()
{
    const std::lock_guard guard(m_lock);
    m_stopped = true;
}

void ServiceCallWorker::takeResult(CallValues& output, QString& errorMessage)
{
    const std::lock_guard guard(m_lock);
    output = std::move(m_output);
    m_output.clear();
    errorMessage = m_errorMessage;
}

int ServiceCallWorker::runningCount()
{
    return runningWorkers.load();
}

void ServiceCallWorker::execute()
{
    CallValues output;
    QString error;
    {
        // A transport of the worker's own: it lives and dies on this thread, whatever the dialog does.
        SoapTransport http;
        http.setOptions(m_call.transport);
        try {
            runServiceOperation(m_call.method, m_call.input, output, m_call.sessionId, m_call.loginUserName,
                                m_call.serverUrl, &http);
        } catch (const CorvaneError& e) {
            error = e.message();
        } catch (const std::exception& e) {
            error = QString::fromLocal8Bit(e.what());
        }
    }

    const std::lock_guard guard(m_lock);
    // An abandoned call drops its result here, records included.
    if (m_stopped || !m_dialog)
        return;
    m_output = std::move(output);
    m_errorMessage = error;
    // Parent is alive: it marks the worker stopped, under this lock, before it closes or goes away.
    QMetaObject::invokeMethod(m_dialog, &ServiceCallDialog::onWorkerFinished, Qt::QueuedConnection);
}

ServiceCallDialog::ServiceCallDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      ui(new Ui::ServiceCallDialog), m_startTimer(new QTimer(this)), m_transport(new SoapTransport(this))
{
    ui->setupUi(this);
    setFixedSize(322, 106);
    m_startTimer->setObjectName(u"tmStart"_s);
    m_startTimer->setInterval(1);
    m_transport->setObjectName(u"m_transport"_s);
    m_transport->setUseUtf8InHeader(true);
    connect(m_startTimer, &QTimer::timeout, this, &ServiceCallDialog::onStartTimer);
    connect(ui->MlSkinButton1, &QPushButton::clicked, this, &ServiceCallDialog::onCancelClicked);
    setUp();
}

ServiceCallDialog::~ServiceCallDialog()
{
    // Whatever path led here, a worker still running must not report to a dialog that is gone.
    if (runningWorker)
        runningWorker->cancel();
}

void ServiceCallDialog::setCaption(const QString& text)
{
    ui->Label1->setText(text);
}

void ServiceCallDialog::setCancelVisible(bool visible)
{
    ui->MlSkinButton1->setVisible(visible);
}

void ServiceCallDialog::setUp()
{
    m_movie = new QMovie(u":/busy.gif"_s, QByteArray(), this);
    ui->imgLoading->setMovie(m_movie);
    m_movie->start();
    // The runner's own transport takes the shared send and receive time-outs; the connect time-out and
    // the trust setting keep the transport's own (the trust file is shared too: peers are verified).
    if (sharedTransport()) {
        m_transport->setSendTimeout(sharedTransport()->sendTimeout());
        m_transport->setReceiveTimeout(sharedTransport()->receiveTimeout());
        m_transport->setTrustedCertificateFile(sharedTransport()->trustedCertificateFile());
    }
    m_startTimer->start();
    errorMessage.clear();
}

void ServiceCallDialog::onStartTimer()
{
    m_startTimer->stop();
    if (runningWorker)
        return;
    ServiceCallWorker::Call call;
    call.method = method;
    if (inputValues)
        call.input = *inputValues;
    call.sessionId = session().id;
    call.loginUserName = session().user;
    call.serverUrl = session().serviceUrl;
    call.transport = m_transport->transport();
    runningWorker = ServiceCallWorker::create(this, std::move(call));
    try {
        runningWorker->start();
    } catch (const std::exception& e) {
        // Without a worker nothing would ever close the dialog; the call has failed.
        runningWorker.reset();
        errorMessage = QString::fromLocal8Bit(e.what());
        done(QDialog::Rejected);
    }
}

void ServiceCallDialog::onWorkerFinished()
{
    const std::shared_ptr<ServiceCallWorker> worker = std::move(runningWorker);
    runningWorker.reset();
    if (!worker)
        return;
    CallValues output;
    QString error;
    worker->takeResult(output, error);
    if (outputValues)
        outputValues->append(std::move(output));
    if (!error.isEmpty())
        errorMessage = error;
    done(QDialog::Accepted);
}

void ServiceCallDialog::onClosed()
{
    if (runningWorker) {
        runningWorker->cancel();
        runningWorker.reset();
    }
}

void ServiceCallDialog::done(int result)
{
    onClosed();
    QDialog::done(result);
}

void ServiceCallDialog::reject()
{}

void ServiceCallDialog::onCancelClicked()
{
    if (!canCancel)
        return;
    cancelledByUser = true;
    if (!runningWorker)
        return;
    // The blocked request is left to run to its end on the worker's own transport; its result is dropped.
    onClosed();
    done(QDialog::Rejected);
}
