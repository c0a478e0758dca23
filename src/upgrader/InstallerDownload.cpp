#include "upgrader/InstallerDownload.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

namespace {

const QString kInstallerPath = QStringLiteral("/download/corvanesetup.exe");
// Qt stops reading from the connection while this much of the body waits unread: a server faster than the
// disk then waits for it, instead of the body piling up in memory.
constexpr qint64 kReadBufferSize = 1024 * 1024;

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

int statusOf(const QNetworkReply* reply, bool* known = nullptr)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (known)
        *known = status.isValid();
    return status.toInt();
}

QString statusText(const QNetworkReply* reply)
{
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    return QStringLiteral("服务器返回错误：") + QStringLiteral("HTTP %1 %2").arg(statusOf(reply)).arg(reason).trimmed();
}

// The size an answer names in its Content-Length, -1 when it names none.
qint64 announcedSize(const QNetworkReply* reply)
{
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() ? length.toLongLong() : -1;
}

// A chunked body marks its own end: the HTTP client reports an error when the connection closes before it.
bool isChunked(const QNetworkReply* reply)
{
    return reply->rawHeader("Transfer-Encoding").toLower().contains("chunked");
}

} // namespace

InstallerDownload::InstallerDownload(const QString& host, const QString& targetPath,
                                     std::chrono::milliseconds inactivityLimit, qint64 sizeLimit, QObject* parent)
    : QObject(parent), m_host(host), m_url(downloadUrl(host)), m_targetPath(targetPath),
      m_inactivityLimit(inactivityLimit), m_sizeLimit(sizeLimit)
{}

InstallerDownload::~InstallerDownload()
{
    // A reply that is still running must not report back into a half-destroyed worker.
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
    }
    delete m_network;
}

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
    InstallerDownload download(host, targetPath, inactivityLimit, sizeLimit);
    QString error;
    QEventLoop loop;
    QObject::connect(&download, &InstallerDownload::progress, &loop, progress);
    QObject::connect(&download, &InstallerDownload::failed, &loop,
                     [&error](const QString& message) { error = message; });
    QObject::connect(&download, &InstallerDownload::finished, &loop, &QEventLoop::quit);
    // The program's end asks the thread to stop: the request ends at once instead of running to its end.
    QTimer stopCheck;
    QObject::connect(&stopCheck, &QTimer::timeout, &download, [&download] {
        if (QThread::currentThread()->isInterruptionRequested())
            download.stop();
    });
    stopCheck.start(50);
    download.start();
    if (!download.m_finished)
        loop.exec();
    return error;
}

void InstallerDownload::start()
{
    m_network = new QNetworkAccessManager(this);
    m_inactivity = new QTimer(this);
    m_inactivity->setSingleShot(true);
    m_inactivity->setInterval(m_inactivityLimit);
    connect(m_inactivity, &QTimer::timeout, this, &InstallerDownload::onInactive);

    if (!m_url.isValid()) {
        fail(QStringLiteral("服务器地址“%1”不是主机名（可带端口）。").arg(m_host));
        finish();
        return;
    }
    m_file = new QFile(m_targetPath, this);
    if (m_file->exists())
        m_file->remove();
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        fail(QStringLiteral("无法创建文件 %1：%2").arg(m_targetPath, m_file->errorString()));
        finish();
        return;
    }
    m_received = 0;
    m_total = 1;
    m_reply = send("HEAD");
    connect(m_reply, &QNetworkReply::finished, this, &InstallerDownload::onHeadFinished);
}

QNetworkReply* InstallerDownload::send(const QByteArray& verb)
{
    QNetworkRequest request(m_url);
    // The body is counted against the announced size, so it must arrive as the server stores it.
    request.setRawHeader("Accept-Encoding", "identity");
    if (verb == "GET")
        request.setRawHeader("Range", "bytes=" + QByteArray::number(m_file->size()) + '-');
    m_inactivity->start();
    return verb == "GET" ? m_network->get(request) : m_network->head(request);
}

void InstallerDownload::onHeadFinished()
{
    m_inactivity->stop();
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();

    if (const QString interruption = interruptionOf(reply); !interruption.isEmpty()) {
        fail(interruption);
        finish();
        return;
    }
    // Authentication answers are left to the GET, as the HTTP component did.
    const int status = statusOf(reply);
    if (status >= 400 && status != 401 && status != 407) {
        fail(statusText(reply));
        finish();
        return;
    }
    QStringList lines;
    for (const auto& [name, value] : reply->rawHeaderPairs())
        lines.append(QString::fromLatin1(name + ": " + value));
    m_total = contentLengthFromHeader(lines);
    if (const QString refused = refusedSize(m_total); !refused.isEmpty()) {
        fail(refused);
        finish();
        return;
    }
    startGet();
}

void InstallerDownload::startGet()
{
    m_reply = send("GET");
    m_reply->setReadBufferSize(kReadBufferSize);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &InstallerDownload::onGetHeaders);
    connect(m_reply, &QNetworkReply::readyRead, this, &InstallerDownload::onGetReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &InstallerDownload::onGetFinished);
}

void InstallerDownload::onGetHeaders()
{
    if (!m_reply || !m_reply->isOpen())
        return;
    // An error answer fails as it stands; its body, however long, is not wanted.
    if (statusOf(m_reply) >= 400) {
        m_reply->abort();
        return;
    }
    if (const QString refused = refusedSize(announcedSize(m_reply)); !refused.isEmpty()) {
        m_sizeError = refused;
        m_reply->abort();
    }
}

qint64 InstallerDownload::namedSize() const
{
    qint64 smallest = -1;
    for (const qint64 named : {m_total, m_reply ? announcedSize(m_reply) : qint64(-1)}) {
        if (named >= 0 && (smallest < 0 || named < smallest))
            smallest = named;
    }
    return smallest;
}

QString InstallerDownload::refusedSize(qint64 size) const
{
    if (size <= m_sizeLimit)
        return {};
    return QStringLiteral("服务器告知的安装程序大小 %1 字节超过了上限 %2 字节。").arg(size).arg(m_sizeLimit);
}

void InstallerDownload::onGetReadyRead()
{
    m_inactivity->start();
    takeBlock();
}

void InstallerDownload::takeBlock()
{
    if (!m_reply->isOpen())
        return; // aborted
    const QByteArray block = m_reply->readAll();
    const int status = statusOf(m_reply);
    // An error page is not the installer.
    if (block.isEmpty() || (status != 200 && status != 206) || !m_writeError.isEmpty() || !m_sizeError.isEmpty())
        return;
    // Sizes beyond the limit were refused with the headers, so a named size is within it.
    const qint64 named = namedSize();
    if (block.size() > (named >= 0 ? named : m_sizeLimit) - m_received) {
        m_sizeError = named >= 0
                          ? QStringLiteral("安装程序的大小不符：收到的数据超过了应有的 %1 字节。").arg(named)
                          : QStringLiteral("收到的数据超过了安装程序的大小上限 %1 字节，下载已停止。").arg(m_sizeLimit);
        m_reply->abort();
        return;
    }
    if (m_file->write(block) != block.size()) {
        m_writeError = m_file->errorString();
        m_reply->abort();
        return;
    }
    m_received += block.size();
    emit progress(m_received, m_total);
}

void InstallerDownload::onGetFinished()
{
    m_inactivity->stop();
    takeBlock();
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();

    if (m_writeError.isEmpty() && !m_file->flush())
        m_writeError = m_file->errorString();
    m_file->close();

    // Only what is known to be whole may be run: every size an answer named is met exactly, or, where
    // none was named, the chunked body ended properly. A body that just stops when the connection closes
    // may have been cut anywhere.
    const int status = statusOf(reply);
    const qint64 getSize = announcedSize(reply);
    qint64 mismatched = -1;
    for (const qint64 size : {m_total, getSize}) {
        if (size >= 0 && size != m_received && mismatched < 0)
            mismatched = size;
    }
    if (const QString interruption = interruptionOf(reply); !interruption.isEmpty())
        fail(interruption);
    else if (status != 200 && status != 206)
        fail(statusText(reply));
    else if (mismatched >= 0)
        fail(QStringLiteral("安装程序的大小不符：收到 %1 字节，应为 %2 字节。").arg(m_received).arg(mismatched));
    else if (reply->error() != QNetworkReply::NoError)
        fail(reply->errorString());
    else if (m_total < 0 && getSize < 0 && !isChunked(reply))
        fail(QStringLiteral("服务器没有告知安装程序的大小，无法确认下载完整（收到 %1 字节）。").arg(m_received));
    finish();
}

QString InstallerDownload::interruptionOf(const QNetworkReply* reply) const
{
    if (m_stopped)
        return QStringLiteral("下载已停止。");
    if (m_timedOut)
        return QStringLiteral("%1 秒内没有收到数据。").arg(double(m_inactivityLimit.count()) / 1000);
    if (!m_writeError.isEmpty())
        return QStringLiteral("无法写入文件 %1：%2").arg(m_targetPath, m_writeError);
    if (!m_sizeError.isEmpty())
        return m_sizeError;
    bool known = false;
    statusOf(reply, &known);
    if (!known)
        return reply->errorString();
    return {};
}

void InstallerDownload::stop()
{
    m_stopped = true;
    if (m_reply)
        m_reply->abort();
}

void InstallerDownload::onInactive()
{
    m_timedOut = true;
    if (m_reply)
        m_reply->abort();
}

void InstallerDownload::fail(const QString& message)
{
    if (m_failed)
        return;
    m_failed = true;
    emit failed(message.trimmed().isEmpty() ? QStringLiteral("下载失败。") : message);
}

void InstallerDownload::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_file)
        m_file->close();
    emit finished();
}
