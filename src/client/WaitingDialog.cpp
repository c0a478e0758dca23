#include "client/WaitingDialog.h"

#include "ui_WaitingDialog.h"

#include "client/UncaughtErrorReport.h"

#include <QMovie>
#include <QTimer>

#include <exception>
#include <mutex>

using namespace Qt::StringLiterals;

// The busy picture lives in the resources library; a static library's resources must be named once.
static void initBusyPicture()
{
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(busy); });
}

WaitingDialog::WaitingDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), ui(new Ui::WaitingDialog), m_startTimer(new QTimer(this))
{
    initBusyPicture();
    ui->setupUi(this);
    setFixedSize(415, 117);
    QFont face(u"宋体"_s);
    face.setPixelSize(16);
    setFont(face);
    m_startTimer->setObjectName(u"tmStart"_s);
    m_startTimer->setInterval(1);
    connect(m_startTimer, &QTimer::timeout, this, &WaitingDialog::onStartTimer);
    setUp();
}

WaitingDialog::~WaitingDialog() = default;

bool WaitingDialog::beforeWork()
{
    return false;
}

bool WaitingDialog::work()
{
    return false;
}

bool WaitingDialog::afterWork()
{
    return false;
}

void WaitingDialog::setUp()
{
    // Qt widgets paint double-buffered already; only the animation needs switching on.
    m_movie = new QMovie(u":/busy.gif"_s, QByteArray(), this);
    ui->imgLoading->setMovie(m_movie);
    m_movie->start();
}

void WaitingDialog::onShown()
{
    m_startTimer->start();
}

void WaitingDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    onShown();
}

void WaitingDialog::reject()
{}

void WaitingDialog::onStartTimer()
{
    m_startTimer->stop();
    beforeWork();
    std::exception_ptr failure;
    try {
        work();
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    afterWork();
    if (failure)
        runGuarded([&] { std::rethrow_exception(failure); });
}
