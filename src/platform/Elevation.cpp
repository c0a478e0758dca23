/*
 * Runs a program either detached or waited for, and optionally under an elevation program (pkexec
 * unless a test sets another). A small standard input is placed into a pipe before the start.
 * runProgram resolves the program, then the elevator, so a missing file fails before any
 * authentication is asked for. It then either starts detached through QProcess or calls
 * startAndWait, which polls the child and consults giveUp. The file also reports the effective uid
 * and group names (a test may replace them), reads one line from standard input with a deadline,
 * and checks through /proc whether a pid is still alive.
 */
#include "platform/Elevation.h"

#include "platform/ErrorTexts.h"
#include "platform/SpawnArguments.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {
namespace {

// pkexec's exit codes when it did not run the program: the dialog was dismissed, or the user was refused.
constexpr int kPkexecDismissed = 126;
// Compared only for elevated runs that finished, to turn pkexec's own failures into errors.
constexpr int kPkexecRefused = 127;

// An empty function means identityFacts reads the real process identity.
std::function<IdentityFacts()>& factsOverride()
{
    static std::function<IdentityFacts()> facts;
    return facts;
}

QString& elevationOverride()
{
    static QString path;
    return path;
}

QString groupName(gid_t gid)
{
    std::vector<char> buffer(4096);
    group entry{};
    group* found = nullptr;
    // getgrgid_r answers ERANGE when the buffer is too small, so it is doubled (4096, 8192, …)
    // until the entry fits. An unknown gid leaves found null and yields an empty name.
    while (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return found ? QString::fromLocal8Bit(found->gr_name) : QString();
}

IdentityFacts readIdentity()
{
    IdentityFacts facts;
    facts.effectiveUid = static_cast<qint64>(::geteuid());
    // The first call with zero only counts the groups. A failure of either call throws with the
    // system's text.
    const int count = ::getgroups(0, nullptr);
    if (count < 0)
        throw std::runtime_error(std::strerror(errno));
    std::vector<gid_t> groups(static_cast<size_t>(count) + 1);
    const int read = ::getgroups(count, groups.data());
    if (read < 0)
        throw std::runtime_error(std::strerror(errno));
    groups.resize(static_cast<size_t>(read));
    // The effective group is added because the supplementary list may not contain it; duplicates
    // are dropped by name below.
    groups.push_back(::getegid());
    for (gid_t gid : groups) {
        const QString name = groupName(gid);
        if (!name.isEmpty() && !facts.groupNames.contains(name))
            facts.groupNames.append(name);
    }
    return facts;
}

// The program as a path that exists and may be run, searched in PATH when it names no folder.
QString resolveProgram(const QString& program)
{
    // An empty result means "not found" to every caller, which reports ENOENT.
    if (program.isEmpty())
        return QString();
    // A bare name is searched in PATH. A path with a slash must be an executable regular file and
    // is made absolute against the current directory.
    if (!program.contains(QLatin1Char('/')))
        return QStandardPaths::findExecutable(program);
    const QFileInfo info(program);
    return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
}

// The input goes into a pipe before the program starts, so writing never blocks and never meets a reader
// that has gone; it must fit into the pipe at once.
bool pipeWithInput(const QByteArray& input, int* readEnd, QString* error)
{
    int ends[2];
    // Both ends are close-on-exec; the child gets the read end only through the dup2 in
    // startAndWait.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        *error = systemErrorText(errno);
        return false;
    }
    qsizetype written = 0;
    while (written < input.size()) {
        const ssize_t n = ::write(ends[1], input.constData() + written, static_cast<size_t>(input.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is treated as EIO; both ends are closed on any failure.
        if (n <= 0) {
            *error = systemErrorText(n < 0 ? errno : EIO);
            ::close(ends[0]);
            ::close(ends[1]);
            return false;
        }
        written += n;
    }
    ::close(ends[1]);
    *readEnd = ends[0];
    return true;
}

ProgramRun startAndWait(const QStringList& command, bool hide, const QByteArray& standardInput,
                        const std::function<bool()>& giveUp)
{
    ProgramRun run;
    // At most PIPE_BUF bytes, which a new empty pipe holds at once, so pipeWithInput's writes
    // never block with no reader yet. Larger input fails with E2BIG.
    if (standardInput.size() > PIPE_BUF) {
        run.error = systemErrorText(E2BIG);
        return run;
    }
    int inputEnd = -1;
    // With no input, the child's standard input is /dev/null instead.
    if (!standardInput.isEmpty() && !pipeWithInput(standardInput, &inputEnd, &run.error))
        return run;
    const SpawnArguments argv(command);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inputEnd >= 0)
        posix_spawn_file_actions_adddup2(&actions, inputEnd, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (hide) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    // posix_spawn, not posix_spawnp: command[0] is already a resolved path.
    const int failed = ::posix_spawn(&pid, argv.program(), &actions, nullptr, argv.argv(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the read end is closed whether the spawn succeeded or not.
    if (inputEnd >= 0)
        ::close(inputEnd);
    if (failed != 0) {
        run.error = systemErrorText(failed);
        return run;
    }
    run.started = true;
    for (;;) {
        int status = 0;
        // WNOHANG with a 50 ms sleep lets giveUp be asked between checks. A signal death maps to
        // 128 plus the signal, for example 137 for SIGKILL.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            run.finished = true;
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return run;
        }
        if (done < 0 && errno != EINTR) {
            run.error = systemErrorText(errno);
            return run;
        }
        // Giving up returns started but not finished, and the child is left unreaped.
        if (giveUp && giveUp())
            return run; // the program runs on by itself
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace

IdentityFacts identityFacts()
{
    if (factsOverride())
        return factsOverride()();
    return readIdentity();
}

void setIdentityFactsForTesting(std::function<IdentityFacts()> facts)
{
    factsOverride() = std::move(facts);
}

QString elevationProgram()
{
    // An empty test override falls back to pkexec, looked up in PATH by resolveProgram.
    return elevationOverride().isEmpty() ? QStringLiteral("pkexec") : elevationOverride();
}

void setElevationProgramForTesting(const QString& path)
{
    elevationOverride() = path;
}

QString cancelledByUserMessage()
{
    return QStringLiteral("The operation was canceled by the user.");
}

ProgramRun runProgram(const QString& program, const QStringList& arguments, bool elevate, bool hide, bool wait,
                      const std::function<bool()>& giveUp, const QByteArray& standardInput)
{
    ProgramRun run;
    // A detached run cannot be fed input, so the combination fails with EINVAL before anything
    // starts.
    if (!wait && !standardInput.isEmpty()) {
        run.error = systemErrorText(EINVAL);
        return run;
    }
    // A missing program fails before any authentication is asked for.
    const QString path = resolveProgram(program);
    if (path.isEmpty()) {
        run.error = systemErrorText(ENOENT);
        return run;
    }
    QStringList command{path};
    command += arguments;
    if (elevate) {
        const QString elevator = resolveProgram(elevationProgram());
        if (elevator.isEmpty()) {
            run.error = systemErrorText(ENOENT);
            return run;
        }
        command.prepend(elevator);
    }

    if (!wait) {
        // Detached through QProcess: this process neither waits for the program nor reaps it.
        QProcess process;
        process.setProgram(command.takeFirst());
        process.setArguments(command);
        process.setStandardInputFile(QProcess::nullDevice());
        if (hide) {
            process.setStandardOutputFile(QProcess::nullDevice());
            process.setStandardErrorFile(QProcess::nullDevice());
        }
        if (!process.startDetached()) {
            run.error = process.errorString();
            return run;
        }
        run.started = true;
        return run;
    }

    run = startAndWait(command, hide, standardInput, giveUp);
    // pkexec's 126 becomes the cancellation message and 127 a permission error. started is
    // cleared, since the program itself did not run.
    if (elevate && run.finished && (run.exitCode == kPkexecDismissed || run.exitCode == kPkexecRefused)) {
        run.started = false;
        run.error = run.exitCode == kPkexecDismissed ? cancelledByUserMessage() : systemErrorText(EACCES);
    }
    return run;
}

QByteArray readStandardInputLine(int maxBytes, int waitMs)
{
    QByteArray line;
    // One deadline covers the whole line, not each byte. A negative waitMs makes it never expire,
    // and poll then waits without limit.
    QDeadlineTimer deadline(waitMs);
    while (line.size() < maxBytes) {
        pollfd waiting{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char c = 0;
        // One byte per read, so nothing after the newline is taken from standard input.
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // End of input, a read error or the newline ends the line; the newline is not kept, and
        // maxBytes caps the length.
        if (n <= 0 || c == '\n')
            break;
        line.append(c);
    }
    // A trailing carriage return is dropped, so "yes\r\n" yields "yes".
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

bool isProcessRunning(qint64 pid)
{
    if (pid <= 0)
        return false;
    // An unreadable stat file, as for a pid that does not exist, counts as not running.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // The state follows the name, which ends at the last ')'.
    const QByteArray line = stat.readAll();
    // The name may itself contain ')' and spaces, hence the last one. In "12 (a) b) S 1" the state
    // is the 'S' two characters after it.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return false;
    const char state = line.at(close + 2);
    // Zombie ('Z') and dead ('X') processes still have a /proc entry but count as not running.
    return state != 'Z' && state != 'X';
}

} // namespace platform
