#include "upgrader/InstallerDownload.h"

#include "platform/HttpClient.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>

namespace {

const QString kInstallerPath = QStringLiteral("/download/corvanesetup.exe");
constexpr qint64 kProgressIntervalMs = 50;

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Ends the download with the reason the user reads.
struct Refusal
{
    QString reason;
};

QString refusedSizeText(qint64 size, qint64 limit)
{
    return QStringLiteral("服务器告知的安装程序大小 %1 字节超过了上限 %2 字节。").arg(size).arg(limit);
}

QString mismatchText(qint64 received, qint64 expected)
{
    return QStringLiteral("安装程序的大小不符：收到 %1 字节，应为 %2 字节。").arg(received).arg(expected);
}

// Why an exchange that ended early did, in the user's words.
QString interruptionText(const platform::HttpOutcome& outcome, std::chrono::milliseconds inactivityLimit)
{
    switch (outcome.failure) {
    case platform::HttpFailure::Stopped:
        return QStringLiteral("下载已停止。");
    case platform::HttpFailure::Idle:
        return QStringLiteral("%1 秒内没有收到数据。").arg(double(inactivityLimit.count()) / 1000);
    default:
        return outcome.message();
    }
}

platform::HttpRequest downloadRequest(const QUrl& url, const QByteArray& method,
                                      std::chrono::milliseconds inactivityLimit, qint64 sizeLimit)
{
    platform::HttpRequest request;
    request.method = method;
    request.url = url;
    // The body is counted against the announced size, so it must arrive as the server stores it.
    request.headers = {{"Accept-Encoding", "identity"}};
    request.timeouts.idleMs = int(inactivityLimit.count());
    request.bodyLimit = sizeLimit;
    return request;
}

// The HEAD answer: its size, or the status that fails the download. Authentication answers are left to the
// GET, as the HTTP component did.
class HeadAnswer : public platform::HttpReceiver
{
public:
    bool takeHead(const platform::HttpAnswerHead& head) override
    {
        QStringList lines;
        for (const auto& [name, value] : head.headers)
            lines.append(QString::fromLatin1(name + ": " + value));
        size = InstallerDownload::contentLengthFromHeader(lines);
        return head.status < 400 || head.status == 401 || head.status == 407;
    }
    void takeBody(QByteArrayView) override {}

    qint64 size = -1;
};

// The GET answer's body, into the installer file as it arrives.
class InstallerFile : public platform::HttpReceiver
{
public:
    InstallerFile(QFile& file, qint64 headSize, const std::function<void(qint64, qint64)>& progress)
        : m_file(file), m_headSize(headSize), m_progress(progress)
    {}

    bool takeHead(const platform::HttpAnswerHead& head) override
    {
        m_chunked = head.header("Transfer-Encoding").toLower().contains("chunked");
        return head.status == 200 || head.status == 206;
    }

    void takeBody(QByteArrayView bytes) override
    {
        // The GET's own size the network library keeps to; the HEAD's is kept here.
        if (m_headSize >= 0 && bytes.size() > m_headSize - m_received)
            throw Refusal{QStringLiteral("安装程序的大小不符：收到的数据超过了应有的 %1 字节。").arg(m_headSize)};
        m_block.append(bytes);
        m_received += bytes.size();
    }

    // Once per received block: the block goes to the disk in one write. The progress is reported for the first
    // block and then at most every so often: only the latest figures matter to the window, and a report per block
    // of a fast download would keep it busy long after the download has ended.
    void blockEnded() override
    {
        write(m_block);
        m_block.clear();
        if (msUntilReport() == 0)
            report();
    }

    // Figures held back go out when their time has come, even while the server sends nothing: a pause must not
    // leave the window showing old ones.
    int beforeWait() override
    {
        if (m_reported == m_received)
            return -1;
        if (const qint64 wait = msUntilReport(); wait > 0)
            return int(wait);
        report();
        return -1;
    }

    // The figures not yet reported, at the end.
    void reportTheLast()
    {
        if (m_reported != m_received)
            report();
    }

    qint64 received() const { return m_received; }
    bool chunked() const { return m_chunked; }

private:
    // How long the next report has to wait; 0 when it may go now.
    qint64 msUntilReport() const
    {
        return m_sinceReport.isValid() ? std::max<qint64>(0, kProgressIntervalMs - m_sinceReport.elapsed()) : 0;
    }

    void report()
    {
        m_sinceReport.start();
        m_reported = m_received;
        if (m_progress)
            m_progress(m_received, m_headSize);
    }

    void write(QByteArrayView bytes)
    {
        // A write that meets a full disk writes what fits and says nothing; the next one names the reason.
        qint64 written = 0;
        while (written < bytes.size()) {
            const qint64 now = m_file.write(bytes.data() + written, bytes.size() - written);
            if (now <= 0)
                break;
            written += now;
        }
        if (written == bytes.size())
            return;
        qWarning().noquote() << "writing" << m_file.fileName() << "failed:" << m_file.errorString();
        if (m_file.error() == QFileDevice::ResourceError)
            throw Refusal{QStringLiteral("磁盘空间不足，无法写入文件 %1。").arg(m_file.fileName())};
        throw Refusal{QStringLiteral("无法写入文件 %1。").arg(m_file.fileName())};
    }

    QFile& m_file;
    const qint64 m_headSize;
    const std::function<void(qint64, qint64)>& m_progress;
    QByteArray m_block; // the block that is arriving, written when it has
    QElapsedTimer m_sinceReport;
    qint64 m_received = 0;
    qint64 m_reported = 0;
    bool m_chunked = false;
};

} // namespace

QUrl InstallerDownload::downloadUrl(const QString& host)
{
    // The host text goes into the address as it stands; whatever would make it more than host[:port]
    // (a path, a query, a user) is refused rather than fetched.
    const QUrl url(QStringLiteral("http://%1").arg(host) + kInstallerPath, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment() ||
        url.path() != kInstallerPath)
        return {};
    return url;
}

qint64 InstallerDownload::contentLengthFromHeader(const QStringList& headerLines)
{
    static const QString name = QStringLiteral("content-length");
    for (const QString& line : headerLines) {
        const QString lower = line.toLower();
        qsizetype i = lower.indexOf(name);
        if (i < 0)
            continue;
        while (i < lower.size() && !isDigit(lower.at(i)))
            ++i;
        const qsizetype first = i;
        while (i < lower.size() && isDigit(lower.at(i)))
            ++i;
        bool ok = false;
        const qint64 size = QStringView(lower).mid(first, i - first).toLongLong(&ok);
        return ok ? size : -1;
    }
    return -1;
}

QString InstallerDownload::run(const QString& host, const QString& targetPath,
                               std::chrono::milliseconds inactivityLimit,
                               const std::function<void(qint64 received, qint64 total)>& progress, qint64 sizeLimit)
{
    const QUrl url = downloadUrl(host);
    if (!url.isValid())
        return QStringLiteral("服务器地址“%1”不是主机名（可带端口）。").arg(host);
    QFile file(targetPath);
    if (file.exists())
        file.remove();
    // Unbuffered: a full disk shows at the write that meets it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return QStringLiteral("无法创建文件 %1：%2").arg(targetPath, file.errorString());

    HeadAnswer head;
    const platform::HttpOutcome headOutcome =
        platform::HttpConnection().exchange(downloadRequest(url, "HEAD", inactivityLimit, sizeLimit), head);
    if (!headOutcome.succeeded())
        return interruptionText(headOutcome, inactivityLimit);
    if (head.size > sizeLimit)
        return refusedSizeText(head.size, sizeLimit);

    platform::HttpRequest get = downloadRequest(url, "GET", inactivityLimit, sizeLimit);
    get.headers.append({"Range", "bytes=" + QByteArray::number(file.size()) + '-'});
    InstallerFile installer(file, head.size, progress);
    platform::HttpOutcome outcome;
    try {
        outcome = platform::HttpConnection().exchange(get, installer);
    } catch (const Refusal& refusal) {
        return refusal.reason;
    }
    installer.reportTheLast();
    file.close();

    const qint64 received = installer.received();
    const qint64 named = head.size >= 0 ? head.size : outcome.announced;
    switch (outcome.failure) {
    case platform::HttpFailure::None:
        break;
    case platform::HttpFailure::TooLarge:
        if (outcome.announced > sizeLimit)
            return refusedSizeText(outcome.announced, sizeLimit);
        return QStringLiteral("收到的数据超过了安装程序的大小上限 %1 字节，下载已停止。").arg(sizeLimit);
    case platform::HttpFailure::CutOff:
        return named >= 0 ? mismatchText(received, named) : outcome.message();
    default:
        return interruptionText(outcome, inactivityLimit);
    }
    // Only what is known to be whole may be run: every size an answer named is met exactly, or, where none was
    // named, the chunked body ended properly. A body that just stops when the connection closes may have been
    // cut anywhere.
    for (const qint64 size : {head.size, outcome.announced}) {
        if (size >= 0 && size != received)
            return mismatchText(received, size);
    }
    if (head.size < 0 && outcome.announced < 0 && !installer.chunked())
        return QStringLiteral("服务器没有告知安装程序的大小，无法确认下载完整（收到 %1 字节）。").arg(received);
    return {};
}
