#include "service/VmListRefresher.h"

#include "service/OZDesktopService.h"

#include "public/ClientState.h"
#include "public/Errors.h"
#include "public/Routines.h"

#include <QDebug>
#include <QTime>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

using namespace Qt::StringLiterals;

// The lock and the end of the unit's life, held by the unit and by every worker, so that a worker still in
// its call when the unit is finalised finds its lock alive and learns that nothing shared may be touched.
struct RefreshShared
{
    std::mutex cs;
    // Guards closed and every touch of the shared globals by a worker; never held while waiting for cs.
    std::mutex state;
    bool closed = false;
};

RefreshLock& refreshLock()
{
    static RefreshLock lock;
    return lock;
}

RefreshResult& refreshResult()
{
    static RefreshResult result;
    return result;
}

VmListRefresher*& runningRefresher()
{
    static VmListRefresher* refresher = nullptr;
    return refresher;
}

namespace {

// User-interface thread only.
std::shared_ptr<RefreshShared> unitShared;
std::set<VmListRefresher*> liveWorkers;

std::atomic<int> runningWorkers{0};

RefreshShared& requireUnit()
{
    if (!unitShared)
        throw CorvaneError(u"The VM-list refresh unit is not initialised"_s);
    return *unitShared;
}

QString errorText(const std::exception& e)
{
    if (const auto* error = dynamic_cast<const CorvaneError*>(&e))
        return error->message();
    return QString::fromLocal8Bit(e.what());
}

} // namespace

void RefreshLock::lock()
{
    requireUnit().cs.lock();
}

void RefreshLock::unlock()
{
    requireUnit().cs.unlock();
}

bool RefreshLock::try_lock()
{
    return requireUnit().cs.try_lock();
}

void initRefresher()
{
    if (!unitShared)
        unitShared = std::make_shared<RefreshShared>();
}

void finalizeRefresher()
{
    if (!unitShared)
        return;
    {
        const std::lock_guard guard(unitShared->state);
        unitShared->closed = true;
    }
    unitShared.reset();
    // Their workers will not report any more; nothing else would free them.
    const std::set<VmListRefresher*> pending = std::move(liveWorkers);
    liveWorkers.clear();
    for (VmListRefresher* worker : pending)
        delete worker;
    runningRefresher() = nullptr;
}

VmListRefresher::VmListRefresher(WId receivorHandleId) : receiver(receivorHandleId)
{
    RefreshShared& shared = requireUnit();
    m_shared = unitShared;
    liveWorkers.insert(this);
    // A given-up worker may still be writing its error text.
    const std::lock_guard guard(shared.state);
    refreshResult().errorText.clear();
}

VmListRefresher::~VmListRefresher()
{
    liveWorkers.erase(this);
}

int VmListRefresher::runningCount()
{
    return runningWorkers.load();
}

void VmListRefresher::start()
{
    if (m_started)
        return;
    m_started = true;
    ++runningWorkers;
    try {
        std::thread([shared = m_shared, self = this]() mutable {
            execute(std::move(shared), self);
            --runningWorkers;
        }).detach();
    } catch (...) {
        --runningWorkers;
        m_started = false;
        throw;
    }
}

void VmListRefresher::threadEnded()
{
    {
        // Pairs with the worker's writes made under this lock.
        const std::lock_guard guard(m_shared->state);
    }
    if (onFinished)
        onFinished(this);
    deleteLater();
}

void VmListRefresher::execute(std::shared_ptr<RefreshShared> shared, VmListRefresher* self)
{
    // Reports the end unless the unit has been finalised; self is alive until then (it is freed only after
    // this report or by the finalisation).
    const auto reportEnd = [&] {
        if (shared->closed)
            return;
        QMetaObject::invokeMethod(self, &VmListRefresher::threadEnded, Qt::QueuedConnection);
    };

    {
        const std::lock_guard guard(shared->state);
        if (shared->closed)
            return;
        if (asciiLower(trimmedText(session().user)).isEmpty()) {
            reportEnd();
            return;
        }
    }

    const QTime begin = QTime::currentTime();
    qDebug().noquote() << u"------------------Execute Begin"_s;

    bool failed = false;
    QString error;
    {
        const std::lock_guard cs(shared->cs);
        try {
            QString sid;
            QString user;
            QString url;
            // The call runs on a transport of the worker's own that takes the shared transport's settings
            // under the lock, so that the shared one is never in use when the program ends.
            SoapTransport http;
            {
                const std::lock_guard guard(shared->state);
                if (shared->closed)
                    return;
                if (!sharedTransport())
                    throw CorvaneError(u"The shared service transport is not set up"_s);
                sid = session().id;
                user = session().user;
                url = session().serviceUrl;
                http.setOptions(sharedTransport()->transport());
            }
            ArrayOfOZVM vms = makeServiceProxy(false, url, &http)->ListAllVMOfUser(sid, user);
            const std::lock_guard guard(shared->state);
            if (shared->closed)
                return;
            refreshResult().vms = std::move(vms);
        } catch (const std::exception& e) {
            failed = true;
            error = errorText(e);
        }
    }

    const QTime end = QTime::currentTime();
    qDebug().noquote() << u"------------------Execute End："_s + QString::number(end.second() - begin.second()) +
                              u"."_s + QString::number(end.msec() - begin.msec());

    // The error text is written after the lock has been left.
    const std::lock_guard guard(shared->state);
    if (shared->closed)
        return;
    if (failed)
        refreshResult().errorText = error;
    reportEnd();
}
