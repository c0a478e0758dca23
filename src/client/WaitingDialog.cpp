#include "client/WaitingDialog.h"

#include "ui_WaitingDialog.h"

#include "client/BusyPicture.h"

#include <exception>

using namespace Qt::StringLiterals;

WaitingDialog::WaitingDialog(QWidget* parent)
    : BackgroundWorkDialog(parent, Qt::Dialog | Qt::FramelessWindowHint, std::chrono::milliseconds(1)),
      ui(new Ui::WaitingDialog)
{
    ui->setupUi(this);
    setFixedSize(415, 117);
    QFont face(u"宋体"_s);
    face.setPixelSize(16);
    setFont(face);
    // Qt widgets paint double-buffered already; only the animation needs switching on.
    showBusyPicture(ui->imgLoading);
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

void WaitingDialog::reject()
{}

void WaitingDialog::start()
{
    beforeWork();
    // The last step runs even when the work step fails; the failure is reported after it.
    std::exception_ptr failure;
    try {
        work();
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    afterWork();
    if (failure)
        std::rethrow_exception(failure);
}
