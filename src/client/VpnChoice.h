#pragma once

// The VPN tunnel a login dials when it goes through the external network: the tunnel's server and port
// and how long the dial may take. The login window holds it; the VPN settings dialog changes it.

#include <QString>

struct VpnChoice
{
    QString server;
    QString port;
    int dialTimeoutSeconds = 0;
};
