#pragma once

#include "dialler/DialRequest.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Result codes the dialler writes.
inline constexpr int kDialConnected = 1001;    // the tunnel is up and stays up
inline constexpr int kDialTimedOut = -2;       // not up within the time-out
inline constexpr int kDialFailed = -1;         // OpenVPN failed; the message is its own line
inline constexpr int kDialBadCommandLine = -3; // the command line cannot be used
inline constexpr int kDialCannotStart = -4;    // OpenVPN or its configuration is missing
inline constexpr int kDialStopped = -5;        // a signal asked the dialler to stop before the tunnel was up

// The exit status of a dialler that cannot tell which user asked for it: it writes no result and dials
// nothing.
inline constexpr int kExitCallerUnconfirmed = 3;

struct DialOutcome
{
    int code = kDialFailed;
    QString message;
};

// Where OpenVPN and its client configuration are, and for whom the tunnel is dialled.
struct DialSetup
{
    QString openvpnProgram;
    QString configFile;
    QString workingDir;
    // Where the tunnel owner's control folder is made (platform::tunnelControlRoot()).
    QString controlRoot;
    // The user who may end the tunnel; -1: our real user.
    qint64 ownerUid = -1;
};

// The setup of an installed dialler: the configuration "wendrel.ovpn" in its folder, OpenVPN from the
// system, unless a setting file "wendrel.conf" beside it, owned by the dialler's owner and writable by
// nobody else, names another OpenVPN program ("openvpn=/absolute/path"); the fixed control root; the tunnel
// owner is left to the caller.
DialSetup setupBesideProgram(const QString& programFile);

// Waits up to the given milliseconds; returns the number of a signal that asks us to stop, else 0.
using StopWait = std::function<int(int milliseconds)>;

// Starts OpenVPN on the configuration with the request's server and port, gives it the user name and
// password through a file only the caller can read (removed before returning), and follows its log until
// the tunnel is up, OpenVPN fails, the time-out passes or waitForStop reports a signal. OpenVPN is left
// running only when the tunnel is up. The private folder is made in the temporary folder. OpenVPN listens
// for its management on the owner's control socket (platform/TunnelControl.h) and takes commands there only
// from the owner, so the owner's unprivileged client can end the tunnel and nobody else can.
DialOutcome dialOpenVpn(const DialRequest& request, const QString& password, const DialSetup& setup,
                        const StopWait& waitForStop = {});

// "<ozvpnerrcode>code</ozvpnerrcode><ozvpnerrdata>message</ozvpnerrdata>" and a line end, in UTF-8; a
// message too long for the client's limit is cut short.
QByteArray resultFileText(const DialOutcome& outcome);

// Writes the result as "ozvpn.data" into the owner's control folder under the control root (made and
// checked as for the tunnel's socket, so only the owner and root can reach it), without following a link,
// readable by the owner only.
bool writeResultFile(const QString& controlRoot, qint64 ownerUid, const DialOutcome& outcome, QString* error);
