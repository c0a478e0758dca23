#pragma once

// The dialog behind the main window's first VM-list fetch after a login: it starts the fetch and closes
// when the fetch has ended. The caller merges the result afterwards; given the list's snapshot, the fetch has
// worked out on its own thread what it changes in the list.

#include "client/WaitingDialog.h"

#include "service/VmListRefresher.h"

#include <optional>

namespace Ui {
class FirstLoadDialog;
}

class FirstLoadDialog : public WaitingDialog
{
    Q_OBJECT

public:
    explicit FirstLoadDialog(VmListRequest request, std::optional<VmListSnapshot> base = std::nullopt,
                             QWidget* parent = nullptr);
    ~FirstLoadDialog() override;

    // Shows the dialog modally until the fetch has ended and returns what it found.
    static RefreshResult run(const VmListRequest& request, std::optional<VmListSnapshot> base = std::nullopt);
    // The same, the fetch run by the session's worker, which the session's later refreshes use too.
    static RefreshResult run(VmListRefresher::SessionWorker& session, const VmListRequest& request,
                             VmListSnapshot base);

    const RefreshResult& result() const { return m_result; }

protected:
    bool work() override;

private:
    QScopedPointer<Ui::FirstLoadDialog> m_form;
    const VmListRequest m_request;
    std::optional<VmListSnapshot> m_base;
    VmListRefresher::SessionWorker* m_session = nullptr;
    RefreshResult m_result;
};
