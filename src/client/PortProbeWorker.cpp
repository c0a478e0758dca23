#include "client/PortProbeWorker.h"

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

bool probeTcpPort(const QString& host, const QString& portText, int timeoutSeconds)
{
    const int port = portNumber(portText);
    if (port < 0)
        return false;
    QTcpSocket socket;
    socket.connectToHost(host, quint16(port));
    // A time-out of 0 leaves the end to the dialog's countdown, which gives up at its first tick.
    const bool open =
        socket.waitForConnected(qMax(1, timeoutSeconds) * 1000) && socket.state() == QAbstractSocket::ConnectedState;
    socket.abort();
    return open;
}
