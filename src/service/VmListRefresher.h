#pragma once

// The background fetch of the logged-in user's VM list and its hand-over to the main window: the worker
// leaves the records in refreshResult().vms (under the refresh lock) or the error text in refreshResult().errorText and
// ends; its termination handler, run on the user-interface thread, tells the main window to take them.

#include "service/OZDesktopTypes.h"

#include "public/ClientState.h"

#include <QEvent>
#include <QObject>
#include <QtGui/qwindowdefs.h>

#include <functional>
#include <memory>

// Event type numbers of the hand-over messages.
namespace ClientEvent {
inline constexpr int RefreshVmList = 2058;
inline constexpr int UpdateUi = 5121;
} // namespace ClientEvent
static_assert(ClientEvent::RefreshVmList > QEvent::User && ClientEvent::UpdateUi < QEvent::MaxUser);

// Columns of the main window's VM list after the name column: constant n names list column n + 1.
namespace VmColumn {
inline constexpr int SetDefault = 0;
inline constexpr int PowerStatus = 1;
inline constexpr int RemoteDesktop = 2;
inline constexpr int Console = 3;
inline constexpr int OsType = 4;
inline constexpr int IpAddress = 5;
inline constexpr int Host = 6;
} // namespace VmColumn

// The refresh lock: guards refreshResult().vms and the shared transport during a refresh. It exists from
// initRefresher() to finalizeRefresher(); a worker still in its call at
// that point keeps its own reference to the lock and touches nothing shared afterwards.
class RefreshLock
{
public:
    void lock();
    void unlock();
    bool try_lock();
};
RefreshLock& refreshLock();

class VmListRefresher;
struct RefreshShared;

// The hand-over of a fetch: the records of the last successful one, until the main window has taken them
// (under the refresh lock), and the error of the last one, empty when it succeeded.
struct RefreshResult
{
    ArrayOfOZVM vms;
    QString errorText;
};
RefreshResult& refreshResult();
// The running refresh worker, kept by the window that started it; user-interface thread only.
VmListRefresher*& runningRefresher();

// The unit's start-up and shut-down, called by the program around its main window's life (the shut-down
// last of the module shut-downs, before the application object goes).
void initRefresher();
void finalizeRefresher();

// One fetch on a thread of its own. Lives on the user-interface thread: made suspended, started, and
// deleted after its termination handler has run there.
class VmListRefresher : public QObject
{
    Q_OBJECT

public:
    // Empties refreshResult().errorText. Raises CorvaneError when the unit is not initialised.
    explicit VmListRefresher(WId receivorHandleId);
    ~VmListRefresher() override;

    void start();

    // Run on the user-interface thread when the fetch has ended, then the object frees itself. A window
    // that gives up the worker clears it first.
    std::function<void(VmListRefresher* sender)> onFinished;

    WId receiver;

    // Workers whose body has not yet returned, given-up ones included.
    static int runningCount();

private:
    static void execute(std::shared_ptr<RefreshShared> shared, VmListRefresher* self);
    void threadEnded();

    std::shared_ptr<RefreshShared> m_shared;
    bool m_started = false;
};
