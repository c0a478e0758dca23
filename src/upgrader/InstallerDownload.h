#pragma once

// Fetches the client installer from the service host's download folder into a file: a HEAD request for
// the size, then a GET of the whole file from its first byte. A download counts as complete only when it is
// known to be whole: the size that the answers name is met exactly, or, where they name none, the chunked
// body ended properly; anything else fails. It stops as soon as more arrives than the answers named, and
// never takes more than a size limit far above any real installer. Lives in a thread of its own; progress,
// the one failure and the end reach the window by queued signals, so the download never waits for it.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

class InstallerDownload : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds DefaultInactivityLimit = std::chrono::seconds(60);
    static constexpr qint64 DefaultSizeLimit = qint64(2) * 1024 * 1024 * 1024;

    // host: the service host as the client gave it (name or address, optionally ":port"); sizeLimit: the
    // most the installer may hold (tests lower it).
    InstallerDownload(const QString& host, const QString& targetPath,
                      std::chrono::milliseconds inactivityLimit = DefaultInactivityLimit,
                      qint64 sizeLimit = DefaultSizeLimit, QObject* parent = nullptr);
    ~InstallerDownload() override;

    // The installer's address on the host; invalid when the host text is not a plain host[:port].
    static QUrl downloadUrl(const QString& host);

    // The size in the first header line that mentions "content-length", -1 when it names none.
    static qint64 contentLengthFromHeader(const QStringList& headerLines);

    // One whole download on the calling thread, which it keeps until the download has ended; progress
    // reports each received block. It ends early when the thread is asked to stop. Returns the error
    // text, empty when the installer arrived whole.
    static QString run(const QString& host, const QString& targetPath, std::chrono::milliseconds inactivityLimit,
                       const std::function<void(qint64 received, qint64 total)>& progress,
                       qint64 sizeLimit = DefaultSizeLimit);

public slots:
    // Runs the download; its end is reported by finished().
    void start();
    // Ends the request in progress; the download then fails.
    void stop();

signals:
    // After every received block: the bytes received so far and the size from the HEAD answer
    // (-1 when it named none).
    void progress(qint64 received, qint64 total);
    // At most once, before finished(); never an empty text. Without it the file is complete.
    void failed(const QString& message);
    void finished();

private:
    void onHeadFinished();
    void startGet();
    void onGetReadyRead();
    void onGetHeaders();
    void takeBlock();
    // The smallest size the answers named, -1 when they named none.
    qint64 namedSize() const;
    // Why the size an answer names cannot be the installer's; empty if it can.
    QString refusedSize(qint64 size) const;
    void onGetFinished();
    void onInactive();
    QNetworkReply* send(const QByteArray& verb);
    // Why the request ended early (silent too long, the file not written, no answer); empty if
    // it did not.
    QString interruptionOf(const QNetworkReply* reply) const;
    void fail(const QString& message);
    void finish();

    QString m_host;
    QUrl m_url;
    QString m_targetPath;
    std::chrono::milliseconds m_inactivityLimit;
    qint64 m_sizeLimit;

    QNetworkAccessManager* m_network = nullptr;
    QTimer* m_inactivity = nullptr;
    QPointer<QNetworkReply> m_reply;
    QFile* m_file = nullptr;
    qint64 m_received = 0;
    qint64 m_total = 1; // 1 before the size is asked, -1 when the answer names none
    bool m_timedOut = false;
    bool m_stopped = false;
    QString m_writeError;
    QString m_sizeError; // the body grew beyond what it may hold
    bool m_failed = false;
    bool m_finished = false;
};
