/*
 * Finds and prepares each user's control folder and ends a user's tunnel through OpenVPN's
 * management socket there. The dialler calls prepareTunnelControlDir(), which checks the path
 * length and the account, then makes or checks the root folder and the user's folder. Every step
 * after opening the root works through descriptors, so a path swapped for a link midway is never
 * followed. endTunnelAt() connects to the socket, sends one SIGTERM request and reads lines until
 * OpenVPN closes. The outcome depends on whether a SUCCESS line came before the close.
 */
#include "platform/TunnelControl.h"

#include "platform/ErrorTexts.h"
#include "platform/FileDescriptor.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

const QString kSocketName = QStringLiteral("openvpn.sock");

bool fitsSocketAddress(const QString& path)
{
    // Strictly less: the path is copied into a zeroed address without its terminator, so one byte
    // must stay free for the ending null.
    return QFile::encodeName(path).size() < static_cast<qsizetype>(sizeof(sockaddr_un::sun_path));
}

// Our root folder: made when missing; a folder of our own that nobody else may write, which every user
// may pass through to reach their own folder.
bool prepareRoot(const QString& root, int* rootFd, QString* error)
{
    const QByteArray path = QFile::encodeName(root);
    // The umask may narrow 0755, which is why the mode is set again through the descriptor below.
    if (::mkdir(path.constData(), 0755) != 0 && errno != EEXIST) {
        *error = QStringLiteral("cannot create %1: %2").arg(root, systemErrorText(errno));
        return false;
    }
    // O_NOFOLLOW makes a root that is a symbolic link fail here instead of being used.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(root, systemErrorText(errno));
        return false;
    }
    struct stat info
    {
    };
    // The folder must belong to the effective user, and neither its group nor others may write to
    // it.
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH))) {
        ::close(fd);
        *error = QStringLiteral("%1 is not a folder of ours that only we may write").arg(root);
        return false;
    }
    // This sets 0755 whatever the umask did, so every user can pass through to their own folder.
    if (::fchmod(fd, 0755) != 0) {
        *error = QStringLiteral("cannot set the mode of %1: %2").arg(root, systemErrorText(errno));
        ::close(fd);
        return false;
    }
    *rootFd = fd;
    return true;
}

} // namespace

QString tunnelControlRoot()
{
    const QString dir = qEnvironmentVariable("CORVANE_TUNNEL_DIR");
    // cleanPath drops a trailing slash and "." parts, so "/tmp/x/" becomes "/tmp/x" and the paths
    // built from it stay uniform.
    return dir.isEmpty() ? QStringLiteral("/run/corvane") : QDir::cleanPath(dir);
}

QString tunnelControlDir(qint64 uid, const QString& root)
{
    // For example, uid 1000 with root /run/corvane gives /run/corvane/1000.
    return root + QLatin1Char('/') + QString::number(uid);
}

QString tunnelSocketPath(qint64 uid, const QString& root)
{
    return tunnelControlDir(uid, root) + QLatin1Char('/') + kSocketName;
}

std::optional<UserAccount> userAccount(qint64 uid)
{
    if (uid < 0)
        return std::nullopt;
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the buffer is too small for the entry's strings. It doubles, 4096 then 8192 and
    // so on, until the entry fits.
    while (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    // found stays null both when no user has the id and when the lookup fails for another reason.
    if (!found)
        return std::nullopt;
    return UserAccount{QString::fromLocal8Bit(found->pw_name), static_cast<qint64>(found->pw_gid)};
}

QString prepareTunnelControlDir(const QString& root, qint64 uid, QString* error)
{
    QString reason;
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return QString();
    };
    const QString folder = tunnelControlDir(uid, root);
    // The length is checked first, so an unusable path leaves no folders behind.
    if (!fitsSocketAddress(tunnelSocketPath(uid, root)))
        return fail(QStringLiteral("the control socket's path is too long: %1").arg(tunnelSocketPath(uid, root)));
    const std::optional<UserAccount> account = userAccount(uid);
    if (!account)
        return fail(QStringLiteral("no user with the id %1").arg(uid));
    int rootFd = -1;
    if (!prepareRoot(root, &rootFd, &reason))
        return fail(reason);
    // Owning the root descriptor here closes it on every return below.
    const FileDescriptor rootDir(rootFd);
    const QByteArray name = QByteArray::number(uid);
    // Made relative to the opened root, so a root renamed or replaced after the checks is not the
    // one written into.
    if (::mkdirat(rootDir.get(), name.constData(), 0700) != 0 && errno != EEXIST)
        return fail(QStringLiteral("cannot create %1: %2").arg(folder, systemErrorText(errno)));
    const FileDescriptor dir(
        ::openat(rootDir.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0)
        return fail(QStringLiteral("cannot open %1: %2").arg(folder, systemErrorText(errno)));
    struct stat info
    {
    };
    if (::fstat(dir.get(), &info) != 0)
        return fail(QStringLiteral("cannot read %1: %2").arg(folder, systemErrorText(errno)));
    // Only we create folders here; one of a third user's is not to be taken over.
    if (info.st_uid != ::geteuid() && static_cast<qint64>(info.st_uid) != uid)
        return fail(QStringLiteral("%1 belongs to another user").arg(folder));
    // Ownership and mode are set again on each call, so a folder of ours that was never handed
    // over, or one whose mode has changed, ends up as the user's own at 0700.
    if (::fchown(dir.get(), static_cast<uid_t>(uid), static_cast<gid_t>(account->groupId)) != 0 ||
        ::fchmod(dir.get(), 0700) != 0)
        return fail(QStringLiteral("cannot give %1 to its user: %2").arg(folder, systemErrorText(errno)));
    return folder;
}

TunnelEndResult endTunnelAt(const QString& socketPath, int waitMs)
{
    if (!fitsSocketAddress(socketPath))
        return {TunnelEnd::Failed, QStringLiteral("the control socket's path is too long")};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath);
    // The terminator is not copied. The zeroed address and fitsSocketAddress() supply it.
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));

    const FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return {TunnelEnd::Failed, systemErrorText(errno)};
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int code = errno;
        // A missing socket file or a stale socket nobody listens on both mean no tunnel. A
        // permission error means a folder or socket of another user.
        if (code == ENOENT || code == ECONNREFUSED || code == ENOTDIR)
            return {TunnelEnd::NoTunnel, systemErrorText(code)};
        if (code == EACCES || code == EPERM)
            return {TunnelEnd::Refused, systemErrorText(code)};
        return {TunnelEnd::Failed, systemErrorText(code)};
    }

    static const QByteArray request = "signal SIGTERM\n";
    // MSG_NOSIGNAL turns writing to a closed peer into EPIPE instead of SIGPIPE. A short send
    // counts as a failure.
    if (::send(socket.get(), request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) !=
        request.size()) {
        const int code = errno;
        if (code == EPIPE || code == ECONNRESET)
            return {TunnelEnd::Refused, QStringLiteral("OpenVPN closed the connection: %1").arg(systemErrorText(code))};
        return {TunnelEnd::Failed, systemErrorText(code)};
    }

    // OpenVPN greets, answers the request, and closes the connection as it ends. One that turns us away
    // closes it without an answer.
    bool signalled = false;
    QByteArray received;
    QDeadlineTimer deadline(waitMs);
    for (;;) {
        qsizetype end = 0;
        // Only whole lines are taken. A partial last line stays in received until its newline
        // arrives.
        while ((end = received.indexOf('\n')) >= 0) {
            // trimmed() also strips the "\r" of a line ending "\r\n".
            const QByteArray line = received.left(end).trimmed();
            received.remove(0, end + 1);
            // SUCCESS alone does not finish: the tunnel has ended only when the connection closes
            // afterwards.
            if (line.startsWith("SUCCESS:"))
                signalled = true;
            else if (line.startsWith("ERROR:"))
                return {TunnelEnd::Failed, QString::fromUtf8(line)};
        }
        pollfd waiting{socket.get(), POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        // Zero means the deadline passed. The text says whether OpenVPN had already accepted the
        // request.
        if (ready <= 0) {
            return {TunnelEnd::Failed, signalled ? QStringLiteral("OpenVPN has not ended within %1 ms").arg(waitMs)
                                                 : QStringLiteral("OpenVPN did not answer within %1 ms").arg(waitMs)};
        }
        char buffer[1024];
        const ssize_t n = ::recv(socket.get(), buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0) {
            received.append(buffer, n);
            continue;
        }
        // With SUCCESS seen, the close is the tunnel ending. Without it, a close or a read error
        // counts as being turned away.
        if (signalled)
            return {TunnelEnd::Ended, QString()};
        const QString why = n < 0 ? systemErrorText(errno) : QStringLiteral("connection closed");
        return {TunnelEnd::Refused, QStringLiteral("OpenVPN turned the request away: %1").arg(why)};
    }
}

} // namespace platform
