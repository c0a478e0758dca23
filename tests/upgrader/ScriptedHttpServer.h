#pragma once

// A bare HTTP server on loopback for answers the simulated service does not give: HTTP/1.0 without a size,
// chunked bodies, bodies cut short. Each request gets the bytes scripted for its method, then the
// connection is closed. It runs on the test's thread, so the test's waits must turn the event loop.

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

namespace upgradertest {

class ScriptedHttpServer : public QObject
{
public:
    // The answer to HEAD and to GET requests, written as they stand.
    ScriptedHttpServer(const QByteArray& headAnswer, const QByteArray& getAnswer)
    {
        m_answers.insert("HEAD", headAnswer);
        m_answers.insert("GET", getAnswer);
        connect(&m_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::onNewConnection);
    }

    // "127.0.0.1:port", or an empty text when no port could be had.
    QString listen()
    {
        if (!m_server.listen(QHostAddress::LocalHost))
            return {};
        return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort());
    }

    // The methods of the requests answered so far, oldest first.
    QList<QByteArray> methods() const { return m_methods; }

    // "HTTP/1.0 200 OK" head without a size.
    static QByteArray unsizedHead(const QByteArray& version = "HTTP/1.0")
    {
        return version + " 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
    }

    static QByteArray sizedHead(qint64 size)
    {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
               QByteArray::number(size) + "\r\nConnection: close\r\n\r\n";
    }

    static QByteArray chunkedHead()
    {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n"
               "Connection: close\r\n\r\n";
    }

    // The body in chunks of the given size, with the closing empty chunk when asked.
    static QByteArray chunked(const QByteArray& body, qsizetype chunkSize, bool closed)
    {
        QByteArray out;
        for (qsizetype i = 0; i < body.size(); i += chunkSize) {
            const QByteArray chunk = body.mid(i, chunkSize);
            out += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
        }
        if (closed)
            out += "0\r\n\r\n";
        return out;
    }

private:
    void onNewConnection()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        }
    }

    void onReadyRead(QTcpSocket* socket)
    {
        QByteArray& pending = m_pending[socket];
        pending += socket->readAll();
        if (!pending.contains("\r\n\r\n"))
            return;
        const QByteArray method = pending.left(pending.indexOf(' '));
        m_pending.remove(socket);
        m_methods.append(method);
        socket->write(m_answers.value(method, "HTTP/1.0 405 Method Not Allowed\r\n\r\n"));
        socket->disconnectFromHost(); // after what was written has gone out
    }

    QTcpServer m_server;
    QHash<QByteArray, QByteArray> m_answers;
    QHash<QTcpSocket*, QByteArray> m_pending;
    QList<QByteArray> m_methods;
};

} // namespace upgradertest
