#include "client/PortProbeWorker.h"

#include "client/PortProbeDialog.h"

#include <QTcpSocket>

namespace {

// A port written in decimal, 0 to 65535; -1 otherwise.
int portNumber(const QString& text)
{
    bool ok = false;
    const int port = text.toInt(&ok, 10);
    return ok && port >= 0 && port <= 65535 ? port : -1;
}

} // namespace

std::shared_ptr<PortProbeWorker> PortProbeWorker::create(PortProbeDialog* dialog, const QString& host,
                                                         const QString& port, int timeoutSeconds)
{
    return std::shared_ptr<PortProbeWorker>(new PortProbeWorker(dialog, host, port, timeoutSeconds));
}

PortProbeWorker::PortProbeWorker(PortProbeDialog* dialog, const QString& host, const QString& port, int timeoutSeconds)
    : DialogWorker(dialog), m_host(host), m_port(port), m_timeoutSeconds(timeoutSeconds)
{}

bool PortProbeWorker::portOpen() const
{
    const std::lock_guard lock(m_lock);
    return m_portOpen;
}

void PortProbeWorker::run()
{
    bool open = false;
    const int port = portNumber(m_port);
    if (port >= 0) {
        QTcpSocket socket;
        socket.connectToHost(m_host, quint16(port));
        // A time-out of 0 leaves the end to the dialog's countdown, which gives up at its first tick.
        open = socket.waitForConnected(qMax(1, m_timeoutSeconds) * 1000) &&
               socket.state() == QAbstractSocket::ConnectedState;
        socket.abort();
    }
    const std::lock_guard lock(m_lock);
    m_portOpen = open;
    reportEnd();
}
