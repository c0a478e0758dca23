/*
 * Turns SIGTERM, SIGINT and SIGHUP into a wake-up on a self-pipe, read either by blocking in
 * wait() or through a Qt socket notifier in whenStopped(). install() must come first: until it has
 * made the pipe, wait() only sleeps and whenStopped() does nothing. The handler writes the signal
 * number into g_received and a byte into the pipe. Readers decide by g_received alone and use the
 * pipe only to wake up, which is why draining the pipe in one place never hides a signal from
 * another.
 */
#include "platform/StopSignals.h"

#include "platform/ErrorTexts.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_received = 0;

void onStopSignal(int signal)
{
    // write() may change errno, and the interrupted code may be about to read it.
    const int savedErrno = errno;
    g_received = signal;
    const char byte = 1;
    // The pipe is non-blocking, so a full pipe fails this write at once instead of hanging the
    // handler.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1); // a full pipe already wakes the reader
    errno = savedErrno;
}

void drainPipe()
{
    char buffer[64];
    while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
    }
}

} // namespace

namespace platform {

bool StopSignals::install(QString* error)
{
    // The read end being open marks the handlers as installed, so a second call does nothing and
    // still succeeds.
    if (g_pipe[0] >= 0)
        return true;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (error)
            *error = platform::systemErrorText(errno);
        return false;
    }
    struct sigaction action
    {
    };
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets most system calls that a signal interrupts go on instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    return true;
}

int StopSignals::wait(int milliseconds)
{
    if (g_pipe[0] < 0) {
        if (milliseconds > 0)
            ::usleep(static_cast<useconds_t>(milliseconds) * 1000);
        return 0;
    }
    // A negative number of milliseconds sets the deadline to forever, so remainingTime() gives -1
    // and poll() waits with no limit.
    QDeadlineTimer deadline(milliseconds);
    while (g_received == 0) {
        pollfd entry{g_pipe[0], POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(deadline.remainingTime()));
        if (ready > 0)
            drainPipe();
        // This leaves on a timeout, on a real poll() error, or once the deadline has passed. A
        // wake-up that brought no signal, or an EINTR, goes round again.
        if (ready == 0 || (ready < 0 && errno != EINTR) || deadline.hasExpired())
            break;
    }
    return g_received;
}

void StopSignals::whenStopped(QObject* context, std::function<void(int signal)> onStop)
{
    if (g_pipe[0] < 0)
        return;
    // The notifier is a child of the context, so deleting the context also ends the watch.
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, context);
    // The pipe is left as it is, so every program part that waits for a signal sees it.
    const auto check = [notifier, onStop = std::move(onStop)] {
        // The disabled notifier stops a second run when both the timer and the notifier fire
        // before deleteLater() takes effect.
        if (g_received == 0 || !notifier->isEnabled())
            return;
        notifier->setEnabled(false);
        notifier->deleteLater();
        onStop(g_received);
    };
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, check);
    // A signal that came before the call may have been drained from the pipe by a wait().
    QTimer::singleShot(0, notifier, check);
}

QString StopSignals::name(int signal)
{
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        // Any other number n gives "signal n".
        return QStringLiteral("signal %1").arg(signal);
    }
}

} // namespace platform
