#include "client/PortProbeDialog.h"

#include "ui_PortProbeDialog.h"

#include "client/PortProbeWorker.h"
#include "client/UncaughtErrorReport.h"
#include "platform/BackgroundWork.h"

#include <QTimer>

using namespace Qt::StringLiterals;

PortProbeDialog::PortProbeDialog(QWidget* parent)
    : QDialog(parent), m_ui(new Ui::PortProbeDialog), m_countdown(new QTimer(this))
{
    m_ui->setupUi(this);
    setFixedSize(331, 87);
    m_countdown->setObjectName(u"tmChecker"_s);
    m_countdown->setInterval(1000);
    connect(m_countdown, &QTimer::timeout, this, guarded([this] { onCountdownTick(); }));
}

PortProbeDialog::~PortProbeDialog()
{
    detachWorker();
}

void PortProbeDialog::setEndpoint(const QString& host, const QString& port)
{
    m_host = host;
    m_port = port;
}

void PortProbeDialog::setWaitingText(const QString& text)
{
    m_ui->lblWaitMsg->setText(text);
}

void PortProbeDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_worker || m_finishedByItself)
        return;
    m_ui->lblHostPort->setText(m_host + u':' + m_port);
    m_worker = platform::BackgroundWork::start(
        this, [host = m_host, port = m_port, seconds = m_secondsLeft] { return probeTcpPort(host, port, seconds); },
        [this](bool portOpen) { onWorkerFinished(portOpen); });
    showSecondsLeft();
    m_countdown->start();
}

void PortProbeDialog::onWorkerFinished(bool portOpen)
{
    m_portOpen = portOpen;
    m_worker.reset();
    m_finishedByItself = true;
    if (isVisible())
        accept();
}

void PortProbeDialog::onCountdownTick()
{
    m_countdown->stop();
    if (m_secondsLeft > 0) {
        --m_secondsLeft;
        showSecondsLeft();
        m_countdown->start();
        return;
    }
    // The countdown gives up; a worker still connecting runs on to its own time-out.
    m_finishedByItself = true;
    detachWorker();
    showSecondsLeft();
    accept();
}

void PortProbeDialog::showSecondsLeft()
{
    // The countdown stands in the window's title; closing the window cancels the probe.
    setWindowTitle(u"端口较验 ("_s + QString::number(m_secondsLeft) + u')');
}

void PortProbeDialog::done(int result)
{
    // Once the dialog has ended, its worker's late report is ignored.
    m_countdown->stop();
    detachWorker();
    QDialog::done(result);
}

void PortProbeDialog::detachWorker()
{
    if (m_worker) {
        m_worker->giveUp();
        m_worker.reset();
    }
}

bool probePort(const QString& server, const QString& port, int timeoutSeconds, bool& cancelledByUser,
               const QString& waitingText)
{
    cancelledByUser = false;
    PortProbeDialog dialog;
    dialog.setEndpoint(server, port);
    dialog.setTimeoutSeconds(timeoutSeconds);
    if (!waitingText.trimmed().isEmpty())
        dialog.setWaitingText(waitingText);
    dialog.exec();
    cancelledByUser = !dialog.finishedByItself();
    return dialog.portOpen();
}
