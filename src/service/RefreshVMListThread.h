#pragma once

// The background fetch of the logged-in user's VM list and its hand-over to the main window: the worker
// leaves the records in ArrReturn (under the refresh lock CS) or the error text in RefreshErrMsg and ends;
// its termination handler, run on the user-interface thread, tells the main window to take them.

#include "service/OZDesktopTypes.h"

#include "public/CommonUnit.h"

#include <QEvent>
#include <QObject>
#include <QtGui/qwindowdefs.h>

#include <functional>
#include <memory>

// Event type numbers of the hand-over messages.
inline constexpr int REFRESH_VMLIST_MESSAGE = WM_USER + 1034; // 2058
inline constexpr int WM_UPDATE_UI = WM_USER + 4097;           // 5121
static_assert(REFRESH_VMLIST_MESSAGE > QEvent::User && WM_UPDATE_UI < QEvent::MaxUser);

// Columns of the main window's VM list after the name column: constant n names list column n + 1.
inline constexpr int VM_LIST_SET_2_DEFAULT_IDX = 0;
inline constexpr int VM_LIST_POWER_STATUS_COL_IDX = 1;
inline constexpr int VM_LIST_WINDOWS_VIRTUAL_DESKTOP_COL_IDX = 2;
inline constexpr int VM_LIST_SYNC_DESKTOP_COL_IDX = 3;
inline constexpr int VM_LIST_OS_TYPE_COL_IDX = 4;
inline constexpr int VM_LIST_IP_ADDR_COL_IDX = 5;
inline constexpr int VM_LIST_VMS_COL_IDX = 6;

// The refresh lock: guards ArrReturn and the shared transport during a refresh. It exists from
// RefreshVMListThreadInitialization() to RefreshVMListThreadFinalization(); a worker still in its call at
// that point keeps its own reference to the lock and touches nothing shared afterwards.
class TRefreshLock
{
public:
    void lock();
    void unlock();
    bool try_lock();
};
extern TRefreshLock CS;

class TRefreshVMListThread;
struct RefreshShared;

// The records of the last successful fetch, until the main window has taken them (under CS).
extern ArrayOfOZVM ArrReturn;
// The error of the last fetch, empty when it succeeded.
extern QString RefreshErrMsg;
// The running refresh worker, kept by the window that started it; user-interface thread only.
extern TRefreshVMListThread* fRefreshVMListThread;

// The unit's start-up and shut-down, called by the program around its main window's life (the shut-down
// last of the module shut-downs, before the application object goes).
void RefreshVMListThreadInitialization();
void RefreshVMListThreadFinalization();

// One fetch on a thread of its own. Lives on the user-interface thread: made suspended, started, and
// deleted after its termination handler has run there.
class TRefreshVMListThread : public QObject
{
    Q_OBJECT

public:
    // Empties RefreshErrMsg. Raises CorvaneError when the unit is not initialised.
    explicit TRefreshVMListThread(WId receivorHandleId);
    ~TRefreshVMListThread() override;

    void Start();

    // Run on the user-interface thread when the fetch has ended, then the object frees itself. A window
    // that gives up the worker clears it first.
    std::function<void(TRefreshVMListThread* sender)> OnTerminate;

    WId fReceHwid;

    // Workers whose body has not yet returned, given-up ones included.
    static int runningCount();

private:
    static void Execute(std::shared_ptr<RefreshShared> shared, TRefreshVMListThread* self);
    void threadEnded();

    std::shared_ptr<RefreshShared> m_shared;
    bool m_started = false;
};
