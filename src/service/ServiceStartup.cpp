#include "service/OZDesktopService.h"

#include "service/SoapWire.h"

#include "public/CommonUnit.h"
#include "public/IniFile.h"

#include <QCoreApplication>

QString readTrustedCertificateFile(const IniFile& ini)
{
    return ini.readString(QStringLiteral("system"), TrustedCertificateFileKey, QString()).trimmed();
}

void OZDesktopServiceStartup()
{
    OZDesktopOperations();
    setSharedTransportCreator([](int sendTimeout, int connectTimeout, int receiveTimeout) {
        // Owned by the application object, so it goes with it.
        auto* transport = new THTTPRIO(QCoreApplication::instance());
        transport->setSendTimeout(sendTimeout);
        transport->setConnectTimeout(connectTimeout);
        transport->setReceiveTimeout(receiveTimeout);
        if (iniFile)
            transport->setTrustedCertificateFile(readTrustedCertificateFile(*iniFile));
        ghttprio = transport;
    });
}
