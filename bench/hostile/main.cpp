// corvane-bench-hostile [deadline-ms] [case-name-part]
// What one answer may cost the client. A loopback server answers ListAllVMOfUser with answers that stay within
// the transport's byte limit but are built to cost a reader much: many empty items, nesting that never closes,
// a start tag with very many attributes, one huge text value, one huge name, and a few more. Each answer is
// fetched by a client process of its own (this program, started again with --client) through the refresh's own
// fetch, with time-outs that add up to deadline-ms (6,000 by default), so that each peak is the client's alone.
// Two real VM lists stand beside them, to show that they still arrive whole.
// Prints for each answer its size, how the call ended, the client's peak resident memory and how long after the
// deadline the call ended, and PASS/MISSED against the goals: at most 512 MiB, at most 1 s after the deadline.
// A client is held to an address space of 6 GiB, so that an answer that costs more ends the client, not the
// machine. With case-name-part only the cases whose names contain it run.

#include "service/OZDesktopService.h"
#include "service/SoapWire.h"
#include "service/VmListRefresher.h"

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
#include <thread>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 goalPeakKb = 512 * 1024;
constexpr qint64 goalLateMs = 1000;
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

struct Case
{
    const char* name;
    std::function<QByteArray()> answer;
};

const QList<Case>& cases()
{
    static const QList<Case> list{
        {"10,000 real VMs", [] { return realVms(10000); }},
        {"100,000 real VMs", [] { return realVms(100000); }},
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
        {"huge text value", [] { return oneValue("<OZVM><name>", 'x', bulkBytes, "</name></OZVM>"); }},
        {"huge name", [] { return oneValue("<", 'n', bulkBytes, "/>"); }},
        {"long run of blanks", [] { return oneValue("<OZVM/>", ' ', bulkBytes, "<OZVM/>"); }},
        // An entity of 4,000 characters declared once and named again and again in a name: 200 KB of answer.
        {"entity expansion",
         [] {
             QByteArray body = "<!DOCTYPE soap:Envelope [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]>" +
                               envelopeStart() + "<OZVM><name>";
             while (body.size() < 200'000)
                 body += "&e;";
             return body + "</name></OZVM>" + envelopeEnd;
         }},
    };
    return list;
}

// A server on a thread of its own that answers one request with the given body, as fast as the client takes it.
class HostileServer
{
public:
    explicit HostileServer(QByteArray body) : m_body(std::move(body))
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

private:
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
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                          QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n");
            socket->write(m_body);
            while (!m_stop && socket->bytesToWrite() > 0 && socket->state() == QAbstractSocket::ConnectedState)
                socket->waitForBytesWritten(100);
            socket->disconnectFromHost();
            if (socket->state() != QAbstractSocket::UnconnectedState)
                socket->waitForDisconnected(1000);
        }
    }

    QByteArray m_body;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    quint16 m_port = 0;
};

qint64 statusKb(const char* field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The client: one refresh fetch against url; prints its peak memory, its time and how it ended.
int runClient(const QString& url, int deadlineMs)
{
    const rlimit cap{rlim_t(clientAddressSpace), rlim_t(clientAddressSpace)};
    setrlimit(RLIMIT_AS, &cap);
    // The fetch's own trace lines are not figures.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    VmListRequest request;
    request.sessionId = u"s"_s;
    request.user = u"bench"_s;
    request.serviceUrl = url;
    request.transport.receiveTimeout = deadlineMs;
    const qint64 startKb = statusKb("VmHWM:");
    QElapsedTimer clock;
    clock.start();
    const RefreshResult result = VmListRefresher::fetch(request);
    const qint64 ms = clock.elapsed();
    const QString outcome = result.errorText.isEmpty() ? u"%1 VMs"_s.arg(result.vms.size()) : result.errorText;
    std::printf("%lld %lld %lld %s\n", qlonglong(startKb), qlonglong(statusKb("VmHWM:")), qlonglong(ms),
                outcome.simplified().toUtf8().constData());
    return 0;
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
    if (args.size() == 4 && args[1] == "--client"_L1)
        return runClient(args[2], args[3].toInt());
    const int deadlineMs = args.size() > 1 ? std::max(1, args[1].toInt()) : 6000;
    const QString only = args.value(2);

    std::printf("call deadline %d ms; goals: peak resident memory at most %lld MiB, end at most %lld ms after the "
                "deadline\n",
                deadlineMs, goalPeakKb / 1024, goalLateMs);
    std::printf("%-36s %11s %9s %9s %9s %-6s %-6s %s\n", "answer", "bytes", "peak MiB", "ended ms", "late ms", "memory",
                "time", "how the call ended");
    int missed = 0;
    for (const Case& c : cases()) {
        if (!QString::fromUtf8(c.name).contains(only))
            continue;
        QByteArray answer = c.answer();
        const qint64 bytes = answer.size();
        HostileServer server(std::move(answer));
        QProcess client;
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(app.applicationFilePath(), {u"--client"_s, server.url(), QString::number(deadlineMs)});
        const bool ended = client.waitForFinished(deadlineMs + 600000);
        const QList<QByteArray> fields = client.readAllStandardOutput().trimmed().split(' ');
        if (!ended || client.exitStatus() != QProcess::NormalExit || fields.size() < 4) {
            if (!ended)
                client.kill();
            client.waitForFinished();
            std::printf("%-36s %11lld %9s %9s %9s %-6s %-6s %s\n", c.name, qlonglong(bytes), "-", "-", "-", "MISSED",
                        "MISSED", ended ? "the client died (out of its address space?)" : "the client did not end");
            ++missed;
            continue;
        }
        const qint64 peakKb = fields[1].toLongLong();
        const qint64 ms = fields[2].toLongLong();
        const QString outcome = QString::fromUtf8(fields.mid(3).join(' '));
        const qint64 late = std::max<qint64>(0, ms - deadlineMs);
        const bool memoryMet = peakKb <= goalPeakKb;
        const bool timeMet = late <= goalLateMs;
        missed += !memoryMet + !timeMet;
        std::printf("%-36s %11lld %9.1f %9lld %9lld %-6s %-6s %s\n", c.name, qlonglong(bytes), double(peakKb) / 1024.0,
                    qlonglong(ms), qlonglong(late), memoryMet ? "PASS" : "MISSED", timeMet ? "PASS" : "MISSED",
                    qPrintable(shortened(outcome, 110)));
        std::fflush(stdout);
    }
    std::printf("%s\n", missed ? "some goals MISSED" : "all goals met");
    return 0;
}
