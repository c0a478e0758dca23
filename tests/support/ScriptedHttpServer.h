#pragma once

// A bare HTTP server on loopback for answers the simulated service does not give: HTTP/1.0 without a size,
// chunked bodies, bodies cut short, bodies without end, and bodies that come late or a little at a time.
// Each request gets the bytes scripted for its method; then, as scripted, the connection is closed, kept
// waiting for release(), or fed the same piece again and again. It runs on the test's thread, so the
// test's waits must turn the event loop.

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace testsupport {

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

    // After its answer a request of this method is kept waiting; release() sends it the rest and closes.
    void holdBack(const QByteArray& method, const QByteArray& rest) { m_heldBack.insert(method, rest); }
    // The requests kept waiting get their rest, and their connections close.
    void release()
    {
        for (const auto& [socket, rest] : std::as_const(m_waiting)) {
            if (!socket)
                continue;
            socket->write(rest);
            socket->disconnectFromHost();
        }
        m_waiting.clear();
    }

    // After its answer a request of this method gets the piece again and again, never ending: as fast as the
    // client takes it, or one piece every intervalMs.
    void feedWithoutEnd(const QByteArray& method, const QByteArray& piece, int intervalMs = 0)
    {
        m_feeds.insert(method, {piece, intervalMs});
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
    struct Feed
    {
        QByteArray piece;
        int intervalMs = 0;
    };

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
        if (m_feeds.contains(method)) {
            feed(socket, m_feeds.value(method));
            return;
        }
        if (m_heldBack.contains(method)) {
            m_waiting.append({QPointer<QTcpSocket>(socket), m_heldBack.value(method)});
            return;
        }
        socket->disconnectFromHost(); // after what was written has gone out
    }

    // Keeps a little queued and no more, so a client that stops reading stops the feed too.
    static void feed(QTcpSocket* socket, const Feed& with)
    {
        if (with.intervalMs > 0) {
            auto* timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [socket, piece = with.piece] { socket->write(piece); });
            timer->start(with.intervalMs);
            return;
        }
        const auto fill = [socket, piece = with.piece] {
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 256 * 1024)
                socket->write(piece);
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, fill);
        fill();
    }

    QTcpServer m_server;
    QHash<QByteArray, QByteArray> m_answers;
    QHash<QByteArray, QByteArray> m_heldBack;
    QHash<QByteArray, Feed> m_feeds;
    QHash<QTcpSocket*, QByteArray> m_pending;
    QList<QPair<QPointer<QTcpSocket>, QByteArray>> m_waiting;
    QList<QByteArray> m_methods;
};

} // namespace testsupport
