#include "platform/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerOnlyDir =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

QString systemMessage(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Writes all of data, resuming after interruptions; 0 or the error number.
int writeAll(int file, const QByteArray& data)
{
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(file, data.constData() + written, static_cast<size_t>(data.size() - written));
        if (n < 0 && errno != EINTR)
            return errno;
        if (n > 0)
            written += n;
    }
    return 0;
}

} // namespace

bool ensurePrivateDir(const QString& path, QString* error)
{
    const bool existed = QFileInfo(path).isDir();
    if (!existed && !QDir().mkpath(path)) {
        if (error)
            *error = QStringLiteral("cannot create folder %1").arg(path);
        return false;
    }
    // Only a folder we made is narrowed; a folder the user already had keeps the rights they chose.
    if (!existed && !QFile::setPermissions(path, kOwnerOnlyDir)) {
        if (error)
            *error = QStringLiteral("cannot restrict folder %1").arg(path);
        return false;
    }
    return true;
}

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.setPermissions(kOwnerOnlyFile);
    if (file.write(data) != data.size()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool writeFileWithoutFollowingLinks(const QString& folder, const QString& fileName, const QByteArray& data,
                                    qint64 ownerUid, QString* error, int mode)
{
    auto fail = [error](const QString& what, int code) {
        if (error)
            *error = what + QStringLiteral(": ") + systemMessage(code);
        return false;
    };
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')))
        return fail(fileName, EINVAL);
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return fail(folder, errno);

    const QByteArray target = QFile::encodeName(fileName);
    const QByteArray temp =
        '.' + target + '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 16) + ".tmp";
    const int file = ::openat(dir, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              static_cast<mode_t>(mode));
    if (file < 0) {
        const int code = errno;
        ::close(dir);
        return fail(folder + QLatin1Char('/') + fileName, code);
    }
    int code = writeAll(file, data);
    if (code == 0 && ownerUid >= 0 && ::fchown(file, static_cast<uid_t>(ownerUid), static_cast<gid_t>(-1)) != 0)
        code = errno;
    if (code == 0 && ::fchmod(file, static_cast<mode_t>(mode)) != 0)
        code = errno;
    if (code == 0 && ::fsync(file) != 0)
        code = errno;
    ::close(file);
    // Renaming replaces whatever entry has the name, a link included, without following it.
    if (code == 0 && ::renameat(dir, temp.constData(), dir, target.constData()) != 0)
        code = errno;
    if (code != 0)
        ::unlinkat(dir, temp.constData(), 0);
    ::close(dir);
    return code == 0 ? true : fail(folder + QLatin1Char('/') + fileName, code);
}

bool writeNewPrivateFile(const QString& path, const QByteArray& data, QString* error)
{
    const int file =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) {
        if (error)
            *error = path + QStringLiteral(": ") + systemMessage(errno);
        return false;
    }
    const int code = writeAll(file, data);
    ::close(file);
    if (code != 0) {
        ::unlink(QFile::encodeName(path).constData());
        if (error)
            *error = path + QStringLiteral(": ") + systemMessage(code);
        return false;
    }
    return true;
}

} // namespace platform
