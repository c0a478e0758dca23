/*
 * Tests InstallerDownload: how it reads the size from header lines, how it builds the download
 * address from a host, and run, which sends a HEAD and then a GET with a range from byte 0, writes
 * the body to the target file and returns an empty text on success or one failure text otherwise.
 * Downloads go against SimulatedService for normal answers and named faults, and against the
 * scripted server for raw answers. Both servers run on the test's thread, so runDownload puts the
 * download on a thread of its own and turns the event loop while it waits.
 */
#include "UpgraderTestSupport.h"
#include "support/ScriptedHttpServer.h"

#include "upgrader/InstallerDownload.h"

#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <mutex>

using namespace std::chrono_literals;

namespace {

// What one download reported: each progress call and the failure text, if any; finished tells
// whether the thread ended within the wait.
struct Outcome
{
    QList<QPair<qint64, qint64>> progress; // received, total
    QStringList failures;
    bool finished = false;
};

// Runs one download the way the window does: on a thread of its own, its progress handed over here. The servers
// run on this thread, so it turns its event loop meanwhile.
Outcome runDownload(const QString& host, const QString& target, std::chrono::milliseconds limit = 60s,
                    qint64 sizeLimit = InstallerDownload::DefaultSizeLimit)
{
    Outcome outcome;
    std::mutex lock;
    QString error;
    // The lambdas capture by reference; error and outcome are read here only after the thread has
    // finished or been waited for.
    std::unique_ptr<QThread> thread(QThread::create([&] {
        error = InstallerDownload::run(
            host, target, limit,
            [&](qint64 received, qint64 total) {
                // The callback runs on the download's thread, hence the lock around the list.
                const std::lock_guard guard(lock);
                outcome.progress.append({received, total});
            },
            sizeLimit);
    }));
    thread->start();
    // The wait is 30 s whatever the download's own limit, so a hung download is reported as not
    // finished instead of blocking the test.
    outcome.finished = QTest::qWaitFor([&] { return thread->isFinished(); }, 30000); // the caller checks it
    if (!outcome.finished) {
        // Asks the download to stop and waits for it, so the thread is never destroyed while
        // running and the captured locals outlive it.
        thread->requestInterruption();
        thread->wait();
    }
    if (!error.isEmpty())
        outcome.failures.append(error);
    return outcome;
}

// Deterministic bytes that do not repeat every 256 bytes: byte 0 is 0, but byte 256 is (1792 + 1)
// & 0xff = 1 because the i / 251 term has stepped up by one, so a block written at the wrong
// offset is caught.
QByteArray pattern(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 251) & 0xff);
    return data;
}

// Requests as the service records them: method and path, and for the GET the range header asking
// from byte 0.
const QByteArray headRequest = "HEAD /download/corvanesetup.exe";
const QByteArray getRequest = "GET /download/corvanesetup.exe Range: bytes=0-";

} // namespace

class TestInstallerDownload : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void contentLengthFromHeader_data();
    void contentLengthFromHeader();
    void downloadUrl_data();
    void downloadUrl();

    void completeDownload();
    void answerWithoutSize();
    void runOnlyWhatIsKnownComplete_data();
    void runOnlyWhatIsKnownComplete();
    void endlessBodyStopsAtItsLimit_data();
    void endlessBodyStopsAtItsLimit();
    void incompleteDownloadFails_data();
    void incompleteDownloadFails();
    void refusedBeforeAnyRequest_data();
    void refusedBeforeAnyRequest();

private:
    QString target() const { return m_dir.path() + QStringLiteral("/corvanesetup.exe"); }

    QTemporaryDir m_dir;
};

void TestInstallerDownload::init()
{
    QVERIFY(m_dir.isValid());
    // A file left by an earlier row would otherwise let a later comparison pass or fail for the
    // wrong reason.
    QFile::remove(target());
}

void TestInstallerDownload::contentLengthFromHeader_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<qint64>("size");

    // -1 stands for no size found.
    QTest::newRow("no lines") << QStringList() << qint64(-1);
    QTest::newRow("no length line") << QStringList{"Content-Type: text/plain", "Server: x"} << qint64(-1);
    QTest::newRow("plain") << QStringList{"Content-Type: x", "Content-Length: 12345"} << qint64(12345);
    QTest::newRow("zero") << QStringList{"Content-Length: 0"} << qint64(0);
    QTest::newRow("any case, no blank") << QStringList{"CONTENT-LENGTH:42"} << qint64(42);
    QTest::newRow("beyond 32 bits") << QStringList{"Content-Length: 5000000000"} << qint64(5000000000);
    // Reading stops at the first non-digit, so "12a34" gives 12.
    QTest::newRow("digits end at a non-digit") << QStringList{"Content-Length: 12a34"} << qint64(12);
    // Only the first line that mentions the name counts, and the scan ends with that line.
    QTest::newRow("first mention wins") << QStringList{"X-Original-Content-Length: 5", "Content-Length: 9"}
                                        << qint64(5);
    // The name is mentioned without digits, so the result is -1 and the later "X-Size: 77" line is
    // never looked at.
    QTest::newRow("no digit in the line") << QStringList{"Content-Length: none", "X-Size: 77"} << qint64(-1);
    // Twenty digits exceed qint64, and the value is refused as -1 instead of being wrapped.
    QTest::newRow("too many digits") << QStringList{"Content-Length: 99999999999999999999"} << qint64(-1);
}

void TestInstallerDownload::contentLengthFromHeader()
{
    QFETCH(QStringList, lines);
    QFETCH(qint64, size);
    QCOMPARE(InstallerDownload::contentLengthFromHeader(lines), size);
}

void TestInstallerDownload::downloadUrl_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("url");

    QTest::newRow("name") << "desk.example.org"
                          << "http://desk.example.org/download/corvanesetup.exe";
    QTest::newRow("name and port") << "desk:8080"
                                   << "http://desk:8080/download/corvanesetup.exe";
    QTest::newRow("address and port") << "10.0.0.5:81"
                                      << "http://10.0.0.5:81/download/corvanesetup.exe";
    // An IPv6 address keeps its brackets in the address.
    QTest::newRow("IPv6") << "[::1]:8080"
                          << "http://[::1]:8080/download/corvanesetup.exe";
    // More than host[:port] would fetch something else than the installer.
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("path") << "evil.example/other.exe?"
                          << "";
    QTest::newRow("user") << "user@desk"
                          << "";
    QTest::newRow("fragment") << "desk#x"
                              << "";
    QTest::newRow("blank inside") << "desk x"
                                  << "";
}

void TestInstallerDownload::downloadUrl()
{
    QFETCH(QString, host);
    QFETCH(QString, url);
    const QUrl made = InstallerDownload::downloadUrl(host);
    // An invalid address is compared as an empty text, which is how the refused rows are written.
    QCOMPARE(made.isValid() ? made.toString() : QString(), url);
}

void TestInstallerDownload::completeDownload()
{
    // The extra 7 bytes keep the size off any power-of-two block size, so the last block is a
    // short one.
    const QByteArray installer = pattern(300 * 1024 + 7);
    SimulatedService service;
    const QString host = upgradertest::startService(service, installer);
    QVERIFY(!host.isEmpty());

    const Outcome outcome = runDownload(host, target());
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.failures, QStringList());
    QCOMPARE(testsupport::readBytes(target()), installer);
    // Exactly one HEAD, then one GET, with no retry.
    QCOMPARE(service.downloadRequests(), (QList<QByteArray>{headRequest, getRequest}));

    // One report per block, every one with the size the HEAD answer named, the count only growing.
    QVERIFY(!outcome.progress.isEmpty());
    qint64 before = 0;
    for (const auto& [received, total] : outcome.progress) {
        QCOMPARE(total, qint64(installer.size()));
        QVERIFY(received > before);
        before = received;
    }
    QCOMPARE(outcome.progress.last().first, qint64(installer.size()));
    QCOMPARE(QFileInfo(target()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
}

void TestInstallerDownload::answerWithoutSize()
{
    // Neither answer names a size; the chunked body says itself where it ends.
    const QByteArray installer = pattern(70000);
    using Server = testsupport::ScriptedHttpServer;
    // The GET body is 70000 bytes sent as four 16384-byte chunks, a last chunk of 4464 bytes and
    // the closing empty chunk.
    Server server(Server::chunkedHead(), Server::chunkedHead() + Server::chunked(installer, 16384, true));
    const QString host = server.listen();
    QVERIFY(!host.isEmpty());

    const Outcome outcome = runDownload(host, target());
    QCOMPARE(outcome.failures, QStringList());
    QCOMPARE(testsupport::readBytes(target()), installer);
    QVERIFY(!outcome.progress.isEmpty());
    for (const auto& [received, total] : outcome.progress)
        QCOMPARE(total, qint64(-1));
    QCOMPARE(outcome.progress.last().first, qint64(installer.size()));
    QCOMPARE(server.methods(), (QList<QByteArray>{"HEAD", "GET"}));
}

void TestInstallerDownload::runOnlyWhatIsKnownComplete_data()
{
    QTest::addColumn<QByteArray>("headAnswer");
    QTest::addColumn<QByteArray>("getAnswer");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QString>("text"); // a part of the failure's text; empty: any text

    using Server = testsupport::ScriptedHttpServer;
    const QByteArray body = pattern(952);
    const QByteArray cut = body.left(120);
    // These texts say the server gave no installer size so completeness cannot be confirmed,
    // naming 120 and 952 bytes received.
    const QString unknownSize = QStringLiteral("服务器没有告知安装程序的大小，无法确认下载完整（收到 120 字节）。");
    const QString unknownSizeWhole =
        QStringLiteral("服务器没有告知安装程序的大小，无法确认下载完整（收到 952 字节）。");

    // A size named by either answer and met exactly, or a chunked body that ended properly.
    QTest::newRow("size from HEAD and GET")
        << Server::sizedHead(952) << Server::sizedHead(952) + body << true << QString();
    // The GET answer is HTTP/1.0 without a size, but the 952 named by the HEAD is met exactly,
    // which is enough.
    QTest::newRow("size from HEAD only") << Server::sizedHead(952) << Server::unsizedHead() + body << true << QString();
    QTest::newRow("size from GET only") << Server::unsizedHead() << Server::sizedHead(952) + body << true << QString();
    QTest::newRow("chunked") << Server::unsizedHead() << Server::chunkedHead() + Server::chunked(body, 100, true)
                             << true << QString();
    // Everything else is not known to be whole.
    QTest::newRow("HTTP/1.0 without a size, cut")
        << Server::unsizedHead() << Server::unsizedHead() + cut << false << unknownSize;
    // Even a whole body is refused when neither answer names a size and it is not chunked, since
    // its end cannot be told from a cut connection.
    QTest::newRow("HTTP/1.1 without a size, whole")
        << Server::unsizedHead("HTTP/1.1") << Server::unsizedHead("HTTP/1.1") + body << false << unknownSizeWhole;
    QTest::newRow("size from HEAD, body cut") << Server::sizedHead(952) << Server::unsizedHead() + cut << false
                                              << QStringLiteral("安装程序的大小不符：收到 120 字节，应为 952 字节。");
    QTest::newRow("size from HEAD, longer body")
        << Server::sizedHead(952) << Server::unsizedHead() + body + "tail" << false
        << QStringLiteral("安装程序的大小不符：收到的数据超过了应有的 952 字节。");
    // The HEAD's 1000 is the size checked against, so the 952-byte body is reported as short even
    // though the GET named 952.
    QTest::newRow("sizes disagree") << Server::sizedHead(1000) << Server::sizedHead(952) + body << false
                                    << QStringLiteral("安装程序的大小不符：收到 952 字节，应为 1000 字节。");
    // Each 100-byte chunk takes 106 bytes with its size line and ending, so 300 bytes hold two
    // whole chunks and 84 data bytes of the third.
    QTest::newRow("chunked, cut inside a chunk")
        << Server::unsizedHead() << Server::chunkedHead() + Server::chunked(body, 100, true).left(300) << false
        << QString();
    QTest::newRow("chunked, last chunk missing")
        << Server::unsizedHead() << Server::chunkedHead() + Server::chunked(body, 100, false) << false << QString();
}

void TestInstallerDownload::runOnlyWhatIsKnownComplete()
{
    QFETCH(QByteArray, headAnswer);
    QFETCH(QByteArray, getAnswer);
    QFETCH(bool, complete);
    QFETCH(QString, text);

    testsupport::ScriptedHttpServer server(headAnswer, getAnswer);
    const QString host = server.listen();
    QVERIFY(!host.isEmpty());

    const Outcome outcome = runDownload(host, target(), 10s);
    QVERIFY(outcome.finished);
    // Both requests are made in every row, failing or not.
    QCOMPARE(server.methods(), (QList<QByteArray>{"HEAD", "GET"}));
    if (complete) {
        QCOMPARE(outcome.failures, QStringList());
        QCOMPARE(testsupport::readBytes(target()), pattern(952));
        return;
    }
    QCOMPARE(outcome.failures.size(), 1);
    QVERIFY(!outcome.failures.first().trimmed().isEmpty());
    // An empty expected text is contained in any failure, so those rows check only that the text
    // is not blank.
    QVERIFY2(outcome.failures.first().contains(text), qPrintable(outcome.failures.first()));
}

void TestInstallerDownload::endlessBodyStopsAtItsLimit_data()
{
    QTest::addColumn<QByteArray>("headAnswer");
    QTest::addColumn<QByteArray>("getAnswer"); // then chunks or bytes without end
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("mostWritten");
    QTest::addColumn<bool>("getSent");

    using Server = testsupport::ScriptedHttpServer;
    // The size limit is lowered to 64 KB here.
    QTest::newRow("more than the HEAD named")
        << Server::sizedHead(10000) << Server::chunkedHead() << true
        << QStringLiteral("安装程序的大小不符：收到的数据超过了应有的 10000 字节。") << qint64(10000) << true;
    // With no size named anywhere, the chunks are cut off at the 65536-byte limit.
    QTest::newRow("no size named, beyond the limit")
        << Server::chunkedHead() << Server::chunkedHead() << true
        << QStringLiteral("收到的数据超过了安装程序的大小上限 65536 字节，下载已停止。") << qint64(65536) << true;
    // A HEAD naming more than the limit ends the download before any GET, so nothing is written; a
    // missing target counts as size 0.
    QTest::newRow("HEAD names more than the limit")
        << Server::sizedHead(1048576) << Server::sizedHead(1048576) << false
        << QStringLiteral("服务器告知的安装程序大小 1048576 字节超过了上限 65536 字节。") << qint64(0) << false;
    // When only the GET names too much, the GET has been sent, and up to the limit may have been
    // written before the refusal.
    QTest::newRow("GET names more than the limit")
        << Server::unsizedHead() << Server::sizedHead(1048576) << false
        << QStringLiteral("服务器告知的安装程序大小 1048576 字节超过了上限 65536 字节。") << qint64(65536) << true;
}

void TestInstallerDownload::endlessBodyStopsAtItsLimit()
{
    QFETCH(QByteArray, headAnswer);
    QFETCH(QByteArray, getAnswer);
    QFETCH(bool, chunked);
    QFETCH(QString, text);
    QFETCH(qint64, mostWritten);
    QFETCH(bool, getSent);

    using Server = testsupport::ScriptedHttpServer;
    Server server(headAnswer, getAnswer);
    const QByteArray piece = pattern(4096);
    // After the scripted GET answer the server keeps sending this piece: as a 4096-byte chunk
    // without the closing empty chunk when the head is chunked, else as raw bytes.
    server.feedWithoutEnd("GET", chunked ? Server::chunked(piece, piece.size(), false) : piece);
    const QString host = server.listen();
    QVERIFY(!host.isEmpty());

    // 64 * 1024 = 65536 is the limit the failure texts name.
    const Outcome outcome = runDownload(host, target(), 10s, 64 * 1024);
    QVERIFY2(outcome.finished, "the download did not end");
    QCOMPARE(outcome.failures, QStringList{text});
    // Neither the file nor the last progress report may go past the bound the row allows.
    QVERIFY(QFileInfo(target()).size() <= mostWritten);
    if (!outcome.progress.isEmpty())
        QVERIFY(outcome.progress.last().first <= mostWritten);
    QCOMPARE(server.methods().contains("GET"), getSent);
}

void TestInstallerDownload::incompleteDownloadFails_data()
{
    QTest::addColumn<SimulatedService::Fault>("fault");
    QTest::addColumn<bool>("serverListens");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("getSent");

    using Fault = SimulatedService::Fault;
    // An error status on the HEAD ends the download, so no GET follows.
    QTest::newRow("404") << Fault::Download404 << true << "返回了错误：HTTP 404（找不到请求的地址）" << false;
    QTest::newRow("500") << Fault::DownloadHttp500 << true << "返回了错误：HTTP 500（服务器内部错误）" << false;
    // The 2 s in the expected text matches the 2 s limit given to runDownload below.
    QTest::newRow("stalled") << Fault::DownloadStall << true << "2 秒内没有收到数据。" << true;
    // The service sends 100000 of the 200000 bytes it announced.
    QTest::newRow("connection cut") << Fault::DownloadCut << true
                                    << "安装程序的大小不符：收到 100000 字节，应为 200000 字节。" << true;
    QTest::newRow("no size named") << Fault::DownloadUnsized << true
                                   << "服务器没有告知安装程序的大小，无法确认下载完整（收到 200000 字节）。" << true;
    QTest::newRow("nobody listens") << Fault::None << false << "拒绝了连接" << false;
}

void TestInstallerDownload::incompleteDownloadFails()
{
    QFETCH(SimulatedService::Fault, fault);
    QFETCH(bool, serverListens);
    QFETCH(QString, text);
    QFETCH(bool, getSent);

    SimulatedService service;
    QString host = upgradertest::startService(service, pattern(200000));
    if (!serverListens) {
        // The probe takes a free port and closes it when it goes out of scope at the end of this
        // block, so nothing listens there and the connection is refused.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        host = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
    }
    service.setFault(fault, 2); // a HEAD and a GET

    const Outcome outcome = runDownload(host, target(), 2s);
    QVERIFY(outcome.finished);
    // Exactly one failure, with a text that says what went wrong.
    QCOMPARE(outcome.failures.size(), 1);
    QVERIFY2(outcome.failures.first().contains(text), qPrintable(outcome.failures.first()));
    QVERIFY(!outcome.failures.first().trimmed().isEmpty());
    // Only when the service is the host addressed can its request list tell whether the GET was
    // sent.
    if (serverListens)
        QCOMPARE(service.downloadRequests().contains(getRequest), getSent);
}

void TestInstallerDownload::refusedBeforeAnyRequest_data()
{
    QTest::addColumn<QString>("host"); // empty: the service's
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("text");

    // The "missing" folder does not exist, so the target file cannot be created, and the failure
    // begins by saying so.
    QTest::newRow("target folder missing") << QString() << "missing/corvanesetup.exe"
                                           << "无法创建文件 ";
    QTest::newRow("more than a host") << "user@desk"
                                      << "corvanesetup.exe"
                                      << "服务器地址“user@desk”不是主机名（可带端口）。";
}

void TestInstallerDownload::refusedBeforeAnyRequest()
{
    QFETCH(QString, host);
    QFETCH(QString, target);
    QFETCH(QString, text);

    SimulatedService service;
    const QString serviceHost = upgradertest::startService(service, pattern(1000));
    // An empty host column takes the service's address; the target is placed in the test's folder.
    const Outcome outcome = runDownload(host.isEmpty() ? serviceHost : host, m_dir.path() + QLatin1Char('/') + target);
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.failures.size(), 1);
    QVERIFY2(outcome.failures.first().startsWith(text), qPrintable(outcome.failures.first()));
    // The service saw no request: the missing folder is found out before the HEAD is sent.
    QVERIFY(service.downloadRequests().isEmpty());
}

QTEST_MAIN(TestInstallerDownload)
#include "tst_installerdownload.moc"
