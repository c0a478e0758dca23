#include "platform/TrustedCertificates.h"

#include "platform/FileDescriptor.h"

#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// A CA bundle of the whole system is a few hundred KB; what the user names is one certificate or a few.
constexpr qint64 kMostBytes = 4 * 1024 * 1024;

bool ownedByUsOrRoot(const struct stat& info)
{
    return info.st_uid == ::geteuid() || info.st_uid == 0;
}

// Another user could put a file of their own, or a link, in place of the one the user named.
bool othersMayWrite(const struct stat& folder)
{
    return !ownedByUsOrRoot(folder) || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

} // namespace

TrustedCertificates readTrustedCertificates(const QString& path)
{
    TrustedCertificates trusted;
    const auto refuse = [&trusted](const QString& why) {
        trusted.problem = why;
        return trusted;
    };
    const auto missingOrUnreadable = [&path, &refuse](int code) {
        return refuse(code == ENOENT || code == ENOTDIR ? QStringLiteral("信任的证书文件 %1 不存在").arg(path)
                                                        : QStringLiteral("无法读取信任的证书文件 %1").arg(path));
    };
    const QFileInfo named(path);
    // The folder as it is reached: what is checked is the folder the file is then opened in.
    const FileDescriptor folder(
        ::open(QFile::encodeName(named.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat folderInfo
    {
    };
    if (folder.get() < 0 || ::fstat(folder.get(), &folderInfo) != 0)
        return missingOrUnreadable(errno);
    const bool guarded = othersMayWrite(folderInfo);
    // Without blocking: a pipe or a device in place of the file must not hold every secure exchange up.
    const FileDescriptor file(::openat(folder.get(), QFile::encodeName(named.fileName()).constData(),
                                       O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (guarded ? O_NOFOLLOW : 0)));
    if (file.get() < 0) {
        const int code = errno;
        if (code == ELOOP && guarded)
            return refuse(QStringLiteral("信任的证书文件 %1 是链接，且所在的文件夹其他用户可以写入").arg(path));
        if (code == ENXIO)
            return refuse(QStringLiteral("信任的证书文件 %1 不是普通文件").arg(path));
        return missingOrUnreadable(code);
    }
    struct stat info
    {
    };
    if (::fstat(file.get(), &info) != 0)
        return missingOrUnreadable(errno);
    if (!S_ISREG(info.st_mode))
        return refuse(QStringLiteral("信任的证书文件 %1 不是普通文件").arg(path));
    if (guarded && !ownedByUsOrRoot(info))
        return refuse(QStringLiteral("信任的证书文件 %1 属于其他用户，且所在的文件夹其他用户可以写入").arg(path));
    const QString tooLarge = QStringLiteral("信任的证书文件 %1 大于 %2 字节").arg(path).arg(kMostBytes);
    if (info.st_size > kMostBytes)
        return refuse(tooLarge);
    // Read to its end, which may come later than its size said: one byte more than allowed tells a file too large.
    QByteArray data;
    data.reserve(qsizetype(info.st_size) + 1);
    char block[16 * 1024];
    while (data.size() <= kMostBytes) {
        const ssize_t n = ::read(file.get(), block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return missingOrUnreadable(errno);
        if (n == 0)
            break;
        data.append(block, n);
    }
    if (data.size() > kMostBytes)
        return refuse(tooLarge);
    QList<QSslCertificate> certificates = QSslCertificate::fromData(data, QSsl::Pem);
    if (certificates.isEmpty())
        certificates = QSslCertificate::fromData(data, QSsl::Der);
    if (certificates.isEmpty())
        return refuse(QStringLiteral("信任的证书文件 %1 中没有证书").arg(path));
    for (const QSslCertificate& certificate : certificates)
        trusted.pem += certificate.toPem();
    return trusted;
}

} // namespace platform
