#include "client/FirstLoadDialog.h"

#include "ui_FirstLoadDialog.h"

#include "platform/BackgroundWork.h"

FirstLoadDialog::FirstLoadDialog(VmListRequest request, QWidget* parent)
    : WaitingDialog(parent), m_form(new Ui::FirstLoadDialog), m_request(std::move(request))
{
    // The form's own settings only; the controls come from the base dialog.
    setObjectName(QString());
    m_form->setupUi(this);
}

FirstLoadDialog::~FirstLoadDialog()
{
    // A fetch that outlives the dialog reports to nobody.
    if (m_fetch)
        m_fetch->giveUp();
}

RefreshResult FirstLoadDialog::run(const VmListRequest& request)
{
    FirstLoadDialog dialog(request);
    dialog.exec();
    return dialog.m_result;
}

bool FirstLoadDialog::work()
{
    m_fetch = VmListRefresher::start(this, m_request,
                                     [this](RefreshResult result) { onRefresherFinished(std::move(result)); });
    return true;
}

void FirstLoadDialog::onRefresherFinished(RefreshResult result)
{
    m_fetch.reset();
    m_result = std::move(result);
    accept();
}
