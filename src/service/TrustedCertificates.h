#pragma once

// The certificates the user's settings trust besides the system's store, for every connection the client
// makes to its service: the calls and the version check read the file alike and fail alike.

#include <QList>
#include <QSslCertificate>
#include <QString>

// Reads the file (PEM or DER). Raises SoapTransportError when it cannot be read, is larger than a
// certificate file could be, or holds no certificate.
QList<QSslCertificate> readTrustedCertificates(const QString& path);
