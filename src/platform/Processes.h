#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Processes of this machine: the table of running processes, ending one, and starting programs from a
// single command line without a shell.
namespace platform {

struct ProcessEntry
{
    qint64 pid = 0;
    qint64 parentPid = 0;
    QString name;          // file name of the executable, without folder
    QString commandName;   // the kernel's command name: the started file's own name, cut to 15 bytes
    QStringList arguments; // the command line, argv[0] first
    qint64 realUid = -1;   // the user it runs for (its real user id); -1 where not known
};

// Whether a process runs the program: its executable, its kernel command name or argv[0] has the program's
// name, or its executable is an interpreter (a shell, env, python, perl...) whose first argument is a script
// of that name ("sh NAME", "env NAME", "env sh NAME"). After an option the name is no script (it may be the
// option's argument), nor is it anywhere else among the arguments (a reader's, an editor's file).
// Names compare as sameProgramName does.
bool isProcessOf(const ProcessEntry& process, const QString& programName);

// Every running process, in ascending id order. Tests replace the table with setProcessTableForTesting.
QList<ProcessEntry> processTable();
void setProcessTableForTesting(std::function<QList<ProcessEntry>()> table);

// The running processes of the program (isProcessOf), in ascending id order. Reads only the executable link
// and the kernel command name of most processes; the command line only of those whose executable or command
// name is the program's, or whose command name is an interpreter's: a process known by its argv[0] alone
// (another program given that name by exec -a) is not found here, though isProcessOf takes it. Nor is a
// process that runs no program (a kernel thread, or one that has ended and awaits its parent), which costs
// one link read. A table set for testing is filtered as it stands.
QList<ProcessEntry> processesOf(const QString& programName);

// Ends a process (SIGTERM). On failure returns false and, when asked, the system error code.
bool terminateProcess(qint64 pid, int* errorCode = nullptr);
void setTerminateProcessForTesting(std::function<bool(qint64 pid, int* errorCode)> terminate);
// Whether terminateProcess's error code says the system refused us the signal (another user's process).
bool isRefusedTermination(int errorCode);

// Program names of the Parts carry ".exe"; here they have no suffix. Compares two names without the
// suffix and without regard to case.
bool sameProgramName(const QString& a, const QString& b);

// Splits one command line into the program and its arguments by the Windows quoting rules
// (blanks separate, double quotes group, backslashes escape only before a quote).
QStringList splitCommandLine(const QString& commandLine);

// One argument written so that splitCommandLine reads it back unchanged: as it stands when it holds no
// blank, tab or quote and is not empty, else quoted, so that an outside text always stays one argument.
QString quoteCommandLineArgument(const QString& argument);

// Starts the program of a command line without a shell and without waiting. Returns the new process id,
// or -1 with the reason in error.
qint64 startCommandLine(const QString& commandLine, const QString& workingDir = QString(), QString* error = nullptr);

// Whether a thread of the process (one of our own children) waits in a read of its standard input. False
// where the system does not tell.
bool isReadingStandardInput(qint64 pid);

// Starts a program with its arguments as a list, without a shell and without waiting. Returns the new
// process id, or -1 with the reason in error.
qint64 startProgram(const QString& program, const QStringList& arguments, const QString& workingDir = QString(),
                    QString* error = nullptr);

// Starts the program of a command line and waits, without a time limit, until it ends.
// Returns its exit code, or -1 with the reason in error when it could not be started.
int runCommandLineAndWait(const QString& commandLine, const QString& workingDir = QString(), QString* error = nullptr);

} // namespace platform
