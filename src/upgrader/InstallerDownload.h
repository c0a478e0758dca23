#pragma once

// Fetches the client installer from the service host's download folder into a file: a HEAD request for
// the size, then a GET of the whole file from its first byte. A download counts as complete only when it is
// known to be whole: the size that the answers name is met exactly, or, where they name none, the chunked
// body ended properly; anything else fails. It stops as soon as more arrives than the answers named, and
// never takes more than a size limit far above any real installer. It runs on the calling thread, which it
// keeps until the download has ended, and ends early when that thread is asked to stop.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>

class InstallerDownload
{
public:
    static constexpr std::chrono::milliseconds DefaultInactivityLimit = std::chrono::seconds(60);
    static constexpr qint64 DefaultSizeLimit = qint64(2) * 1024 * 1024 * 1024;

    // The installer's address on the host; invalid when the host text is not a plain host[:port].
    static QUrl downloadUrl(const QString& host);

    // The size in the first header line that mentions "content-length", -1 when it names none.
    static qint64 contentLengthFromHeader(const QStringList& headerLines);

    // One whole download. host: the service host as the client gave it (name or address, optionally ":port");
    // inactivityLimit: how long the server may send nothing; progress: the bytes received so far and the size
    // from the HEAD answer (-1 when it named none), for the first block at once, then at most every 50 ms: figures
    // held back follow when their 50 ms are up, whether or not more bytes come, and the last ones at the end;
    // sizeLimit: the most the installer may hold (tests lower it). Returns the error text, empty when the installer
    // arrived whole.
    static QString run(const QString& host, const QString& targetPath, std::chrono::milliseconds inactivityLimit,
                       const std::function<void(qint64 received, qint64 total)>& progress,
                       qint64 sizeLimit = DefaultSizeLimit);
};
