#pragma once

// A plain TCP relay on loopback between the client and the simulated service, in the benchmark's own process, so
// that the client's refresh cycle can be seen from outside without touching the client: it passes every byte on
// as it comes, and reads the HTTP exchanges on the way to say when a VM-list request begins and what its answer
// was. Requests and answers are told apart by their heads and Content-Length (the simulated service sends no
// chunked answers).

#include <QByteArray>
#include <QElapsedTimer>
#include <QTcpServer>

#include <functional>

namespace refreshbench {

class ListRelay
{
public:
    explicit ListRelay(quint16 servicePort);
    ~ListRelay();
    bool listen();
    quint16 port() const { return m_server.serverPort(); }

    // The head of a ListAllVMOfUser request has come from the client.
    std::function<void()> onListRequest;
    // Its answer's body has been passed on whole to the client.
    std::function<void(const QByteArray& body)> onListAnswer;

private:
    class Connection;
    QTcpServer m_server;
    quint16 m_servicePort;
};

} // namespace refreshbench
