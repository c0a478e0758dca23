#include "platform/TrustedCertificates.h"

#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>

namespace platform {

namespace {

// A CA bundle of the whole system is a few hundred KB; what the user names is one certificate or a few.
constexpr qint64 kMostBytes = 4 * 1024 * 1024;

} // namespace

TrustedCertificates readTrustedCertificates(const QString& path)
{
    TrustedCertificates trusted;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        trusted.problem = QFileInfo::exists(path) ? QStringLiteral("无法读取信任的证书文件 %1").arg(path)
                                                  : QStringLiteral("信任的证书文件 %1 不存在").arg(path);
        return trusted;
    }
    const QByteArray data = file.read(kMostBytes + 1);
    if (data.size() > kMostBytes) {
        trusted.problem = QStringLiteral("信任的证书文件 %1 大于 %2 字节").arg(path).arg(kMostBytes);
        return trusted;
    }
    QList<QSslCertificate> certificates = QSslCertificate::fromData(data, QSsl::Pem);
    if (certificates.isEmpty())
        certificates = QSslCertificate::fromData(data, QSsl::Der);
    if (certificates.isEmpty()) {
        trusted.problem = QStringLiteral("信任的证书文件 %1 中没有证书").arg(path);
        return trusted;
    }
    for (const QSslCertificate& certificate : certificates)
        trusted.pem += certificate.toPem();
    return trusted;
}

} // namespace platform
