/*
 * A loopback HTTP server whose listening socket and connections all run on one thread of their
 * own, answering each connection from a table of scripted answers keyed by request method. A
 * Connection collects bytes until the request head ends, picks the answer by method and writes its
 * head, then its body: one byte per timer tick when paced, else in pieces refilled on each
 * bytesWritten. Every connection adds the body bytes it writes to one shared atomic counter.
 */
#include "hostileserver.h"

#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// The body goes out in 256 KiB pieces only while less than 1 MiB waits in the socket's queue, so
// the server's memory stays near that bound however long the body is.
constexpr qint64 kPiece = 256 * 1024;
constexpr qint64 kQueued = 1024 * 1024;

// One connection: reads the request's head, then writes the scripted answer as the client takes it.
class Connection : public QObject
{
public:
    Connection(QTcpSocket* socket, const QHash<QByteArray, HostileAnswer>& answers, std::atomic<qint64>& sent)
        : QObject(socket), m_socket(socket), m_answers(answers), m_sent(sent)
    {
        connect(socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { fill(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void onReadyRead()
    {
        m_request += m_socket->readAll();
        // Only the first complete head is answered; later bytes are kept but ignored.
        if (m_started || !m_request.contains("\r\n\r\n"))
            return;
        m_started = true;
        // The method is the text before the first space: "GET / HTTP/1.1" gives "GET".
        const QByteArray method = m_request.left(m_request.indexOf(' '));
        if (!m_answers.contains(method)) {
            m_socket->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            m_socket->disconnectFromHost();
            return;
        }
        m_answer = m_answers.value(method);
        m_left = m_answer.bodyBytes;
        m_socket->write(m_answer.head);
        if (method == "HEAD") {
            m_socket->disconnectFromHost();
            return;
        }
        // Paced answers never go through fill(), which returns early for them; the timer alone
        // writes further bytes.
        if (m_answer.pauseMs > 0) {
            auto* timer = new QTimer(this);
            connect(timer, &QTimer::timeout, this, [this] { writeBody(1); });
            timer->start(m_answer.pauseMs);
            writeBody(1);
            return;
        }
        fill();
    }

    void fill()
    {
        if (!m_started || m_answer.pauseMs > 0)
            return;
        while (m_left != 0 && m_socket->state() == QAbstractSocket::ConnectedState &&
               m_socket->bytesToWrite() < kQueued)
            writeBody(kPiece);
    }

    void writeBody(qint64 most)
    {
        if (m_left == 0)
            return;
        // A negative m_left means a body without end, so every write is a full piece: with m_left
        // at 300 KiB and most at 256 KiB, the writes are 256 KiB, then 44 KiB.
        const qint64 size = m_left < 0 ? most : std::min(most, m_left);
        const QByteArray data(size, '7');
        // The chunk size is written in hex: 262144 becomes "40000".
        if (m_answer.coding == HostileAnswer::Coding::Chunked)
            m_socket->write(QByteArray::number(size, 16) + "\r\n" + data + "\r\n");
        else
            m_socket->write(data);
        m_sent += size;
        if (m_left > 0)
            m_left -= size;
        // A body without end never gets here, so its connection stays open until the client
        // leaves.
        if (m_left == 0) {
            if (m_answer.coding == HostileAnswer::Coding::Chunked)
                m_socket->write("0\r\n\r\n");
            m_socket->disconnectFromHost();
        }
    }

    QTcpSocket* m_socket;
    const QHash<QByteArray, HostileAnswer>& m_answers;
    std::atomic<qint64>& m_sent;
    QByteArray m_request;
    HostileAnswer m_answer;
    qint64 m_left = 0;
    bool m_started = false;
};

} // namespace

HostileServer::HostileServer(QHash<QByteArray, HostileAnswer> answers)
{
    auto* server = new QTcpServer;
    server->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, server, &QObject::deleteLater);
    m_thread.start();
    QSemaphore listening;
    QMetaObject::invokeMethod(server, [this, server, answers = std::move(answers), &listening]() mutable {
        // The table lives on the heap of the server's thread and is deleted with the server, which
        // outlives every connection that refers to it.
        auto* kept = new QHash<QByteArray, HostileAnswer>(std::move(answers));
        QObject::connect(server, &QObject::destroyed, [kept] { delete kept; });
        QObject::connect(server, &QTcpServer::newConnection, server, [this, server, kept] {
            while (QTcpSocket* socket = server->nextPendingConnection())
                new Connection(socket, *kept, m_sent);
        });
        if (server->listen(QHostAddress::LocalHost))
            m_host = QStringLiteral("127.0.0.1:%1").arg(server->serverPort());
        listening.release();
    });
    // The constructor waits until listen() has been tried, so host() is already set when it
    // returns.
    listening.acquire();
}

HostileServer::~HostileServer()
{
    // Ending the thread's loop deletes the server through the finished connection.
    m_thread.quit();
    m_thread.wait();
}

QByteArray HostileServer::sizedHead(qint64 size)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + QByteArray::number(size) +
           "\r\nConnection: close\r\n\r\n";
}

QByteArray HostileServer::unsizedHead()
{
    // Without a length, the body ends only when the connection closes.
    return "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
}

QByteArray HostileServer::chunkedHead()
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n"
           "Connection: close\r\n\r\n";
}
