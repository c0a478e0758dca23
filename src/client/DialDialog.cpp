#include "client/DialDialog.h"

#include "ui_DialDialog.h"

#include "client/BusyPicture.h"
#include "client/DialWorker.h"
#include "client/UncaughtErrorReport.h"
#include "platform/BackgroundWork.h"

#include <QKeyEvent>
#include <QTimer>

using namespace Qt::StringLiterals;

DialDialog::DialDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_ui(new Ui::DialDialog), m_startTimer(new QTimer(this)),
      m_secondTimer(new QTimer(this))
{
    m_ui->setupUi(this);
    setFixedSize(415, 117);
    showBusyPicture(m_ui->imgLoading);
    m_startTimer->setObjectName(u"tmStart"_s);
    m_startTimer->setInterval(22);
    m_startTimer->setSingleShot(true);
    m_secondTimer->setObjectName(u"Timer1"_s);
    m_secondTimer->setInterval(1000);
    connect(m_startTimer, &QTimer::timeout, this, guarded([this] { startWorker(); }));
    connect(m_secondTimer, &QTimer::timeout, this, guarded([this] { onSecondTick(); }));
}

DialDialog::~DialDialog()
{
    if (m_worker)
        m_worker->giveUp();
}

void DialDialog::setProgram(const QString& program, const QString& parameters, const QByteArray& standardInput)
{
    m_program = program;
    m_parameters = parameters;
    m_standardInput = standardInput;
}

void DialDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_worker)
        return;
    m_resultCode = Unfinished;
    m_resultText = u"unfinish"_s;
    m_seconds = 0;
    m_startTimer->start();
}

void DialDialog::startWorker()
{
    m_worker = platform::BackgroundWork::start(
        this, [dial = DialWorker(m_program, m_parameters, m_standardInput)] { return dial.run(); },
        [this](const DialResult& result) { onWorkerFinished(result); });
    m_secondTimer->start();
}

void DialDialog::onSecondTick()
{
    ++m_seconds;
    m_ui->Label1->setText(u"外网连接中 ("_s + QString::number(m_seconds) + u")..."_s);
}

void DialDialog::onWorkerFinished(const DialResult& result)
{
    m_resultCode = result.code;
    m_resultText = result.text;
    m_worker.reset();
    accept();
}

void DialDialog::done(int result)
{
    // A worker still running after the dialog has ended runs on; its late result is dropped.
    m_startTimer->stop();
    if (m_worker) {
        m_worker->giveUp();
        m_worker.reset();
    }
    QDialog::done(result);
}

void DialDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
