#include "client/waitting.h"

#include "ui_waitting.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMovie>
#include <QTimer>

#include <exception>
#include <mutex>

#include "public/Errors.h"

using namespace Qt::StringLiterals;

// The busy picture lives in the resources library; a static library's resources must be named once.
static void initBusyPicture()
{
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(busy); });
}

namespace {

// What an error that no handler caught ends in: a plain message box titled with the application's name.
void showUnhandledError(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), message, QMessageBox::Ok);
    box.exec();
}

} // namespace

Tfrmwaitting::Tfrmwaitting(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), ui(new Ui::Tfrmwaitting), tmStart(new QTimer(this))
{
    initBusyPicture();
    ui->setupUi(this);
    setFixedSize(415, 117);
    QFont face(u"宋体"_s);
    face.setPixelSize(16);
    setFont(face);
    tmStart->setObjectName(u"tmStart"_s);
    tmStart->setInterval(1);
    connect(tmStart, &QTimer::timeout, this, &Tfrmwaitting::tmStartTimer);
    FormCreate();
}

Tfrmwaitting::~Tfrmwaitting() = default;

bool Tfrmwaitting::beforeDoInBackground()
{
    return false;
}

bool Tfrmwaitting::doInBackground()
{
    return false;
}

bool Tfrmwaitting::afterDoInBackground()
{
    return false;
}

void Tfrmwaitting::FormCreate()
{
    // Qt widgets paint double-buffered already; only the animation needs switching on.
    m_movie = new QMovie(u":/busy.gif"_s, QByteArray(), this);
    ui->imgLoading->setMovie(m_movie);
    m_movie->start();
}

void Tfrmwaitting::FormShow()
{
    tmStart->start();
}

void Tfrmwaitting::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void Tfrmwaitting::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Tfrmwaitting::tmStartTimer()
{
    tmStart->stop();
    beforeDoInBackground();
    QString failure;
    try {
        doInBackground();
    } catch (const CorvaneError& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
    }
    afterDoInBackground();
    if (!failure.isNull())
        showUnhandledError(failure);
}
