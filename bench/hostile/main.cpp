// corvane-bench-hostile [deadline-ms] [case-name-part]
// What one answer may cost the client. A loopback server answers ListAllVMOfUser with answers that stay within
// the transport's byte limit but are built to cost a reader much: many empty items, nesting that never closes,
// a start tag with very many attributes, one huge text value, one huge name, and a few more. Real VM lists stand
// beside them, to show that they still arrive whole.
// Each answer is fetched twice, each time by a client process of its own (this program, started again with
// --client), so that each peak is the client's alone: once with the client's default time-outs, for the memory it
// costs, and once with time-outs that add up to deadline-ms (6,000 by default), for how late the call ends. The
// client fetches and prepares the list on a session's worker, as the main window's first refresh after a login
// does, and its time runs until the result has reached its UI thread. A client is held to an address space of
// 6 GiB, so that an answer that costs more ends the client, not the machine.
// Prints for each answer its size, the client's peak resident memory and time in both runs, how late the call with
// the short deadline ended and how the calls ended, with PASS/MISSED against the goals: at most 512 MiB, at most
// 1 s after the deadline. With case-name-part only the answers whose names contain it are served.
// Two answers have no end: chunks at full speed, and a length followed by more bytes than it announced. For them
// the goal is the client's peak at most 150 MB above its own (its peak for a one-VM list), the call ending at
// the transport's ceiling, and the connection closed by the client when the call ends (the server finds it
// closed).

#include "../BenchStats.h"
#include "service/OZDesktopService.h"
#include "service/SoapWire.h"
#include "service/VmListRefresher.h"

#include "platform/BackgroundWork.h"
#include "public/ClientIni.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 goalPeakKb = 512 * 1024;
constexpr qint64 goalLateMs = 1000;
constexpr qint64 goalEndlessAboveOwnKb = 150'000'000 / 1024;
constexpr qint64 clientAddressSpace = qint64(6) << 30;
// Below the transport's byte limit of 64 MiB.
constexpr qsizetype bulkBytes = 60'000'000;

QByteArray envelopeStart()
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
           "<soap:Body><ListAllVMOfUserResponse xmlns=\"" +
           soapwire::serviceNamespaceString().toUtf8() + "\"><ListAllVMOfUserResult>";
}

const QByteArray envelopeEnd = "</ListAllVMOfUserResult></ListAllVMOfUserResponse></soap:Body></soap:Envelope>";

QByteArray realVms(int count)
{
    QByteArray body = envelopeStart();
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        body += "<OZVM><name>桌面 " + n + "</name><ip>10." + QByteArray::number(i / 65536) + '.' +
                QByteArray::number(i / 256 % 256) + '.' + QByteArray::number(i % 256) + "</ip><status>" +
                QByteArray::number(i % 2) + "</status><id>00000000-0000-4000-8000-" + n.rightJustified(12, '0') +
                "</id><os>Windows 7</os><usb_storage_enable>true</usb_storage_enable>"
                "<clipboard_enable>false</clipboard_enable><auto_reset>false</auto_reset><vmsip>10.0.0.1</vmsip>"
                "<resident_on_ip>10.0.0.1</resident_on_ip></OZVM>";
    }
    return body + envelopeEnd;
}

// The envelope's start, then unit again and again until the answer has about bytes bytes, then end (which
// may be empty: an answer that never closes).
QByteArray repeated(const QByteArray& unit, qsizetype bytes, const QByteArray& end)
{
    QByteArray body = envelopeStart();
    body.reserve(bytes + end.size());
    while (body.size() + unit.size() <= bytes)
        body += unit;
    return body + end;
}

QByteArray attributes(int count, int from = 0)
{
    QByteArray out;
    for (int i = from; i < from + count; ++i)
        out += " a" + QByteArray::number(i, 36) + "=\"\"";
    return out;
}

QByteArray oneValue(const QByteArray& before, char fill, qsizetype bytes, const QByteArray& after)
{
    QByteArray body = envelopeStart() + before;
    body += QByteArray(bytes - body.size() - after.size() - envelopeEnd.size(), fill);
    return body + after + envelopeEnd;
}

// How the server sends an answer: whole with its length; or its bytes, then the last unit of them again and again
// without end, in chunks or after a length that announces only the bytes before.
enum class Sending { Whole, EndlessChunks, BeyondItsLength };

struct Case
{
    const char* name;
    std::function<QByteArray()> answer;
    Sending sending = Sending::Whole;
    QByteArray endlessUnit = {};
};

const QByteArray endlessItems = QByteArray("<OZVM><name>endless</name><status>1</status></OZVM>").repeated(300);

const QList<Case>& cases()
{
    static const QList<Case> list{
        {"1 real VM (the client's own)", [] { return realVms(1); }},
        {"endless chunks at full speed", [] { return envelopeStart(); }, Sending::EndlessChunks, endlessItems},
        {"more than its length announced", [] { return realVms(1); }, Sending::BeyondItsLength, endlessItems},
        {"10,000 real VMs", [] { return realVms(10000); }},
        {"100,000 real VMs", [] { return realVms(100000); }},
        // As many VMs as an answer may hold, each with an id of its own, so that each becomes a row.
        {"500,000 VMs with an id each",
         [] {
             QByteArray body = envelopeStart();
             for (int i = 0; i < 500'000; ++i)
                 body += "<OZVM><id>" + QByteArray::number(i) + "</id></OZVM>";
             return body + envelopeEnd;
         }},
        {"many empty items", [] { return repeated("<OZVM/>", bulkBytes, envelopeEnd); }},
        // The smallest records that still hold three texts each; alternate texts, so that none is shared.
        {"many small full items",
         [] {
             return repeated("<OZVM><ip>a</ip><id>b</id><os>c</os></OZVM><OZVM><ip>d</ip><id>e</id><os>f</os></OZVM>",
                             bulkBytes, envelopeEnd);
         }},
        {"deep unclosed nesting", [] { return repeated("<a>", 63'000'000, {}); }},
        {"160,000 attributes on one element",
         [] { return envelopeStart() + "<OZVM" + attributes(160000) + "/>" + envelopeEnd; }},
        // Elements the reader skips, each with 64 attributes.
        {"64 attributes on every element",
         [] { return repeated("<x" + attributes(64) + "/>", bulkBytes, envelopeEnd); }},
        // Elements nested 64 deep with the envelope's (as deep as an answer may go), each declaring 64 namespaces
        // of its own; below them elements whose 64 attributes name the outermost ones, which the reader looks for
        // past all the others.
        {"attributes under deep namespaces",
         [] {
             QByteArray body = envelopeStart();
             for (int level = 0; level < 59; ++level) {
                 body += "<x";
                 for (int n = 0; n < 64; ++n) {
                     const QByteArray id = QByteArray::number(level) + '_' + QByteArray::number(n);
                     body += " xmlns:p" + id + "=\"urn:" + id + '"';
                 }
                 body += '>';
             }
             QByteArray element = "<y";
             for (int n = 0; n < 64; ++n)
                 element += " p0_" + QByteArray::number(n) + ":a=\"\"";
             element += "/>";
             while (body.size() + element.size() <= bulkBytes)
                 body += element;
             return body;
         }},
        {"huge text value", [] { return oneValue("<OZVM><name>", 'x', bulkBytes, "</name></OZVM>"); }},
        {"huge name", [] { return oneValue("<", 'n', bulkBytes, "/>"); }},
        {"long run of blanks", [] { return oneValue("<OZVM/>", ' ', bulkBytes, "<OZVM/>"); }},
        // An entity of 4,000 characters declared once and named again and again in a name: 200 KB of answer.
        {"entity expansion",
         [] {
             QByteArray body = envelopeStart().replace("?><", "?><!DOCTYPE soap:Envelope [<!ENTITY e \"" +
                                                                  QByteArray(4000, 'x') + "\">]><");
             body += "<OZVM><name>";
             while (body.size() < 200'000)
                 body += "&e;";
             return body + "</name></OZVM>" + envelopeEnd;
         }},
    };
    return list;
}

// A server on a thread of its own that answers each request with the given body, as fast as the client takes it,
// and notes whether the client closed the connection before the server had sent all it had to send.
class HostileServer
{
public:
    HostileServer(QByteArray body, Sending sending, QByteArray endlessUnit)
        : m_body(std::move(body)), m_sending(sending), m_unit(std::move(endlessUnit))
    {
        std::promise<quint16> port;
        std::future<quint16> listening = port.get_future();
        m_thread = std::thread([this, &port] { run(port); });
        m_port = listening.get();
    }
    ~HostileServer()
    {
        m_stop = true;
        m_thread.join();
    }
    QString url() const { return u"http://127.0.0.1:%1/OZDesktop/Service.asmx"_s.arg(m_port); }
    // Connections the client closed while the server still had bytes to send, and the bytes sent in all.
    int closedByClient() const { return m_closedByClient; }
    qint64 bytesSent() const { return m_sent; }

private:
    // Writes until all is out (true) or the connection is closed.
    bool send(QTcpSocket& socket, const QByteArray& bytes)
    {
        if (socket.state() != QAbstractSocket::ConnectedState || socket.write(bytes) != bytes.size())
            return false;
        while (!m_stop && socket.bytesToWrite() > 0 && socket.state() == QAbstractSocket::ConnectedState)
            socket.waitForBytesWritten(100);
        if (socket.bytesToWrite() > 0 || socket.state() != QAbstractSocket::ConnectedState)
            return false;
        m_sent += bytes.size();
        return true;
    }

    void run(std::promise<quint16>& port)
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        port.set_value(server.serverPort());
        while (!m_stop) {
            if (!server.waitForNewConnection(100))
                continue;
            const std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
            QByteArray request;
            while (!m_stop && !request.contains("</soap:Envelope>") &&
                   socket->state() == QAbstractSocket::ConnectedState) {
                socket->waitForReadyRead(100);
                request += socket->readAll();
            }
            const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n";
            bool whole = true;
            switch (m_sending) {
            case Sending::Whole:
                whole = send(*socket, head + "Content-Length: " + QByteArray::number(m_body.size()) +
                                          "\r\nConnection: close\r\n\r\n" + m_body);
                break;
            case Sending::EndlessChunks: {
                const QByteArray chunk = QByteArray::number(m_unit.size(), 16) + "\r\n" + m_unit + "\r\n";
                whole = send(*socket, head + "Transfer-Encoding: chunked\r\n\r\n" +
                                          QByteArray::number(m_body.size(), 16) + "\r\n" + m_body + "\r\n");
                while (whole && !m_stop)
                    whole = send(*socket, chunk);
                break;
            }
            case Sending::BeyondItsLength:
                whole =
                    send(*socket, head + "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
                while (whole && !m_stop)
                    whole = send(*socket, m_unit);
                break;
            }
            if (!whole && !m_stop)
                ++m_closedByClient;
            socket->disconnectFromHost();
            if (socket->state() != QAbstractSocket::UnconnectedState)
                socket->waitForDisconnected(1000);
        }
    }

    QByteArray m_body;
    Sending m_sending;
    QByteArray m_unit;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_closedByClient{0};
    std::atomic<qint64> m_sent{0};
    quint16 m_port = 0;
};

// The client: one refresh fetch against url with the given time-outs; prints its peak memory, its time and how
// it ended.
int runClient(const QString& url, const SoapTransport::Options& options)
{
    const rlimit cap{rlim_t(clientAddressSpace), rlim_t(clientAddressSpace)};
    setrlimit(RLIMIT_AS, &cap);
    // The fetch's own trace lines are not figures.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    VmListRequest request;
    request.sessionId = u"s"_s;
    request.user = u"bench"_s;
    request.serviceUrl = url;
    request.transport = options;
    QElapsedTimer clock;
    clock.start();
    // As a new session's first refresh: the fetch, then the VMs packed and held against the list (empty here) on
    // the worker's thread, and the result handed over.
    VmListRefresher::SessionWorker session;
    QObject receiver;
    std::optional<RefreshResult> result;
    session.start(&receiver, request, VmListSnapshot(), [&result](RefreshResult found) { result = std::move(found); });
    while (!result)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 ms = clock.elapsed();
    platform::BackgroundWork::stopAll(std::chrono::seconds(5));
    const QString outcome = result->errorText.isEmpty() ? u"%1 VMs"_s.arg(result->packed.size()) : result->errorText;
    std::printf("%lld %lld %s\n", qlonglong(statusKb(0, "VmHWM:")), qlonglong(ms),
                outcome.simplified().toUtf8().constData());
    return 0;
}

// One fetch by a client process of its own.
struct ClientRun
{
    bool ended = false;
    qint64 peakKb = 0;
    qint64 ms = 0;
    QString outcome;
};

ClientRun runClientProcess(const QString& url, const SoapTransport::Options& options)
{
    const qint64 deadlineMs = qint64(options.connectTimeout) + options.sendTimeout + options.receiveTimeout;
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(QCoreApplication::applicationFilePath(),
                 {u"--client"_s, url, QString::number(options.connectTimeout), QString::number(options.sendTimeout),
                  QString::number(options.receiveTimeout)});
    ClientRun run;
    const bool finished = client.waitForFinished(int(std::min<qint64>(deadlineMs, 600000) + 60000));
    const QList<QByteArray> fields = client.readAllStandardOutput().trimmed().split(' ');
    if (!finished) {
        client.kill();
        client.waitForFinished();
        run.outcome = u"the client did not end"_s;
    } else if (client.exitStatus() != QProcess::NormalExit || fields.size() < 3) {
        run.outcome = u"the client died (out of its address space?)"_s;
    } else {
        run.ended = true;
        run.peakKb = fields[0].toLongLong();
        run.ms = fields[1].toLongLong();
        run.outcome = QString::fromUtf8(fields.mid(2).join(' '));
    }
    return run;
}

QString shortened(const QString& text, int most)
{
    return text.size() <= most ? text : text.left(most - 3) + u"..."_s;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 6 && args[1] == "--client"_L1) {
        SoapTransport::Options options;
        options.connectTimeout = args[3].toInt();
        options.sendTimeout = args[4].toInt();
        options.receiveTimeout = args[5].toInt();
        return runClient(args[2], options);
    }
    const int deadlineMs = args.size() > 1 ? std::max(1, args[1].toInt()) : 6000;
    const QString only = args.value(2);

    // The client's own time-outs, as it starts without settings of its own: the peak memory an answer costs it.
    SoapTransport::Options defaults;
    defaults.connectTimeout = ClientIniKey::connectTimeout.fallback;
    defaults.sendTimeout = ClientIniKey::sendTimeout.fallback;
    defaults.receiveTimeout = ClientIniKey::receiveTimeout.fallback;
    // A call with a short deadline: how late it ends.
    SoapTransport::Options short_;
    short_.receiveTimeout = deadlineMs;

    std::printf("each answer fetched twice: with the client's default time-outs (%d + %d + %d ms) and with a call "
                "deadline of %d ms\n",
                defaults.connectTimeout, defaults.sendTimeout, defaults.receiveTimeout, deadlineMs);
    std::printf("goals: peak resident memory at most %lld MiB, end at most %lld ms after the deadline\n",
                goalPeakKb / 1024, goalLateMs);
    std::printf("%-34s %10s | %8s %8s | %8s %8s %7s | %-6s %-6s | %s\n", "answer", "bytes", "peak MiB", "ms",
                "peak MiB", "ms", "late ms", "memory", "time", "how the call ended (default time-outs)");
    int missed = 0;
    qint64 ownPeakKb = 0;
    for (const Case& c : cases()) {
        // The first answer, the client's own, is always fetched.
        if (ownPeakKb > 0 && !QString::fromUtf8(c.name).contains(only))
            continue;
        QByteArray answer = c.answer();
        const qint64 bytes = c.sending == Sending::Whole ? answer.size() : -1;
        HostileServer server(std::move(answer), c.sending, c.endlessUnit);
        const ClientRun full = runClientProcess(server.url(), defaults);
        const ClientRun timed = runClientProcess(server.url(), short_);
        if (ownPeakKb == 0)
            ownPeakKb = full.peakKb;
        const qint64 peakKb = std::max(full.peakKb, timed.peakKb);
        const bool endless = c.sending != Sending::Whole;
        // An answer without end is held to the client's own memory and must leave its connection closed.
        const bool memoryMet = full.ended && timed.ended &&
                               (endless ? peakKb - ownPeakKb <= goalEndlessAboveOwnKb && server.closedByClient() == 2
                                        : peakKb <= goalPeakKb);
        const qint64 late = std::max<qint64>(0, timed.ms - deadlineMs);
        const bool timeMet = timed.ended && late <= goalLateMs;
        missed += !memoryMet + !timeMet;
        std::printf("%-34s %10s | %8.1f %8lld | %8.1f %8lld %7lld | %-6s %-6s | %s\n", c.name,
                    endless ? "endless" : qPrintable(QString::number(bytes)), double(full.peakKb) / 1024.0,
                    qlonglong(full.ms), double(timed.peakKb) / 1024.0, qlonglong(timed.ms), qlonglong(late),
                    memoryMet ? "PASS" : "MISSED", timeMet ? "PASS" : "MISSED",
                    qPrintable(shortened(full.outcome, 120)));
        if (timed.outcome != full.outcome)
            std::printf("%34s with the short deadline: %s\n", "", qPrintable(shortened(timed.outcome, 120)));
        if (endless)
            std::printf("%34s %.1f MiB above the client's own; the server sent %.1f MB and found %d of 2 connections "
                        "closed by the client\n",
                        "", double(peakKb - ownPeakKb) / 1024.0, double(server.bytesSent()) / 1e6,
                        server.closedByClient());
        std::fflush(stdout);
    }
    std::printf("%s\n", missed ? "some goals MISSED" : "all goals met");
    return 0;
}
