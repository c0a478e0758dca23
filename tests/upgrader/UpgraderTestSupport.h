#pragma once

// The simulated service serving the stand-in installer, for the upgrader tests that download.

#include "InstalledClient.h"
#include "SimulatedService.h"

namespace upgradertest {

inline QByteArray standInInstaller()
{
    return testsupport::readBytes(QStringLiteral(STUB_INSTALLER));
}

// The service on a free loopback port, serving the given installer.
inline QString startService(SimulatedService& service, const QByteArray& installer)
{
    service.setInstaller(installer);
    const quint16 port = service.listen();
    return port ? QStringLiteral("127.0.0.1:%1").arg(port) : QString();
}

} // namespace upgradertest
