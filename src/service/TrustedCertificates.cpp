#include "service/TrustedCertificates.h"

#include "service/ServiceErrors.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

// A CA bundle of the whole system is a few hundred KB; what the user names is one certificate or a few.
constexpr qint64 kMostBytes = 4 * 1024 * 1024;

} // namespace

QList<QSslCertificate> readTrustedCertificates(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SoapTransportError(u"The trusted certificate file %1 cannot be read: %2"_s.arg(path, file.errorString()));
    const QByteArray data = file.read(kMostBytes + 1);
    if (data.size() > kMostBytes)
        throw SoapTransportError(
            u"The trusted certificate file %1 is larger than %2 bytes"_s.arg(path).arg(kMostBytes));
    QList<QSslCertificate> certificates = QSslCertificate::fromData(data, QSsl::Pem);
    if (certificates.isEmpty())
        certificates = QSslCertificate::fromData(data, QSsl::Der);
    if (certificates.isEmpty())
        throw SoapTransportError(u"The trusted certificate file %1 holds no certificate"_s.arg(path));
    return certificates;
}
