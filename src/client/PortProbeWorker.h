#pragma once

// Tries one TCP connection on a thread of its own. Its end reaches the dialog that started it on the
// dialog's thread, unless the dialog has detached itself before: then the worker runs to its own
// time-out and reports to nobody.

#include "client/DialogWorker.h"

#include <QString>

class PortProbeDialog;

class PortProbeWorker : public DialogWorker<PortProbeDialog, PortProbeWorker>
{
public:
    static std::shared_ptr<PortProbeWorker> create(PortProbeDialog* dialog, const QString& host, const QString& port,
                                                   int timeoutSeconds);

    // Whether the connection was made; read on the dialog's thread after the end was reported.
    bool portOpen() const;

private:
    PortProbeWorker(PortProbeDialog* dialog, const QString& host, const QString& port, int timeoutSeconds);
    void run() override;

    const QString m_host;
    const QString m_port;
    const int m_timeoutSeconds;
    bool m_portOpen = false;
};
