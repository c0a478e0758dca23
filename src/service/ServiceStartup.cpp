#include "service/OZDesktopService.h"

#include "service/SoapWire.h"

#include "public/ClientIni.h"
#include "public/ClientStartup.h"
#include "public/ClientState.h"
#include "public/IniFile.h"

#include <QCoreApplication>

QString readTrustedCertificateFile(const IniFile& ini)
{
    return readSetting(ini, ClientIniKey::trustedCertificateFile).trimmed();
}

void startUpService()
{
    serviceOperations();
}

void createSharedTransport(const ServiceTimeouts& timeouts)
{
    // Owned by the application object, so it goes with it.
    auto* transport = new SoapTransport(QCoreApplication::instance());
    transport->setSendTimeout(timeouts.send);
    transport->setConnectTimeout(timeouts.connect);
    transport->setReceiveTimeout(timeouts.receive);
    if (const IniFile* ini = clientIni())
        transport->setTrustedCertificateFile(readTrustedCertificateFile(*ini));
    sharedTransport() = transport;
}
