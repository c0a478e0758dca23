/*
 * Makes a uniquely named folder with mkdtemp and holds a descriptor for it. All later work goes
 * through that descriptor: files are created with openat, and the folder is emptied with unlinkat
 * before its name is removed. A failed constructor leaves the descriptor at -1 with a message in
 * m_error, and the destructor then does nothing.
 */
#include "dialler/PrivateFolder.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

QString systemMessage(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

PrivateFolder::PrivateFolder(const QString& parent)
{
    // mkdtemp rewrites the six X's in place, so it needs the buffer's modifiable data.
    QByteArray name = QFile::encodeName(parent + QStringLiteral("/wendrel-XXXXXX"));
    if (!::mkdtemp(name.data())) {
        m_error = QStringLiteral("%1: %2").arg(parent, systemMessage(errno));
        return;
    }
    m_path = QFile::decodeName(name);
    // If the name no longer names a directory, for example because it has become a link, the open
    // fails.
    m_fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = QStringLiteral("%1: %2").arg(m_path, systemMessage(errno));
        ::rmdir(name.constData());
    }
}

PrivateFolder::~PrivateFolder()
{
    remove();
}

bool PrivateFolder::writeNewFile(const QString& name, const QByteArray& data, QString* error)
{
    const QByteArray encoded = QFile::encodeName(name);
    // O_EXCL with O_NOFOLLOW fails on any existing entry of that name, link or not, so nothing
    // already there is ever written through.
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
        // Only a file this call created is removed, so no partly written credentials are left
        // behind. When openat failed, an entry that was already there stays untouched.
        if (file >= 0)
            ::unlinkat(m_fd, encoded.constData(), 0);
        if (error)
            *error = filePath(name) + QStringLiteral(": ") + systemMessage(code);
        return false;
    }
    return true;
}

void PrivateFolder::remove()
{
    if (m_fd < 0)
        return;
    // Through our own handle: entries of the folder we made, wherever its name now points.
    std::vector<QByteArray> names;
    // closedir closes the descriptor that fdopendir took, so the listing uses a copy and m_fd
    // stays open for the unlinkat calls.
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
    // A sub-folder fails the plain unlink with EISDIR and is retried as a folder removal, which
    // succeeds only when that sub-folder is empty.
    for (const QByteArray& name : names) {
        if (::unlinkat(m_fd, name.constData(), 0) != 0 && errno == EISDIR)
            ::unlinkat(m_fd, name.constData(), AT_REMOVEDIR);
    }
    ::close(m_fd);
    // Marks the folder as handled, so the destructor's call after an explicit remove() returns at
    // once.
    m_fd = -1;
    // rmdir never follows a link and removes only an empty folder.
    ::rmdir(QFile::encodeName(m_path).constData());
}
