#include "service/TfrmOZDesktopServiceCall.h"

#include "ui_TfrmOZDesktopServiceCall.h"

#include "service/OZDesktopService.h"

#include "public/CommonUnit.h"
#include "public/Errors.h"

#include <QMovie>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

std::atomic<int> runningWorkers{0};

} // namespace

std::shared_ptr<TOZDesktopServiceCallThread> TOZDesktopServiceCallThread::Create(TfrmOZDesktopServiceCall* Parent,
                                                                                 Call call)
{
    return std::shared_ptr<TOZDesktopServiceCallThread>(new TOZDesktopServiceCallThread(Parent, std::move(call)));
}

TOZDesktopServiceCallThread::TOZDesktopServiceCallThread(TfrmOZDesktopServiceCall* Parent, Call call)
    : Parent(Parent), m_call(std::move(call))
{}

void TOZDesktopServiceCallThread::Start()
{
    ++runningWorkers;
    try {
        // Detached: an abandoned worker finishes alone and frees itself with its last reference.
        std::thread([self = shared_from_this()]() mutable {
            self->Execute();
            self.reset();
            --runningWorkers;
        }).detach();
    } catch (...) {
        --runningWorkers;
        throw;
    }
}

void TOZDesktopServiceCallThread::Terminate()
{
    const std::lock_guard guard(m_lock);
    m_stopped = true;
}

void TOZDesktopServiceCallThread::takeResult(TOZStringList& output, QString& errorMessage)
{
    const std::lock_guard guard(m_lock);
    output = std::move(m_output);
    m_output.Clear();
    errorMessage = m_errorMessage;
}

int TOZDesktopServiceCallThread::runningCount()
{
    return runningWorkers.load();
}

void TOZDesktopServiceCallThread::Execute()
{
    TOZStringList output;
    QString error;
    {
        // A transport of the worker's own: it lives and dies on this thread, whatever the dialog does.
        THTTPRIO http;
        http.setTransport(m_call.transport);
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
    if (m_stopped || !Parent)
        return;
    m_output = std::move(output);
    m_errorMessage = error;
    // Parent is alive: it marks the worker stopped, under this lock, before it closes or goes away.
    QMetaObject::invokeMethod(Parent, &TfrmOZDesktopServiceCall::OZDesktopServiceCallThreadOnTerminate,
                              Qt::QueuedConnection);
}

TfrmOZDesktopServiceCall::TfrmOZDesktopServiceCall(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      ui(new Ui::TfrmOZDesktopServiceCall), tmStart(new QTimer(this)), HTTPRIO1(new THTTPRIO(this))
{
    ui->setupUi(this);
    setFixedSize(322, 106);
    tmStart->setObjectName(u"tmStart"_s);
    tmStart->setInterval(1);
    HTTPRIO1->setObjectName(u"HTTPRIO1"_s);
    HTTPRIO1->setUseUTF8InHeader(true);
    connect(tmStart, &QTimer::timeout, this, &TfrmOZDesktopServiceCall::tmStartTimer);
    connect(ui->MlSkinButton1, &QPushButton::clicked, this, &TfrmOZDesktopServiceCall::MlSkinButton1Click);
    FormCreate();
}

TfrmOZDesktopServiceCall::~TfrmOZDesktopServiceCall()
{
    // Whatever path led here, a worker still running must not report to a dialog that is gone.
    if (OZDesktopServiceCallThread)
        OZDesktopServiceCallThread->Terminate();
}

void TfrmOZDesktopServiceCall::setCaption(const QString& text)
{
    ui->Label1->setText(text);
}

void TfrmOZDesktopServiceCall::setCancelVisible(bool visible)
{
    ui->MlSkinButton1->setVisible(visible);
}

void TfrmOZDesktopServiceCall::FormCreate()
{
    m_movie = new QMovie(u":/busy.gif"_s, QByteArray(), this);
    ui->imgLoading->setMovie(m_movie);
    m_movie->start();
    // The runner's own transport takes the shared send and receive time-outs; the connect time-out and
    // the trust setting keep the transport's own (the trust file is shared too: peers are verified).
    if (ghttprio) {
        HTTPRIO1->setSendTimeout(ghttprio->SendTimeout());
        HTTPRIO1->setReceiveTimeout(ghttprio->ReceiveTimeout());
        HTTPRIO1->setTrustedCertificateFile(ghttprio->TrustedCertificateFile());
    }
    tmStart->start();
    ErrorMessage.clear();
}

void TfrmOZDesktopServiceCall::tmStartTimer()
{
    tmStart->stop();
    if (OZDesktopServiceCallThread)
        return;
    TOZDesktopServiceCallThread::Call call;
    call.method = Method;
    if (InputList)
        call.input = *InputList;
    call.sessionId = sessionId;
    call.loginUserName = sLoginUserName;
    call.serverUrl = sServerURL;
    call.transport = HTTPRIO1->transport();
    OZDesktopServiceCallThread = TOZDesktopServiceCallThread::Create(this, std::move(call));
    try {
        OZDesktopServiceCallThread->Start();
    } catch (const std::exception& e) {
        // Without a worker nothing would ever close the dialog; the call has failed.
        OZDesktopServiceCallThread.reset();
        ErrorMessage = QString::fromLocal8Bit(e.what());
        done(QDialog::Rejected);
    }
}

void TfrmOZDesktopServiceCall::OZDesktopServiceCallThreadOnTerminate()
{
    const std::shared_ptr<TOZDesktopServiceCallThread> worker = std::move(OZDesktopServiceCallThread);
    OZDesktopServiceCallThread.reset();
    if (!worker)
        return;
    TOZStringList output;
    QString error;
    worker->takeResult(output, error);
    if (OutputList)
        OutputList->append(std::move(output));
    if (!error.isEmpty())
        ErrorMessage = error;
    done(QDialog::Accepted);
}

void TfrmOZDesktopServiceCall::FormClose()
{
    if (OZDesktopServiceCallThread) {
        OZDesktopServiceCallThread->Terminate();
        OZDesktopServiceCallThread.reset();
    }
}

void TfrmOZDesktopServiceCall::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void TfrmOZDesktopServiceCall::reject()
{}

void TfrmOZDesktopServiceCall::MlSkinButton1Click()
{
    if (!CanCancel)
        return;
    isCanCaneledManually = true;
    if (!OZDesktopServiceCallThread)
        return;
    // The blocked request is left to run to its end on the worker's own transport; its result is dropped.
    FormClose();
    done(QDialog::Rejected);
}
