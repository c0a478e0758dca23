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

bool FirstLoadDialog::work()
{
    // The fetch holds the only copy of the snapshot, and lets go of it before it hands over.
    runWork(VmListRefresher::fetchWork(m_request, std::exchange(m_base, std::nullopt)),
            [this](RefreshResult result) { m_result = std::move(result); });
    return true;
}
