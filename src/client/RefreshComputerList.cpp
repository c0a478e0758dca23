#include "client/RefreshComputerList.h"

#include "ui_RefreshComputerList.h"

#include "service/RefreshVMListThread.h"

#include <QPointer>

#include <memory>

WId uiHandle = 0;

TfrmRefreshComputerList::TfrmRefreshComputerList(QWidget* parent)
    : Tfrmwaitting(parent), m_form(new Ui::TfrmRefreshComputerList)
{
    // The form's own settings only; the controls come from the base dialog.
    setObjectName(QString());
    m_form->setupUi(this);
}

TfrmRefreshComputerList::~TfrmRefreshComputerList() = default;

void TfrmRefreshComputerList::initComputerList(WId auiid)
{
    uiHandle = auiid;
    const auto dialog = std::make_unique<TfrmRefreshComputerList>();
    dialog->exec();
}

bool TfrmRefreshComputerList::doInBackground()
{
    std::unique_ptr<TRefreshVMListThread> worker;
    try {
        worker = std::make_unique<TRefreshVMListThread>(uiHandle);
        // The dialog may be gone when a given-up worker ends.
        QPointer<TfrmRefreshComputerList> self(this);
        worker->OnTerminate = [self](TRefreshVMListThread* sender) {
            if (self)
                self->ThreadDone(sender);
        };
        worker->Start();
    } catch (...) {
        // No worker will ever end and close the dialog, which has no button: close it here.
        close();
        throw;
    }
    fRefreshVMListThread = worker.release();
    return true;
}

void TfrmRefreshComputerList::ThreadDone(TRefreshVMListThread*)
{
    close();
}
