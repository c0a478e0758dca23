#pragma once

// An HTTP server on loopback, on a thread of its own, that answers as a hostile or broken server would:
// bodies without end, far larger than they should be, or a byte at a time. It writes only as fast as the
// client reads, so its own memory stays small.

#include <QByteArray>
#include <QHash>
#include <QThread>

#include <atomic>

struct HostileAnswer
{
    enum class Coding { Raw, Chunked };
    QByteArray head; // the status line and headers, with the empty line
    Coding coding = Coding::Raw;
    qint64 bodyBytes = 0; // -1: without end
    int pauseMs = 0;      // > 0: one byte of the body, then this pause
};

class HostileServer
{
public:
    // Answers per method ("HEAD", "GET"); anything else gets 405.
    explicit HostileServer(QHash<QByteArray, HostileAnswer> answers);
    ~HostileServer();

    // "127.0.0.1:port", empty when the server could not listen.
    QString host() const { return m_host; }
    // Body bytes written to all clients so far.
    qint64 bytesSent() const { return m_sent.load(); }

    static QByteArray sizedHead(qint64 size);
    static QByteArray unsizedHead();
    static QByteArray chunkedHead();

private:
    QThread m_thread;
    QString m_host;
    std::atomic<qint64> m_sent{0};
};
