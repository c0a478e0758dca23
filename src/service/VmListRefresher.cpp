#include "service/VmListRefresher.h"

#include "service/LastAnswer.h"
#include "service/OZDesktopService.h"

#include "platform/BackgroundWork.h"
#include "platform/HttpClient.h"
#include "public/Errors.h"
#include "public/Routines.h"

#include <QDebug>
#include <QElapsedTimer>

#include <atomic>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

QString errorText(const std::exception& e)
{
    if (const auto* error = dynamic_cast<const CorvaneError*>(&e))
        return error->message();
    return QString::fromLocal8Bit(e.what());
}

// Nobody is logged in: nothing to fetch and nothing to report.
bool isBlankUser(const VmListRequest& request)
{
    return asciiLower(trimmedText(request.user)).isEmpty();
}

// The debug trace around a fetch's call, ending with the time the call took as seconds and milliseconds
// ("1.097"). A steady clock: a change of the wall clock meanwhile does not show as time taken.
class FetchTrace
{
public:
    FetchTrace()
    {
        m_clock.start();
        qDebug().noquote() << u"------------------Execute Begin"_s;
    }
    ~FetchTrace()
    {
        const qint64 ms = m_clock.elapsed();
        qDebug().noquote() << u"------------------Execute End："_s + QString::number(ms / 1000) + u'.' +
                                  u"%1"_s.arg(ms % 1000, 3, 10, QChar(u'0'));
    }

private:
    QElapsedTimer m_clock;
};

// A number that no other kept answer of the program has.
quint64 nextAnswerNumber()
{
    static std::atomic<quint64> last{0};
    return ++last;
}

} // namespace

// The last answer of a session and what it was the answer to.
struct VmListRefresher::SessionWorker::Kept
{
    // Held for a whole fetch. A fetch that finds it held (the one before it still runs on a thread that was
    // asked to stop) neither compares nor keeps.
    std::mutex lock;
    // The session's connection to the service, kept from one fetch to the next: a fetch changes nothing, so
    // one that finds it closed before any answer may ask once more on a new one.
    platform::HttpConnection connection{platform::HttpConnection::Use::Keep};
    LastAnswer last;
    VmListRequest request;
    quint64 number = 0; // 0 while nothing is kept
};

namespace {

// One fetch of a session against its kept answer, on the worker's thread.
RefreshResult fetchAgainstKept(const VmListRequest& request, const VmListSnapshot& base,
                               VmListRefresher::SessionWorker::Kept& kept)
{
    RefreshResult result;
    if (isBlankUser(request))
        return result;
    std::unique_lock hold(kept.lock, std::try_to_lock);
    LastAnswer unkept;
    LastAnswer& last = hold ? kept.last : unkept;
    if (hold && !(kept.request == request)) {
        kept.last.clear();
        kept.number = 0;
    }
    // The rows are those of the kept answer only when the list was merged from it last.
    const bool compare = hold && kept.number != 0 && kept.number == base.answer;
    std::optional<ArrayOfOZVM> vms;
    {
        const FetchTrace trace;
        try {
            // A fetch that found the kept things held by the one before it calls on a connection of its own.
            platform::HttpConnection own;
            SoapTransport http(request.transport, hold ? kept.connection : own);
            vms = listAllVmOfUserAgainst(last, compare, http, request.serviceUrl, request.sessionId, request.user);
        } catch (const std::exception& e) {
            result.errorText = errorText(e);
        }
    }
    if (!result.errorText.isEmpty()) {
        last.clear();
        if (hold)
            kept.number = 0;
        return result;
    }
    if (!vms) {
        result.unchanged = true;
        result.answer = kept.number;
        result.changes = VmListChanges();
        result.changes->baseVersion = base.version;
        return result;
    }
    result.vms = std::move(*vms);
    VmListRefresher::prepare(result, base);
    if (!hold)
        return result;
    // Merged again, VMs that repeat an id would change rows again: such an answer is read every time.
    if (result.changes->repeatsAnId) {
        kept.last.clear();
        kept.number = 0;
        return result;
    }
    kept.request = request;
    kept.number = nextAnswerNumber();
    result.answer = kept.number;
    return result;
}

} // namespace

void VmListRefresher::prepare(RefreshResult& result, const VmListSnapshot& base)
{
    if (!result.errorText.isEmpty())
        return;
    result.packed = PackedVmList(result.vms);
    result.changes = VmListChanges::between(base, result.packed, &result.vms);
    result.vms = ArrayOfOZVM();
}

VmListRefresher::SessionWorker::SessionWorker()
    : m_worker(std::make_unique<platform::BackgroundWorker>()), m_kept(std::make_shared<Kept>())
{}

VmListRefresher::SessionWorker::~SessionWorker() = default;

std::shared_ptr<platform::BackgroundWork>
VmListRefresher::SessionWorker::start(QObject* receiver, VmListRequest request, VmListSnapshot base,
                                      std::function<void(RefreshResult)> onFinished)
{
    return m_worker->start(
        receiver,
        [request = std::move(request), base = std::move(base), kept = m_kept]() mutable {
            RefreshResult result = fetchAgainstKept(request, base, *kept);
            base = VmListSnapshot();
            return result;
        },
        std::move(onFinished));
}
