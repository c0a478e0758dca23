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

RefreshResult FirstLoadDialog::run(const VmListRequest& request, std::optional<VmListSnapshot> base)
{
    FirstLoadDialog dialog(request);
    dialog.m_base = std::move(base);
    dialog.exec();
    return std::move(dialog.m_result);
}

RefreshResult FirstLoadDialog::run(VmListRefresher::SessionWorker& session, const VmListRequest& request,
                                   VmListSnapshot base)
{
    FirstLoadDialog dialog(request);
    dialog.m_base = std::move(base);
    dialog.m_session = &session;
    dialog.exec();
    return std::move(dialog.m_result);
}

bool FirstLoadDialog::work()
{
    const auto onFinished = [this](RefreshResult result) { onRefresherFinished(std::move(result)); };
    if (m_base) {
        // The fetch holds the only copy of the snapshot, and lets go of it before it hands over.
        VmListSnapshot base = std::move(*m_base);
        m_base.reset();
        if (m_session)
            m_fetch = m_session->start(this, m_request, std::move(base), onFinished);
        else
            m_fetch = VmListRefresher::start(this, m_request, std::move(base), onFinished);
    } else {
        m_fetch = VmListRefresher::start(this, m_request, onFinished);
    }
    return true;
}

void FirstLoadDialog::onRefresherFinished(RefreshResult result)
{
    m_fetch.reset();
    m_result = std::move(result);
    accept();
}
