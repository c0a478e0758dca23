#include "service/OZDesktopService.h"

#include "service/SoapWire.h"

#include "public/ClientState.h"
#include "public/IniFile.h"

#include <QCoreApplication>

QString readTrustedCertificateFile(const IniFile& ini)
{
    return ini.readString(QStringLiteral("system"), trustedCertificateFileKey, QString()).trimmed();
}

void startUpService()
{
    serviceOperations();
    setSharedTransportCreator([](int sendTimeout, int connectTimeout, int receiveTimeout) {
        // Owned by the application object, so it goes with it.
        auto* transport = new SoapTransport(QCoreApplication::instance());
        transport->setSendTimeout(sendTimeout);
        transport->setConnectTimeout(connectTimeout);
        transport->setReceiveTimeout(receiveTimeout);
        if (clientIni())
            transport->setTrustedCertificateFile(readTrustedCertificateFile(*clientIni()));
        sharedTransport() = transport;
    });
}
