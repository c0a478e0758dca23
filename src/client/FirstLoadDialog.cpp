#include "client/FirstLoadDialog.h"

#include "ui_FirstLoadDialog.h"

#include <utility>

FirstLoadDialog::FirstLoadDialog(VmListRefresher::SessionWorker& session, VmListRequest request, VmListSnapshot base,
                                 QWidget* parent)
    : WaitingDialog(parent), m_form(new Ui::FirstLoadDialog), m_session(session), m_request(std::move(request)),
      m_base(std::move(base))
{
    // The form's own settings only; the controls come from the base dialog.
    setObjectName(QString());
    m_form->setupUi(this);
}

FirstLoadDialog::~FirstLoadDialog() = default;

RefreshResult FirstLoadDialog::run(VmListRefresher::SessionWorker& session, const VmListRequest& request,
                                   VmListSnapshot base)
{
    FirstLoadDialog dialog(session, request, std::move(base));
    dialog.exec();
    return std::move(dialog.m_result);
}

bool FirstLoadDialog::work()
{
    // On the session's worker, which compares the answer with the session's last one.
    runStartedWork(
        [this](QObject* receiver, auto deliver) {
            return m_session.start(receiver, m_request, std::exchange(m_base, VmListSnapshot()), std::move(deliver));
        },
        [this](RefreshResult result) { m_result = std::move(result); });
    return true;
}
