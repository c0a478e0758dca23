// The HTTP library as it is found on the machine: missing, too old, or refusing a setting that the client needs.
// Each ends the exchange before anything is sent, in words that blame the library, not the server; the log keeps
// what the loader or the library said.

#include "support/RawHttpServer.h"

#include "platform/CurlLibrary.h"
#include "platform/HttpClient.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using platform::HttpConnection;
using platform::HttpFailure;
using platform::HttpOutcome;
using platform::HttpRequest;
using testsupport::RawHttpServer;

Q_DECLARE_METATYPE(HttpFailure)

class TestHttpLibrary : public QObject
{
    Q_OBJECT

private slots:
    void unusableLibrary_data();
    void unusableLibrary();
    void systemLibraryServes();
    void cleanup();

private:
    HttpOutcome postTo(const RawHttpServer& server)
    {
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(QString::fromLatin1(server.url("/OZDesktop/Service.asmx")));
        request.body = "<call/>";
        request.changesState = true;
        request.timeouts = {5000, 5000, 5000};
        platform::HttpBodyBuffer answer;
        return HttpConnection().exchange(request, answer);
    }

    QTemporaryDir m_dir;
};

void TestHttpLibrary::unusableLibrary_data()
{
    QTest::addColumn<QString>("file"); // relative: in an empty folder
    QTest::addColumn<QString>("text"); // a pattern
    QTest::addColumn<QString>("logged");
    QTest::newRow("missing") << u"libcurl.so.4"_s
                             << u"^找不到或无法载入 HTTP 库 /.*/libcurl\\.so\\.4，无法连接服务器$"_s
                             << u"No such file"_s;
    QTest::newRow("too old")
        << QStringLiteral(OLD_LIBRARY)
        << u"^HTTP 库 .*curl_standin_old.* 的版本 7\\.74\\.0 太旧（至少需要 7\\.\\d+\\.\\d+），无法连接服务器$"_s
        << u"is version 7.74.0, older than"_s;
    QTest::newRow("refusing a setting")
        << QStringLiteral(REFUSING_LIBRARY)
        << u"^HTTP 库 .*curl_standin_refusing.*（版本 \\d+\\.\\d+\\.\\d+）缺少本程序需要的功能，无法连接服务器$"_s
        << u"refused the option PREREQFUNCTION"_s;
}

void TestHttpLibrary::unusableLibrary()
{
    QFETCH(QString, file);
    QFETCH(QString, text);
    QFETCH(QString, logged);
    RawHttpServer server([](RawHttpServer::Connection& c) { c.readRequest(2000); });
    const QString path = file.startsWith(u'/') ? file : m_dir.filePath(file);
    platform::useCurlLibraryFile(path.toStdString());
    const HttpOutcome outcome = postTo(server);
    QCOMPARE(outcome.failure, HttpFailure::Library);
    QVERIFY2(outcome.message().contains(QRegularExpression(text)), qPrintable(outcome.message()));
    QVERIFY2(outcome.logText().contains(logged), qPrintable(outcome.logText()));
    QVERIFY(!outcome.requestStarted);
    QTest::qWait(200);
    QCOMPARE(server.arrivals(), 0);
}

// After a stand-in, the system's library takes the exchanges again.
void TestHttpLibrary::systemLibraryServes()
{
    RawHttpServer server([](RawHttpServer::Connection& c) {
        if (!c.readRequest().isEmpty())
            c.write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    platform::useCurlLibraryFile(m_dir.filePath(u"libcurl.so.4"_s).toStdString());
    QCOMPARE(postTo(server).failure, HttpFailure::Library);
    platform::useCurlLibraryFile("libcurl.so.4");
    const HttpOutcome outcome = postTo(server);
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.logText()));
}

void TestHttpLibrary::cleanup()
{
    platform::useCurlLibraryFile("libcurl.so.4");
}

QTEST_GUILESS_MAIN(TestHttpLibrary)
#include "tst_HttpLibrary.moc"
