#pragma once

// Tries one TCP connection on a thread of its own. Its end reaches the dialog that started it on the
// dialog's thread, unless the dialog has detached itself before: then the worker runs to its own
// time-out and reports to nobody.

#include <QString>

#include <memory>
#include <mutex>

class PortProbeDialog;

class PortProbeWorker : public std::enable_shared_from_this<PortProbeWorker>
{
public:
    static std::shared_ptr<PortProbeWorker> create(PortProbeDialog* dialog, const QString& host, const QString& port,
                                                   int timeoutSeconds);

    // Runs the attempt on a thread of its own; the thread keeps the worker alive until it ends.
    void start();
    // The dialog no longer wants the result; waits for a report in progress to be posted.
    void detach();
    // Whether the connection was made; read on the dialog's thread after the end was reported.
    bool portOpen() const;

    // Workers whose attempt has not yet ended, detached ones included.
    static int runningCount();

private:
    PortProbeWorker(PortProbeDialog* dialog, const QString& host, const QString& port, int timeoutSeconds);
    void run();

    mutable std::mutex m_lock;
    PortProbeDialog* m_dialog;
    const QString m_host;
    const QString m_port;
    const int m_timeoutSeconds;
    bool m_portOpen = false;
};
