#include "public/ProgramLaunch.h"

#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/PrivateFolder.h"
#include "platform/Processes.h"
#include "public/ClientState.h"
#include "public/Errors.h"
#include "public/Log.h"
#include "public/RdpClientProcess.h"
#include "public/Routines.h"
#include "public/Scrambler.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <array>
#include <functional>

namespace {

struct ProgramEntry
{
    LaunchedProgram program;
    const char* name;
    bool besideClient; // found in the client's folder, else in the search path
};

constexpr std::array<ProgramEntry, 4> kPrograms{{
    {LaunchedProgram::RdpClient, "xfreerdp", false},
    {LaunchedProgram::Viewer, "velmarviewer", true},
    {LaunchedProgram::Dialler, "wendrel", true},
    {LaunchedProgram::OpenVpn, "openvpn", false},
}};

std::array<QString, kPrograms.size()>& overrides()
{
    static std::array<QString, kPrograms.size()> paths;
    return paths;
}

const ProgramEntry& entryOf(LaunchedProgram program)
{
    return kPrograms.at(static_cast<size_t>(program));
}

std::function<qint64(const QString&)>& starterOverride()
{
    static std::function<qint64(const QString&)> starter;
    return starter;
}

const QString kStartTag = QStringLiteral("RunDosMstsc");

// A host goes into one line of the ".rdp" file; a line break would add lines of its own.
bool breaksLine(const QString& host)
{
    for (const QChar c : host) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.unicode() == 0x85 || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

// The host as the file takes it: the address and the port each trimmed. A VM's address may come padded
// with blanks, and the RDP client cannot connect to one that keeps them.
QString trimmedHost(const QString& host)
{
    const QString whole = trimmedText(host);
    const qsizetype portSeparator = whole.lastIndexOf(QLatin1Char(':'));
    if (portSeparator < 0)
        return whole;
    return trimmedText(whole.left(portSeparator)) + QLatin1Char(':') + trimmedText(whole.mid(portSeparator + 1));
}

struct TextWithEncoding
{
    QString text;
    QStringConverter::Encoding encoding = QStringConverter::System;
    QByteArray byteOrderMark;
};

TextWithEncoding decodeText(const QByteArray& bytes)
{
    TextWithEncoding result;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        result.encoding = QStringConverter::Utf8;
        result.byteOrderMark = bytes.left(3);
    } else if (bytes.startsWith("\xFF\xFE")) {
        result.encoding = QStringConverter::Utf16LE;
        result.byteOrderMark = bytes.left(2);
    } else if (bytes.startsWith("\xFE\xFF")) {
        result.encoding = QStringConverter::Utf16BE;
        result.byteOrderMark = bytes.left(2);
    }
    QStringDecoder decoder(result.encoding, QStringConverter::Flag::Stateless);
    result.text = decoder.decode(bytes.mid(result.byteOrderMark.size()));
    return result;
}

// Lines as the template's reader sees them: CR LF, CR or LF end a line; written back with CR LF each.
QStringList splitLines(const QString& text)
{
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = normalised.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

QString quotedIfNeeded(const QString& program)
{
    return program.contains(QLatin1Char(' ')) ? QLatin1Char('"') + program + QLatin1Char('"') : program;
}

int toRecordedId(const QString& text)
{
    bool ok = false;
    const int id = text.toInt(&ok);
    return ok ? id : -1;
}

enum class KillRule { Win7Child, Own, Viewer };

struct KillTags
{
    QString found, opened, result, error;
};

KillTags tagsFor(KillRule rule)
{
    if (rule == KillRule::Win7Child) {
        const QString tag = QStringLiteral("ExitUNClosedMstscProcress-mstsc.exe is currentEXE opened");
        return {tag, tag, tag, tag};
    }
    const QString suffix = rule == KillRule::Viewer ? QStringLiteral("r") : QString();
    const QString base = QStringLiteral("ExitUNClosedMstscProcress ");
    return {base + QLatin1Char('2') + suffix, base + QLatin1Char('3') + suffix, base + QLatin1Char('4') + suffix,
            base + QLatin1Char('5') + suffix};
}

// Ends one process with the four log lines; returns the error code on failure, else 0.
int terminateLogged(const platform::ProcessEntry& entry, KillRule rule)
{
    const KillTags tags = tagsFor(rule);
    writeLog(tags.found, (rule == KillRule::Viewer ? QStringLiteral("找到进程：velmarviewer th32ParentProcessID=")
                                                   : QStringLiteral("找到进程：MSTSC th32ParentProcessID=")) +
                             QString::number(entry.parentPid));
    // No handle is opened here: the process id stands for it.
    writeLog(tags.opened, QStringLiteral("openProcess code=") + QString::number(entry.pid));
    int errorCode = 0;
    const bool ended = platform::terminateProcess(entry.pid, &errorCode);
    writeLog(tags.result,
             QStringLiteral("terminateProcess return=") + (ended ? QStringLiteral("True") : QStringLiteral("False")));
    if (ended)
        return 0;
    writeLog(tags.error, QStringLiteral("terminateProcess error ,code=") + QString::number(errorCode));
    return errorCode;
}

} // namespace

QString launchedProgramName(LaunchedProgram program)
{
    const QString& path = overrides().at(static_cast<size_t>(program));
    if (!path.isEmpty())
        return path.section(QLatin1Char('/'), -1);
    return QString::fromLatin1(entryOf(program).name);
}

QString launchedProgramPath(LaunchedProgram program)
{
    const QString& path = overrides().at(static_cast<size_t>(program));
    if (!path.isEmpty())
        return path;
    const ProgramEntry& entry = entryOf(program);
    const QString name = QString::fromLatin1(entry.name);
    return entry.besideClient ? platform::programDir() + QLatin1Char('/') + name : name;
}

void setLaunchedProgramPathForTesting(LaunchedProgram program, const QString& path)
{
    overrides().at(static_cast<size_t>(program)) = path;
}

void setProcessStarterForTesting(std::function<qint64(const QString& commandLine)> starter)
{
    starterOverride() = std::move(starter);
}

namespace {

// Records a started process once, with the log lines of a start. Result: the process id, or -101.
int recordStarted(qint64 pid)
{
    if (pid <= 0) {
        writeLog(kStartTag, QStringLiteral("CreateProcess return false,no mstsc.exe process recorded"));
        return -101;
    }
    const QString id = QString::number(pid);
    writeLog(kStartTag, QStringLiteral("Open mstsc.exe process OK,its processId=") + id);
    if (startedProcessIds() && !startedProcessIds()->contains(id)) {
        startedProcessIds()->append(id);
        writeLog(kStartTag, QStringLiteral("successed: add ") + id + QStringLiteral(" to slNeedTerminteProcess !"));
    } else {
        writeLog(kStartTag, QStringLiteral("CreateProcess return false,no need do mstsc.exe process recorded"));
    }
    return static_cast<int>(pid);
}

// Starts the RDP client, which keeps its input and output open for the questions it asks.
int startRecordedRdpClient(const QString& commandLine, const QString& host, RdpClientPrompts prompts)
{
    if (starterOverride())
        return recordStarted(starterOverride()(commandLine));
    QStringList arguments = platform::splitCommandLine(commandLine);
    const QString program = arguments.takeFirst();
    return recordStarted(RdpClientProcess::start(program, arguments, host, std::move(prompts)));
}

} // namespace

int startRecorded(const QString& commandLine)
{
    return recordStarted(starterOverride() ? starterOverride()(commandLine) : platform::startCommandLine(commandLine));
}

void runAndWait(const QString& commandLine)
{
    const QString folder = platform::programDir() + QLatin1Char('/');
    // The window thread handles what is pending once; then it stays blocked until the program ends.
    QCoreApplication::processEvents();
    platform::runCommandLineAndWait(commandLine, folder);
}

QString rdpTemplateName(WindowsVersion version, bool byInternetConnect)
{
    // On Windows XP the external network takes "velmar-xp.rdp", the opposite of what the names suggest.
    if (version == WindowsVersion::WinXP)
        return byInternetConnect ? QStringLiteral("velmar-xp.rdp") : QStringLiteral("velmar-xp-wan.rdp");
    return byInternetConnect ? QStringLiteral("velmar-win7-wan.rdp") : QStringLiteral("velmar-win7-lan.rdp");
}

int openRemoteDesktop(const QString& requestedHost, bool throughTunnel, RdpClientPrompts prompts)
{
    if (breaksLine(requestedHost))
        throw CorvaneError(QStringLiteral("主机名中含有换行符：%1").arg(requestedHost.simplified()));
    const QString host = trimmedHost(requestedHost);
    const QString templatePath =
        platform::programDir() + QLatin1Char('/') + rdpTemplateName(programState().windowsVersion, throughTunnel);
    QFile templateFile(templatePath);
    if (!templateFile.open(QIODevice::ReadOnly))
        throw fileOpenError(templatePath, templateFile.errorString());
    const TextWithEncoding loaded = decodeText(templateFile.readAll());
    templateFile.close();

    QStringList lines = splitLines(loaded.text);
    for (QString& line : lines)
        line.replace(QStringLiteral("$HOST"), host, Qt::CaseSensitive);
    QStringEncoder encoder(loaded.encoding, QStringConverter::Flag::Stateless);
    QByteArray bytes = loaded.byteOrderMark;
    for (const QString& line : lines)
        bytes += encoder.encode(line + QStringLiteral("\r\n"));

    // Not the shared temporary folder: another user could own a file of that name there. The copy goes to
    // this user's private folder, and a link found there is still replaced, never written through.
    QString error;
    const QString folder = platform::privateRuntimeDir(&error);
    if (folder.isEmpty())
        throw fileCreateError(QStringLiteral("velmar.rdp"), error);
    const QString rdpPath = folder + QStringLiteral("/velmar.rdp");
    // The error names the file and why it could not be created.
    if (!platform::writeFileWithoutFollowingLinks(folder, QStringLiteral("velmar.rdp"), bytes, -1, &error, 0600))
        throw FileError(error);

    const QString commandLine = quotedIfNeeded(launchedProgramPath(LaunchedProgram::RdpClient)) +
                                QStringLiteral(" \"") + rdpPath + QStringLiteral("\" /admin");
    return startRecordedRdpClient(commandLine, host, std::move(prompts));
}

int endStartedViewers(WindowsVersion version)
{
    writeLog(QStringLiteral("ExitUNClosedMstscProcress 1"), QStringLiteral("开始杀死进程：MSTSC or velmarviewer"));
    int result = -3;
    if (!startedProcessIds() || startedProcessIds()->isEmpty()) {
        writeLog(QStringLiteral("ExitUNClosedMstscProcress 15"),
                 QStringLiteral("slNeedTerminteProcess is nil or its count=0,no need close process ."));
        return result;
    }
    QList<int> recorded;
    for (const QString& text : std::as_const(*startedProcessIds()))
        recorded.append(toRecordedId(text));

    const QString rdpClient = launchedProgramName(LaunchedProgram::RdpClient);
    const QString viewer = launchedProgramName(LaunchedProgram::Viewer);
    const QList<platform::ProcessEntry> table = platform::processTable();
    for (platform::ProcessEntry entry : table) {
        entry.name = entry.name.trimmed();
        // A viewer that is a script shows its interpreter as program file; it is known by its own name too.
        const bool isRdpClient = platform::isProcessOf(entry, rdpClient);
        if (!isRdpClient && !platform::isProcessOf(entry, viewer))
            continue;
        for (qsizetype i = recorded.size() - 1; i >= 0; --i) {
            const int id = recorded.at(i);
            if (id == 0)
                continue;
            int code = 0;
            if (!isRdpClient) {
                if (id == entry.pid)
                    code = terminateLogged(entry, KillRule::Viewer);
            } else if (version == WindowsVersion::Win7) {
                // On Windows 7 the recorded process hands over to a child of its own.
                if (id == entry.parentPid)
                    code = terminateLogged(entry, KillRule::Win7Child);
            } else if (version == WindowsVersion::XPorBelow || version == WindowsVersion::WinVista ||
                       version == WindowsVersion::Win8orHigh) {
                if (id == entry.pid)
                    code = terminateLogged(entry, KillRule::Own);
            }
            if (code != 0)
                result = code;
        }
    }
    return result;
}

QString dialParameterText(const QString& vpnIp, const QString& vpnPort, const QString& user, int timeoutSeconds)
{
    return QStringList{vpnIp, vpnPort, user, QString(), QString::number(timeoutSeconds)}.join(QLatin1Char(' '));
}

QByteArray dialPasswordInput(const QString& password)
{
    return scramblePassword(password).toLatin1() + '\n';
}

QString dialStartLogText(const QString& diallerPath, const QString& vpnIp, const QString& vpnPort, const QString& user,
                         int timeoutSeconds)
{
    return diallerPath + QLatin1Char(' ') + dialParameterText(vpnIp, vpnPort, user, timeoutSeconds);
}
