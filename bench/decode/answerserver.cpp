// corvane-bench-answer-server ANSWER-FILE [BYTES-PER-SECOND]
// A plain HTTP server on loopback that answers every POST with the same prepared SOAP answer (the file's bytes,
// as "text/xml; charset=utf-8" with its length), on connections kept open as HTTP/1.1 keeps them. It does no
// work of a service, so that what a client's call costs is all the client's own. With a rate it sends at that
// pace, as a slow link would carry the answer. Prints its port on the first line of its output.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// At most this much waits in the socket at a time, written as the client takes it.
constexpr qint64 pieceBytes = 256 * 1024;
constexpr qint64 queuedBytes = 1024 * 1024;
// A request's head beyond this is no request of the benchmark's.
constexpr qsizetype headLimit = 64 * 1024;

// One connection: reads a request, writes the answer, and waits for the next request.
class Connection : public QObject
{
public:
    Connection(QTcpSocket* socket, const QByteArray& answer, qint64 bytesPerSecond)
        : QObject(socket), m_socket(socket), m_answer(answer), m_pace(bytesPerSecond)
    {
        // Each piece goes out as written; waiting to fill a segment would add the server's delays to the client's.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, [this] { takeRequests(); });
        // At full speed the answer goes out as fast as the client takes it. Paced, it goes out at the timer's ticks
        // alone: sending on every bytesWritten as well would send what the microseconds since the last write allow,
        // a few bytes at a time, and so wake the client for every few bytes, as no link does.
        connect(socket, &QTcpSocket::bytesWritten, this, [this] {
            if (m_pace == 0)
                send();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        m_paceTimer.setTimerType(Qt::PreciseTimer);
        connect(&m_paceTimer, &QTimer::timeout, this, [this] { send(); });
    }

private:
    void takeRequests()
    {
        m_request += m_socket->readAll();
        while (!m_answering) {
            const qsizetype headEnd = m_request.indexOf("\r\n\r\n");
            if (headEnd < 0) {
                if (m_request.size() > headLimit)
                    m_socket->abort();
                return;
            }
            const QByteArray head = m_request.left(headEnd);
            qint64 bodyBytes = 0;
            for (const QByteArray& line : head.split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    bodyBytes = line.mid(15).trimmed().toLongLong();
            }
            if (m_request.size() < headEnd + 4 + bodyBytes)
                return;
            m_request.remove(0, headEnd + 4 + bodyBytes);
            if (!head.startsWith("POST ")) {
                m_socket->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                m_socket->disconnectFromHost();
                return;
            }
            startAnswer();
        }
    }

    void startAnswer()
    {
        m_answering = true;
        m_sent = 0;
        m_clock.start();
        if (m_pace > 0)
            m_paceTimer.start(5);
        send();
    }

    // Writes what is due: at full speed as much as the socket takes, paced what the rate allows by now (at each
    // tick of the pace timer, every 5 ms).
    void send()
    {
        if (!m_answering)
            return;
        qint64 allowed = m_answer.size();
        if (m_pace > 0)
            allowed = std::min<qint64>(m_answer.size(), m_clock.nsecsElapsed() * m_pace / 1000000000);
        while (m_sent < allowed && m_socket->bytesToWrite() < queuedBytes) {
            const qint64 piece = std::min(pieceBytes, allowed - m_sent);
            m_socket->write(m_answer.constData() + m_sent, piece);
            m_sent += piece;
        }
        if (m_sent == m_answer.size()) {
            m_paceTimer.stop();
            m_answering = false;
            // The next request may already be here.
            QTimer::singleShot(0, this, [this] { takeRequests(); });
        }
    }

    QTcpSocket* m_socket;
    const QByteArray& m_answer;
    const qint64 m_pace;
    QByteArray m_request;
    bool m_answering = false;
    qint64 m_sent = 0;
    QElapsedTimer m_clock;
    QTimer m_paceTimer;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: corvane-bench-answer-server ANSWER-FILE [BYTES-PER-SECOND]\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray body = file.readAll();
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\n\r\n" + body;
    const qint64 pace = argc > 2 ? std::max(0LL, QByteArray(argv[2]).toLongLong()) : 0;

    QTcpServer server;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection())
            new Connection(socket, answer, pace);
    });
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    std::printf("%u\n", unsigned(server.serverPort()));
    std::fflush(stdout);
    return app.exec();
}
