// The HTTP client against a server on loopback that does what real servers and broken proxies do: close
// after a request without answering, answer without end, trickle, stay silent. What it must show: a request
// arrives once, unless a kept connection proved closed before any answer; an answer never goes past its ceiling
// and its connection closes when the exchange ends; every failure reads in Chinese.

#include "support/RawHttpServer.h"

#include "platform/HttpClient.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <stdexcept>

using namespace Qt::StringLiterals;
using platform::HttpConnection;
using platform::HttpFailure;
using platform::HttpOutcome;
using platform::HttpPhase;
using platform::HttpRequest;
using testsupport::RawHttpServer;

Q_DECLARE_METATYPE(HttpFailure)
Q_DECLARE_METATYPE(HttpPhase)
Q_DECLARE_METATYPE(platform::HttpTimeouts)

namespace {

const QByteArray okHead = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n";
// What a request that changes something adds to a failure after it went out.
const QString mayHaveActed = u"（请求已经发出，服务器可能已执行了它）"_s;

QByteArray sizedAnswer(const QByteArray& body)
{
    return okHead + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A request as a service call that changes something posts it.
HttpRequest postTo(const RawHttpServer& server, const QByteArray& body = "<call/>")
{
    HttpRequest request;
    request.method = "POST";
    request.changesState = true;
    request.url = QUrl(QString::fromLatin1(server.url("/OZDesktop/Service.asmx")));
    request.headers = {{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", "\"urn:test/Call\""}};
    request.body = body;
    request.timeouts = {5000, 5000, 5000};
    return request;
}

// Counts what it is handed; throws when told to.
class CountingReceiver : public platform::HttpReceiver
{
public:
    bool takeHead(const platform::HttpAnswerHead& head) override
    {
        status = head.status;
        return head.status == 200;
    }
    void takeBody(QByteArrayView bytes) override
    {
        received += bytes.size();
        if (throwAfter >= 0 && received > throwAfter)
            throw std::runtime_error("refused by the receiver");
    }
    int status = 0;
    qint64 received = 0;
    qint64 throwAfter = -1;
};

// The script of a server that answers every request on a connection with the same bytes and keeps it open.
RawHttpServer::Script answerEach(const QByteArray& answer)
{
    return [answer](RawHttpServer::Connection& c) {
        while (!c.readRequest(2000).isEmpty())
            c.write(answer);
    };
}

} // namespace

class TestHttpClient : public QObject
{
    Q_OBJECT

private slots:
    void requestGoesOutAsGiven_data();
    void requestGoesOutAsGiven();
    void redirectIsNotFollowed();
    void changingRequestArrivesOnce_data();
    void changingRequestArrivesOnce();
    void connectionUsedOnceIsClosed();
    void keptConnectionAsksOnceMore_data();
    void keptConnectionAsksOnceMore();
    void keptConnectionClosedWhileIdle();
    void answersStopAtTheirCeiling_data();
    void answersStopAtTheirCeiling();
    void brokenAnswers_data();
    void brokenAnswers();
    void timeLimits_data();
    void timeLimits();
    void timeTextsNeverNameZero_data();
    void timeTextsNeverNameZero();
    void stopFromAnotherThread();
    void receiverErrorEndsTheExchange();
    void receiverHasItsTurnWhileNothingComes();
    void failureTexts_data();
    void failureTexts();
    void uiThreadGoesOnWithItsEvents();
};

void TestHttpClient::requestGoesOutAsGiven_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("POST") << QByteArray("POST")
                          << QByteArray("<soap:Envelope>" + QByteArray(3 * 1024 * 1024, 'x') + "</soap:Envelope>");
    QTest::newRow("GET") << QByteArray("GET") << QByteArray();
    QTest::newRow("HEAD") << QByteArray("HEAD") << QByteArray();
}

// The request line, the caller's headers and the body, and no wait for a go-ahead: a large body goes out whole
// without "Expect: 100-continue", which some servers never answer.
void TestHttpClient::requestGoesOutAsGiven()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, body);
    RawHttpServer server(answerEach(sizedAnswer("<ok/>")));
    HttpRequest request = postTo(server, body);
    request.method = method;
    platform::HttpBodyBuffer answer;
    const HttpOutcome outcome = HttpConnection().exchange(request, answer);
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.logText()));
    QCOMPARE(answer.head.status, 200);
    QCOMPARE(answer.body, method == "HEAD" ? QByteArray() : QByteArray("<ok/>"));
    const QByteArray arrived = server.lastRequest();
    QVERIFY2(arrived.startsWith(method + " /OZDesktop/Service.asmx HTTP/1.1\r\n"), arrived.left(200).constData());
    QVERIFY(arrived.contains("\r\nContent-Type: text/xml; charset=utf-8\r\n"));
    QVERIFY(arrived.contains("\r\nSOAPAction: \"urn:test/Call\"\r\n"));
    QVERIFY(!arrived.toLower().contains("expect:"));
    if (method == "POST")
        QVERIFY(arrived.endsWith("\r\n\r\n" + body));
    QCOMPARE(server.arrivals(), 1);
}

// An answer that sends the request elsewhere ends at its status: the request goes nowhere else.
void TestHttpClient::redirectIsNotFollowed()
{
    RawHttpServer server([&](RawHttpServer::Connection& c) {
        if (!c.readRequest().isEmpty())
            c.write("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + server.url("/elsewhere") +
                    "\r\nContent-Length: 0\r\n\r\n");
    });
    platform::HttpBodyBuffer answer;
    const HttpOutcome outcome = HttpConnection().exchange(postTo(server), answer);
    QCOMPARE(outcome.failure, HttpFailure::Status);
    QCOMPARE(outcome.status, 307);
    QTest::qWait(300);
    QCOMPARE(server.arrivals(), 1);
}

void TestHttpClient::changingRequestArrivesOnce_data()
{
    QTest::addColumn<QByteArray>("sentBack"); // before the server ends the connection
    QTest::addColumn<bool>("reset");
    QTest::addColumn<HttpFailure>("failure");
    QTest::newRow("closed without a byte") << QByteArray() << false << HttpFailure::ClosedWithoutAnswer;
    QTest::newRow("reset without a byte") << QByteArray() << true << HttpFailure::ClosedWithoutAnswer;
    QTest::newRow("half a status line") << QByteArray("HTTP/1.1 2") << false << HttpFailure::ClosedWithoutAnswer;
    QTest::newRow("head without its body")
        << QByteArray(okHead + "Content-Length: 10\r\n\r\n") << false << HttpFailure::CutOff;
}

// The connection breaks after the request reached the server: the request is not sent again, on this connection
// or another, and the user learns that the server may have carried it out.
void TestHttpClient::changingRequestArrivesOnce()
{
    QFETCH(QByteArray, sentBack);
    QFETCH(bool, reset);
    QFETCH(HttpFailure, failure);
    RawHttpServer server([&](RawHttpServer::Connection& c) {
        if (c.readRequest().isEmpty())
            return;
        c.write(sentBack);
        reset ? c.reset() : c.close();
    });
    CountingReceiver receiver;
    const HttpOutcome outcome = HttpConnection().exchange(postTo(server), receiver);
    QCOMPARE(outcome.failure, failure);
    QVERIFY2(outcome.message().contains(u"服务器可能已执行了它"_s), qPrintable(outcome.message()));
    QTest::qWait(300); // time for a second attempt, were there one
    QCOMPARE(server.arrivals(), 1);
    QCOMPARE(server.connections(), 1);
}

void TestHttpClient::connectionUsedOnceIsClosed()
{
    std::atomic<bool> closedByClient{false};
    RawHttpServer server([&](RawHttpServer::Connection& c) {
        if (c.readRequest().isEmpty())
            return;
        c.write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\nok");
        closedByClient = c.waitForClientClose(2000);
    });
    HttpConnection connection;
    for (int call = 1; call <= 2; ++call) {
        CountingReceiver receiver;
        QVERIFY(connection.exchange(postTo(server), receiver).succeeded());
        QTRY_VERIFY_WITH_TIMEOUT(server.scriptsDone() == call, 3000);
        QVERIFY(closedByClient);
    }
    QCOMPARE(server.connections(), 2);
}

void TestHttpClient::keptConnectionAsksOnceMore_data()
{
    QTest::addColumn<bool>("secondConnectionAnswers");
    QTest::newRow("the new connection answers") << true;
    QTest::newRow("the new connection closes too") << false;
}

// A request that changes nothing, on a kept connection that proves closed before any answer: asked once more
// on a new connection, never a third time.
void TestHttpClient::keptConnectionAsksOnceMore()
{
    QFETCH(bool, secondConnectionAnswers);
    RawHttpServer server([&](RawHttpServer::Connection& c) {
        if (c.readRequest().isEmpty())
            return;
        if (server.connections() == 1) {
            c.write(sizedAnswer("first"));
            c.readRequest(); // the second request on the kept connection, never answered
        } else if (secondConnectionAnswers) {
            c.write(sizedAnswer("second"));
        }
    });
    HttpConnection connection(HttpConnection::Use::Keep);
    platform::HttpBodyBuffer first;
    QVERIFY(connection.exchange(postTo(server), first).succeeded());
    QCOMPARE(first.body, QByteArray("first"));
    platform::HttpBodyBuffer second;
    const HttpOutcome outcome = connection.exchange(postTo(server), second);
    QTest::qWait(300);
    QCOMPARE(server.arrivals(), 3);
    QCOMPARE(server.connections(), 2);
    if (secondConnectionAnswers) {
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.logText()));
        QCOMPARE(second.body, QByteArray("second"));
    } else {
        QCOMPARE(outcome.failure, HttpFailure::ClosedWithoutAnswer);
    }
}

// The server closed the kept connection while it was idle: the next request goes on a new one and arrives once.
void TestHttpClient::keptConnectionClosedWhileIdle()
{
    RawHttpServer server([&](RawHttpServer::Connection& c) {
        if (c.readRequest().isEmpty())
            return;
        c.write(sizedAnswer("answer"));
        if (server.connections() == 1)
            return; // closes the idle connection
        c.readRequest(2000);
    });
    HttpConnection connection(HttpConnection::Use::Keep);
    for (int call = 1; call <= 2; ++call) {
        platform::HttpBodyBuffer answer;
        const HttpOutcome outcome = connection.exchange(postTo(server), answer);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.logText()));
        QCOMPARE(answer.body, QByteArray("answer"));
        QTRY_VERIFY_WITH_TIMEOUT(server.scriptsDone() >= 1, 3000);
    }
    QCOMPARE(server.arrivals(), 2);
    QCOMPARE(server.connections(), 2);
}

void TestHttpClient::answersStopAtTheirCeiling_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("piece"); // sent again and again after the head
    QTest::addColumn<HttpFailure>("failure");
    QTest::addColumn<qint64>("received");
    QTest::addColumn<QString>("text");
    const QByteArray block(16 * 1024, 'v');
    const QString bodyTooLarge = u"的应答大于 1048576 字节，已停止接收"_s;
    const QString headTooLarge = u"的应答头大于 65536 字节，已停止接收"_s;
    QTest::newRow("endless chunks at full speed")
        << QByteArray(okHead + "Transfer-Encoding: chunked\r\n\r\n") << RawHttpServer::chunk(block)
        << HttpFailure::TooLarge << qint64(-1) << bodyTooLarge;
    QTest::newRow("no size, until the connection closes") << QByteArray(okHead + "Connection: close\r\n\r\n") << block
                                                          << HttpFailure::TooLarge << qint64(-1) << bodyTooLarge;
    QTest::newRow("announced beyond the ceiling") << QByteArray(okHead + "Content-Length: 10000000000\r\n\r\n") << block
                                                  << HttpFailure::TooLarge << qint64(0) << bodyTooLarge;
    QTest::newRow("more than announced") << QByteArray(okHead + "Content-Length: 1000\r\n\r\n") << block
                                         << HttpFailure::None << qint64(1000) << QString();
    QTest::newRow("endless headers") << QByteArray("HTTP/1.1 200 OK\r\n") << QByteArray("X-More: 0123456789abcdef\r\n")
                                     << HttpFailure::TooLarge << qint64(0) << headTooLarge;
    QTest::newRow("one endless header line")
        << QByteArray("HTTP/1.1 200 OK\r\nX-More: ") << block << HttpFailure::TooLarge << qint64(0) << headTooLarge;
}

// However an answer comes, no more of it than the ceiling reaches the receiver, and the connection is closed as
// soon as the exchange ends: the server finds it closed.
void TestHttpClient::answersStopAtTheirCeiling()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, piece);
    QFETCH(HttpFailure, failure);
    QFETCH(qint64, received);
    QFETCH(QString, text);
    constexpr qint64 ceiling = 1024 * 1024;
    std::atomic<bool> closedByClient{false};
    RawHttpServer server([&](RawHttpServer::Connection& c) {
        if (c.readRequest().isEmpty())
            return;
        closedByClient = c.write(head) && c.writeUntilClosed(piece, 20000);
    });
    HttpRequest request = postTo(server);
    request.bodyLimit = ceiling;
    CountingReceiver receiver;
    const HttpOutcome outcome = HttpConnection().exchange(request, receiver);
    QCOMPARE(outcome.failure, failure);
    QVERIFY(receiver.received <= ceiling);
    QCOMPARE(outcome.received, receiver.received);
    if (received >= 0)
        QCOMPARE(receiver.received, received);
    QTRY_VERIFY_WITH_TIMEOUT(server.scriptsDone() == 1, 5000);
    QVERIFY(closedByClient);
    if (!text.isEmpty())
        QVERIFY2(outcome.message().contains(text + mayHaveActed), qPrintable(outcome.message()));
}

void TestHttpClient::brokenAnswers_data()
{
    QTest::addColumn<QByteArray>("answer"); // the server closes the connection after it
    QTest::addColumn<HttpFailure>("failure");
    QTest::addColumn<QString>("text");
    const QString noHttp = u"的应答不是有效的 HTTP 应答"_s;
    const QString headCutOff = u"的应答在应答头收完之前中断"_s;
    QTest::newRow("a line of HTML") << QByteArray("<html><body>Proxy Error</body></html>\r\n")
                                    << HttpFailure::BrokenAnswer << noHttp;
    QTest::newRow("a garbage status line")
        << QByteArray("XYZZY 200 OK\r\nContent-Length: 0\r\n\r\n") << HttpFailure::BrokenAnswer << noHttp;
    QTest::newRow("an unknown HTTP version")
        << QByteArray("HTTP/7.3 200 OK\r\nContent-Length: 0\r\n\r\n") << HttpFailure::BrokenAnswer << noHttp;
    QTest::newRow("binary bytes") << QByteArray("\x00\x01\x02\xff\xfe\x80\x1b[0m\x7f", 11) << HttpFailure::BrokenAnswer
                                  << noHttp;
    QTest::newRow("a header that is no header")
        << QByteArray("HTTP/1.1 200 OK\r\nno colon here\r\n\r\n") << HttpFailure::BrokenAnswer << noHttp;
    QTest::newRow("a status line, then the end")
        << QByteArray("HTTP/1.1 200 OK\r\n") << HttpFailure::CutOff << headCutOff;
    QTest::newRow("a head without its end")
        << QByteArray(okHead + "Content-Length: 10\r\n") << HttpFailure::CutOff << headCutOff;
}

// What comes back from a broken proxy or a middlebox is named as a broken answer, not as a bad address: the
// request went out, and one that changes something may have been carried out. The same answer to a request that
// changes nothing says nothing of that.
void TestHttpClient::brokenAnswers()
{
    QFETCH(QByteArray, answer);
    QFETCH(HttpFailure, failure);
    QFETCH(QString, text);
    RawHttpServer server([&](RawHttpServer::Connection& c) {
        if (!c.readRequest().isEmpty())
            c.write(answer);
    });
    for (const bool changesState : {true, false}) {
        HttpRequest request = postTo(server);
        request.changesState = changesState;
        CountingReceiver receiver;
        const HttpOutcome outcome = HttpConnection().exchange(request, receiver);
        const QString message = outcome.message();
        QCOMPARE(outcome.failure, failure);
        QVERIFY2(message.contains(text), qPrintable(message));
        QCOMPARE(message.endsWith(mayHaveActed), changesState);
        QCOMPARE(receiver.received, 0);
    }
    QTest::qWait(300); // time for a second attempt, were there one
    QCOMPARE(server.arrivals(), 2);
}

void TestHttpClient::timeLimits_data()
{
    QTest::addColumn<bool>("secure");
    QTest::addColumn<QByteArray>("answer"); // the server then sends a byte every 50 ms, or stays silent
    QTest::addColumn<bool>("trickle");
    QTest::addColumn<platform::HttpTimeouts>("limits");
    QTest::addColumn<HttpFailure>("failure");
    QTest::addColumn<HttpPhase>("phase");
    QTest::addColumn<QString>("text");
    const QByteArray sized = okHead + "Content-Length: 100000\r\n\r\n";
    QTest::newRow("no secure channel") << true << QByteArray() << false << platform::HttpTimeouts{300, 0, 0}
                                       << HttpFailure::TimedOut << HttpPhase::Connect << u"连接超时 300 毫秒"_s;
    QTest::newRow("no answer") << false << QByteArray() << false << platform::HttpTimeouts{5000, 5000, 300}
                               << HttpFailure::TimedOut << HttpPhase::Receive << u"接收超时 300 毫秒）"_s;
    QTest::newRow("an answer that trickles")
        << false << sized << true << platform::HttpTimeouts{5000, 5000, 300} << HttpFailure::TimedOut
        << HttpPhase::Receive << u"没有在规定时间内收完（接收超时 300 毫秒，已收到"_s;
    QTest::newRow("silence") << false << sized << false << platform::HttpTimeouts{0, 0, 0, 300} << HttpFailure::Idle
                             << HttpPhase::Receive << u"0.3 秒内没有传来数据"_s;
    QTest::newRow("the whole exchange") << false << sized << true << platform::HttpTimeouts{0, 0, 0, 0, 400}
                                        << HttpFailure::DeadlinePassed << HttpPhase::Receive << u"400 毫秒内完成"_s;
}

void TestHttpClient::timeLimits()
{
    QFETCH(bool, secure);
    QFETCH(QByteArray, answer);
    QFETCH(bool, trickle);
    QFETCH(platform::HttpTimeouts, limits);
    QFETCH(HttpFailure, failure);
    QFETCH(HttpPhase, phase);
    QFETCH(QString, text);
    std::atomic<bool> closedByClient{false};
    RawHttpServer server([&](RawHttpServer::Connection& c) {
        if (!secure && c.readRequest().isEmpty())
            return;
        c.write(answer);
        while (trickle && c.write(" "))
            QThread::msleep(50);
        closedByClient = trickle || c.waitForClientClose(10000);
    });
    HttpRequest request = postTo(server);
    if (secure)
        request.url.setScheme(u"https"_s);
    request.timeouts = limits;
    CountingReceiver receiver;
    const HttpOutcome outcome = HttpConnection().exchange(request, receiver);
    QCOMPARE(outcome.failure, failure);
    QCOMPARE(outcome.phase, phase);
    QVERIFY2(outcome.message().contains(text), qPrintable(outcome.message()));
    QCOMPARE(outcome.message().endsWith(mayHaveActed), phase != HttpPhase::Connect);
    QTRY_VERIFY_WITH_TIMEOUT(server.scriptsDone() == 1, 5000);
    QVERIFY(closedByClient);
}

void TestHttpClient::timeTextsNeverNameZero_data()
{
    QTest::addColumn<HttpFailure>("failure");
    QTest::addColumn<HttpPhase>("phase");
    QTest::addColumn<qint64>("received");
    QTest::newRow("connection") << HttpFailure::TimedOut << HttpPhase::Connect << qint64(0);
    QTest::newRow("sending") << HttpFailure::TimedOut << HttpPhase::Send << qint64(0);
    QTest::newRow("no answer") << HttpFailure::TimedOut << HttpPhase::Receive << qint64(0);
    QTest::newRow("half an answer") << HttpFailure::TimedOut << HttpPhase::Receive << qint64(512);
    QTest::newRow("silence") << HttpFailure::Idle << HttpPhase::Receive << qint64(0);
    QTest::newRow("the whole exchange") << HttpFailure::DeadlinePassed << HttpPhase::Receive << qint64(0);
}

// A limit that is not known (one the library kept by itself) is left out of the text rather than named as 0.
void TestHttpClient::timeTextsNeverNameZero()
{
    QFETCH(HttpFailure, failure);
    QFETCH(HttpPhase, phase);
    QFETCH(qint64, received);
    HttpOutcome outcome;
    outcome.failure = failure;
    outcome.phase = phase;
    outcome.url = QUrl(u"http://127.0.0.1:8080/OZDesktop/Service.asmx"_s);
    outcome.received = received;
    const QString message = outcome.message();
    static const QRegularExpression zeroLimit(u"(?<![0-9])0 (毫秒|秒)|（）"_s);
    QVERIFY2(!message.isEmpty() && !message.contains(zeroLimit), qPrintable(message));
    QVERIFY2(message.contains(u"规定时间"_s) || message.contains(u"超时"_s), qPrintable(message));
}

void TestHttpClient::stopFromAnotherThread()
{
    std::atomic<bool> stop{false};
    std::atomic<bool> closedByClient{false};
    RawHttpServer server([&](RawHttpServer::Connection& c) {
        if (c.readRequest().isEmpty())
            return;
        stop = true;
        closedByClient = c.waitForClientClose(10000);
    });
    HttpRequest request = postTo(server);
    request.stopRequested = [&stop] { return stop.load(); };
    CountingReceiver receiver;
    const HttpOutcome outcome = HttpConnection().exchange(request, receiver);
    QCOMPARE(outcome.failure, HttpFailure::Stopped);
    QCOMPARE(outcome.message(), u"请求已停止"_s + mayHaveActed);
    QTRY_VERIFY_WITH_TIMEOUT(server.scriptsDone() == 1, 5000);
    QVERIFY(closedByClient);
}

void TestHttpClient::receiverErrorEndsTheExchange()
{
    std::atomic<bool> closedByClient{false};
    RawHttpServer server([&](RawHttpServer::Connection& c) {
        if (c.readRequest().isEmpty())
            return;
        closedByClient = c.write(okHead + "Connection: close\r\n\r\n") && c.writeUntilClosed(QByteArray(8192, 'x'));
    });
    CountingReceiver receiver;
    receiver.throwAfter = 100000;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, HttpConnection().exchange(postTo(server), receiver));
    QVERIFY(receiver.received < 200000);
    QTRY_VERIFY_WITH_TIMEOUT(server.scriptsDone() == 1, 5000);
    QVERIFY(closedByClient);
}

// While the server sends nothing, the receiver gets its turn before each wait; what it throws then ends the
// exchange, long before its time limits would.
void TestHttpClient::receiverHasItsTurnWhileNothingComes()
{
    std::atomic<bool> closedByClient{false};
    RawHttpServer server([&](RawHttpServer::Connection& c) {
        if (c.readRequest().isEmpty())
            return;
        closedByClient =
            c.write(okHead + "Content-Length: 100\r\n\r\n" + QByteArray(10, 'x')) && c.waitForClientClose(10000);
    });
    class WaitingReceiver : public CountingReceiver
    {
    public:
        int beforeWait() override
        {
            if (received > 0 && ++turnsAfterBody == 3)
                throw std::runtime_error("done waiting");
            return 1;
        }
        int turnsAfterBody = 0;
    };
    WaitingReceiver receiver;
    HttpRequest request = postTo(server);
    request.timeouts = {5000, 5000, 60000};
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, HttpConnection().exchange(request, receiver));
    QCOMPARE(receiver.received, 10);
    QTRY_VERIFY_WITH_TIMEOUT(server.scriptsDone() == 1, 5000);
    QVERIFY(closedByClient);
}

void TestHttpClient::failureTexts_data()
{
    QTest::addColumn<QString>("url"); // empty: the test server's
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("certificateFile");
    QTest::addColumn<QString>("text");
    const QByteArray body(100, 'b');
    QTest::newRow("refused") << u"http://127.0.0.1:1/"_s << QByteArray() << QString()
                             << u"服务器 http://127.0.0.1:1/ 拒绝了连接"_s;
    QTest::newRow("not resolved") << u"http://no-such-host.invalid/"_s << QByteArray() << QString()
                                  << u"无法解析服务器名称“no-such-host.invalid”"_s;
    QTest::newRow("not http") << u"ftp://127.0.0.1/x"_s << QByteArray() << QString()
                              << u"“ftp://127.0.0.1/x”不是有效的 http 或 https 地址"_s;
    QTest::newRow("status") << QString() << QByteArray("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n")
                            << QString() << u"返回了错误：HTTP 503（服务不可用）（请求已经发出"_s;
    QTest::newRow("cut off")
        << QString() << QByteArray(okHead + "Content-Length: 1000\r\n\r\n" + body) << QString()
        << u"的应答在收到 100 字节后中断（应有 1000 字节）（请求已经发出，服务器可能已执行了它）"_s;
    QTest::newRow("every chunk but the last")
        << QString() << QByteArray(okHead + "Transfer-Encoding: chunked\r\n\r\n" + RawHttpServer::chunk(body))
        << QString() << u"的应答在收到 100 字节后中断（请求"_s;
    QTest::newRow("certificate file missing")
        << u"https://127.0.0.1:1/"_s << QByteArray() << u"missing.pem"_s << u"信任的证书文件 "_s;
}

// What the user reads names what went wrong in Chinese; the library's English stays in the log's detail.
void TestHttpClient::failureTexts()
{
    QFETCH(QString, url);
    QFETCH(QByteArray, answer);
    QFETCH(QString, certificateFile);
    QFETCH(QString, text);
    RawHttpServer server([&](RawHttpServer::Connection& c) {
        if (!c.readRequest().isEmpty())
            c.write(answer);
    });
    HttpRequest request = postTo(server);
    if (!url.isEmpty())
        request.url = QUrl(url);
    const QTemporaryDir folder;
    if (!certificateFile.isEmpty())
        request.trustedCertificateFile = folder.filePath(certificateFile);
    CountingReceiver receiver;
    const HttpOutcome outcome = HttpConnection().exchange(request, receiver);
    const QString message = outcome.message();
    QVERIFY2(message.contains(text), qPrintable(message));
    static const QRegularExpression englishWords(u"[A-Za-z]{4,} [A-Za-z]{3,}"_s);
    QVERIFY2(!message.contains(englishWords), qPrintable(message));
}

// On the UI thread the window goes on with its own events (painting, timers) while an exchange waits.
void TestHttpClient::uiThreadGoesOnWithItsEvents()
{
    RawHttpServer server([&](RawHttpServer::Connection& c) {
        if (c.readRequest().isEmpty())
            return;
        QThread::msleep(500);
        c.write(sizedAnswer("late"));
    });
    bool timerRan = false;
    QTimer::singleShot(50, [&timerRan] { timerRan = true; });
    platform::HttpBodyBuffer answer;
    QVERIFY(HttpConnection().exchange(postTo(server), answer).succeeded());
    QVERIFY(timerRan);
    QCOMPARE(answer.body, QByteArray("late"));
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_HttpClient.moc"
