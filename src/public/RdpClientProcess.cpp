#include "public/RdpClientProcess.h"

#include "platform/Processes.h"
#include "public/Log.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

const QString kTag = QStringLiteral("RunDosMstsc");

// How often it is looked at whether the RDP client waits for input that no question announced.
constexpr int kInputPollMs = 200;

int& runningClients()
{
    static int count = 0;
    return count;
}

void keepNewest(QByteArray& bytes, qsizetype ceiling)
{
    if (bytes.size() > ceiling)
        bytes.remove(0, bytes.size() - ceiling);
}

} // namespace

RdpClientProcess::RdpClientProcess(const QString& host, RdpClientPrompts prompts)
    : QObject(QCoreApplication::instance()), m_host(host), m_prompts(std::move(prompts))
{
    ++runningClients();
    connect(&m_process, &platform::ChildProcess::readyRead, this, &RdpClientProcess::onOutput);
    connect(&m_process, &platform::ChildProcess::finished, this, &RdpClientProcess::onFinished);
    m_inputPoll.setInterval(kInputPollMs);
    connect(&m_inputPoll, &QTimer::timeout, this, &RdpClientProcess::onInputPoll);
}

RdpClientProcess::~RdpClientProcess()
{
    // A client still running is ended with this object, and reaped.
    m_process.disconnect(this);
    --runningClients();
}

int RdpClientProcess::runningCount()
{
    return runningClients();
}

qint64 RdpClientProcess::start(const QString& program, const QStringList& arguments, const QString& host,
                               RdpClientPrompts prompts)
{
    auto* client = new RdpClientProcess(host, std::move(prompts));
    QString error;
    if (!client->m_process.start(program, arguments, &error)) {
        writeLog(kTag, QStringLiteral("%1 could not be started: %2").arg(program, error));
        const std::function<void(const QString&)> report = client->m_prompts.reportFailure;
        delete client;
        if (report)
            report(QStringLiteral("无法打开远程桌面“%1”：无法启动远程桌面程序“%2”。").arg(host, program));
        return -1;
    }
    client->m_pid = client->m_process.processId();
    client->m_inputPoll.start();
    return client->m_pid;
}

void RdpClientProcess::onOutput()
{
    const QByteArray chunk = m_process.readAll();
    m_output += chunk;
    keepNewest(m_output, outputCeiling);
    if (m_stage != Stage::Connecting || m_ended)
        return;
    m_sinceQuestion += chunk;
    keepNewest(m_sinceQuestion, outputCeiling);
    if (!m_sinceQuestion.contains(rdpCertificateQuestion))
        return;
    m_stage = Stage::Asking;
    m_inputPoll.stop();
    // Not from inside the process's signal: the question waits in a window of its own.
    QMetaObject::invokeMethod(this, &RdpClientProcess::askAboutCertificate, Qt::QueuedConnection);
}

void RdpClientProcess::onInputPoll()
{
    if (m_stage != Stage::Connecting || m_ended || !platform::isReadingStandardInput(m_pid))
        return;
    // A question is printed before its answer is read: what is printed so far is taken first.
    m_process.readAvailable();
    if (m_stage != Stage::Connecting || m_ended)
        return;
    // Its user name, domain and password prompts are not flushed: waiting unannounced, it wants credentials.
    // Without input it goes on as it did when it had none.
    writeLog(kTag, QStringLiteral("process %1 asks for credentials; none are given").arg(m_pid));
    m_stage = Stage::Answered;
    m_inputPoll.stop();
    m_process.closeWriteChannel();
}

void RdpClientProcess::askAboutCertificate()
{
    const std::optional<RdpCertificate> certificate = certificateAskedAbout(QString::fromUtf8(m_sinceQuestion));
    m_sinceQuestion.clear();
    if (!certificate) {
        writeLog(kTag, QStringLiteral("process %1 asks about a certificate it does not describe; refused").arg(m_pid));
        answer(false);
        return;
    }
    bool trusted = false;
    if (m_prompts.trustCertificate) {
        const QPointer<RdpClientProcess> self(this);
        trusted = m_prompts.trustCertificate(*certificate);
        if (!self)
            return;
    }
    writeLog(kTag, QStringLiteral("%1 certificate of %2, fingerprint %3: %4")
                       .arg(certificate->changed ? QStringLiteral("changed") : QStringLiteral("unverified"),
                            certificate->host, certificate->fingerprint,
                            trusted ? QStringLiteral("trusted by the user") : QStringLiteral("refused")));
    if (m_ended) {
        // It ended while the user was asked: the answer reaches nobody.
        reportEnd();
        return;
    }
    answer(trusted);
}

void RdpClientProcess::answer(bool trusted)
{
    m_refused = !trusted;
    m_stage = Stage::Answered;
    // "Y" trusts the certificate and remembers it for this host, as mstsc does once the user accepted it.
    m_process.write(trusted ? "Y\n" : "N\n");
    // Nothing more is asked: a request for credentials that follows finds no input.
    m_process.closeWriteChannel();
}

void RdpClientProcess::onFinished(int exitCode, bool crashed)
{
    if (m_ended)
        return;
    m_ended = true;
    onOutput(); // its last words
    m_exitCode = exitCode;
    m_crashed = crashed;
    m_inputPoll.stop();
    if (m_stage == Stage::Asking)
        return; // reported once the user has answered
    QMetaObject::invokeMethod(this, &RdpClientProcess::reportEnd, Qt::QueuedConnection);
}

void RdpClientProcess::reportEnd()
{
    // Ended by a signal: the client ends it so at log-out, and so may the user; no error of its own.
    if (!m_crashed && m_exitCode != 0) {
        const QString reason = m_refused ? QString() : rdpClientExitReason(m_exitCode);
        writeLog(kTag, QStringLiteral("mstsc.exe process %1 ended,exit code=%2%3\n%4")
                           .arg(m_pid)
                           .arg(m_exitCode)
                           .arg(reason.isEmpty() ? QString() : QStringLiteral(": ") + reason,
                                QString::fromUtf8(m_output).trimmed()));
        if (!reason.isEmpty() && m_prompts.reportFailure)
            m_prompts.reportFailure(QStringLiteral("无法打开远程桌面“%1”：%2").arg(m_host, reason));
    }
    deleteLater();
}
