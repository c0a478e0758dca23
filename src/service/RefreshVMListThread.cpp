#include "service/RefreshVMListThread.h"

#include "service/OZDesktopService.h"

#include "public/Errors.h"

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

TRefreshLock CS;
ArrayOfOZVM ArrReturn;
QString RefreshErrMsg;
TRefreshVMListThread* fRefreshVMListThread = nullptr;

namespace {

// User-interface thread only.
std::shared_ptr<RefreshShared> unitShared;
std::set<TRefreshVMListThread*> liveWorkers;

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

void TRefreshLock::lock()
{
    requireUnit().cs.lock();
}

void TRefreshLock::unlock()
{
    requireUnit().cs.unlock();
}

bool TRefreshLock::try_lock()
{
    return requireUnit().cs.try_lock();
}

void RefreshVMListThreadInitialization()
{
    if (!unitShared)
        unitShared = std::make_shared<RefreshShared>();
}

void RefreshVMListThreadFinalization()
{
    if (!unitShared)
        return;
    {
        const std::lock_guard guard(unitShared->state);
        unitShared->closed = true;
    }
    unitShared.reset();
    // Their workers will not report any more; nothing else would free them.
    const std::set<TRefreshVMListThread*> pending = std::move(liveWorkers);
    liveWorkers.clear();
    for (TRefreshVMListThread* worker : pending)
        delete worker;
    fRefreshVMListThread = nullptr;
}

TRefreshVMListThread::TRefreshVMListThread(WId receivorHandleId) : fReceHwid(receivorHandleId)
{
    RefreshShared& shared = requireUnit();
    m_shared = unitShared;
    liveWorkers.insert(this);
    // A given-up worker may still be writing its error text.
    const std::lock_guard guard(shared.state);
    RefreshErrMsg.clear();
}

TRefreshVMListThread::~TRefreshVMListThread()
{
    liveWorkers.erase(this);
}

int TRefreshVMListThread::runningCount()
{
    return runningWorkers.load();
}

void TRefreshVMListThread::Start()
{
    if (m_started)
        return;
    m_started = true;
    ++runningWorkers;
    try {
        std::thread([shared = m_shared, self = this]() mutable {
            Execute(std::move(shared), self);
            --runningWorkers;
        }).detach();
    } catch (...) {
        --runningWorkers;
        m_started = false;
        throw;
    }
}

void TRefreshVMListThread::threadEnded()
{
    {
        // Pairs with the worker's writes made under this lock.
        const std::lock_guard guard(m_shared->state);
    }
    if (OnTerminate)
        OnTerminate(this);
    deleteLater();
}

void TRefreshVMListThread::Execute(std::shared_ptr<RefreshShared> shared, TRefreshVMListThread* self)
{
    // Reports the end unless the unit has been finalised; self is alive until then (it is freed only after
    // this report or by the finalisation).
    const auto reportEnd = [&] {
        if (shared->closed)
            return;
        QMetaObject::invokeMethod(self, &TRefreshVMListThread::threadEnded, Qt::QueuedConnection);
    };

    {
        const std::lock_guard guard(shared->state);
        if (shared->closed)
            return;
        if (asciiLower(trimmedText(sLoginUserName)).isEmpty()) {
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
            THTTPRIO http;
            {
                const std::lock_guard guard(shared->state);
                if (shared->closed)
                    return;
                if (!ghttprio)
                    throw CorvaneError(u"The shared service transport is not set up"_s);
                sid = sessionId;
                user = sLoginUserName;
                url = sServerURL;
                http.setSendTimeout(ghttprio->SendTimeout());
                http.setConnectTimeout(ghttprio->ConnectTimeout());
                http.setReceiveTimeout(ghttprio->ReceiveTimeout());
                http.setUseUTF8InHeader(ghttprio->UseUTF8InHeader());
                http.setTrustedCertificateFile(ghttprio->TrustedCertificateFile());
            }
            ArrayOfOZVM vms = GetOZDesktopWSSoap(false, url, &http)->ListAllVMOfUser(sid, user);
            const std::lock_guard guard(shared->state);
            if (shared->closed)
                return;
            ArrReturn = std::move(vms);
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
        RefreshErrMsg = error;
    reportEnd();
}
