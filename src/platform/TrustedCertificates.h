#pragma once

// The certificates the user's settings trust besides the system's store, for every secure connection the
// programs make to their service host: read alike and refused alike wherever they are used.

#include <QByteArray>
#include <QString>

namespace platform {

struct TrustedCertificates
{
    QByteArray pem;  // every certificate of the file, as PEM
    QString problem; // why the file cannot be used, in the user's words; empty when it can

    bool usable() const { return problem.isEmpty(); }
};

// Reads the file (PEM or DER). It cannot be used when it cannot be read, is no regular file (a pipe would hold
// every secure exchange up), is larger than a certificate file could be, or holds no certificate. In a folder that
// another user may write in, it is not reached through a link and must be the user's own or root's.
TrustedCertificates readTrustedCertificates(const QString& path);

} // namespace platform
