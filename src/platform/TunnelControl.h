#pragma once

#include <QString>

#include <optional>

// The control of a dialled VPN tunnel: OpenVPN's management interface on a unix socket in a folder that
// only the user who dialled can reach, and that OpenVPN itself answers only for that user. Through it the
// user's own unprivileged client ends the tunnel that the elevated dialler left running. Its reasons and
// details are in the system's own words: they go to the dialler's result and the client's log.
namespace platform {

// Where each user's control folder lies: $CORVANE_TUNNEL_DIR, else /run/corvane.
QString tunnelControlRoot();

// A user's control folder, <root>/<uid>: it holds the management socket of the user's tunnel and the
// dialler's result for that user, and only that user and root can reach into it.
QString tunnelControlDir(qint64 uid, const QString& root = tunnelControlRoot());

// The management socket of a user's tunnel: <root>/<uid>/openvpn.sock.
QString tunnelSocketPath(qint64 uid, const QString& root = tunnelControlRoot());

struct UserAccount
{
    QString name;
    qint64 groupId = -1;
};

// The account of a user id, or nothing when the system knows no such user.
std::optional<UserAccount> userAccount(qint64 uid);

// For the dialler: makes the root folder (ours, writable by nobody else, open for others to pass through)
// and in it the user's folder, given to that user and closed to everybody else. Never follows a link. Fails
// when a folder of that name belongs to someone else or the socket's path would be too long for a socket
// address. Returns the user's folder, else an empty text with the reason.
QString prepareTunnelControlDir(const QString& root, qint64 uid, QString* error);

enum class TunnelEnd {
    Ended,    // OpenVPN took the request and has ended
    NoTunnel, // nothing listens on the socket
    Refused,  // the socket or OpenVPN turned us away: not our tunnel
    Failed,   // anything else; the detail says what
};

struct TunnelEndResult
{
    TunnelEnd outcome = TunnelEnd::Failed;
    QString detail;
};

// Asks the OpenVPN behind the socket to end ("signal SIGTERM") and waits up to waitMs for it to close the
// connection, which it does when it ends.
TunnelEndResult endTunnelAt(const QString& socketPath, int waitMs = 5000);

} // namespace platform
