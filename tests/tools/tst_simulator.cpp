// The simulator program as the run script and other tests use it: started with a port and the demo seed,
// it holds to the contract (answering a fault when a request breaks it), serves the download folder and
// the service description, and fails on demand.

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

const QByteArray ns = "http://www.velmar.com.cn/";

// What send() keeps of a finished or abandoned reply; status stays 0 when no HTTP status line was
// received.
struct Answer
{
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // send() stores header names lower-cased, so the asked name is lowered too; for a repeated
    // header the QHash keeps the last value inserted.
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    QHash<QByteArray, QByteArray> headers;
};

// A SOAP 1.1 envelope, which goes with the text/xml content type the rows below send.
QByteArray envelope(const QByteArray& inner)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
           "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>" +
           inner + "</soap:Body></soap:Envelope>";
}

// Reads the listening port from the first line the program prints; with "--port 0", as
// initTestCase passes, that line is the only way to learn it. Returns false when the program does
// not start, prints no line, or prints something that is not a number above zero.
bool startSimulator(QProcess& process, const QStringList& args, quint16* port)
{
    process.start(qEnvironmentVariable("CORVANE_SIMULATOR"), args);
    if (!process.waitForStarted(30000))
        return false;
    // A line may already be buffered, so canReadLine is checked before waiting; each wait allows
    // up to 30 s.
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(30000))
            return false;
    }
    bool ok = false;
    *port = quint16(process.readLine().trimmed().toUInt(&ok));
    return ok && *port != 0;
}

} // namespace

// Every slot but givenPort and badSeed talks to the one simulator started in initTestCase.
// downloadFaultOnDemand only arms faults that its own later calls use up, so the later slots see
// normal answers.
class TestSimulator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void goodCall();
    void contractIsChecked_data();
    void contractIsChecked();
    void sessionFaultNamesTheSession();
    void versionFile();
    void installerDownload();
    void downloadFaultOnDemand();
    void serviceDescription();
    void givenPort();
    void badSeed();

private:
    Answer send(const QByteArray& verb, const QString& path, const QByteArray& body = {},
                const QList<QPair<QByteArray, QByteArray>>& headers = {});
    // Adds the two headers a SOAP 1.1 call carries, with the action quoted as the SOAPAction
    // header writes it.
    Answer soap(const QByteArray& action, const QByteArray& inner)
    {
        return send("POST", u"/OZDesktop/Service.asmx"_s, envelope(inner),
                    {{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", '"' + action + '"'}});
    }

    QProcess m_process;
    quint16 m_port = 0;
    QNetworkAccessManager m_nam;
};

Answer TestSimulator::send(const QByteArray& verb, const QString& path, const QByteArray& body,
                           const QList<QPair<QByteArray, QByteArray>>& headers)
{
    QNetworkRequest request(QUrl(u"http://127.0.0.1:%1%2"_s.arg(m_port).arg(path)));
    for (const auto& h : headers)
        request.setRawHeader(h.first, h.second);
    // HEAD goes through head(), which expects no body. Every other verb, GET included, goes out as
    // a custom request with the given body.
    QNetworkReply* reply = verb == "HEAD" ? m_nam.head(request) : m_nam.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // If the reply never finishes, the loop ends after 30 s anyway and the comparisons fail on
    // status 0 instead of hanging.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    Answer a;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.body = reply->readAll();
    a.error = reply->error();
    for (const auto& pair : reply->rawHeaderPairs())
        a.headers.insert(pair.first.toLower(), pair.second);
    delete reply;
    return a;
}

void TestSimulator::initTestCase()
{
    // The seed comes from the source tree named in the environment, the same file the run script
    // starts the simulator with.
    const QString seed = qEnvironmentVariable("CORVANE_SOURCE_DIR") + u"/tools/demo-seed.json"_s;
    QVERIFY(startSimulator(m_process, {u"--port"_s, u"0"_s, u"--seed"_s, seed}, &m_port));
}

void TestSimulator::cleanupTestCase()
{
    m_process.kill();
    m_process.waitForFinished(30000);
}

void TestSimulator::goodCall()
{
    // The SOAPAction is the namespace followed by the operation name, and the operation element is
    // declared in that namespace.
    const Answer a = soap(ns + "GetVersion", "<GetVersion xmlns=\"" + ns + "\"/>");
    QCOMPARE(a.status, 200);
    QVERIFY2(a.body.contains("GetVersionResult>v1.0.170315</"), a.body.constData());
}

void TestSimulator::contractIsChecked_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("fault");
    // Each row is one breach of the contract together with a piece of text the fault must contain.
    const QByteArray xml = "text/xml; charset=utf-8";
    const QByteArray op = "xmlns=\"" + ns + "\"";
    // The action names Login while the body carries GetVersion.
    QTest::newRow("wrong SOAPAction") << xml << ns + "Login" << envelope("<GetVersion " + op + "/>")
                                      << QByteArray("SOAPAction");
    QTest::newRow("SOAPAction outside the namespace")
        << xml << QByteArray("GetVersion") << envelope("<GetVersion " + op + "/>") << QByteArray("SOAPAction");
    QTest::newRow("operation outside the namespace")
        << xml << ns + "GetVersion" << envelope("<GetVersion xmlns=\"urn:other\"/>") << QByteArray("namespace");
    // With a prefix instead of a default namespace, the sessionId child is left in no namespace.
    QTest::newRow("unqualified parameter")
        << xml << ns + "Logout" << envelope("<s:Logout xmlns:s=\"" + ns + "\"><sessionId>x</sessionId></s:Logout>")
        << QByteArray("namespace");
    // Logout takes sessionId, so the sessioniId that the other operations here take is refused,
    // and the fault lists the expected names.
    QTest::newRow("Logout with sessioniId")
        << xml << ns + "Logout" << envelope("<Logout " + op + "><sessioniId>x</sessioniId></Logout>")
        << QByteArray("takes the parameters (sessionId)");
    // The right names in another order are refused: order is part of the contract.
    QTest::newRow("parameters out of order")
        << xml << ns + "ChangeUserPassword"
        << envelope("<ChangeUserPassword " + op +
                    "><sessioniId>x</sessioniId><newPasswd>n</newPasswd><user>u</user></ChangeUserPassword>")
        << QByteArray("takes the parameters");
    QTest::newRow("unknown operation") << xml << ns + "Nope" << envelope("<Nope " + op + "/>")
                                       << QByteArray("Unknown operation");
    // A body cut after its first start tag.
    QTest::newRow("not XML") << xml << ns + "GetVersion" << QByteArray("<soap:Envelope") << QByteArray("well-formed");
    QTest::newRow("SOAP 1.2 content type") << QByteArray("application/soap+xml") << ns + "GetVersion"
                                           << envelope("<GetVersion " + op + "/>") << QByteArray("content type");
    // About 350,000 bytes of nesting (3 bytes per start tag and 4 per end tag, 50,000 times each);
    // the fault must name the 64-level limit.
    QTest::newRow("nesting 50,000 elements deep")
        << xml << ns + "GetVersion"
        << envelope("<GetVersion " + op + ">" + QByteArray("<a>").repeated(50000) + QByteArray("</a>").repeated(50000) +
                    "</GetVersion>")
        << QByteArray("deeper than 64 levels");
    // An operation in the namespace that the simulator does not serve gets its own fault, distinct
    // from the unknown-operation fault.
    QTest::newRow("operation the simulator does not serve")
        << xml << ns + "ListAllXenServer"
        << envelope("<ListAllXenServer " + op + "><sessioniId>x</sessioniId></ListAllXenServer>")
        << QByteArray("does not implement");
}

void TestSimulator::contractIsChecked()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, action);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, fault);
    const Answer a = send("POST", u"/OZDesktop/Service.asmx"_s, body,
                          {{"Content-Type", contentType}, {"SOAPAction", '"' + action + '"'}});
    // Every breach must come back as HTTP 500 with a SOAP fault, not as an answer.
    QCOMPARE(a.status, 500);
    QVERIFY2(a.body.contains("<soap:Fault>") && a.body.contains(fault), a.body.constData());
}

void TestSimulator::sessionFaultNamesTheSession()
{
    // The id is checked on the raw body, so it must come back with its case kept, while "session"
    // and "timeout" may have any case.
    const Answer a = soap(ns + "GetOS", "<GetOS xmlns=\"" + ns + "\"><sessioniId>AbC-123</sessioniId></GetOS>");
    QCOMPARE(a.status, 500);
    const QByteArray lower = a.body.toLower();
    QVERIFY2(lower.contains("session") && lower.contains("timeout") && a.body.contains("AbC-123"), a.body.constData());
}

void TestSimulator::versionFile()
{
    const Answer a = send("GET", u"/download/ver.txt"_s);
    QCOMPARE(a.status, 200);
    // The exact bytes, with no trailing newline.
    QCOMPARE(a.body, QByteArray("6.0.16.915"));
    QCOMPARE(send("GET", u"/download/other.txt"_s).status, 404);
}

void TestSimulator::installerDownload()
{
    const Answer head = send("HEAD", u"/download/corvanesetup.exe"_s);
    QCOMPARE(head.status, 200);
    // HEAD gives the full size, 100000 bytes, without sending a body.
    QCOMPARE(head.header("Content-Length"), QByteArray("100000"));
    QVERIFY(head.body.isEmpty());
    // An open range from 0 must give 206 with the whole file; the range end in Content-Range is
    // inclusive, so it reads 99999, one less than the size.
    const Answer all = send("GET", u"/download/corvanesetup.exe"_s, {}, {{"Range", "bytes=0-"}});
    QCOMPARE(all.status, 206);
    QCOMPARE(all.body.size(), 100000);
    QCOMPARE(all.header("Content-Range"), QByteArray("bytes 0-99999/100000"));
    // From 99990 onward come the last 10 bytes, which must equal the tail of the first download,
    // so the file is the same on each request.
    const Answer tail = send("GET", u"/download/corvanesetup.exe"_s, {}, {{"Range", "bytes=99990-"}});
    QCOMPARE(tail.status, 206);
    QCOMPARE(tail.body, all.body.mid(99990));
    // A start equal to the size lies past the last byte, 99999, so the range cannot be satisfied.
    QCOMPARE(send("GET", u"/download/corvanesetup.exe"_s, {}, {{"Range", "bytes=100000-"}}).status, 416);
}

void TestSimulator::downloadFaultOnDemand()
{
    // count=1 arms one fault: the first HEAD gets 404 and the next one 200 again.
    QCOMPARE(send("POST", u"/sim/fault?kind=Download404&count=1"_s).status, 200);
    QCOMPARE(send("HEAD", u"/download/corvanesetup.exe"_s).status, 404);
    QCOMPARE(send("HEAD", u"/download/corvanesetup.exe"_s).status, 200);
    QCOMPARE(send("POST", u"/sim/fault?kind=Nonsense"_s).status, 400);
    // With no count given, only the next SOAP call fails, as the two calls after it show.
    QCOMPARE(send("POST", u"/sim/fault?kind=Http500"_s).status, 200);
    QCOMPARE(soap(ns + "GetVersion", "<GetVersion xmlns=\"" + ns + "\"/>").status, 500);
    QCOMPARE(soap(ns + "GetVersion", "<GetVersion xmlns=\"" + ns + "\"/>").status, 200);
}

void TestSimulator::serviceDescription()
{
    const Answer wsdl = send("GET", u"/OZDesktop/Service.asmx?wsdl"_s);
    QCOMPARE(wsdl.status, 200);
    QVERIFY(wsdl.body.contains("<wsdl:service name=\"OZDesktopWS\">"));
    QVERIFY(wsdl.body.contains("<wsdl:port name=\"OZDesktopWSSoap\""));
    // The advertised location must carry the port this instance listens on, so a client that reads
    // the description calls back the same instance.
    QVERIFY(
        wsdl.body.contains("location=\"http://127.0.0.1:" + QByteArray::number(m_port) + "/OZDesktop/Service.asmx\""));
    QVERIFY(wsdl.body.contains("soapAction=\"" + ns + "Login\""));
    const Answer xsd = send("GET", u"/OZDesktop/Service.asmx?xsd"_s);
    QFile schema(qEnvironmentVariable("CORVANE_SOURCE_DIR") + u"/tools/wsdl/OZDesktop.xsd"_s);
    QVERIFY(schema.open(QIODevice::ReadOnly));
    // The schema is served byte for byte as the file in the source tree.
    QCOMPARE(xsd.body, schema.readAll());
    // The factory's default description path.
    QCOMPARE(send("GET", u"/OZdesktop/?wsdl"_s).status, 200);
}

void TestSimulator::givenPort()
{
    // The probe takes a free loopback port and closes it so that the second simulator can ask for
    // that exact port.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 wanted = probe.serverPort();
    probe.close();
    QProcess other;
    quint16 port = 0;
    QVERIFY(startSimulator(other, {u"--port"_s, QString::number(wanted)}, &port));
    QCOMPARE(port, wanted);
    other.kill();
    other.waitForFinished(30000);
}

void TestSimulator::badSeed()
{
    QProcess other;
    // A seed that cannot be read must end the program with exit code 2 and a message on standard
    // error; standard output stays empty, so no port line is printed.
    other.start(qEnvironmentVariable("CORVANE_SIMULATOR"), {u"--seed"_s, u"/nonexistent/seed.json"_s});
    QVERIFY(other.waitForFinished(30000));
    QCOMPARE(other.exitCode(), 2);
    QVERIFY(other.readAllStandardError().contains("cannot read"));
    QVERIFY(other.readAllStandardOutput().isEmpty());
}

// A core application without a GUI still runs the event loop that QNetworkAccessManager and send()
// depend on.
QTEST_GUILESS_MAIN(TestSimulator)
#include "tst_simulator.moc"
