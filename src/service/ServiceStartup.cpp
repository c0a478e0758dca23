/*
 * Reads the trusted certificate file from the client settings, calls serviceOperations() at
 * start-up, and builds transport options from configured time-outs.
 */
#include "service/OZDesktopService.h"

#include "service/SoapWire.h"

#include "public/ClientIni.h"
#include "public/ClientStartup.h"
#include "public/IniFile.h"

QString readTrustedCertificateFile(const IniFile& ini)
{
    return readSetting(ini, ClientIniKey::trustedCertificateFile).trimmed();
}

void startUpService()
{
    serviceOperations();
}

SoapTransport::Options serviceTransportOptions(const ServiceTimeouts& timeouts, const IniFile* ini)
{
    // A negative time-out counts as none, as a transport takes it.
    SoapTransport::Options options;
    // A negative time-out becomes zero and any other value is kept: a send time-out of -5 gives 0,
    // and 3000 stays 3000.
    options.sendTimeout = qMax(0, timeouts.send);
    options.connectTimeout = qMax(0, timeouts.connect);
    options.receiveTimeout = qMax(0, timeouts.receive);
    if (ini)
        options.trustedCertificateFile = readTrustedCertificateFile(*ini);
    return options;
}
