/*
 * Starts programs with optional raised rights and decodes the VPN dialler's result text.
 * runElevated asks the identity facts whether the client is already root, lets requestsElevation
 * decide whether pkexec is needed, and hands runProgram a termination check. That check reads a
 * flag set by Qt's aboutToQuit or by setApplicationTerminating. decodeDialResult finds the four
 * tags by their first occurrences, takes the code and the message from between them, and logs both
 * the raw and the decoded result.
 */
#include "public/Elevation.h"

#include "platform/Elevation.h"
#include "platform/Processes.h"
#include "public/ClientState.h"
#include "public/Errors.h"
#include "public/Log.h"

#include <QCoreApplication>

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace {

// Atomic because the waiting start reads it while the UI thread may set it.
std::atomic<bool> g_terminating{false};

// Qt's counterpart of the class library's terminate flag: the event loop has ended.
void watchApplicationEnd()
{
    static std::once_flag once;
    // The connection is made at most once per run, on the first runElevated call. It is direct, so
    // the flag is already true inside aboutToQuit.
    std::call_once(once, [] {
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(
                app, &QCoreApplication::aboutToQuit, app, [] { g_terminating = true; }, Qt::DirectConnection);
    });
}

bool applicationTerminating()
{
    // closingDown also covers the time after the event loop, when aboutToQuit has already fired.
    return g_terminating || QCoreApplication::closingDown();
}

platform::IdentityFacts identity()
{
    try {
        return platform::identityFacts();
    } catch (const std::runtime_error& e) {
        // Turns the platform's runtime_error into the client's own error type, so callers catch a
        // single kind.
        throw CorvaneError(QString::fromLocal8Bit(e.what()));
    }
}

// The text between the first opening tag and the first closing tag; empty when the closing one stands
// before the end of the opening one.
QString between(const QString& text, qsizetype open, qsizetype openLength, qsizetype close)
{
    const qsizetype start = open + openLength;
    // Worked example: open 0, openLength 14 and close 15 give the one character at 14. A close at
    // or before the start gives an empty text.
    return close > start ? text.mid(start, close - start) : QString();
}

// A 32-bit decimal integer with an optional sign and nothing else.
bool parseInt32(const QString& text, int* value)
{
    qsizetype i = 0;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        ++i;
    if (i == text.size())
        return false;
    // The explicit digit check rejects the spaces and other text that toInt might accept; "+" or
    // "-" alone already failed above.
    for (qsizetype j = i; j < text.size(); ++j) {
        if (text.at(j) < QLatin1Char('0') || text.at(j) > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    // Out-of-range values such as 2147483648 fail here, and the value is left unchanged.
    const int parsed = text.toInt(&ok, 10);
    if (ok)
        *value = parsed;
    return ok;
}

} // namespace

bool isAdministrator()
{
    const platform::IdentityFacts facts = identity();
    if (facts.effectiveUid == 0)
        return true;
    // Any one of these group names is enough, even when the effective uid is not 0.
    for (const QString& group : {QStringLiteral("sudo"), QStringLiteral("wheel"), QStringLiteral("admin")}) {
        if (facts.groupNames.contains(group))
            return true;
    }
    return false;
}

bool isElevated()
{
    return identity().effectiveUid == 0;
}

bool requestsElevation(ExecuteOptions options, WindowsVersion version, bool elevated)
{
    // On XP an already-elevated client asks for nothing; on every other version Elevate always
    // asks.
    return options.contains(ExecuteOption::Elevate) && (version != WindowsVersion::WinXP || !elevated);
}

std::uint32_t runElevated(const QString& fileName, const QString& parameters, ExecuteOptions options,
                          QString& errorText, const QByteArray& standardInput)
{
    watchApplicationEnd();
    const bool elevated = isElevated();
    // "runas" needs pkexec only while we are not root already.
    const bool elevate = requestsElevation(options, programState().windowsVersion, elevated) && !elevated;
    // The predicate lets a waiting run give up once the application is terminating.
    const platform::ProgramRun run = platform::runProgram(
        fileName, platform::splitCommandLine(parameters), elevate, options.contains(ExecuteOption::Hide),
        options.contains(ExecuteOption::Wait), [] { return applicationTerminating(); }, standardInput);
    if (!run.started) {
        errorText = run.error;
        return 0xFFFFFFFFu;
    }
    errorText.clear();
    if (!options.contains(ExecuteOption::Wait))
        return 0;
    // An unfinished run under Wait reports stillActiveExitCode rather than a code of its own.
    return run.finished ? static_cast<std::uint32_t>(run.exitCode) : stillActiveExitCode;
}

void setApplicationTerminating(bool terminating)
{
    g_terminating = terminating;
}

int decodeDialResult(const QString& text, QString& message)
{
    static const QString codeOpen = QStringLiteral("<ozvpnerrcode>");
    static const QString codeClose = QStringLiteral("</ozvpnerrcode>");
    static const QString dataOpen = QStringLiteral("<ozvpnerrdata>");
    static const QString dataClose = QStringLiteral("</ozvpnerrdata>");
    const qsizetype p1 = text.indexOf(codeOpen);
    const qsizetype p2 = text.indexOf(codeClose);
    const qsizetype p3 = text.indexOf(dataOpen);
    const qsizetype p4 = text.indexOf(dataClose);
    // All four tags must appear; the raw text is logged only after this check.
    if (p1 < 0 || p2 < 0 || p3 < 0 || p4 < 0) {
        message = QStringLiteral("unknow error");
        return -1654;
    }
    writeLog(QStringLiteral("VPN拨号原始结果"), text);
    const QString codeText = between(text, p1, codeOpen.size(), p2);
    // Worked example: with "<ozvpnerrcode>5</ozvpnerrcode><ozvpnerrdata>ok</ozvpnerrdata>", the
    // code is 5 and the message is "ok". An empty code gives -199.
    int code = -199;
    if (!parseInt32(codeText, &code))
        code = -199;
    message = between(text, p3, dataOpen.size(), p4);
    writeLog(QStringLiteral("VPN拨号结果"), QStringLiteral("ierr:") + codeText + QStringLiteral(",,,") + message);
    return code;
}
