#pragma once

#include <QString>

#include <functional>

class QObject;

namespace platform {

// SIGTERM, SIGINT and SIGHUP as a request to stop that the program waits on. The handler does only what
// is safe in a signal handler: it notes the signal and writes one byte into a pipe of its own; the
// clean-up runs in normal code.
class StopSignals
{
public:
    // Installs the handlers once for the process. False with the reason when the pipe cannot be made.
    static bool install(QString* error = nullptr);

    // Waits up to the given milliseconds for one of the signals (0: only looks). Returns the number of the
    // signal that asked us to stop, or 0. Once a signal came, every later call returns it at once.
    static int wait(int milliseconds);

    // For a program with an event loop: runs onStop(signal) once, on the calling thread's event loop, when
    // one of the signals comes (soon after the call if one came before it). Ends with the context object.
    // Needs install().
    static void whenStopped(QObject* context, std::function<void(int signal)> onStop);

    // "SIGTERM", "SIGINT", "SIGHUP", else "signal <number>".
    static QString name(int signal);
};

} // namespace platform
