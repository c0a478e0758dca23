#include "platform/Processes.h"

#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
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

QString fileNameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString emptyCommandLine()
{
    return QStringLiteral("命令行为空");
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

// An interpreter's name without its version: python3.11 -> python, perl5.36.0 -> perl, ksh93 -> ksh.
QString interpreterFamily(const QString& programFile)
{
    QString family = withoutExeSuffix(programFile).toLower();
    while (!family.isEmpty() &&
           (family.back().isDigit() || family.back() == QLatin1Char('.') || family.back() == QLatin1Char('-')))
        family.chop(1);
    return family;
}

bool isInterpreter(const QString& programFile)
{
    static const QStringList interpreters{
        QStringLiteral("sh"),     QStringLiteral("ash"),  QStringLiteral("dash"),   QStringLiteral("bash"),
        QStringLiteral("zsh"),    QStringLiteral("ksh"),  QStringLiteral("mksh"),   QStringLiteral("csh"),
        QStringLiteral("tcsh"),   QStringLiteral("fish"), QStringLiteral("env"),    QStringLiteral("python"),
        QStringLiteral("pypy"),   QStringLiteral("perl"), QStringLiteral("ruby"),   QStringLiteral("node"),
        QStringLiteral("nodejs"), QStringLiteral("lua"),  QStringLiteral("luajit"), QStringLiteral("tclsh"),
        QStringLiteral("wish"),   QStringLiteral("php")};
    return !programFile.isEmpty() && interpreters.contains(interpreterFamily(programFile));
}

// The file an interpreter runs, where nothing precedes it: the first argument after the interpreter. env
// hands over its first argument alike: the program it starts, and when that is an interpreter again, that
// one's script. Nothing when an option comes first: it may take an argument (perl -I folder tool.pl), hand
// over the program as text (sh -c) or read it from standard input ("-"), and which is which differs from
// one interpreter to the next. A script started itself is still known by its command name.
QString scriptRunBy(const ProcessEntry& process)
{
    bool throughEnv = interpreterFamily(process.name) == QStringLiteral("env");
    for (qsizetype i = 1; i < process.arguments.size(); ++i) {
        const QString& word = process.arguments.at(i);
        if (word.startsWith(QLatin1Char('-')))
            return {};
        if (!throughEnv)
            return word;
        const QString program = fileNameOf(word);
        if (!isInterpreter(program))
            return word;
        throughEnv = interpreterFamily(program) == QStringLiteral("env");
    }
    return {};
}

// Whether the cheap facts leave room for the program: the executable or the command name is its name, or
// the command name is an interpreter's, which may run a script of that name.
bool mayBeProcessOf(const QString& executable, const QString& commandName, const QString& programName)
{
    return sameProgramName(executable, programName) || sameCommandName(commandName, programName) ||
           isInterpreter(commandName);
}

// Reads a small /proc file whole; empty when it cannot be read.
QByteArray readSmallFile(int procFd, const char* path)
{
    const int fd = ::openat(procFd, path, O_RDONLY | O_CLOEXEC);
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

// Reads a /proc file that the kernel writes in one piece, well under the buffer's size, with one read.
ssize_t readOnce(int procFd, const char* path, char* buffer, size_t size)
{
    const int fd = ::openat(procFd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const ssize_t length = ::read(fd, buffer, size - 1);
    ::close(fd);
    buffer[length > 0 ? length : 0] = '\0';
    return length;
}

// The kernel's command name alone, the cheapest fact of a process: comm costs the kernel less than stat.
bool readCommandName(int procFd, const char* path, QString& commandName)
{
    char buffer[64];
    ssize_t length = readOnce(procFd, path, buffer, sizeof buffer);
    if (length <= 0)
        return false;
    if (buffer[length - 1] == '\n')
        --length;
    commandName = QString::fromLocal8Bit(buffer, length);
    return true;
}

// What status tells: the parent and the real user id ("Uid:\treal\teffective\tsaved\tfs"). The name
// line before them has its line breaks escaped, so a process cannot forge either.
bool readStatus(int procFd, const char* path, qint64& parentPid, qint64& realUid)
{
    char buffer[4096];
    if (readOnce(procFd, path, buffer, sizeof buffer) <= 0)
        return false;
    const auto field = [&](const char* label, qint64& value) {
        const char* line = std::strstr(buffer, label);
        if (!line)
            return false;
        const char* digits = line + std::strlen(label);
        char* end = nullptr;
        value = std::strtoll(digits, &end, 10);
        return end != digits;
    };
    return field("\nPPid:", parentPid) && field("\nUid:", realUid);
}

QStringList argumentsFromCommandLine(const QByteArray& cmdline)
{
    QStringList arguments;
    QList<QByteArray> words = cmdline.split('\0');
    // The command line ends with a NUL, which leaves one empty word behind it.
    if (!words.isEmpty() && words.last().isEmpty())
        words.removeLast();
    for (const QByteArray& word : words)
        arguments.append(QString::fromLocal8Bit(word));
    return arguments;
}

// The executable's file name from its link; empty where we may not read it (another user's process) and
// where the process runs no program at all (a kernel thread, or one that has ended and awaits its parent),
// which runsProgram then tells.
QString executableNameOf(int procFd, const char* exePath, bool* runsProgram = nullptr)
{
    char target[4096];
    const ssize_t length = ::readlinkat(procFd, exePath, target, sizeof target - 1);
    if (runsProgram)
        *runsProgram = length > 0 || errno != ENOENT;
    if (length <= 0)
        return {};
    QByteArray exe(target, length);
    if (exe.endsWith(" (deleted)"))
        exe.chop(10);
    return QString::fromLocal8Bit(exe.mid(exe.lastIndexOf('/') + 1));
}

// The program's name: the executable's, else argv[0]'s, else the command name.
QString programNameOf(const QString& executable, const QStringList& arguments, const QString& commandName)
{
    if (!executable.isEmpty())
        return executable;
    if (!arguments.isEmpty() && !arguments.first().isEmpty())
        return fileNameOf(arguments.first());
    return commandName;
}

// Straight system calls: the start-up looks at this table, and Qt's file classes cost several times more.
// For one program, every process costs its executable link and, where it runs a program, one read of its
// command name; the command line is read only where these leave room for the program, and the status only
// for the program's own processes.
// Without a program, every process has all of them read.
QList<ProcessEntry> readProcTable(const QString* programName)
{
    QList<ProcessEntry> entries;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return entries;
    const int procFd = ::dirfd(proc);
    char path[64];
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long long pid = std::strtoll(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        ProcessEntry process;
        process.pid = pid;
        std::snprintf(path, sizeof path, "%lld/exe", pid);
        bool runsProgram = true;
        const QString executable = executableNameOf(procFd, path, &runsProgram);
        // Nothing to end where no program runs; most of these are the kernel's own threads.
        if (programName && !runsProgram)
            continue;
        std::snprintf(path, sizeof path, "%lld/comm", pid);
        if (!readCommandName(procFd, path, process.commandName))
            continue;
        if (programName && !mayBeProcessOf(executable, process.commandName, *programName))
            continue;
        std::snprintf(path, sizeof path, "%lld/cmdline", pid);
        process.arguments = argumentsFromCommandLine(readSmallFile(procFd, path));
        process.name = programNameOf(executable, process.arguments, process.commandName);
        if (process.name.isEmpty())
            continue;
        if (programName && !isProcessOf(process, *programName))
            continue;
        std::snprintf(path, sizeof path, "%lld/status", pid);
        if (!readStatus(procFd, path, process.parentPid, process.realUid))
            continue; // ended meanwhile
        entries.append(process);
    }
    ::closedir(proc);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    return entries;
}

} // namespace

QList<ProcessEntry> processTable()
{
    if (tableOverride())
        return tableOverride()();
    return readProcTable(nullptr);
}

QList<ProcessEntry> processesOf(const QString& programName)
{
    if (!tableOverride())
        return readProcTable(&programName);
    QList<ProcessEntry> processes = tableOverride()();
    processes.removeIf([&](const ProcessEntry& process) { return !isProcessOf(process, programName); });
    return processes;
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

bool isRefusedTermination(int errorCode)
{
    return errorCode == EPERM || errorCode == EACCES;
}

bool sameProgramName(const QString& a, const QString& b)
{
    return withoutExeSuffix(a).compare(withoutExeSuffix(b), Qt::CaseInsensitive) == 0;
}

bool isProcessOf(const ProcessEntry& process, const QString& programName)
{
    if (sameProgramName(process.name, programName) || sameCommandName(process.commandName, programName))
        return true;
    if (process.arguments.isEmpty())
        return false;
    if (sameProgramName(fileNameOf(process.arguments.first()), programName))
        return true;
    if (!isInterpreter(process.name))
        return false;
    const QString script = scriptRunBy(process);
    return !script.isEmpty() && sameProgramName(fileNameOf(script), programName);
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
            *error = emptyCommandLine();
        return -1;
    }
    const QString program = arguments.takeFirst();
    return startProgram(program, arguments, workingDir, error);
}

bool isReadingStandardInput(qint64 pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lld/task", static_cast<long long>(pid));
    DIR* tasks = ::opendir(path);
    if (!tasks)
        return false;
    // A thread inside a system call shows its number and arguments: "<read> 0x0 ..." is a read of descriptor 0.
    char expected[32];
    const int expectedLength = std::snprintf(expected, sizeof expected, "%ld 0x0 ", static_cast<long>(SYS_read));
    bool reading = false;
    const int tasksFd = ::dirfd(tasks);
    while (const dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] < '0' || task->d_name[0] > '9')
            continue;
        std::snprintf(path, sizeof path, "%s/syscall", task->d_name);
        char buffer[256];
        if (readOnce(tasksFd, path, buffer, sizeof buffer) > expectedLength &&
            std::strncmp(buffer, expected, static_cast<size_t>(expectedLength)) == 0) {
            reading = true;
            break;
        }
    }
    ::closedir(tasks);
    return reading;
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
            *error = QStringLiteral("无法启动程序“%1”").arg(program);
        return -1;
    }
    return pid;
}

int runCommandLineAndWait(const QString& commandLine, const QString& workingDir, QString* error)
{
    QStringList arguments = splitCommandLine(commandLine);
    if (arguments.isEmpty()) {
        if (error)
            *error = emptyCommandLine();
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
