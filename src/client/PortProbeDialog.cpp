/*
 * Runs probeTcpPort on a background worker while a one-second timer counts the title down from the
 * time-out. Whichever ends first sets m_finishedByItself, and probePort reads that flag and
 * m_portOpen after exec returns.
 */
#include "client/PortProbeDialog.h"

#include "ui_PortProbeDialog.h"

#include "client/PortProbeWorker.h"
#include "client/UncaughtErrorReport.h"

#include <QTimer>

using namespace Qt::StringLiterals;

PortProbeDialog::PortProbeDialog(const QString& host, const QString& port, int timeoutSeconds, QWidget* parent)
    : BackgroundWorkDialog(parent, Qt::Dialog, std::chrono::milliseconds(0)), m_ui(new Ui::PortProbeDialog),
      m_countdown(new QTimer(this)), m_host(host), m_port(port), m_secondsLeft(timeoutSeconds)
{
    m_ui->setupUi(this);
    setFixedSize(331, 87);
    m_countdown->setObjectName(u"tmChecker"_s);
    m_countdown->setInterval(1000);
    connect(m_countdown, &QTimer::timeout, this, guarded([this] { onCountdownTick(); }));
}

PortProbeDialog::~PortProbeDialog() = default;

void PortProbeDialog::setWaitingText(const QString& text)
{
    m_ui->lblWaitMsg->setText(text);
}

void PortProbeDialog::start()
{
    // Once the probe has ended by itself, a further start() neither starts a second worker nor
    // restarts the countdown.
    if (m_finishedByItself)
        return;
    m_ui->lblHostPort->setText(m_host + u':' + m_port);
    // The lambda captures copies of host, port and seconds, so the worker reads none of the
    // dialog's members.
    runWork([host = m_host, port = m_port, seconds = m_secondsLeft] { return probeTcpPort(host, port, seconds); },
            [this](bool portOpen) {
                m_portOpen = portOpen;
                m_finishedByItself = true;
            });
    showSecondsLeft();
    m_countdown->start();
}

void PortProbeDialog::onCountdownTick()
{
    // Stopped and restarted on each tick: with timeoutSeconds 3 the title shows 3, 2, 1 and 0, and
    // the fourth tick gives up, about four seconds after start.
    m_countdown->stop();
    if (m_secondsLeft > 0) {
        --m_secondsLeft;
        showSecondsLeft();
        m_countdown->start();
        return;
    }
    // The countdown gives up; a worker still connecting runs on to its own time-out.
    m_finishedByItself = true;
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
    BackgroundWorkDialog::done(result);
}

bool probePort(const QString& server, const QString& port, int timeoutSeconds, bool& cancelledByUser,
               const QString& waitingText)
{
    cancelledByUser = false;
    PortProbeDialog dialog(server, port, timeoutSeconds);
    if (!waitingText.trimmed().isEmpty())
        dialog.setWaitingText(waitingText);
    dialog.exec();
    // Closing the dialog before the worker reported and before the countdown ran out leaves the
    // flag false, which reads as a cancel.
    cancelledByUser = !dialog.finishedByItself();
    return dialog.portOpen();
}
