#include "client/FirstLoadDialog.h"

#include "ui_FirstLoadDialog.h"

#include "service/VmListRefresher.h"

#include <QPointer>

#include <memory>

WId firstLoadReceiver = 0;

FirstLoadDialog::FirstLoadDialog(QWidget* parent) : WaitingDialog(parent), m_form(new Ui::FirstLoadDialog)
{
    // The form's own settings only; the controls come from the base dialog.
    setObjectName(QString());
    m_form->setupUi(this);
}

FirstLoadDialog::~FirstLoadDialog() = default;

void FirstLoadDialog::run(WId auiid)
{
    firstLoadReceiver = auiid;
    const auto dialog = std::make_unique<FirstLoadDialog>();
    dialog->exec();
}

bool FirstLoadDialog::work()
{
    std::unique_ptr<VmListRefresher> worker;
    try {
        worker = std::make_unique<VmListRefresher>(firstLoadReceiver);
        // The dialog may be gone when a given-up worker ends.
        QPointer<FirstLoadDialog> self(this);
        worker->onFinished = [self](VmListRefresher* sender) {
            if (self)
                self->onRefresherFinished(sender);
        };
        worker->start();
    } catch (...) {
        // No worker will ever end the dialog, which has no button: end it here.
        done(QDialog::Rejected);
        throw;
    }
    runningRefresher() = worker.release();
    return true;
}

void FirstLoadDialog::onRefresherFinished(VmListRefresher*)
{
    accept();
}
