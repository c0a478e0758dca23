// The version check: the comparison rules, and the dialog against the simulated service's version file
// (newer, equal, older, missing, empty, broken texts), a silent server, servers that send too much or never
// finish, and the user's cancel.

#include "LoginTestSupport.h"
#include "public/ClientStartup.h"

#include "client/VersionCheckDialog.h"
#include "client/VersionComparison.h"
#include "public/Errors.h"
#include "service/OZDesktopService.h"
#include "support/ScriptedHttpServer.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QSslKey>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>

using namespace Qt::StringLiterals;
using namespace logintest;

namespace {

// The client's own version in every check; the data rows compare against it.
const QString kClientVersion = u"6.0.16.915"_s;

// Accepts connections and never answers.
class SilentServer : public QTcpServer
{
public:
    // Listens on a free loopback port and accepts every connection but never writes, so the client
    // sees a connection with no activity.
    SilentServer()
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // Takes every pending connection and keeps it open under the server without reading
            // from it.
            while (QTcpSocket* socket = nextPendingConnection())
                socket->setParent(this);
        });
    }
};

// Counts as Chinese a Han character or one from the CJK symbols and punctuation block (U+3000 to
// U+303F) or the halfwidth and fullwidth forms (U+FF00 to U+FFEF), which hold the full-width comma
// and colon of the failure texts.
bool isChinese(QChar c)
{
    return c.script() == QChar::Script_Han || (c.unicode() >= 0x3000 && c.unicode() <= 0x303F) ||
           (c.unicode() >= 0xFF00 && c.unicode() <= 0xFFEF);
}

// The word of letters, digits and signs around a position of the text (blanks and Chinese end it).
QString wordAround(const QString& text, qsizetype position)
{
    // Grows the range both ways from position: for "ab cd" at 4 it gives "cd", and at the blank,
    // 2, it gives "ab", the word that ends there.
    const auto inWord = [&](qsizetype at) { return !text.at(at).isSpace() && !isChinese(text.at(at)); };
    qsizetype start = position;
    while (start > 0 && inWord(start - 1))
        --start;
    qsizetype end = position;
    while (end < text.size() && inWord(end))
        ++end;
    return text.mid(start, end - start);
}

// The lines a label draws: its text's own lines, each wrapped as the label wraps it when it wraps by itself;
// blanks at the end of a wrapped line are not drawn.
QStringList displayedLines(const QLabel* label)
{
    QStringList lines;
    // A newline in the label's text always starts a new line, so each paragraph is laid out on its
    // own.
    for (const QString& paragraph : label->text().split(u'\n')) {
        if (!label->wordWrap()) {
            lines.append(paragraph);
            continue;
        }
        // Lays the paragraph out with the label's font, word wrap and the width of its contents
        // rectangle, one line at a time until createLine gives an invalid line.
        QTextLayout layout(paragraph, label->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(label->contentsRect().width());
            QString text = paragraph.mid(line.textStart(), line.textLength());
            // A line broken at a blank keeps that blank at its end; dropping it keeps the width
            // check from counting what is not drawn.
            while (!text.isEmpty() && text.back().isSpace())
                text.chop(1);
            lines.append(text);
        }
        layout.endLayout();
    }
    return lines;
}

} // namespace

class TestVersionCheckDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        startUpService();
        startUpClient();
    }
    // Reset before each slot because httpsPeerIsVerified switches it to an https address.
    void init() { m_serviceUrl = u"http://127.0.0.1/OZDesktop/Service.asmx"_s; }

    void comparison_data();
    void comparison();
    void versionFileScheme_data();
    void versionFileScheme();
    void outcomes_data();
    void outcomes();
    void failureTextWrapsAtWordBoundaries_data();
    void failureTextWrapsAtWordBoundaries();
    void silentServerCountsAsNothingNewer();
    void endlessOrOversizedAnswerFails_data();
    void endlessOrOversizedAnswerFails();
    void cancelEndsAtOnce();
    void httpsPeerIsVerified();

private:
    // The service address the login uses now.
    QString m_serviceUrl;
};

// Expected is -1 when a is older, 1 when newer, 0 when equal, and 2 when the call throws. The rows
// expect parts to be read only as far as the comparison goes: 6.0. against 6.0 runs out before the
// empty third part and is equal, while 6..1 reaches its empty second part and throws. 915 against
// 1000 is compared as numbers.
void TestVersionCheckDialog::comparison_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected"); // 2: a conversion error
    QTest::newRow("newer part") << kClientVersion << u"6.0.17"_s << -1;
    QTest::newRow("numbers, not text") << kClientVersion << u"6.0.16.1000"_s << -1;
    QTest::newRow("older") << u"6.0.17"_s << kClientVersion << 1;
    QTest::newRow("runs out: equal") << kClientVersion << u"6.0.16"_s << 0;
    QTest::newRow("runs out either way") << u"1.2"_s << u"1.2.5"_s << 0;
    QTest::newRow("same") << kClientVersion << kClientVersion << 0;
    QTest::newRow("a part of -1 ends it") << u"1.-1.9"_s << u"1.0.0"_s << 0;
    QTest::newRow("trailing dot") << u"6.0."_s << u"6.0"_s << 0;
    QTest::newRow("line break") << kClientVersion << u"6.0.17\n"_s << 2;
    QTest::newRow("letter") << kClientVersion << u"6.0.x"_s << 2;
    QTest::newRow("empty part") << kClientVersion << u"6..1"_s << 2;
}

// A row value of 2 expects a CorvaneError from converting a part, instead of a result.
void TestVersionCheckDialog::comparison()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    if (expected == 2)
        QVERIFY_THROWS_EXCEPTION(CorvaneError, compareVersions(a, b));
    else
        QCOMPARE(compareVersions(a, b), expected);
}

// The version file's address takes its scheme from the service address and its host and port from
// the server text. Only a lower-case https service gives https, so HTTPS falls back to http.
void TestVersionCheckDialog::versionFileScheme_data()
{
    QTest::addColumn<QString>("serviceUrl");
    QTest::addColumn<QString>("url");
    QTest::newRow("http service") << u"http://x/OZDesktop/Service.asmx"_s << u"http://name:8080/download/ver.txt"_s;
    QTest::newRow("https service") << u"https://x/OZDesktop/Service.asmx"_s << u"https://name:8080/download/ver.txt"_s;
    QTest::newRow("scheme case counts") << u"HTTPS://x/OZDesktop/Service.asmx"_s
                                        << u"http://name:8080/download/ver.txt"_s;
}

void TestVersionCheckDialog::versionFileScheme()
{
    QFETCH(QString, serviceUrl);
    QTEST(VersionCheckDialog::versionFileUrl(u"name:8080"_s, serviceUrl), "url");
}

// Result 1003 means a newer version, 0 nothing newer or no file, and 1004 a failure. The newest
// column is the file's text as read, kept even when it is not newer, as with 6.0.15.2000 or the
// blank file. 6.0.17\r\n fails because its third part, 17\r\n, is not an integer.
void TestVersionCheckDialog::outcomes_data()
{
    QTest::addColumn<QString>("fileText"); // null: the file is missing
    QTest::addColumn<int>("resultCode");
    QTest::addColumn<QString>("newest");
    QTest::addColumn<QString>("shown"); // the dialog's text after a failure
    QTest::newRow("newer") << u"6.0.17"_s << 1003 << u"6.0.17"_s << QString();
    QTest::newRow("newer by number") << u"6.0.16.1000"_s << 1003 << u"6.0.16.1000"_s << QString();
    QTest::newRow("equal") << kClientVersion << 0 << kClientVersion << QString();
    QTest::newRow("older") << u"6.0.15.2000"_s << 0 << u"6.0.15.2000"_s << QString();
    QTest::newRow("fewer parts") << u"6.0.16"_s << 0 << u"6.0.16"_s << QString();
    QTest::newRow("missing") << QString() << 0 << QString() << QString();
    QTest::newRow("empty") << u""_s << 0 << QString() << QString();
    QTest::newRow("blank") << u" \r\n"_s << 0 << u" \r\n"_s << QString();
    QTest::newRow("trailing line break") << u"6.0.17\r\n"_s << 1004 << u"6.0.17\r\n"_s
                                         << u"检查版本出错，错误消息：“17\r\n”不是有效的整数值"_s;
}

void TestVersionCheckDialog::outcomes()
{
    QFETCH(QString, fileText);
    QFETCH(QString, shown);
    // For the missing row the service answers the download with 404, so the seeded text is never
    // read.
    auto sim = startService(QJsonObject{{u"clientVersion"_s, fileText.isNull() ? u"x"_s : fileText}});
    QVERIFY(sim);
    if (fileText.isNull())
        sim->setFault(SimulatedService::Fault::Download404);

    // The server text carries the port and is used unchanged.
    VersionCheckDialog dialog(nullptr, serverText(*sim), kClientVersion, m_serviceUrl);
    ModalWatch watch;
    QString failure;
    // Returns false, leaving the window alone, until the close button reads 确定, the state a
    // failure leaves. Rows that end without a failure close by themselves and leave failure empty.
    watch.on("VersionCheckDialog", [&](QWidget* window) {
        if (window->findChild<QPushButton*>(u"btnClose"_s)->text() != u"确定"_s)
            return false;
        failure = window->findChild<QLabel*>(u"lblMsg"_s)->text();
        return pressButton(window, u"确定"_s);
    });
    dialog.exec();
    QVERIFY(!dialog.cancelledByUser());
    QTEST(dialog.resultCode(), "resultCode");
    QTEST(dialog.newestVersion(), "newest");
    QCOMPARE(failure, shown);
}

void TestVersionCheckDialog::failureTextWrapsAtWordBoundaries_data()
{
    // The version file's text reaches the error message: "“<part>”不是有效的整数值".
    QTest::addColumn<QString>("fileText");
    // Each file text is 6.0. followed by a third part that is not an integer, so that part lands
    // inside the failure message and must wrap there: a hyphenated name, an address, a run wider
    // than a line, Chinese text and a short part.
    QTest::newRow("hyphenated name") << u"6.0.velmar-organisation/desktop"_s;
    QTest::newRow("web address") << u"6.0.https://vdi-gateway/download/ver"_s;
    QTest::newRow("word wider than a line") << u"6.0.x/desktop-cloud-service/velmar-organisation-download-server"_s;
    QTest::newRow("chinese") << u"6.0.云桌面版本号出现了错误请联系管理员处理"_s;
    QTest::newRow("short") << u"6.0.x"_s;
}

void TestVersionCheckDialog::failureTextWrapsAtWordBoundaries()
{
    QFETCH(QString, fileText);
    auto sim = startService(QJsonObject{{u"clientVersion"_s, fileText}});
    QVERIFY(sim);
    VersionCheckDialog dialog(nullptr, serverText(*sim), kClientVersion, m_serviceUrl);
    ModalWatch watch;
    QStringList lines;
    QStringList overlong;
    watch.on("VersionCheckDialog", [&](QWidget* window) {
        if (window->findChild<QPushButton*>(u"btnClose"_s)->text() != u"确定"_s)
            return false;
        const auto* label = window->findChild<QLabel*>(u"lblMsg"_s);
        // Collects the drawn lines, and any of them wider than the label's contents as measured
        // with the label's own font metrics.
        lines = displayedLines(label);
        for (const QString& line : std::as_const(lines)) {
            if (label->fontMetrics().horizontalAdvance(line) > label->contentsRect().width())
                overlong.append(line);
        }
        return pressButton(window, u"确定"_s);
    });
    dialog.exec();
    QCOMPARE(dialog.resultCode(), 1004);
    QVERIFY2(overlong.isEmpty(), qPrintable(overlong.join(u'|')));

    // The lines hold the whole text, in order, less the blanks where a line ended.
    const QString part = fileText.mid(4);
    const QString full = u"检查版本出错，错误消息：“"_s + part + u"”不是有效的整数值"_s;
    const QFontMetrics metrics = dialog.findChild<QLabel*>(u"lblMsg"_s)->fontMetrics();
    const int width = dialog.findChild<QLabel*>(u"lblMsg"_s)->contentsRect().width();
    qsizetype at = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Each line after the first starts past the blanks its break swallowed; the line must
        // match the text there, and at then moves to the line's end.
        while (i > 0 && at < full.size() && full.at(at).isSpace())
            ++at;
        QCOMPARE(full.mid(at, lines.at(i).size()), lines.at(i));
        at += lines.at(i).size();
        if (i + 1 == lines.size())
            break;
        // A line ends at a blank or beside a Chinese character; inside a word only when the word is wider than a
        // whole line.
        const bool atBoundary = full.at(at).isSpace() || isChinese(full.at(at - 1)) || isChinese(full.at(at));
        // With at on the first character of the next line, this is the run of word characters on
        // both sides of the break, the word the break would have split.
        const QString word = wordAround(full, at);
        QVERIFY2(atBoundary || metrics.horizontalAdvance(word) > width,
                 qPrintable(u"broken inside \"%1\": %2"_s.arg(word, lines.join(u'|'))));
    }
    // Every character must have been used, so no text is lost after the last line.
    QCOMPARE(at, full.size());
}

// The dialog waits on a connection that never answers and ends after about three seconds without
// activity as if nothing were newer: result 0, no newest version and no cancel. The 2500 ms bound
// leaves room for timers that fire early.
void TestVersionCheckDialog::silentServerCountsAsNothingNewer()
{
    SilentServer silent;
    VersionCheckDialog dialog(nullptr, u"127.0.0.1:%1"_s.arg(silent.serverPort()), kClientVersion, m_serviceUrl);
    QElapsedTimer clock;
    clock.start();
    dialog.exec();
    // Qt's coarse timers may fire a little early.
    QVERIFY2(clock.elapsed() >= 2500, "gave up well before three seconds without activity");
    QVERIFY(!dialog.cancelledByUser());
    QCOMPARE(dialog.resultCode(), 0);
    QVERIFY(dialog.newestVersion().isEmpty());
}

void TestVersionCheckDialog::endlessOrOversizedAnswerFails_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("trickle"); // sent every 200 ms without end after the answer
    QTest::addColumn<int>("deadlineMs");     // 0: the check's own
    QTest::addColumn<QString>("reason");

    using Server = testsupport::ScriptedHttpServer;
    // A newer version, if it were read whole: a version is compared only as far as it differs.
    QByteArray oversized = "6.0.17";
    while (oversized.size() <= 1024 * 1024)
        oversized += ".0";
    const QString tooLarge = u"版本文件大于 64 KB。"_s;
    // The same body is sent once in 16 KB chunks with no length given and once with its length in
    // the head, so the cap must hold either way.
    QTest::newRow("oversized, chunked") << Server::chunkedHead() + Server::chunked(oversized, 16 * 1024, true)
                                        << QByteArray() << 0 << tooLarge;
    QTest::newRow("oversized, with its size")
        << Server::sizedHead(oversized.size()) + oversized << QByteArray() << 0 << tooLarge;
    // Never silent long enough to time out, never done.
    QTest::newRow("a byte at a time") << Server::chunkedHead() + Server::chunked("6.0.", 4, false) << "1\r\n7\r\n"_ba
                                      << 1000 << u"1 秒内没有收到完整的版本文件。"_s;
}

void TestVersionCheckDialog::endlessOrOversizedAnswerFails()
{
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, trickle);
    QFETCH(int, deadlineMs);
    QFETCH(QString, reason);

    testsupport::ScriptedHttpServer server(QByteArray(), answer);
    // When a trickle is given it is fed on the GET request every 200 ms without end. The one row's
    // trickle, 1\r\n7\r\n, is an HTTP chunk holding the single byte 7, so data never stops long
    // enough for the inactivity limit and the body never ends, leaving the 1000 ms deadline to end
    // the check.
    if (!trickle.isEmpty())
        server.feedWithoutEnd("GET", trickle, 200);
    const QString host = server.listen();
    QVERIFY(!host.isEmpty());

    VersionCheckDialog dialog(nullptr, host, kClientVersion, m_serviceUrl);
    if (deadlineMs > 0)
        dialog.setDeadline(std::chrono::milliseconds(deadlineMs));
    ModalWatch watch;
    QString shown;
    watch.on("VersionCheckDialog", [&](QWidget* window) {
        if (window->findChild<QPushButton*>(u"btnClose"_s)->text() != u"确定"_s)
            return false;
        shown = window->findChild<QLabel*>(u"lblMsg"_s)->text();
        return pressButton(window, u"确定"_s);
    });
    // A check that never ends is cancelled here, and the test fails.
    QTimer::singleShot(30000, &dialog, [&] { pressButton(&dialog, u"取消"_s); });
    dialog.exec();
    QVERIFY2(!dialog.cancelledByUser(), "the check did not end");
    QCOMPARE(dialog.resultCode(), 1004);
    QVERIFY(dialog.newestVersion().isEmpty());
    // The dialog breaks the text into lines where it must.
    const QRegularExpression blanks(u"\\s"_s);
    QCOMPARE(shown.remove(blanks), QString(u"检查版本出错，错误消息："_s + reason).remove(blanks));
}

void TestVersionCheckDialog::cancelEndsAtOnce()
{
    SilentServer silent;
    VersionCheckDialog dialog(nullptr, u"127.0.0.1:%1"_s.arg(silent.serverPort()), kClientVersion, m_serviceUrl);
    // At 300 ms the check is still waiting on the silent server, so the label shows the checking
    // text. The cancel must then end exec() within 2000 ms, well before the roughly three-second
    // inactivity limit.
    QTimer::singleShot(300, &dialog, [&] {
        QCOMPARE(dialog.findChild<QLabel*>(u"lblMsg"_s)->text(), u"正在检查版本..."_s);
        pressButton(&dialog, u"取消"_s);
    });
    QElapsedTimer clock;
    clock.start();
    dialog.exec();
    QVERIFY(clock.elapsed() < 2000);
    QVERIFY(dialog.cancelledByUser());
    QCOMPARE(dialog.resultCode(), 0);
    QVERIFY(dialog.newestVersion().isEmpty());
}

void TestVersionCheckDialog::httpsPeerIsVerified()
{
    if (QStandardPaths::findExecutable(u"openssl"_s).isEmpty())
        QSKIP("the openssl command is needed to make a test certificate");
    QTemporaryDir dir;
    const QString cert = dir.filePath(u"cert.pem"_s);
    const QString key = dir.filePath(u"key.pem"_s);
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(u"openssl"_s,
                  {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-keyout"_s, key, u"-out"_s, cert,
                   u"-days"_s, u"2"_s, u"-subj"_s, u"/CN=127.0.0.1"_s, u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s});
    QVERIFY(openssl.waitForFinished(60000));
    // The merged output is shown when openssl fails.
    QVERIFY2(openssl.exitCode() == 0, openssl.readAll().constData());
    QFile certFile(cert);
    QFile keyFile(key);
    QVERIFY(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
    SimulatedService sim;
    QString error;
    QJsonObject seed = demoSeed();
    seed.insert(u"clientVersion"_s, u"6.0.17"_s);
    QVERIFY(sim.loadSeed(seed, QString(), &error));
    sim.setTls(QSslCertificate(certFile.readAll(), QSsl::Pem), QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem));
    QVERIFY(sim.listen() != 0);
    // Switches the file address to https so the check talks TLS to the service's port; init
    // restores http for the next slot.
    m_serviceUrl = u"https://127.0.0.1/OZDesktop/Service.asmx"_s;

    // A certificate nobody trusts fails the check with the TLS error.
    {
        VersionCheckDialog dialog(nullptr, serverText(sim), kClientVersion, m_serviceUrl);
        // The failed check waits on its 确定 button; the timer presses it so exec() returns.
        QTimer::singleShot(2000, &dialog, [&] { pressButton(&dialog, u"确定"_s); });
        dialog.exec();
        QCOMPARE(dialog.resultCode(), 1004);
    }
    // A trust setting that names no certificate fails the check, as it fails the service's calls.
    {
        // An empty file, given as the trust setting in the fifth argument, holds no certificate.
        const QString empty = dir.filePath(u"empty.pem"_s);
        QFile emptyFile(empty);
        QVERIFY(emptyFile.open(QIODevice::WriteOnly));
        emptyFile.close();
        VersionCheckDialog dialog(nullptr, serverText(sim), kClientVersion, m_serviceUrl, empty);
        QTimer::singleShot(2000, &dialog, [&] { pressButton(&dialog, u"确定"_s); });
        dialog.exec();
        QCOMPARE(dialog.resultCode(), 1004);
        // Lines end where a blank was: read them joined by one.
        const QString shown = dialog.findChild<QLabel*>(u"lblMsg"_s)->text().replace(u'\n', u' ').simplified();
        QVERIFY2(shown.contains(u"中没有证书"_s), qPrintable(shown));
    }
    // Trusted by the setting the service's calls use, it is read.
    VersionCheckDialog dialog(nullptr, serverText(sim), kClientVersion, m_serviceUrl, cert);
    dialog.exec();
    QCOMPARE(dialog.resultCode(), 1003);
    QCOMPARE(dialog.newestVersion(), u"6.0.17"_s);
}

QTEST_MAIN(TestVersionCheckDialog)
#include "tst_VersionCheckDialog.moc"
