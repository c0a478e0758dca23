#pragma once

// The dialog behind the main window's first VM-list fetch after a login: it starts the refresh worker and
// closes when that worker has ended. The caller merges the result afterwards.

#include "client/waitting.h"

#include <QtGui/qwindowdefs.h>

namespace Ui {
class TfrmRefreshComputerList;
}
class TRefreshVMListThread;

// The window handed to the refresh worker as its receiver.
extern WId uiHandle;

class TfrmRefreshComputerList : public Tfrmwaitting
{
    Q_OBJECT

public:
    explicit TfrmRefreshComputerList(QWidget* parent = nullptr);
    ~TfrmRefreshComputerList() override;

    // Shows the dialog modally until the fetch has ended. The started worker stays in
    // fRefreshVMListThread for the caller to clear.
    static void initComputerList(WId auiid);

protected:
    bool doInBackground() override;

private:
    void ThreadDone(TRefreshVMListThread* sender);

    QScopedPointer<Ui::TfrmRefreshComputerList> m_form;
};
