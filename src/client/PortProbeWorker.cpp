#include "client/PortProbeWorker.h"

#include "client/PortProbeDialog.h"

#include <QTcpSocket>

#include <atomic>
#include <thread>

namespace {

std::atomic<int> g_running{0};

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
    : m_dialog(dialog), m_host(host), m_port(port), m_timeoutSeconds(timeoutSeconds)
{}

void PortProbeWorker::start()
{
    ++g_running;
    std::thread([self = shared_from_this()] {
        self->run();
        --g_running;
    }).detach();
}

void PortProbeWorker::detach()
{
    const std::lock_guard lock(m_lock);
    m_dialog = nullptr;
}

bool PortProbeWorker::portOpen() const
{
    const std::lock_guard lock(m_lock);
    return m_portOpen;
}

int PortProbeWorker::runningCount()
{
    return g_running;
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
    // Under the lock the dialog cannot detach and go away while the report is being posted.
    if (m_dialog) {
        QMetaObject::invokeMethod(
            m_dialog, [dialog = m_dialog, self = shared_from_this()] { dialog->onWorkerFinished(self.get()); },
            Qt::QueuedConnection);
    }
}
