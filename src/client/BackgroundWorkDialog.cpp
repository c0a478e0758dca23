#include "client/BackgroundWorkDialog.h"

#include "client/UncaughtErrorReport.h"

#include <QShowEvent>
#include <QTimer>

using namespace Qt::StringLiterals;

BackgroundWorkDialog::BackgroundWorkDialog(QWidget* parent, Qt::WindowFlags flags, std::chrono::milliseconds startDelay)
    : QDialog(parent, flags), m_startTimer(new QTimer(this))
{
    m_startTimer->setObjectName(u"tmStart"_s);
    m_startTimer->setInterval(startDelay);
    m_startTimer->setSingleShot(true);
    connect(m_startTimer, &QTimer::timeout, this, &BackgroundWorkDialog::onStartTimer);
}

BackgroundWorkDialog::~BackgroundWorkDialog()
{
    // Whatever path led here, a work still running must not report to a dialog that is gone.
    giveUpWork();
}

void BackgroundWorkDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The window system's own show events (a window restored, say) are no new showing.
    if (event->spontaneous() || m_work || m_startTimer->isActive())
        return;
    if (m_startTimer->interval() == 0)
        onStartTimer();
    else
        m_startTimer->start();
}

void BackgroundWorkDialog::onStartTimer()
{
    runGuarded([this] { start(); });
}

void BackgroundWorkDialog::onWorkFinished()
{
    if (isVisible())
        accept();
}

void BackgroundWorkDialog::done(int result)
{
    m_startTimer->stop();
    giveUpWork();
    QDialog::done(result);
}

void BackgroundWorkDialog::giveUpWork()
{
    if (m_work) {
        // Nobody waits for it any more: a call in progress ends now and closes its connection.
        m_work->abandon();
        m_work.reset();
    }
}
