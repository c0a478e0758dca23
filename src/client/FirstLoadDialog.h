#pragma once

// The dialog behind the main window's first VM-list fetch after a login: it starts the fetch on the session's
// worker and closes when the fetch has ended. The caller merges the result afterwards; given the list's snapshot,
// the fetch has worked out on its own thread what it changes in the list.

#include "client/WaitingDialog.h"

#include "service/VmListRefresher.h"

namespace Ui {
class FirstLoadDialog;
}

class FirstLoadDialog : public WaitingDialog
{
    Q_OBJECT

public:
    ~FirstLoadDialog() override;

    // Shows the dialog modally until the fetch has ended and returns what it found. The fetch runs on the
    // session's worker, which the session's later refreshes use too.
    static RefreshResult run(VmListRefresher::SessionWorker& session, const VmListRequest& request,
                             VmListSnapshot base);

protected:
    FirstLoadDialog(VmListRefresher::SessionWorker& session, VmListRequest request, VmListSnapshot base,
                    QWidget* parent = nullptr);

    bool work() override;

private:
    QScopedPointer<Ui::FirstLoadDialog> m_form;
    VmListRefresher::SessionWorker& m_session;
    const VmListRequest m_request;
    // Handed to the fetch when it starts: the dialog keeps no share of the list's rows.
    VmListSnapshot m_base;
    RefreshResult m_result;
};
