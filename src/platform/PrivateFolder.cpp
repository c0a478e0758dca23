/*
 * Creates and checks folders that only the current user can write, and provides a temporary folder
 * that is reached through a held descriptor. ownerOnlyProblem judges an already opened folder
 * handle, and openFolder opens it without following a link. ensureOwnerOnlyDir creates or accepts
 * a folder and then narrows it to mode 0700. privateRuntimeDir tries the runtime folder first and
 * then local app data. TemporaryPrivateFolder makes its folder with mkdtemp, writes and deletes
 * through m_fd, and finally removes the folder by name in remove, which the destructor calls.
 */
#include "platform/PrivateFolder.h"

#include "platform/ErrorTexts.h"
#include "platform/Files.h"
#include "platform/Folders.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Why the folder behind fd is not this user's alone; empty when it is.
QString ownerOnlyProblem(int fd, const QString& path)
{
    // fstat reads the handle's own folder, so a rename or link swap after opening cannot change
    // what is judged.
    struct stat info = {};
    if (::fstat(fd, &info) != 0)
        return withReason(QStringLiteral("无法读取文件夹“%1”的属性").arg(path), systemErrorReason(errno));
    if (!S_ISDIR(info.st_mode))
        return notAFolder(path);
    if (info.st_uid != ::geteuid())
        return QStringLiteral("文件夹“%1”属于其他用户").arg(path);
    // Only group and other write bits are refused; read or search bits for others pass here and
    // are cleared by the fchmod in ensureOwnerOnlyDir.
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("其他用户可以写入文件夹“%1”").arg(path);
    return {};
}

// Opens the folder itself, never a link put in its place.
int openFolder(const QString& path)
{
    // O_NOFOLLOW makes a final symlink fail with ELOOP, and O_DIRECTORY makes a non-folder fail
    // with ENOTDIR; ensureOwnerOnlyDir reports both as notAFolder.
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The session's runtime folder when it is this user's own; it is the session manager's, so never changed.
QString userRuntimeDir()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // An unset or relative value yields empty, so privateRuntimeDir falls back to the data folder.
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
        return fail(QStringLiteral("没有指定文件夹"));
    // EEXIST is accepted because the existing entry, which may be a link or a file, is vetted next
    // through openFolder and ownerOnlyProblem.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        return fail(cannotCreateFolder(path, systemErrorReason(errno)));
    const int fd = openFolder(path);
    if (fd < 0) {
        const int code = errno;
        return fail(code == ELOOP || code == ENOTDIR ? notAFolder(path)
                                                     : cannotOpenFolder(path, systemErrorReason(code)));
    }
    QString problem = ownerOnlyProblem(fd, path);
    // Nobody else can write in it; whatever the mode, it becomes the owner's alone.
    if (problem.isEmpty() && ::fchmod(fd, 0700) != 0)
        problem = cannotRestrictFolder(path, systemErrorReason(errno));
    ::close(fd);
    // Returns true when there is no problem; otherwise fail stores the reason and returns false.
    return problem.isEmpty() || fail(problem);
}

QString privateRuntimeDir(QString* error)
{
    // Keeps the runtime folder's failure so that, when no data folder exists either, the caller
    // learns why the first choice was refused.
    QString reason;
    if (const QString runtime = userRuntimeDir(); !runtime.isEmpty()) {
        const QString path = runtime + QStringLiteral("/corvane");
        if (ensureOwnerOnlyDir(path, &reason))
            return path;
    }
    const QString data = localAppDataDir();
    if (data.isEmpty()) {
        if (error)
            *error = reason.isEmpty() ? noLocalAppDataFolder() : reason;
        return {};
    }
    const QString parent = data + QStringLiteral("/corvane");
    const QString path = parent + QStringLiteral("/run");
    // The parent must exist first because mkdir creates only one level, so "run" cannot be made
    // before "corvane".
    if (ensurePrivateDir(parent, &reason) && ensureOwnerOnlyDir(path, &reason))
        return path;
    if (error)
        *error = reason;
    return {};
}

TemporaryPrivateFolder::TemporaryPrivateFolder(const QString& parent, const QString& prefix)
{
    // mkdtemp rewrites the six X's in place and creates the folder with mode 0700, so name must be
    // a writable buffer.
    QByteArray name = QFile::encodeName(parent + QLatin1Char('/') + prefix + QStringLiteral("-XXXXXX"));
    if (!::mkdtemp(name.data())) {
        m_error = QStringLiteral("%1: %2").arg(parent, systemErrorText(errno));
        return;
    }
    m_path = QFile::decodeName(name);
    m_fd = openFolder(m_path);
    // An unopenable new folder is removed at once; m_fd stays negative, so isValid is false and
    // remove does nothing.
    if (m_fd < 0) {
        m_error = QStringLiteral("%1: %2").arg(m_path, systemErrorText(errno));
        ::rmdir(name.constData());
    }
}

TemporaryPrivateFolder::~TemporaryPrivateFolder()
{
    remove();
}

bool TemporaryPrivateFolder::writeNewFile(const QString& name, const QByteArray& data, QString* error)
{
    const QByteArray encoded = QFile::encodeName(name);
    // Relative to m_fd, the file lands in the folder we made. O_EXCL fails on any existing name,
    // including a link, so nothing already there is overwritten.
    const int file = ::openat(m_fd, encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    int code = file < 0 ? errno : 0;
    qsizetype written = 0;
    while (code == 0 && written < data.size()) {
        const ssize_t n = ::write(file, data.constData() + written, static_cast<size_t>(data.size() - written));
        if (n < 0 && errno != EINTR)
            code = errno;
        else if (n > 0)
            written += n;
    }
    if (file >= 0)
        ::close(file);
    if (code != 0) {
        // Only a file this call created is unlinked; when openat failed, for example on EEXIST,
        // the existing entry is left untouched.
        if (file >= 0)
            ::unlinkat(m_fd, encoded.constData(), 0);
        if (error)
            *error = filePath(name) + QStringLiteral(": ") + systemErrorText(code);
        return false;
    }
    return true;
}

void TemporaryPrivateFolder::remove()
{
    if (m_fd < 0)
        return;
    // Through our own handle: entries of the folder we made, wherever its name now points.
    std::vector<QByteArray> names;
    // fdopendir takes over the descriptor and closedir closes it, so a duplicate is used to keep
    // m_fd open for the unlinkat calls.
    const int listing = ::dup(m_fd);
    if (DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr) {
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
    } else if (listing >= 0) {
        ::close(listing);
    }
    // Names are collected first so that entries are not deleted during readdir. unlinkat fails
    // with EISDIR on a subfolder, which AT_REMOVEDIR then removes only if it is empty.
    for (const QByteArray& name : names) {
        if (::unlinkat(m_fd, name.constData(), 0) != 0 && errno == EISDIR)
            ::unlinkat(m_fd, name.constData(), AT_REMOVEDIR);
    }
    ::close(m_fd);
    // With m_fd at -1, later calls, including the destructor's, return at once.
    m_fd = -1;
    // rmdir never follows a link and removes only an empty folder.
    ::rmdir(QFile::encodeName(m_path).constData());
}

} // namespace platform
