#include "platform/PrivateFolder.h"

#include "platform/Files.h"
#include "platform/Folders.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Why the folder behind fd is not this user's alone; empty when it is.
QString ownerOnlyProblem(int fd, const QString& path)
{
    struct stat info = {};
    if (::fstat(fd, &info) != 0)
        return QStringLiteral("cannot inspect folder %1: %2").arg(path, systemError(errno));
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("%1 is not a folder").arg(path);
    if (info.st_uid != ::geteuid())
        return QStringLiteral("folder %1 belongs to another user").arg(path);
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("other users can write in folder %1").arg(path);
    return {};
}

// Opens the folder itself, never a link put in its place.
int openFolder(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The session's runtime folder when it is this user's own; it is the session manager's, so never changed.
QString userRuntimeDir()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QDir::isAbsolutePath(runtime))
        return {};
    const QString path = QDir::cleanPath(runtime);
    const int fd = openFolder(path);
    if (fd < 0)
        return {};
    const bool own = ownerOnlyProblem(fd, path).isEmpty();
    ::close(fd);
    return own ? path : QString();
}

} // namespace

bool ensureOwnerOnlyDir(const QString& path, QString* error)
{
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("no folder named"));
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        return fail(QStringLiteral("cannot create folder %1: %2").arg(path, systemError(errno)));
    const int fd = openFolder(path);
    if (fd < 0) {
        const int code = errno;
        return fail(code == ELOOP || code == ENOTDIR
                        ? QStringLiteral("%1 is not a folder").arg(path)
                        : QStringLiteral("cannot open folder %1: %2").arg(path, systemError(code)));
    }
    QString problem = ownerOnlyProblem(fd, path);
    // Nobody else can write in it; whatever the mode, it becomes the owner's alone.
    if (problem.isEmpty() && ::fchmod(fd, 0700) != 0)
        problem = QStringLiteral("cannot restrict folder %1: %2").arg(path, systemError(errno));
    ::close(fd);
    return problem.isEmpty() || fail(problem);
}

QString privateRuntimeDir(QString* error)
{
    QString reason;
    if (const QString runtime = userRuntimeDir(); !runtime.isEmpty()) {
        const QString path = runtime + QStringLiteral("/corvane");
        if (ensureOwnerOnlyDir(path, &reason))
            return path;
    }
    const QString data = localAppDataDir();
    if (data.isEmpty()) {
        if (error)
            *error = reason.isEmpty() ? QStringLiteral("no per-user data folder") : reason;
        return {};
    }
    const QString parent = data + QStringLiteral("/corvane");
    const QString path = parent + QStringLiteral("/run");
    if (ensurePrivateDir(parent, &reason) && ensureOwnerOnlyDir(path, &reason))
        return path;
    if (error)
        *error = reason;
    return {};
}

} // namespace platform
