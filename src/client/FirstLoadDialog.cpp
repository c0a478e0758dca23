#include "client/FirstLoadDialog.h"

#include "ui_FirstLoadDialog.h"

#include <utility>

FirstLoadDialog::FirstLoadDialog(VmListRequest request, std::optional<VmListSnapshot> base, QWidget* parent)
    : WaitingDialog(parent), m_form(new Ui::FirstLoadDialog), m_request(std::move(request)), m_base(std::move(base))
{
    // The form's own settings only; the controls come from the base dialog.
    setObjectName(QString());
    m_form->setupUi(this);
}

FirstLoadDialog::~FirstLoadDialog() = default;

RefreshResult FirstLoadDialog::run(const VmListRequest& request, std::optional<VmListSnapshot> base)
{
    FirstLoadDialog dialog(request, std::move(base));
    dialog.exec();
    return std::move(dialog.m_result);
}

RefreshResult FirstLoadDialog::run(VmListRefresher::SessionWorker& session, const VmListRequest& request,
                                   VmListSnapshot base)
{
    FirstLoadDialog dialog(request, std::move(base));
    dialog.m_session = &session;
    dialog.exec();
    return std::move(dialog.m_result);
}

bool FirstLoadDialog::work()
{
    const auto takeResult = [this](RefreshResult result) { m_result = std::move(result); };
    if (m_session && m_base) {
        // On the session's worker, which compares the answer with the session's last one.
        runStartedWork(
            [this](QObject* receiver, auto deliver) {
                return m_session->start(receiver, m_request, *std::exchange(m_base, std::nullopt), std::move(deliver));
            },
            takeResult);
        return true;
    }
    // The fetch holds the only copy of the snapshot, and lets go of it before it hands over.
    runWork(VmListRefresher::fetchWork(m_request, std::exchange(m_base, std::nullopt)), takeResult);
    return true;
}
