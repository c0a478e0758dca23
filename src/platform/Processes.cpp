#include "platform/Processes.h"

#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

std::function<QList<ProcessEntry>()>& tableOverride()
{
    static std::function<QList<ProcessEntry>()> table;
    return table;
}

std::function<bool(qint64, int*)>& terminateOverride()
{
    static std::function<bool(qint64, int*)> terminate;
    return terminate;
}

// Reads a small /proc file whole; empty when it cannot be read.
QByteArray readSmallFile(int dirFd, const char* name)
{
    const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray data;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        data.append(buffer, n);
    ::close(fd);
    return data;
}

// The parent id is the fourth field of /proc/<pid>/stat; the name before it may hold blanks and
// parentheses, so the fields are counted from the last ')'.
qint64 parentPidFromStat(const QByteArray& stat)
{
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() : 0;
}

QString fileNameOf(const QByteArray& path)
{
    return QString::fromLocal8Bit(path.mid(path.lastIndexOf('/') + 1));
}

// The kernel's command name, between the first '(' and the last ')' of stat.
QString commandNameFromStat(const QByteArray& stat)
{
    const qsizetype open = stat.indexOf('(');
    const qsizetype close = stat.lastIndexOf(')');
    return open >= 0 && close > open ? QString::fromLocal8Bit(stat.mid(open + 1, close - open - 1)) : QString();
}

// The file names of the command line's first two words. The second counts only as a path, as an
// interpreter is handed its script; a plain word there is an argument of the program.
QStringList startNamesFromCommandLine(const QByteArray& cmdline)
{
    QStringList names;
    const QList<QByteArray> words = cmdline.split('\0');
    if (!words.value(0).isEmpty())
        names.append(fileNameOf(words.at(0)));
    const QByteArray second = words.value(1);
    if (second.contains('/') && !second.startsWith('-'))
        names.append(fileNameOf(second));
    return names;
}

// The program file's name: from the executable link where we may read it, else from the command line,
// else from the kernel's (shortened) command name.
QString programNameOf(int dirFd, const QStringList& startNames, const QString& commandName)
{
    char target[4096];
    const ssize_t length = ::readlinkat(dirFd, "exe", target, sizeof target - 1);
    if (length > 0) {
        QByteArray exe(target, length);
        if (exe.endsWith(" (deleted)"))
            exe.chop(10);
        return fileNameOf(exe);
    }
    return startNames.isEmpty() ? commandName : startNames.first();
}

// Straight system calls: the start-up walks this table, and Qt's file classes cost several times more.
QList<ProcessEntry> readProcTable()
{
    QList<ProcessEntry> entries;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return entries;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long long pid = std::strtoll(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        const int dirFd = ::openat(::dirfd(proc), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0)
            continue;
        const QByteArray stat = readSmallFile(dirFd, "stat");
        ProcessEntry process;
        process.pid = pid;
        process.parentPid = parentPidFromStat(stat);
        process.commandName = commandNameFromStat(stat);
        process.startNames = startNamesFromCommandLine(readSmallFile(dirFd, "cmdline"));
        process.name = programNameOf(dirFd, process.startNames, process.commandName);
        ::close(dirFd);
        if (!stat.isEmpty() && !process.name.isEmpty())
            entries.append(process);
    }
    ::closedir(proc);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    return entries;
}

QString withoutExeSuffix(const QString& name)
{
    return name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive) ? name.chopped(4) : name;
}

// The kernel keeps only the first 15 bytes of a command name; the programs looked for have plain ASCII names.
constexpr qsizetype kCommandNameLength = 15;

bool sameCommandName(const QString& commandName, const QString& programName)
{
    if (commandName.isEmpty())
        return false;
    if (sameProgramName(commandName, programName))
        return true;
    if (commandName.size() != kCommandNameLength)
        return false;
    return commandName.compare(programName.left(kCommandNameLength), Qt::CaseInsensitive) == 0 ||
           commandName.compare(withoutExeSuffix(programName).left(kCommandNameLength), Qt::CaseInsensitive) == 0;
}

} // namespace

QList<ProcessEntry> processTable()
{
    if (tableOverride())
        return tableOverride()();
    return readProcTable();
}

void setProcessTableForTesting(std::function<QList<ProcessEntry>()> table)
{
    tableOverride() = std::move(table);
}

bool terminateProcess(qint64 pid, int* errorCode)
{
    if (terminateOverride())
        return terminateOverride()(pid, errorCode);
    if (pid <= 0) {
        if (errorCode)
            *errorCode = ESRCH;
        return false;
    }
    if (::kill(static_cast<pid_t>(pid), SIGTERM) != 0) {
        if (errorCode)
            *errorCode = errno;
        return false;
    }
    return true;
}

void setTerminateProcessForTesting(std::function<bool(qint64, int*)> terminate)
{
    terminateOverride() = std::move(terminate);
}

bool sameProgramName(const QString& a, const QString& b)
{
    return withoutExeSuffix(a).compare(withoutExeSuffix(b), Qt::CaseInsensitive) == 0;
}

bool isProcessOf(const ProcessEntry& process, const QString& programName)
{
    if (sameProgramName(process.name, programName) || sameCommandName(process.commandName, programName))
        return true;
    return std::any_of(process.startNames.begin(), process.startNames.end(),
                       [&](const QString& name) { return sameProgramName(name, programName); });
}

QString quoteCommandLineArgument(const QString& argument)
{
    if (!argument.isEmpty() && !argument.contains(QLatin1Char(' ')) && !argument.contains(QLatin1Char('\t')) &&
        !argument.contains(QLatin1Char('"')))
        return argument;
    QString quoted = QStringLiteral("\"");
    qsizetype backslashes = 0;
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: doubled there, plus one to make the quote literal.
        if (c == QLatin1Char('"'))
            quoted += QString(backslashes * 2 + 1, QLatin1Char('\\'));
        else
            quoted += QString(backslashes, QLatin1Char('\\'));
        backslashes = 0;
        quoted += c;
    }
    // Before the closing quote they are doubled too.
    quoted += QString(backslashes * 2, QLatin1Char('\\'));
    return quoted + QLatin1Char('"');
}

QStringList splitCommandLine(const QString& commandLine)
{
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool inQuotes = false;
    const qsizetype length = commandLine.size();
    for (qsizetype i = 0; i < length; ++i) {
        const QChar c = commandLine.at(i);
        if (c == QLatin1Char('\\')) {
            qsizetype slashes = 0;
            while (i < length && commandLine.at(i) == QLatin1Char('\\')) {
                ++slashes;
                ++i;
            }
            inArgument = true;
            if (i < length && commandLine.at(i) == QLatin1Char('"')) {
                // 2n backslashes and a quote: n backslashes, the quote toggles; 2n+1: n and a literal quote.
                current += QString(slashes / 2, QLatin1Char('\\'));
                if (slashes % 2 == 1)
                    current += QLatin1Char('"');
                else
                    inQuotes = !inQuotes;
            } else {
                current += QString(slashes, QLatin1Char('\\'));
                --i;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            inArgument = true;
            // A doubled quote inside quotes is a literal quote.
            if (inQuotes && i + 1 < length && commandLine.at(i + 1) == QLatin1Char('"')) {
                current += QLatin1Char('"');
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
            continue;
        }
        if (!inQuotes && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            if (inArgument) {
                arguments.append(current);
                current.clear();
                inArgument = false;
            }
            continue;
        }
        current += c;
        inArgument = true;
    }
    if (inArgument)
        arguments.append(current);
    return arguments;
}

qint64 startCommandLine(const QString& commandLine, const QString& workingDir, QString* error)
{
    QStringList arguments = splitCommandLine(commandLine);
    if (arguments.isEmpty()) {
        if (error)
            *error = QStringLiteral("empty command line");
        return -1;
    }
    const QString program = arguments.takeFirst();
    return startProgram(program, arguments, workingDir, error);
}

qint64 startProgram(const QString& program, const QStringList& arguments, const QString& workingDir, QString* error)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDir);
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = -1;
    if (!process.startDetached(&pid)) {
        if (error)
            *error = QStringLiteral("cannot start %1").arg(program);
        return -1;
    }
    return pid;
}

int runCommandLineAndWait(const QString& commandLine, const QString& workingDir, QString* error)
{
    QStringList arguments = splitCommandLine(commandLine);
    if (arguments.isEmpty()) {
        if (error)
            *error = QStringLiteral("empty command line");
        return -1;
    }
    QProcess process;
    process.setProgram(arguments.takeFirst());
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDir);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    if (!process.waitForStarted(-1)) {
        if (error)
            *error = process.errorString();
        return -1;
    }
    process.waitForFinished(-1);
    return process.exitCode();
}

} // namespace platform
