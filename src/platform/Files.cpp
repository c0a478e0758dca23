/*
 * Creates folders and writes, removes and reads files through POSIX calls, with Qt used for path
 * encoding and the atomic save. Failures that may reach a user are worded through ErrorTexts,
 * while the guarded removal and read report in the system's own words. The link-avoiding writer,
 * the removal and the guarded reader first open the folder, then act relative to its descriptor
 * through openat, renameat or unlinkat. The folder they checked is thus the one they act in, even
 * if the path is replaced later. writeAll, makeFolderWithParents and openGuardedFolder are shared
 * helpers that return error numbers or descriptors rather than texts.
 */
#include "platform/Files.h"

#include "platform/ErrorTexts.h"
#include "platform/FileDescriptor.h"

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
#include <utility>

namespace platform {

namespace {
// Owner read and write only, the same 0600 that writeNewPrivateFile passes to open.
constexpr QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Writes all of data, resuming after interruptions; 0 or the error number.
int writeAll(int file, const QByteArray& data)
{
    qsizetype written = 0;
    while (written < data.size()) {
        // write may take fewer bytes than asked, so the loop resumes from written. A call
        // interrupted with EINTR (n < 0) is simply repeated without counting anything.
        const ssize_t n = ::write(file, data.constData() + written, static_cast<size_t>(data.size() - written));
        if (n < 0 && errno != EINTR)
            return errno;
        if (n > 0)
            written += n;
    }
    // Empty data writes nothing and returns 0 at once.
    return 0;
}

// Makes the folder and the parents it lacks, each with the rights the user's umask leaves; 0 when the folder is
// there, else the error number of the step that failed.
int makeFolderWithParents(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // 0777 is narrowed by the umask, e.g. umask 022 gives 0755.
    if (::mkdir(name.constData(), 0777) == 0)
        return 0;
    int code = errno;
    // ENOENT means a parent is missing, so the parents are made first, recursively, and this
    // folder is tried once more. E.g. for /a/b/c with only /a present: c fails, b fails, /a/b is
    // made, then /a/b/c.
    if (code == ENOENT) {
        const QString parent = QFileInfo(path).path();
        // The root is its own parent, and so is "." (the parent of a bare name), so the climb
        // stops there with ENOENT instead of recursing forever.
        if (parent == path)
            return code;
        if (const int parentCode = makeFolderWithParents(parent); parentCode != 0)
            return parentCode;
        code = ::mkdir(name.constData(), 0777) == 0 ? 0 : errno;
    }
    // Another hand may have made it meanwhile; anything else of that name is in the way.
    if (code == EEXIST && QFileInfo(path).isDir())
        return 0;
    return code;
}

// With rootToo, files and folders owned by uid 0 are also accepted. The removal passes false, the
// guarded read true.
bool ownedByUsOrRoot(const struct stat& info, bool rootToo)
{
    return info.st_uid == ::geteuid() || (rootToo && info.st_uid == 0);
}

// Opens the folder without following a link and checks who could have changed it. Missing: fd -1 and no
// error. Refused: fd -1 and the reason.
int openGuardedFolder(const QString& folder, bool rootToo, QString* error)
{
    // O_NOFOLLOW makes a link in the last component fail with ELOOP, or ENOTDIR together with
    // O_DIRECTORY. Both are reported as not a folder.
    FileDescriptor dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) {
        const int code = errno;
        // A missing folder is not an error here: the fd is -1 and the error is left untouched.
        // Callers pass an empty reason and tell "missing" from "refused" by whether it is still
        // empty.
        if (code == ENOENT)
            return -1;
        *error = code == ELOOP || code == ENOTDIR ? QStringLiteral("%1 is not a folder").arg(folder)
                                                  : folder + QStringLiteral(": ") + systemErrorText(code);
        return -1;
    }
    struct stat info
    {
    };
    // The checks run fstat on the opened descriptor, so they judge the very folder that the later
    // openat or unlinkat will use.
    if (::fstat(dir.get(), &info) != 0) {
        *error = folder + QStringLiteral(": ") + systemErrorText(errno);
        return -1;
    }
    if (!ownedByUsOrRoot(info, rootToo)) {
        *error = QStringLiteral("%1 belongs to another user").arg(folder);
        return -1;
    }
    // A group or other write bit would let someone else add or replace entries. E.g. mode 0775 is
    // refused, while 0755 and 0700 pass.
    if (info.st_mode & (S_IWGRP | S_IWOTH)) {
        *error = QStringLiteral("%1 may be written by other users").arg(folder);
        return -1;
    }
    // release hands the descriptor to the caller, who wraps it in its own FileDescriptor; every
    // earlier return closes it through the destructor.
    return dir.release();
}

} // namespace

bool ensureDir(const QString& path, QString* error)
{
    // cleanPath drops trailing separators and resolves "..", so "/a/b/" is made as "/a/b". The
    // error text still names the path as given.
    const int code = makeFolderWithParents(QDir::cleanPath(path));
    if (code != 0 && error)
        *error = cannotCreateFolder(path, systemErrorReason(code));
    return code == 0;
}

bool ensurePrivateDir(const QString& path, QString* error)
{
    // A file or link at path makes existed false; ensureDir then reports EEXIST as the reason.
    const bool existed = QFileInfo(path).isDir();
    if (!existed && !ensureDir(path, error))
        return false;
    // Only a folder we made is narrowed; a folder the user already had keeps the rights they chose.
    if (!existed && ::chmod(QFile::encodeName(path).constData(), 0700) != 0) {
        if (error)
            *error = cannotRestrictFolder(path, systemErrorReason(errno));
        return false;
    }
    return true;
}

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error)
{
    // QSaveFile writes to a temporary file beside path and renames it over path only on commit, so
    // the old file stays intact until then.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // Applied to the open temporary file, so the committed file arrives with owner-only rights.
    file.setPermissions(kOwnerOnlyFile);
    if (file.write(data) != data.size()) {
        if (error)
            *error = file.errorString();
        // Without a commit the temporary file is discarded, and the existing file at path is left
        // as it was.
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
    const QString path = folder + QLatin1Char('/') + fileName;
    // Every failure wraps its reason in cannotCreateFile for the full path, so the user sees which
    // file could not be written.
    auto fail = [error, &path](const QString& reason) {
        if (error)
            *error = cannotCreateFile(path, reason);
        return false;
    };
    // A name containing a slash would let openat reach outside the opened folder, so only a single
    // path component is accepted.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')))
        return fail(QStringLiteral("文件名无效"));
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        const int code = errno;
        return fail(code == ELOOP || code == ENOTDIR ? notAFolder(folder)
                                                     : cannotOpenFolder(folder, systemErrorReason(code)));
    }

    const QByteArray target = QFile::encodeName(fileName);
    // The random hex suffix makes a clash unlikely, and O_EXCL with O_NOFOLLOW refuses any entry
    // already there, a link included, rather than writing through it. E.g. "vpn.conf" becomes
    // ".vpn.conf.<16 hex digits>.tmp".
    const QByteArray temp =
        '.' + target + '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 16) + ".tmp";
    const int file = ::openat(dir, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              static_cast<mode_t>(mode));
    if (file < 0) {
        const int code = errno;
        ::close(dir);
        return fail(systemErrorReason(code));
    }
    int code = writeAll(file, data);
    // An ownerUid below 0 skips the handover; a group id of -1 leaves the group as it is.
    if (code == 0 && ownerUid >= 0 && ::fchown(file, static_cast<uid_t>(ownerUid), static_cast<gid_t>(-1)) != 0)
        code = errno;
    // At creation the umask may have narrowed the mode (0644 under umask 077 gives 0600); fchmod
    // sets the asked mode exactly.
    if (code == 0 && ::fchmod(file, static_cast<mode_t>(mode)) != 0)
        code = errno;
    // The data is flushed to disk before the new name can refer to it.
    if (code == 0 && ::fsync(file) != 0)
        code = errno;
    ::close(file);
    // Renaming replaces whatever entry has the name, a link included, without following it.
    if (code == 0 && ::renameat(dir, temp.constData(), dir, target.constData()) != 0)
        code = errno;
    // After a failure at any step (write, owner, mode, sync or rename), the temporary file is
    // removed and the old target stays untouched.
    if (code != 0)
        ::unlinkat(dir, temp.constData(), 0);
    ::close(dir);
    return code == 0 || fail(systemErrorReason(code));
}

bool writeNewPrivateFile(const QString& path, const QByteArray& data, QString* error)
{
    // O_EXCL with O_NOFOLLOW fails with EEXIST on any existing name, a dangling link included. The
    // 0600 mode can only be narrowed further by the umask.
    const int file =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) {
        if (error)
            *error = cannotCreateFile(path, systemErrorReason(errno));
        return false;
    }
    const int code = writeAll(file, data);
    ::close(file);
    // A partly written file is unlinked again, so no half file remains under the name.
    if (code != 0) {
        ::unlink(QFile::encodeName(path).constData());
        if (error)
            *error = cannotCreateFile(path, systemErrorReason(code));
        return false;
    }
    return true;
}

bool removeFromOwnFolder(const QString& folder, const QString& fileName, QString* error)
{
    QString reason;
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')))
        return fail(fileName + QStringLiteral(": ") + systemErrorText(EINVAL));
    const FileDescriptor dir(openGuardedFolder(folder, false, &reason));
    // An empty reason means the folder is missing, which counts as nothing left to remove.
    if (dir.get() < 0)
        return reason.isEmpty() ? true : fail(reason);
    // Flag 0 removes a link itself rather than its target, and fails on a folder. ENOENT counts as
    // success, so removing twice is harmless.
    if (::unlinkat(dir.get(), QFile::encodeName(fileName).constData(), 0) != 0 && errno != ENOENT) {
        const int code = errno;
        return fail(folder + QLatin1Char('/') + fileName + QStringLiteral(": ") + systemErrorText(code));
    }
    return true;
}

GuardedRead readFileOfOursOrRoot(const QString& folder, const QString& fileName, qint64 maxBytes)
{
    GuardedRead read;
    const QString path = folder + QLatin1Char('/') + fileName;
    // refuse sets the status and error on read and returns a copy of it, so each refusal is a
    // single return.
    const auto refuse = [&read](const QString& why) {
        read.status = GuardedRead::Status::Refused;
        read.error = why;
        return read;
    };
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')))
        return refuse(fileName + QStringLiteral(": ") + systemErrorText(EINVAL));
    QString reason;
    const FileDescriptor dir(openGuardedFolder(folder, true, &reason));
    if (dir.get() < 0) {
        if (!reason.isEmpty())
            return refuse(reason);
        read.status = GuardedRead::Status::Missing;
        return read;
    }
    // Without blocking: a pipe in place of the file must not hold us up until someone writes to it.
    const FileDescriptor file(::openat(dir.get(), QFile::encodeName(fileName).constData(),
                                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        const int code = errno;
        if (code == ENOENT) {
            read.status = GuardedRead::Status::Missing;
            return read;
        }
        // With O_NOFOLLOW, ELOOP means the name itself is a link.
        return refuse(code == ELOOP ? QStringLiteral("%1 is a link").arg(path)
                                    : path + QStringLiteral(": ") + systemErrorText(code));
    }
    struct stat info
    {
    };
    if (::fstat(file.get(), &info) != 0)
        return refuse(path + QStringLiteral(": ") + systemErrorText(errno));
    // A folder or device can still be opened read-only; it is refused here after the open.
    if (!S_ISREG(info.st_mode))
        return refuse(QStringLiteral("%1 is not a regular file").arg(path));
    if (!ownedByUsOrRoot(info, true))
        return refuse(QStringLiteral("%1 belongs to another user").arg(path));
    // The size from fstat refuses an oversized file early. The read below still bounds itself,
    // because the file can grow between the two steps.
    if (info.st_size > maxBytes)
        return refuse(QStringLiteral("%1 holds more than %2 bytes").arg(path).arg(maxBytes));
    // One byte more than allowed tells a file that grew meanwhile.
    QByteArray data(static_cast<qsizetype>(maxBytes) + 1, Qt::Uninitialized);
    qsizetype size = 0;
    // Reads until end of file or until maxBytes + 1 bytes arrive. E.g. with maxBytes 100 the
    // buffer holds 101; a file grown to 150 bytes fills all 101 and is refused below.
    while (size < data.size()) {
        const ssize_t n = ::read(file.get(), data.data() + size, static_cast<size_t>(data.size() - size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return refuse(path + QStringLiteral(": ") + systemErrorText(errno));
        if (n == 0)
            break;
        size += n;
    }
    if (size > maxBytes)
        return refuse(QStringLiteral("%1 holds more than %2 bytes").arg(path).arg(maxBytes));
    // Shrinks the buffer to what was read, e.g. a 40-byte file leaves 40 bytes of data.
    data.truncate(size);
    read.status = GuardedRead::Status::Read;
    read.data = data;
    return read;
}

} // namespace platform
