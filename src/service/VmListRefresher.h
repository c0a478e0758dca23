#pragma once

// The background fetch of the logged-in user's VM list. What a fetch needs is copied from the session
// when it starts; what it finds comes back as one value to the window that started it, on the UI thread.
// A fetch belongs to the session that started it: a window that ends the session gives it up, and then
// nothing it finds reaches anybody.
//
// A session runs its fetches, the first load's and the periodic refresh's, on one worker of the session
// (SessionWorker), which keeps the last answer: between two refreshes the list almost never changes, and an
// answer that is the last one byte for byte is reported unchanged without being read again.

#include "service/OZDesktopTypes.h"
#include "service/SoapTransport.h"
#include "service/VmListChanges.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class BackgroundWork;
class BackgroundWorker;
} // namespace platform
class QObject;

// What one fetch asks for.
struct VmListRequest
{
    QString sessionId;
    QString user;
    QString serviceUrl;
    SoapTransport::Options transport;

    friend bool operator==(const VmListRequest&, const VmListRequest&) = default;
};

// What one fetch found: the VMs, or the error text of a failed fetch. A request without a user fetches
// nothing and finds neither.
struct RefreshResult
{
    // The VMs as read, until prepare() packs them: a session's worker hands them over packed.
    ArrayOfOZVM vms;
    QString errorText;
    // The VMs packed, with the changes they make to the snapshot that the fetch was given; both are prepared on
    // the fetch's own thread. A result without changes has its VMs in vms alone.
    PackedVmList packed;
    std::optional<VmListChanges> changes;
    // The answer was the session's last one, byte for byte, and the list was merged from that one: nothing has
    // changed. Nothing was read: no VMs, and changes that change nothing.
    bool unchanged = false;
    // The answer as the session's worker keeps it, for the next fetch to compare with; 0 when it keeps none. A
    // list merged from it names it in its snapshots (VmListSnapshot::answer).
    quint64 answer = 0;
};

namespace VmListRefresher {

// Packs the VMs of a successful fetch and works out what they change in the snapshot, on the calling thread.
// The fetched records are let go of here.
void prepare(RefreshResult& result, const VmListSnapshot& base);

// The fetches of one login session, one after the other on one long-lived thread, and the last answer, kept
// from one fetch to the next. A fetch whose answer is the last one byte for byte reports it unchanged, when the
// snapshot it is given was merged from that answer and it asks what the last fetch asked; any other answer is
// read in full as it arrives, as by a new session's worker, which keeps nothing yet. A failed fetch drops the
// kept answer, and so does the session's end: the worker goes with its session, and the next session has a new
// one. A fetch in progress when the worker goes is given up and ends on its own, whenever it ends; nobody waits
// for it.
class SessionWorker
{
public:
    SessionWorker();
    ~SessionWorker();
    SessionWorker(const SessionWorker&) = delete;
    SessionWorker& operator=(const SessionWorker&) = delete;

    // Starts one fetch on the session's thread, after the fetches started before. Its result is prepared against
    // the snapshot, which the fetch lets go of before the result is handed over, so that the list's rows are no
    // longer shared when it arrives. onFinished runs on the UI thread when the fetch has ended, unless the
    // returned work has been given up or receiver has gone by then.
    std::shared_ptr<platform::BackgroundWork> start(QObject* receiver, VmListRequest request, VmListSnapshot base,
                                                    std::function<void(RefreshResult)> onFinished);

    const platform::BackgroundWorker& worker() const { return *m_worker; }

    struct Kept;

private:
    std::unique_ptr<platform::BackgroundWorker> m_worker;
    std::shared_ptr<Kept> m_kept;
};

} // namespace VmListRefresher
