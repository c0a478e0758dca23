/*
 * Runs the given dial on a thread of its own, starting 22 ms after each showing, and counts the
 * seconds in its label until the result arrives. showEvent resets the result and the counter
 * before the base class schedules start. start launches the work and the second timer, and the
 * base class accepts the dialog once the result is stored.
 */
#include "client/DialDialog.h"

#include "ui_DialDialog.h"

#include "client/BusyPicture.h"
#include "client/UncaughtErrorReport.h"

#include <QKeyEvent>
#include <QTimer>

using namespace Qt::StringLiterals;

DialDialog::DialDialog(DialWorker dial, QWidget* parent)
    : BackgroundWorkDialog(parent, Qt::Dialog | Qt::FramelessWindowHint, std::chrono::milliseconds(22)),
      m_ui(new Ui::DialDialog), m_secondTimer(new QTimer(this)), m_dial(std::move(dial))
{
    m_ui->setupUi(this);
    setFixedSize(415, 117);
    showBusyPicture(m_ui->imgLoading);
    m_secondTimer->setObjectName(u"Timer1"_s);
    m_secondTimer->setInterval(1000);
    connect(m_secondTimer, &QTimer::timeout, this, guarded([this] { onSecondTick(); }));
}

DialDialog::~DialDialog() = default;

void DialDialog::showEvent(QShowEvent* event)
{
    // Only a real new showing with no dial running resets the state, so a window the system
    // restores keeps its count and result.
    if (!event->spontaneous() && !runningWork()) {
        m_result = {Unfinished, u"unfinish"_s};
        m_seconds = 0;
    }
    BackgroundWorkDialog::showEvent(event);
}

void DialDialog::start()
{
    // The dial is copied into the work because that work runs on another thread; the result is
    // stored before the base class accepts the dialog.
    runWork([dial = m_dial] { return dial.run(); }, [this](DialResult result) { m_result = std::move(result); });
    m_secondTimer->start();
}

void DialDialog::onSecondTick()
{
    ++m_seconds;
    m_ui->Label1->setText(u"外网连接中 ("_s + QString::number(m_seconds) + u")..."_s);
}

void DialDialog::keyPressEvent(QKeyEvent* event)
{
    // Escape is consumed here so that QDialog never treats it as a reject.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
