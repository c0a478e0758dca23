#include "platform/ChildProcess.h"

#include "platform/ErrorTexts.h"
#include "platform/FileDescriptor.h"
#include "platform/SpawnArguments.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// The most output held for the reader: more is read once the reader has taken it (the child waits meanwhile).
constexpr qsizetype heldOutputCeiling = 64 * 1024;
// Without a process descriptor (an old kernel) the end is looked for this often.
constexpr int endPollMs = 100;

void closeDescriptor(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A descriptor that becomes readable when the process ends; -1 where the kernel has none.
int processDescriptor(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    Q_UNUSED(pid);
    return -1;
#endif
}

} // namespace

ChildProcess::ChildProcess(QObject* parent) : QObject(parent)
{}

ChildProcess::~ChildProcess()
{
    if (isRunning()) {
        ::kill(pid_t(m_pid), SIGKILL);
        int status = 0;
        while (::waitpid(pid_t(m_pid), &status, 0) < 0 && errno == EINTR) {
        }
    }
    closeDescriptor(m_input);
    closeOutput();
    closeDescriptor(m_processFd);
}

bool ChildProcess::start(const QString& program, const QStringList& arguments, QString* error)
{
    const auto fail = [&](int code) {
        if (error)
            *error = withReason(QStringLiteral("无法启动程序“%1”").arg(program), systemErrorReason(code));
        return false;
    };
    if (m_pid > 0)
        return fail(EBUSY);
    // Each pipe end closes itself unless it is kept: the child's ends once it has them, ours on a failure.
    int inputEnds[2] = {-1, -1};
    if (::pipe2(inputEnds, O_CLOEXEC) != 0)
        return fail(errno);
    FileDescriptor childInput(inputEnds[0]);
    FileDescriptor input(inputEnds[1]);
    int outputEnds[2] = {-1, -1};
    if (::pipe2(outputEnds, O_CLOEXEC) != 0)
        return fail(errno);
    FileDescriptor output(outputEnds[0]);
    FileDescriptor childOutput(outputEnds[1]);

    const SpawnArguments argv(QStringList(program) + arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childInput.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childOutput.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childOutput.get(), STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own, no signal blocked, every signal as the system has it.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, short(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    pid_t pid = -1;
    const int failed = ::posix_spawnp(&pid, argv.program(), &actions, &attributes, argv.argv(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return fail(failed);

    m_pid = pid;
    m_input = input.release();
    m_output = output.release();
    setNonBlocking(m_input);
    setNonBlocking(m_output);
    m_outputNotifier = new QSocketNotifier(m_output, QSocketNotifier::Read, this);
    connect(m_outputNotifier, &QSocketNotifier::activated, this, &ChildProcess::onOutputReady);
    m_processFd = processDescriptor(pid);
    if (m_processFd >= 0) {
        m_endNotifier = new QSocketNotifier(m_processFd, QSocketNotifier::Read, this);
        connect(m_endNotifier, &QSocketNotifier::activated, this, &ChildProcess::onEndNoticed);
    } else {
        m_endPoll = new QTimer(this);
        connect(m_endPoll, &QTimer::timeout, this, &ChildProcess::onEndNoticed);
        m_endPoll->start(endPollMs);
    }
    return true;
}

QByteArray ChildProcess::readAll()
{
    if (m_outputNotifier)
        m_outputNotifier->setEnabled(true);
    return std::exchange(m_buffer, QByteArray());
}

void ChildProcess::readAvailable()
{
    if (m_output >= 0)
        onOutputReady();
}

void ChildProcess::onOutputReady()
{
    const qsizetype before = m_buffer.size();
    char chunk[4096];
    while (m_output >= 0 && m_buffer.size() < heldOutputCeiling) {
        const ssize_t n = ::read(m_output, chunk, sizeof chunk);
        if (n > 0) {
            m_buffer.append(chunk, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            closeOutput();
        break;
    }
    // Full: nothing more is read until the reader has taken what is held.
    if (m_outputNotifier && m_buffer.size() >= heldOutputCeiling)
        m_outputNotifier->setEnabled(false);
    if (m_buffer.size() > before)
        emit readyRead();
}

void ChildProcess::closeOutput()
{
    if (m_outputNotifier) {
        m_outputNotifier->setEnabled(false);
        m_outputNotifier->deleteLater();
        m_outputNotifier = nullptr;
    }
    closeDescriptor(m_output);
}

void ChildProcess::write(const QByteArray& bytes)
{
    if (m_input < 0)
        return;
    // A child that closed its input would end the client by SIGPIPE: the signal is held back for this write and
    // taken out of the way if the write raised it.
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &brokenPipe, &previous);
    const bool wasPending = [&] {
        sigset_t pending;
        sigpending(&pending);
        return sigismember(&pending, SIGPIPE) == 1;
    }();
    qsizetype at = 0;
    bool broken = false;
    while (at < bytes.size()) {
        const ssize_t n = ::write(m_input, bytes.constData() + at, size_t(bytes.size() - at));
        if (n > 0) {
            at += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        broken = n < 0 && errno == EPIPE;
        break; // full (it does not read) or gone: the rest is dropped
    }
    if (broken && !wasPending) {
        const timespec now{};
        ::sigtimedwait(&brokenPipe, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void ChildProcess::closeWriteChannel()
{
    closeDescriptor(m_input);
}

void ChildProcess::kill()
{
    if (isRunning())
        ::kill(pid_t(m_pid), SIGKILL);
}

void ChildProcess::onEndNoticed()
{
    if (!isRunning())
        return;
    int status = 0;
    pid_t reaped = -1;
    do {
        reaped = ::waitpid(pid_t(m_pid), &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == 0)
        return; // still running
    m_ended = true;
    if (m_endNotifier)
        m_endNotifier->setEnabled(false);
    if (m_endPoll)
        m_endPoll->stop();
    closeDescriptor(m_processFd);
    closeDescriptor(m_input);
    // Its last words, as far as they have come; a program it started may hold the output open, so the end of the
    // output is not waited for.
    readAvailable();
    closeOutput();
    const bool crashed = reaped < 0 || !WIFEXITED(status);
    emit finished(crashed ? -1 : WEXITSTATUS(status), crashed);
}

} // namespace platform
