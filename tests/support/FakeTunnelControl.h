/*
 * Binds a Unix stream socket at the given path and serves it from a background thread that polls
 * every 50 ms and handles one connection at a time: it reads up to the first newline, records the
 * line, answers and closes. The recorded lines are shared with the test thread under m_lock,
 * through commands() and clear(). If the socket cannot be set up, no thread starts and
 * isListening() reports false. The destructor stops and joins the thread before closing the
 * listener and removing the socket file.
 */
#pragma once

// Stands in for the management socket of a dialled OpenVPN: greets as OpenVPN does, takes one command per
// connection, answers "signal SIGTERM" with success and closes the connection as an ending OpenVPN does.
// It runs on a thread of its own, because the client waits for the answer on the window thread.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>

#include <atomic>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

class FakeTunnelControl
{
public:
    explicit FakeTunnelControl(const QString& socketPath) : m_path(socketPath)
    {
        // bind fails when the parent folder is missing, so it is made first.
        QDir().mkpath(QFileInfo(socketPath).absolutePath());
        // A socket file left from an earlier run would make bind fail with the address in use.
        QFile::remove(socketPath);
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(socketPath);
        // sun_path must also hold the terminating zero, which the zeroed address supplies, so a
        // path of its full size or longer is refused.
        if (m_listener < 0 || path.size() >= static_cast<qsizetype>(sizeof address.sun_path))
            return;
        std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
        if (::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 4) != 0)
            return;
        m_listening = true;
        // The thread starts only once listen has succeeded, so joinable() in the destructor tells
        // whether one runs.
        m_thread = std::thread([this] { serve(); });
    }

    ~FakeTunnelControl()
    {
        // serve() reads this flag on its own thread and sees it when its current poll returns.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        // The listener is closed only after the join, so serve() never polls a closed descriptor.
        if (m_listener >= 0)
            ::close(m_listener);
        QFile::remove(m_path);
    }

    bool isListening() const { return m_listening; }

    QList<QByteArray> commands() const
    {
        const std::lock_guard lock(m_lock);
        return m_commands;
    }

    void clear()
    {
        const std::lock_guard lock(m_lock);
        m_commands.clear();
    }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd waiting{m_listener, POLLIN, 0};
            // A timed poll, rather than a blocking accept, lets the loop check m_stop; a timeout
            // or error just turns the loop again.
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            // Both sends use MSG_NOSIGNAL, so a client that has already gone makes send fail
            // instead of raising SIGPIPE.
            const QByteArray greeting = ">INFO:OpenVPN Management Interface Version 5 -- type 'help' for more info\r\n";
            ::send(client, greeting.constData(), static_cast<size_t>(greeting.size()), MSG_NOSIGNAL);
            QByteArray line;
            char c = 0;
            // Only the exact bytes before the newline count as the stop command; a client that
            // closes first leaves an empty line, which is recorded too.
            while (::recv(client, &c, 1, 0) == 1 && c != '\n')
                line.append(c);
            {
                const std::lock_guard lock(m_lock);
                m_commands.append(line);
            }
            const QByteArray answer = line == "signal SIGTERM"
                                          ? "SUCCESS: signal SIGTERM thrown\r\n"
                                          : "ERROR: unknown command, enter 'help' for more options\r\n";
            ::send(client, answer.constData(), static_cast<size_t>(answer.size()), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    QString m_path;
    int m_listener = -1;
    bool m_listening = false;
    std::atomic<bool> m_stop{false};
    // mutable so that the const commands() can lock it.
    mutable std::mutex m_lock;
    QList<QByteArray> m_commands;
    std::thread m_thread;
};

} // namespace testsupport
