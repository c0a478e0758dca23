#pragma once

// An HTTP server on loopback, on a thread of its own, that does with each connection exactly what the test
// scripts: read a request, answer it in any shape, close without answering, keep the connection idle, send
// without end. It sees what a client does that a real server would hide: every request that arrives (a request
// sent twice arrives twice), and whether the client closed its connection.

#include <QByteArray>
#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace testsupport {

class RawHttpServer
{
public:
    class Connection
    {
    public:
        explicit Connection(int fd, RawHttpServer& server) : m_fd(fd), m_server(server) {}
        ~Connection() { close(); }

        // The next whole request (head and, by its Content-Length, body); empty when the client closed or
        // nothing came within waitMs. Counts as an arrival.
        QByteArray readRequest(int waitMs = 10000)
        {
            while (true) {
                const qsizetype headEnd = m_pending.indexOf("\r\n\r\n");
                if (headEnd >= 0) {
                    const qsizetype total = headEnd + 4 + contentLength(m_pending.left(headEnd));
                    if (m_pending.size() >= total) {
                        const QByteArray request = m_pending.left(total);
                        m_pending.remove(0, total);
                        m_server.noteArrival(request);
                        return request;
                    }
                }
                const QByteArray more = receive(waitMs);
                if (more.isEmpty())
                    return {};
                m_pending += more;
            }
        }

        // Writes all of data; false when the client has closed the connection.
        bool write(const QByteArray& data)
        {
            qsizetype at = 0;
            while (at < data.size()) {
                if (m_server.stopping())
                    return false;
                pollfd p{m_fd, POLLOUT, 0};
                if (::poll(&p, 1, 100) <= 0)
                    continue;
                const ssize_t n = ::send(m_fd, data.constData() + at, size_t(data.size() - at), MSG_NOSIGNAL);
                if (n < 0) {
                    if (errno == EAGAIN || errno == EINTR)
                        continue;
                    return false;
                }
                at += n;
                m_server.m_bytesSent += n;
            }
            return true;
        }

        // Writes piece again and again until the client closes the connection (true) or mostMs have passed.
        bool writeUntilClosed(const QByteArray& piece, int mostMs = 30000)
        {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(mostMs);
            while (std::chrono::steady_clock::now() < end) {
                if (!write(piece))
                    return !m_server.stopping();
            }
            return false;
        }

        // Waits until the client closes the connection; true when it did within waitMs. What it sends meanwhile
        // is kept for readRequest().
        bool waitForClientClose(int waitMs)
        {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
            while (std::chrono::steady_clock::now() < end) {
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                char buffer[4096];
                const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    return true;
                m_pending.append(buffer, n);
            }
            return false;
        }

        void close()
        {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = -1;
        }
        // Closes with a reset instead of an orderly end.
        void reset()
        {
            if (m_fd < 0)
                return;
            linger l{1, 0};
            ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            close();
        }

    private:
        static qsizetype contentLength(const QByteArray& head)
        {
            for (const QByteArray& line : head.split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    return line.mid(15).trimmed().toLongLong();
            }
            return 0;
        }

        QByteArray receive(int waitMs)
        {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
            while (std::chrono::steady_clock::now() < end && !m_server.stopping()) {
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                char buffer[64 * 1024];
                const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    return {};
                return QByteArray(buffer, n);
            }
            return {};
        }

        int m_fd;
        RawHttpServer& m_server;
        QByteArray m_pending;
    };

    using Script = std::function<void(Connection&)>;

    // Each connection, in the order they come, is handed to script on the server's thread; the next one is
    // accepted when script returns.
    explicit RawHttpServer(Script script) : m_script(std::move(script))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~RawHttpServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }

    quint16 port() const { return m_port; }
    QByteArray url(const QByteArray& path = "/") const
    {
        return "http://127.0.0.1:" + QByteArray::number(m_port) + path;
    }
    bool stopping() const { return m_stop; }

    // Requests read so far.
    int arrivals() const { return m_arrivals; }
    QByteArray lastRequest() const
    {
        const std::lock_guard guard(m_lock);
        return m_lastRequest;
    }
    int connections() const { return m_connections; }
    qint64 bytesSent() const { return m_bytesSent; }
    // Scripts that ended; a test waits for its script's last step with it.
    int scriptsDone() const { return m_scriptsDone; }

    static QByteArray chunk(const QByteArray& data)
    {
        return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
    }

private:
    void noteArrival(const QByteArray& request)
    {
        {
            const std::lock_guard guard(m_lock);
            m_lastRequest = request;
        }
        ++m_arrivals;
    }

    void run()
    {
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            ++m_connections;
            Connection connection(fd, *this);
            m_script(connection);
            ++m_scriptsDone;
        }
    }

    Script m_script;
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_arrivals{0};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_scriptsDone{0};
    std::atomic<qint64> m_bytesSent{0};
    mutable std::mutex m_lock;
    QByteArray m_lastRequest;
};

} // namespace testsupport
