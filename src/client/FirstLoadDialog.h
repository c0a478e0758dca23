#pragma once

// The dialog behind the main window's first VM-list fetch after a login: it starts the refresh worker and
// closes when that worker has ended. The caller merges the result afterwards.

#include "client/WaitingDialog.h"

#include <QtGui/qwindowdefs.h>

namespace Ui {
class FirstLoadDialog;
}
class VmListRefresher;

// The window handed to the refresh worker as its receiver.
extern WId firstLoadReceiver;

class FirstLoadDialog : public WaitingDialog
{
    Q_OBJECT

public:
    explicit FirstLoadDialog(QWidget* parent = nullptr);
    ~FirstLoadDialog() override;

    // Shows the dialog modally until the fetch has ended. The started worker stays in
    // runningRefresher() for the caller to clear.
    static void run(WId auiid);

protected:
    bool work() override;

private:
    void onRefresherFinished(VmListRefresher* sender);

    QScopedPointer<Ui::FirstLoadDialog> m_form;
};
