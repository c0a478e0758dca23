/*
 * Asks the service for a VM's console address, probes that address and launches the viewer.
 * consoleAddress fills ip and port for openConsole. A file-local slot holds an optional
 * replacement probe, which openConsole uses instead of probePort whenever it is set.
 */
#include "client/ConsoleConnection.h"

#include "client/PortProbeDialog.h"
#include "client/ServiceCallDialog.h"

#include "client/MessageBox.h"
#include "public/ProgramLaunch.h"
#include "public/Routines.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int probeSeconds = 5;

ConsolePortProbe& probeOverride()
{
    // This is a function-local static created on first use. It stays empty until
    // setConsolePortProbe stores a probe, and while it is empty openConsole calls probePort.
    static ConsolePortProbe probe;
    return probe;
}

} // namespace

void setConsolePortProbe(ConsolePortProbe probe)
{
    probeOverride() = std::move(probe);
}

QString consoleAddress(const Session& session, const QString& vmId, QString& ip, QString& port)
{
    ip.clear();
    port.clear();
    CallValues input;
    input.add(u"uuid="_s + vmId);
    const ServiceCallOutcome call =
        runServiceCall(session, {.method = u"GetVMVNCPort"_s, .input = input, .waitingText = u"获取端口中..."_s});
    // Any error text that is not blank after trimming counts as a failure, and ip and port stay
    // cleared.
    if (!trimmedText(call.errorMessage).isEmpty())
        return u"获取端口失败！错误："_s + call.errorMessage;
    const QString value = call.output.value(u"ipport"_s);
    // The value is split at the first colon: "host:5901" gives ip "host" and port "5901". A value
    // without a colon returns an error and leaves both empty.
    const qsizetype colon = value.indexOf(u':');
    if (colon < 0)
        return u" 错误：解析地址端口（"_s + value + u"）失败 ！"_s;
    ip = trimmedText(value.left(colon));
    port = trimmedText(value.mid(colon + 1));
    return QString();
}

bool openConsole(const QString& ip, const QString& port)
{
    bool cancelled = false;
    const ConsolePortProbe& probe = probeOverride();
    const bool reachable =
        probe ? probe(ip, port, probeSeconds, QString(), cancelled) : probePort(ip, port, probeSeconds, cancelled);
    // The address is one argument however the service wrote it; a quote in it could not be.
    const QString address = ip + u':' + port;
    // An unreachable address, or one containing a quote, shows the error box instead of starting
    // the viewer.
    if (reachable && !address.contains(u'"')) {
        startRecorded(u'"' + launchedProgramPath(LaunchedProgram::Viewer) + u"\" \""_s + address + u'"');
    } else {
        showMessageBox(u"错误"_s, u"连接失败: "_s + address, MessageIcon::Error, MessageButton::Ok);
    }
    // Cancellation is reported whether or not the viewer was started.
    return cancelled;
}
