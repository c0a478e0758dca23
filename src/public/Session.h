#pragma once

// One login to the service, as the login yields it. The main window keeps the current one; every piece of
// work started for it takes what it needs by value, so that nothing of a session outlives it in shared
// state.

#include "public/TransportOptions.h"

#include <QString>

struct Session
{
    QString id;
    QString serviceUrl;
    // The server text as the user gave it.
    QString server;
    QString user;
    // As typed at the login; the recovery asks for it again.
    QString password;
    QString serverVersion;
    QString clientVersion;
    bool anonymous = false;
    // The login went through the external network (the VPN tunnel).
    bool throughTunnel = false;
    // The server's default VM: marked in the list, and opened after the first load when the settings ask.
    QString defaultVmId;
    // The server's login is made by itself at the next start.
    bool autoLogin = false;
    // How the session's calls reach the service: the options of the window that makes them.
    TransportOptions transport;
};
