#include "service/VmListRefresher.h"

#include "service/OZDesktopService.h"

#include "platform/BackgroundWork.h"
#include "public/Errors.h"
#include "public/Routines.h"

#include <QDebug>
#include <QTime>

using namespace Qt::StringLiterals;

namespace {

QString errorText(const std::exception& e)
{
    if (const auto* error = dynamic_cast<const CorvaneError*>(&e))
        return error->message();
    return QString::fromLocal8Bit(e.what());
}

} // namespace

RefreshResult VmListRefresher::fetch(const VmListRequest& request)
{
    RefreshResult result;
    // Nobody is logged in: nothing to fetch and nothing to report.
    if (asciiLower(trimmedText(request.user)).isEmpty())
        return result;

    const QTime begin = QTime::currentTime();
    qDebug().noquote() << u"------------------Execute Begin"_s;
    try {
        SoapTransport http;
        http.setOptions(request.transport);
        result.vms =
            makeServiceProxy(false, request.serviceUrl, &http)->ListAllVMOfUser(request.sessionId, request.user);
    } catch (const std::exception& e) {
        result.errorText = errorText(e);
    }
    const QTime end = QTime::currentTime();
    qDebug().noquote() << u"------------------Execute End："_s + QString::number(end.second() - begin.second()) +
                              u"."_s + QString::number(end.msec() - begin.msec());
    return result;
}

void VmListRefresher::prepare(RefreshResult& result, const VmListSnapshot& base)
{
    if (!result.errorText.isEmpty())
        return;
    result.packed = PackedVmList(result.vms);
    result.changes = VmListChanges::between(base, result.packed, &result.vms);
    result.vms = ArrayOfOZVM();
}

std::function<RefreshResult()> VmListRefresher::fetchWork(VmListRequest request, std::optional<VmListSnapshot> base)
{
    return [request = std::move(request), base = std::move(base)]() mutable {
        RefreshResult result = fetch(request);
        if (base) {
            prepare(result, *base);
            base.reset();
        }
        return result;
    };
}

std::shared_ptr<platform::BackgroundWork> VmListRefresher::start(QObject* receiver, VmListRequest request,
                                                                 std::function<void(RefreshResult)> onFinished)
{
    return platform::BackgroundWork::start(receiver, fetchWork(std::move(request)), std::move(onFinished));
}

std::shared_ptr<platform::BackgroundWork> VmListRefresher::start(QObject* receiver, VmListRequest request,
                                                                 VmListSnapshot base,
                                                                 std::function<void(RefreshResult)> onFinished)
{
    return platform::BackgroundWork::start(receiver, fetchWork(std::move(request), std::move(base)),
                                           std::move(onFinished));
}
