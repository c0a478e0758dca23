#pragma once

// The background fetch of the logged-in user's VM list. What a fetch needs is copied from the session
// when it starts; what it finds comes back as one value to the window that started it, on the UI thread.
// A fetch belongs to the session that started it: a window that ends the session gives it up, and then
// nothing it finds reaches anybody.

#include "service/OZDesktopTypes.h"
#include "service/SoapTransport.h"
#include "service/VmListChanges.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class BackgroundWork;
}
class QObject;

// What one fetch asks for.
struct VmListRequest
{
    QString sessionId;
    QString user;
    QString serviceUrl;
    SoapTransport::Options transport;
};

// What one fetch found: the VMs, or the error text of a failed fetch. A request without a user fetches
// nothing and finds neither.
struct RefreshResult
{
    ArrayOfOZVM vms;
    QString errorText;
    // A fetch given a snapshot of the VM list hands its VMs over packed (vms is then empty), with the changes
    // they make to the snapshot; both are prepared on the fetch's own thread.
    PackedVmList packed;
    std::optional<VmListChanges> changes;
};

namespace VmListRefresher {

// The fetch itself, on the calling thread.
RefreshResult fetch(const VmListRequest& request);

// Packs the VMs of a successful fetch and works out what they change in the snapshot, on the calling thread.
// The fetched records are let go of here.
void prepare(RefreshResult& result, const VmListSnapshot& base);

// One fetch as a piece of work for platform::BackgroundWork: it fetches and, given a snapshot, prepares the
// result against it and lets go of the snapshot before the result is handed over, so that the list's rows are
// no longer shared when it arrives.
std::function<RefreshResult()> fetchWork(VmListRequest request, std::optional<VmListSnapshot> base = std::nullopt);

// Runs one fetch on a thread of its own; onFinished runs on the UI thread when it has ended, unless the
// returned work has been given up or receiver has gone by then.
std::shared_ptr<platform::BackgroundWork> start(QObject* receiver, VmListRequest request,
                                                std::function<void(RefreshResult)> onFinished);
// The same, and the fetch is prepared against the snapshot before it is handed over (see fetchWork()).
std::shared_ptr<platform::BackgroundWork> start(QObject* receiver, VmListRequest request, VmListSnapshot base,
                                                std::function<void(RefreshResult)> onFinished);

} // namespace VmListRefresher
