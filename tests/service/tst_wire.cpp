// The binding against the simulated service on loopback: every operation the client calls, records and
// arrays of records on the wire, faults and transport failures. Every request sent validates against the
// service's schema.

#include "SchemaCheck.h"
#include "SimulatedService.h"

#include "service/OZDesktopService.h"
#include "service/ResponseDecoder.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// These ids are shared by seed() and by the tests that power, update or query those VMs.
const QString vm1 = u"vm-0001"_s;
const QString vm2 = u"vm-0002"_s;

// seed() is the data the simulated service loads before each test. demo owns two VMs, one
// application and one log entry. bob owns nothing and has no vpn_enable. Anonymous login answers
// as guest, and there are two OS entries and one key/value pair.
QJsonObject seed()
{
    // The first VM fills every field and has one disk. virtual_soze is given as a double because
    // JSON numbers are doubles: 107374182400 is exact in a double, so int64AndDateTimeResults can
    // expect that exact int64 back.
    QJsonObject demo{
        {"user"_L1, "demo"_L1},
        {"passwd"_L1, "demo123"_L1},
        {"vpn_enable"_L1, true},
        {"autoLoginVM"_L1, true},
        {"vms"_L1,
         QJsonArray{QJsonObject{{"name"_L1, u"办公桌面"_s},
                                {"ip"_L1, "10.0.0.11"_L1},
                                {"status"_L1, 0},
                                {"id"_L1, vm1},
                                {"os"_L1, "Windows 7"_L1},
                                {"usb_storage_enable"_L1, true},
                                {"clipboard_enable"_L1, false},
                                {"auto_reset"_L1, false},
                                {"vmsip"_L1, "10.0.0.1"_L1},
                                {"resident_on_ip"_L1, "10.0.0.2"_L1},
                                {"disks"_L1, QJsonArray{QJsonObject{{"name_label"_L1, u"系统盘"_s},
                                                                    {"vbdRef"_L1, "OpaqueRef:1"_L1},
                                                                    {"virtual_soze"_L1, 107374182400.0},
                                                                    {"isReset"_L1, true}}}}},
                    // A VM without an address.
                    QJsonObject{{"name"_L1, "XP"_L1}, {"status"_L1, 1}, {"id"_L1, vm2}, {"os"_L1, "Windows XP"_L1}}}},
        {"applications"_L1, QJsonArray{QJsonObject{{"id"_L1, 7},
                                                   {"approved"_L1, 1},
                                                   {"os"_L1, "win7"_L1},
                                                   {"cpu"_L1, 2},
                                                   {"mem"_L1, 4096},
                                                   {"disk_size"_L1, QJsonArray{40}},
                                                   {"update_time"_L1, "2026-12-01T09:30:00+08:00"_L1}}}},
        {"logs"_L1,
         QJsonArray{QJsonObject{
             {"id"_L1, 1}, {"user"_L1, "demo"_L1}, {"log"_L1, u"登录"_s}, {"log_time"_L1, "2026-12-01T09:00:00Z"_L1}}}},
    };
    // The second OS entry has no name_label, so osAndValues sees it as not specified.
    return QJsonObject{
        {"serverVersion"_L1, "v1.0.170315"_L1},
        {"clientVersion"_L1, "6.0.16.915"_L1},
        {"anonymousLogin"_L1, true},
        {"anonymousUser"_L1, "guest"_L1},
        {"powerDelayMs"_L1, 50},
        {"values"_L1, QJsonObject{{"xendesktop"_L1, "1"_L1}}},
        {"os"_L1, QJsonArray{QJsonObject{{"os"_L1, "win7"_L1}, {"name_label"_L1, u"Windows 7 旗舰版"_s}},
                             QJsonObject{{"os"_L1, "win10"_L1}}}},
        {"users"_L1, QJsonArray{demo, QJsonObject{{"user"_L1, "bob"_L1}, {"passwd"_L1, "b"_L1}}}},
    };
}

// errorOf returns the CorvaneError message, or an empty string when the call succeeds, so an empty
// result means success. Exceptions of any other type are not caught.
template <class F> QString errorOf(F&& call)
{
    try {
        call();
    } catch (const CorvaneError& e) {
        return e.message();
    }
    return {};
}

// A bare HTTP server that, once it has read a request, answers it in a way the simulated service never
// does.
enum class Misbehaviour { Trickle, Endless, HugeLength, CutShort, CutShortChunked, WrongThenTrickle, SlowToRead };

// Each socket's bytes are gathered in m_requests until the SOAP envelope's end tag has arrived.
// Only then is the answer chosen by m_how written. The "answered" property keeps later bytes on
// the same socket from starting a second answer.
class MisbehavingServer : public QObject
{
public:
    explicit MisbehavingServer(Misbehaviour how) : m_how(how)
    {
        // The server listens on any free localhost port, and url() reads back the port it got.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url() const { return u"http://127.0.0.1:%1/OZDesktop/Service.asmx"_s.arg(m_server.serverPort()); }

private:
    void read(QTcpSocket* socket)
    {
        QByteArray& request = m_requests[socket];
        request += socket->readAll();
        if (!request.contains("</soap:Envelope>") || socket->property("answered").toBool())
            return;
        socket->setProperty("answered", true);
        answer(socket);
    }

    void answer(QTcpSocket* socket)
    {
        // start is the answer's body up to the opening ListAllVMOfUserResult, in the service's
        // namespace. Each case sends it whole, cuts it, or builds on it.
        const QByteArray start =
            "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
            "<soap:Body><ListAllVMOfUserResponse xmlns=\"" +
            serviceNamespace().toUtf8() + "\"><ListAllVMOfUserResult>";
        switch (m_how) {
        // With Content-Length 1,000,000 and one byte every 100 ms, the body would need 100,000
        // seconds. Only the client's time-outs can end the call. The timer is the socket's child,
        // so it goes when the socket is deleted.
        case Misbehaviour::Trickle: {
            // One byte every 100 ms of an answer that would take a day.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 1000000\r\n\r\n" + start);
            auto* timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [socket] { socket->write(" "); });
            timer->start(100);
            break;
        }
        // Without a Content-Length and with Connection: close, the body ends only when the
        // connection does. Another 64 KiB block is queued whenever less than one block is still
        // waiting to be written, which keeps the client fed.
        case Misbehaviour::Endless: {
            // Well-formed records without end, as fast as the client takes them.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n" + start);
            QByteArray records;
            while (records.size() < 64 * 1024)
                records += "<OZVM><name>endless</name><status>1</status></OZVM>";
            connect(socket, &QTcpSocket::bytesWritten, socket, [socket, records] {
                if (socket->bytesToWrite() < records.size())
                    socket->write(records);
            });
            socket->write(records);
            break;
        }
        // The answer is cut just before ListAllVMOfUserResponse, so the first element in the Body
        // is Wrong. The row that uses this expects the client to reject the answer from that
        // element on, well before the announced length arrives.
        case Misbehaviour::WrongThenTrickle: {
            // A wrong answer from its first element on, that would take a day to arrive.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 1000000\r\n\r\n" +
                          start.left(start.indexOf("<ListAllVMOfUserResponse")) + "<Wrong>");
            auto* timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [socket] { socket->write(" "); });
            timer->start(100);
            break;
        }
        // This answer announces 1000 bytes, sends the 100-byte head of start and closes. The
        // client reports 100 of the expected 1000.
        case Misbehaviour::CutShort:
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 1000\r\n\r\n" +
                          start.left(100));
            socket->disconnectFromHost();
            break;
        // The chunk size 64 is hexadecimal for 100, matching the 100 bytes sent. The connection
        // then closes without the zero-size last chunk, so the body is left unfinished.
        case Misbehaviour::CutShortChunked:
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n64\r\n" +
                          start.left(100) + "\r\n");
            socket->disconnectFromHost();
            break;
        case Misbehaviour::SlowToRead: {
            // Within every limit of an answer, but slow to read: elements nested as deep as an answer may go
            // declare 64 namespaces each, and below them every element has 64 attributes that name the outermost
            // ones, which the reader looks for past all the others. Reading it all takes a minute or more.
            QByteArray body = start;
            // Envelope, Body, response and result take four levels, and each y element takes one
            // more. So mostDepth - 5 x levels bring the deepest y exactly to the reader's depth
            // limit.
            const int levels = ResponseDecoder::mostDepth - 5;
            for (int level = 0; level < levels; ++level) {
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
            // Copies of the y element fill the body up to just under 48,000,000 bytes, where
            // integer division rounds down. boundedAnswers gives this row the default answer
            // limit, so the call must end by time, not by size.
            body += element.repeated((48'000'000 - body.size()) / element.size());
            body += QByteArray("</x>").repeated(levels) +
                    "</ListAllVMOfUserResult></ListAllVMOfUserResponse></soap:Body></soap:Envelope>";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            break;
        }
        // A Content-Length of 10,000,000,000 is far beyond the 1 MiB limit of that row and does
        // not fit in 32 bits. The client must refuse the answer from its header alone.
        case Misbehaviour::HugeLength:
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 10000000000\r\n\r\n" + start);
            break;
        }
    }

    Misbehaviour m_how;
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_requests;
};

// An event dispatcher that delivers posted events (the network's signals) but never fires a timer: a thread
// kept so busy by an answer that keeps arriving that its timers never get their turn.
class TimerlessDispatcher : public QAbstractEventDispatcher
{
public:
    // The woken flag is cleared before posted events are delivered, so a wakeUp() that comes
    // during delivery ends the next wait rather than being lost. Socket notifiers are ignored and
    // timers only recorded, so the thread reacts to posted events alone.
    bool processEvents(QEventLoop::ProcessEventsFlags flags) override
    {
        {
            const std::lock_guard guard(m_lock);
            m_woken = false;
        }
        emit awake();
        QCoreApplication::sendPostedEvents();
        if (flags & QEventLoop::WaitForMoreEvents) {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_woken; });
            lock.unlock();
            emit awake();
            QCoreApplication::sendPostedEvents();
        }
        return true;
    }
    void registerSocketNotifier(QSocketNotifier*) override {}
    void unregisterSocketNotifier(QSocketNotifier*) override {}
    // Timers are kept only so that unregistering and registeredTimers() answer consistently. None
    // of them is ever fired.
    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object) override
    {
        m_timers.insert(timerId, Timer{object, int(interval), timerType});
    }
    bool unregisterTimer(int timerId) override { return m_timers.remove(timerId); }
    bool unregisterTimers(QObject* object) override
    {
        return m_timers.removeIf([object](const auto& timer) { return timer.value().object == object; }) > 0;
    }
    QList<TimerInfo> registeredTimers(QObject* object) const override
    {
        QList<TimerInfo> found;
        for (auto it = m_timers.cbegin(); it != m_timers.cend(); ++it) {
            if (it->object == object)
                found.append(TimerInfo(it.key(), it->interval, it->type));
        }
        return found;
    }
    // Since no timer ever runs down, each one has its full interval still to go.
    int remainingTime(int timerId) override { return m_timers.contains(timerId) ? m_timers[timerId].interval : -1; }
    // wakeUp() may be called from other threads, so the flag is set under the same lock the wait
    // in processEvents uses.
    void wakeUp() override
    {
        const std::lock_guard guard(m_lock);
        m_woken = true;
        m_wake.notify_all();
    }
    void interrupt() override { wakeUp(); }

private:
    struct Timer
    {
        QObject* object = nullptr;
        int interval = 0;
        Qt::TimerType type = Qt::CoarseTimer;
    };
    QHash<int, Timer> m_timers;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_woken = false;
};

// A server on a thread of its own that, once it has read a request, sends a well-formed answer that goes on
// and on, as fast as the client takes it, until the client goes away or a gigabyte has gone out.
class FloodingServer
{
public:
    // The constructor waits until run() has listened and reported its port, so url() is valid as
    // soon as the object exists. run() touches the promise only up to set_value, which get() waits
    // for.
    FloodingServer()
    {
        std::promise<quint16> port;
        std::future<quint16> listening = port.get_future();
        m_thread = std::thread([this, &port] { run(port); });
        m_port = listening.get();
    }
    ~FloodingServer() { stop(); }
    // Every loop in run() checks m_stop at least every 100 ms, so the join returns soon. stop()
    // may run twice, from the calling thread and from the destructor, so a second call finds the
    // thread no longer joinable.
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    QString url() const { return u"http://127.0.0.1:%1/OZDesktop/Service.asmx"_s.arg(m_port); }

private:
    // One gibibyte caps the flood, so a client that never stops reading still ends the test.
    static constexpr qint64 mostBytes = qint64(1) << 30;

    void run(std::promise<quint16>& port)
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        port.set_value(server.serverPort());
        // The server polls for a connection in 100 ms steps so that stop() can end a run no client
        // connected to.
        while (!m_stop && !server.waitForNewConnection(100)) {
        }
        if (m_stop)
            return;
        const std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
        QByteArray request;
        // The server reads until the envelope's end tag, and gives up if stopped or if the client
        // disconnects first.
        while (!request.contains("</soap:Envelope>")) {
            if (m_stop || (!socket->waitForReadyRead(100) && socket->state() != QAbstractSocket::ConnectedState))
                return;
            request += socket->readAll();
        }
        // Elements the client reads past: the answer is large, but holding it costs the client nothing.
        QByteArray padding;
        // Each padding block is at least 256 KiB of repeated Padding elements.
        while (padding.size() < 256 * 1024)
            padding += "<Padding>0123456789abcdef0123456789abcdef</Padding>";
        // The response element is opened but never closed, and with Connection: close and no
        // length, the answer has no end the client could wait for.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n"
                      "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                      "<soap:Body><ListAllVMOfUserResponse xmlns=\"" +
                      serviceNamespace().toUtf8() + "\">");
        // Each block is written and then flushed before the next, so at most about one block is
        // queued. The loop ends at mostBytes, on stop() or when the client disconnects.
        for (qint64 sent = 0; !m_stop && sent < mostBytes && socket->state() == QAbstractSocket::ConnectedState;
             sent += padding.size()) {
            socket->write(padding);
            while (!m_stop && socket->bytesToWrite() > 0 && socket->state() == QAbstractSocket::ConnectedState)
                socket->waitForBytesWritten(100);
        }
        socket->disconnectFromHost();
    }

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    quint16 m_port = 0;
};

} // namespace

// QTest data columns of type Misbehaviour need this metatype declaration.
Q_DECLARE_METATYPE(Misbehaviour)

class TestWire : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void loginAndVersion();
    void vmList();
    void powerOperations();
    void vmLifecycle();
    void consolePort();
    void applications();
    void osAndValues();
    void recordParameter();
    void int64AndDateTimeResults();
    void booleanResults();
    void passwordChangeAndLogout();
    void directCallArrivesOnce_data();
    void directCallArrivesOnce();
    void expiredSession();
    void failures_data();
    void failures();
    void failedAnswerEndsTheReplyOnce_data();
    void failedAnswerEndsTheReplyOnce();
    void receiveTimeout();
    void slowAnswerWithinTimeout();
    void refusedConnection();
    void unresolvableName();
    void callsFromWorkerThreads();
    void bindingThroughDescription();
    void httpHeaders_data();
    void httpHeaders();
    void nestedCallOnOneTransport();
    void pacedAnswerArrivesWhole();
    void boundedAnswers_data();
    void boundedAnswers();
    void fastAnswerEndsAtTimeOut_data();
    void fastAnswerEndsAtTimeOut();

private:
    // Each call gets a new proxy over the shared transport. The first argument is false here and
    // true in bindingThroughDescription, which passes the ?wsdl address.
    std::unique_ptr<OZDesktopWSSoap> proxy() { return makeServiceProxy(false, m_url, m_transport.get()); }
    // This replaces the transport for the rest of the test, so proxies made afterwards use the new
    // options.
    void useTransport(const SoapTransport::Options& options) { m_transport = std::make_unique<SoapTransport>(options); }
    QString login() { return proxy()->Login(u"demo"_s, u"demo123"_s, false); }

    std::unique_ptr<SimulatedService> m_sim;
    std::unique_ptr<SoapTransport> m_transport;
    QString m_url;
};

// Each test function starts with a new service loaded from seed() and a new transport, so faults
// and state changes don't carry over. listen() returns 0 when it could not listen.
void TestWire::init()
{
    m_sim = std::make_unique<SimulatedService>();
    QString error;
    QVERIFY2(m_sim->loadSeed(seed(), QString(), &error), qPrintable(error));
    const quint16 port = m_sim->listen();
    QVERIFY(port != 0);
    m_url = u"http://127.0.0.1:%1/OZDesktop/Service.asmx"_s.arg(port);
    useTransport({.sendTimeout = 10000, .connectTimeout = 10000, .receiveTimeout = 10000, .utf8InHeader = true});
}

// The report is taken before the service is reset, because the request bodies live in the service.
// Resetting first and checking afterwards also frees both objects when the check fails.
void TestWire::cleanup()
{
    // Every request that reached the service validates against its schema.
    const QString report = schemacheck::validate(m_sim->requestBodies());
    m_transport.reset();
    m_sim.reset();
    QVERIFY2(report.isEmpty(), qPrintable(report));
}

void TestWire::loginAndVersion()
{
    QCOMPARE(proxy()->GetVersion(), u"v1.0.170315"_s);
    QVERIFY(proxy()->IsAutoLogin());
    // AutoLogin answers two strings: a non-empty first entry and the anonymous user name from the
    // seed.
    const ArrayOfString anonymous = proxy()->AutoLogin();
    QCOMPARE(anonymous.size(), 2);
    QCOMPARE(anonymous[1], u"guest"_s);
    QVERIFY(!anonymous[0].isEmpty());
    QVERIFY(!login().isEmpty());
    QCOMPARE(errorOf([&] { proxy()->Login(u"demo"_s, u"wrong"_s, false); }),
             u"Login failed: wrong user name or password"_s);
    // bob has no vpn_enable in the seed, so his login with the VPN flag set is refused.
    QCOMPARE(errorOf([&] { proxy()->Login(u"bob"_s, u"b"_s, true); }),
             u"The user bob may not log in through the VPN"_s);
}

void TestWire::vmList()
{
    const QString sid = login();
    const ArrayOfOZVM vms = proxy()->ListAllVMOfUser(sid, u"demo"_s);
    QCOMPARE(vms.size(), 2);
    QCOMPARE(vms[0].name_(), u"办公桌面"_s);
    QCOMPARE(vms[0].ip(), u"10.0.0.11"_s);
    QCOMPARE(vms[0].id(), vm1);
    QCOMPARE(vms[0].status, 0);
    QVERIFY(vms[0].usb_storage_enable && !vms[0].clipboard_enable);
    QCOMPARE(vms[0].vmsip(), u"10.0.0.1"_s);
    QVERIFY(vms[0].resident_on_ip_Specified());
    // The second seeded VM has no ip or vmsip, so these come back as not specified and empty.
    QVERIFY(!vms[1].ip_Specified());
    QVERIFY(vms[1].ip().isEmpty());
    QVERIFY(!vms[1].vmsip_Specified());
    QVERIFY(proxy()->ListAllVMOfUser(proxy()->Login(u"bob"_s, u"b"_s, false), u"bob"_s).isEmpty());
    // demo's session may not list bob's VMs.
    QVERIFY(errorOf([&] { proxy()->ListAllVMOfUser(sid, u"bob"_s); }).contains("Access denied"_L1));
}

void TestWire::powerOperations()
{
    const QString sid = login();
    proxy()->PowerVM(sid, {vm1}, 1);
    // QTRY_COMPARE polls for the new status rather than expecting it at once. Mode 1 turns vm1 on,
    // and mode 3 then brings both VMs to status 0.
    QTRY_COMPARE(m_sim->vmStatus(vm1), 1);
    QCOMPARE(proxy()->ListAllVMOfUser(sid, u"demo"_s)[0].status, 1);
    proxy()->PowerVM(sid, {vm1, vm2}, 3);
    QTRY_COMPARE(m_sim->vmStatus(vm2), 0);
    QCOMPARE(m_sim->vmStatus(vm1), 0);
    proxy()->RevertVM(sid, u"10.0.0.1"_s, {vm1});
    proxy()->SnapshotVM(sid, u"10.0.0.1"_s, {vm1, vm2});
    QCOMPARE(errorOf([&] { proxy()->PowerVM(sid, {u"nope"_s}, 1); }), u"Unknown VM nope"_s);
}

void TestWire::vmLifecycle()
{
    const QString sid = login();
    // The count 2 adds two VMs, taking demo's list from 2 to 4. The last one is named with the
    // given name followed by 2.
    proxy()->NewVMFromTemplate(sid, u"10.0.0.1"_s, u"tpl-1"_s, u"新机"_s, 2);
    ArrayOfOZVM vms = proxy()->ListAllVMOfUser(sid, u"demo"_s);
    QCOMPARE(vms.size(), 4);
    QCOMPARE(vms[3].name_(), u"新机2"_s);
    // Deleting the two new ids brings the list back to the two seeded VMs.
    proxy()->DeleteVM(sid, u"10.0.0.1"_s, {vms[2].id(), vms[3].id()});
    QCOMPARE(proxy()->ListAllVMOfUser(sid, u"demo"_s).size(), 2);

    // The new user's template VM is named carol-vm, and a login as carol must find it first in her
    // list.
    proxy()->AddUserFromTemplate(sid, u"carol"_s, u"c1"_s, false, {u"g1"_s}, u"10.0.0.1"_s, u"tpl-1"_s, u"carol-vm"_s);
    const QString carol = proxy()->Login(u"carol"_s, u"c1"_s, false);
    QCOMPARE(proxy()->ListAllVMOfUser(carol, u"carol"_s).first().name_(), u"carol-vm"_s);
}

void TestWire::consolePort()
{
    const QString address = proxy()->GetVMVNCPort(login(), vm1);
    // The address is host:port. It is split at the last colon, and connecting proves that
    // something listens on that port.
    const qsizetype colon = address.lastIndexOf(u':');
    QVERIFY(colon > 0);
    QTcpSocket socket;
    socket.connectToHost(address.left(colon), address.mid(colon + 1).toUShort());
    QVERIFY(socket.waitForConnected(10000));
}

void TestWire::applications()
{
    const QString sid = login();
    ArrayOfOZApplyVM apps = proxy()->GetApplyVM(sid);
    QCOMPARE(apps.size(), 1);
    QCOMPARE(apps[0].id, 7);
    QCOMPARE(apps[0].approved, quint8(1));
    QCOMPARE(apps[0].disk_size(), ArrayOfInt{40});
    QVERIFY(apps[0].update_time.has_value());

    ArrayOfOZVMDiskSize disks(2);
    disks[0].size = 20;
    disks[1].size = 100;
    // The new application gets the disk sizes 20 and 100 in order, approved 0 and a valid update
    // time.
    proxy()->AddApplyVM(sid, u"win10"_s, 4, 8192, disks);
    apps = proxy()->GetApplyVM(sid);
    QCOMPARE(apps.size(), 2);
    const OZApplyVM added = apps[1];
    QCOMPARE(added.os(), u"win10"_s);
    QCOMPARE(added.cpu, 4);
    QCOMPARE(added.mem, 8192);
    QCOMPARE(added.approved, quint8(0));
    QCOMPARE(added.disk_size(), (ArrayOfInt{20, 100}));
    QVERIFY(added.update_time && added.update_time->isValid());

    disks[1].size = 300;
    proxy()->UpdateApplyVM(sid, added.id, u"win7"_s, 2, 2048, disks);
    apps = proxy()->GetApplyVM(sid);
    QCOMPARE(apps[1].disk_size(), (ArrayOfInt{20, 300}));
    QCOMPARE(apps[1].os(), u"win7"_s);
    // An update of an unknown application fails with an error that names its id, 999.
    QVERIFY(errorOf([&] { proxy()->UpdateApplyVM(sid, 999, u"x"_s, 1, 1, disks); }).contains("999"_L1));

    proxy()->DeleteApplyVM(sid, {added.id, 7});
    QVERIFY(proxy()->GetApplyVM(sid).isEmpty());
}

void TestWire::osAndValues()
{
    const QString sid = login();
    const ArrayOfOZOS os = proxy()->GetOS(sid);
    QCOMPARE(os.size(), 2);
    QCOMPARE(os[0].name_label(), u"Windows 7 旗舰版"_s);
    QVERIFY(!os[1].name_label_Specified());
    QCOMPARE(proxy()->GetValueByKey(sid, u"xendesktop"_s), u"1"_s);
    // An unknown key gives a null string, not an error.
    QCOMPARE(proxy()->GetValueByKey(sid, u"missing"_s), QString());
}

void TestWire::recordParameter()
{
    const QString sid = login();
    OZVMDeviceAbility da;
    da.clipboard_enable = true;
    da.auto_reset = true;
    // Fields of the record left at their defaults go as false, so usb_storage_enable on vm1 turns
    // from true to false while the other two become true.
    proxy()->UpdateVM(sid, u"10.0.0.1"_s, vm1, u"新名字"_s, da);
    QCOMPARE(m_sim->vmName(vm1), u"新名字"_s);
    const OZVM vm = proxy()->ListAllVMOfUser(sid, u"demo"_s)[0];
    QVERIFY(!vm.usb_storage_enable && vm.clipboard_enable && vm.auto_reset);
}

void TestWire::int64AndDateTimeResults()
{
    const QString sid = login();
    const ArrayOfOZVMDisk disks = proxy()->GetVMDisk(sid, vm1);
    QCOMPARE(disks.size(), 1);
    QCOMPARE(disks[0].virtual_soze, Q_INT64_C(107374182400));
    QCOMPARE(disks[0].name_label(), u"系统盘"_s);
    QVERIFY(disks[0].isReset);
    QVERIFY(!disks[0].name_desc_Specified());
    const ArrayOfOZLog logs = proxy()->GetLog(sid);
    QCOMPARE(logs.size(), 1);
    QVERIFY(logs[0].log_time.has_value());
    // The log time is compared in UTC, so the offset the answer uses does not matter.
    QCOMPARE(logs[0].log_time->toUTC(), QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC));
}

void TestWire::booleanResults()
{
    const QString sid = login();
    QVERIFY(proxy()->IsAutoLogin());
    QVERIFY(proxy()->IsAutoLoginVM(sid));
    QVERIFY(!proxy()->IsAutoLoginVM(proxy()->Login(u"bob"_s, u"b"_s, false)));
    // ValidUserEx checks another user's credentials through demo's session.
    QVERIFY(proxy()->ValidUserEx(sid, u"bob"_s, u"b"_s));
    QVERIFY(!proxy()->ValidUserEx(sid, u"bob"_s, u"x"_s));
}

void TestWire::passwordChangeAndLogout()
{
    const QString sid = login();
    // The new password contains characters that XML must escape, and it must reach the service
    // unchanged.
    proxy()->ChangeUserPassword(sid, u"demo"_s, u"新密码&<"_s);
    QCOMPARE(m_sim->userPassword(u"demo"_s), u"新密码&<"_s);
    proxy()->Logout(sid);
    // After Logout the session is refused with an error that names the session, a timeout and the
    // sid.
    const QString error = errorOf([&] { proxy()->GetOS(sid); });
    QVERIFY2(error.toLower().contains("session"_L1) && error.toLower().contains("timeout"_L1) && error.contains(sid),
             qPrintable(error));
}

void TestWire::directCallArrivesOnce_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("ChangeUserPassword") << u"ChangeUserPassword"_s;
    QTest::newRow("Logout") << u"Logout"_s;
}

// The calls the main window makes itself: sent once when the service closes the connection without an answer.
void TestWire::directCallArrivesOnce()
{
    QFETCH(QString, operation);
    const QString sid = login();
    // The Drop fault is armed for this call. The checks below then require an error saying the
    // server may have carried out the request, and exactly one request body recorded, so the call
    // was not sent again.
    m_sim->setFault(SimulatedService::Fault::Drop, 1);
    const qsizetype before = m_sim->requestBodies().size();
    const QString error = errorOf([&] {
        if (operation == "Logout"_L1)
            proxy()->Logout(sid);
        else
            proxy()->ChangeUserPassword(sid, u"demo"_s, u"另一个"_s);
    });
    QVERIFY2(error.contains(u"服务器可能已执行了它"_s), qPrintable(error));
    QCOMPARE(m_sim->requestBodies().size(), before + 1);
}

void TestWire::expiredSession()
{
    const QString sid = login();
    m_sim->expireSession(sid);
    const QString error = errorOf([&] { proxy()->ListAllVMOfUser(sid, u"demo"_s); });
    QVERIFY2(error.toLower().contains("session"_L1) && error.toLower().contains("timeout"_L1) && error.contains(sid),
             qPrintable(error));
}

void TestWire::failures_data()
{
    // Only the SOAP fault row is compared exactly: its text keeps its outer spaces and its XML
    // special characters. The other rows need the expected text somewhere in the error.
    QTest::addColumn<SimulatedService::Fault>("fault");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("exact");
    QTest::newRow("fault text unchanged")
        << SimulatedService::Fault::SoapFault << u"  服务器错误: <x> & y "_s << u"  服务器错误: <x> & y "_s << true;
    QTest::newRow("HTTP 500 without SOAP")
        << SimulatedService::Fault::Http500 << QString() << u"HTTP 500（服务器内部错误）"_s << false;
    QTest::newRow("malformed body") << SimulatedService::Fault::Malformed << QString()
                                    << u"服务对 GetVersion 的应答不是有效的 SOAP 消息："_s << false;
    QTest::newRow("missing response element")
        << SimulatedService::Fault::MissingResponse << QString()
        << u"服务对 GetVersion 的应答不是有效的 SOAP 消息：Body 中缺少 GetVersionResponse 元素"_s << false;
    QTest::newRow("dropped connection") << SimulatedService::Fault::Drop << QString() << u"没有应答就关闭了连接"_s
                                        << false;
}

void TestWire::failures()
{
    QFETCH(SimulatedService::Fault, fault);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(bool, exact);
    m_sim->setFault(fault, 1, 0, text);
    const qsizetype before = m_sim->requestBodies().size();
    // The count taken before the call and the check after it prove that a failed answer is not
    // retried.
    const QString error = errorOf([&] { proxy()->GetVersion(); });
    // Sent once, whatever the answer.
    QCOMPARE(m_sim->requestBodies().size(), before + 1);
    if (exact)
        QCOMPARE(error, expected);
    else
        QVERIFY2(error.contains(expected), qPrintable(error));
    // Asking for the version changes nothing: no word of the service having carried it out.
    QVERIFY2(!error.contains(u"请求已经发出"_s), qPrintable(error));
    // Once the fault is gone the same transport works again.
    m_sim->setFault(SimulatedService::Fault::None, 0);
    QCOMPARE(proxy()->GetVersion(), u"v1.0.170315"_s);
}

void TestWire::failedAnswerEndsTheReplyOnce_data()
{
    QTest::addColumn<SimulatedService::Fault>("fault");
    QTest::newRow("SOAP fault") << SimulatedService::Fault::SoapFault;
    QTest::newRow("HTTP 500 without SOAP") << SimulatedService::Fault::Http500;
}

void TestWire::failedAnswerEndsTheReplyOnce()
{
    QFETCH(SimulatedService::Fault, fault);
    // A reply that the transport ends while the network layer's own report of an error status is already
    // queued gets two errors, and the network layer warns. Whether the report is queued by then depends
    // on the network thread, so the call is made several times.
    QTest::failOnWarning(QRegularExpression(u"must only be called once"_s));
    // Twenty rounds give the race a fair chance to happen. Each round sets the fault again before
    // its call.
    for (int i = 0; i < 20; ++i) {
        m_sim->setFault(fault, 1, 0, u"服务器错误"_s);
        QVERIFY(!errorOf([&] { proxy()->GetVersion(); }).isEmpty());
    }
    // After the last faulted call the same transport must still get an answer.
    QCOMPARE(proxy()->GetVersion(), u"v1.0.170315"_s);
}

void TestWire::receiveTimeout()
{
    // The receive limit is shortened to 300 ms while the service hangs. The lower bound of 250 ms
    // allows for a coarse timer, and 60 s only guards against a call that never ends.
    useTransport({.sendTimeout = 10000, .connectTimeout = 10000, .receiveTimeout = 300, .utf8InHeader = true});
    m_sim->setFault(SimulatedService::Fault::Hang);
    QElapsedTimer clock;
    clock.start();
    const QString error = errorOf([&] { proxy()->GetVersion(); });
    QVERIFY2(error.contains(u"接收超时 300 毫秒"_s), qPrintable(error));
    QVERIFY(clock.elapsed() >= 250);
    QVERIFY(clock.elapsed() < 60000);
}

void TestWire::slowAnswerWithinTimeout()
{
    // A 200 ms delay lies well inside the 10 s receive limit set in init(), so the answer must
    // arrive.
    m_sim->setFault(SimulatedService::Fault::Delay, 1, 200);
    QCOMPARE(proxy()->GetVersion(), u"v1.0.170315"_s);
}

void TestWire::refusedConnection()
{
    // The test gets a free port and closes it again, so nothing listens there when the call
    // connects.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    const QString error = errorOf([&] {
        makeServiceProxy(false, u"http://127.0.0.1:%1/OZDesktop/Service.asmx"_s.arg(port), m_transport.get())
            ->GetVersion();
    });
    QVERIFY2(error.contains(u"拒绝了连接"_s), qPrintable(error));
}

void TestWire::unresolvableName()
{
    // Names under .invalid never resolve. Either the resolver fails, or the 5000 ms connect limit
    // ends the wait first, so both errors are accepted.
    useTransport({.sendTimeout = 10000, .connectTimeout = 5000, .receiveTimeout = 10000, .utf8InHeader = true});
    const QString error = errorOf([&] {
        makeServiceProxy(false, u"http://corvane-test.invalid/OZDesktop/Service.asmx"_s, m_transport.get())
            ->GetVersion();
    });
    QVERIFY2(error.contains(u"无法解析服务器名称"_s) || error.contains(u"连接超时"_s), qPrintable(error));
}

void TestWire::callsFromWorkerThreads()
{
    const QString sid = login();
    // Three threads make ten calls each, so all 30 must return demo's two VMs. done is counted so
    // that QTRY_COMPARE keeps this thread's event loop running, which the service's answers need,
    // before the threads are joined.
    std::atomic<int> good{0};
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    // Each thread calls through a transport of its own with the same options, as the program's workers do.
    for (int t = 0; t < 3; ++t) {
        workers.emplace_back([&] {
            // Each thread gets its own transport, built from a copy of the shared options.
            SoapTransport transport(m_transport->options());
            for (int i = 0; i < 10; ++i) {
                try {
                    if (makeServiceProxy(false, m_url, &transport)->ListAllVMOfUser(sid, u"demo"_s).size() == 2)
                        ++good;
                } catch (const CorvaneError&) {
                }
            }
            ++done;
        });
    }
    QTRY_COMPARE_WITH_TIMEOUT(done.load(), 3, 60000);
    for (auto& w : workers)
        w.join();
    QCOMPARE(good.load(), 30);
}

void TestWire::bindingThroughDescription()
{
    SoapTransport transport;
    auto s = makeServiceProxy(true, m_url + u"?wsdl"_s, &transport);
    QCOMPARE(s->GetVersion(), u"v1.0.170315"_s);
}

void TestWire::httpHeaders_data()
{
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<QByteArray>("contentType");
    // utf8InHeader decides whether the Content-Type header names the charset.
    QTest::newRow("UTF-8 named") << true << QByteArray("content-type: text/xml; charset=utf-8\r\n");
    QTest::newRow("plain") << false << QByteArray("content-type: text/xml\r\n");
}

void TestWire::httpHeaders()
{
    QFETCH(bool, utf8);
    QFETCH(QByteArray, contentType);
    // A bare server that records the request and answers once.
    QTcpServer raw;
    QVERIFY(raw.listen(QHostAddress::LocalHost));
    QByteArray received;
    connect(&raw, &QTcpServer::newConnection, this, [&] {
        QTcpSocket* s = raw.nextPendingConnection();
        connect(s, &QTcpSocket::readyRead, s, [&, s] {
            received += s->readAll();
            const qsizetype end = received.indexOf("\r\n\r\n");
            // The server answers only once the header's blank line and the envelope's end tag have
            // both arrived.
            if (end < 0 || !received.contains("</soap:Envelope>"))
                return;
            const QByteArray body =
                "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                "<GetVersionResponse xmlns=\"" +
                serviceNamespace().toUtf8() +
                "\"><GetVersionResult>raw</GetVersionResult></GetVersionResponse></soap:Body>"
                "</soap:Envelope>";
            s->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(body.size()) +
                     "\r\n\r\n" + body);
        });
    });
    SoapTransport transport({.receiveTimeout = 20000, .utf8InHeader = utf8});
    auto s = makeServiceProxy(false, u"http://127.0.0.1:%1/OZDesktop/Service.asmx"_s.arg(raw.serverPort()), &transport);
    QCOMPARE(s->GetVersion(), u"raw"_s);
    // Header names are compared in lower case, as their case may differ. SOAPAction must carry the
    // quoted namespace followed by the operation name.
    const QByteArray lower = received.toLower();
    QVERIFY2(lower.startsWith("post /ozdesktop/service.asmx http/1.1\r\n"), received.constData());
    QVERIFY2(lower.contains(contentType), received.constData());
    QVERIFY2(received.contains("\"" + serviceNamespace().toUtf8() + "GetVersion\"\r\n"), received.constData());
    QVERIFY(lower.contains("soapaction: "));
    // The body is everything after the blank line that ends the header.
    const QString report = schemacheck::validate({received.mid(received.indexOf("\r\n\r\n") + 4)});
    QVERIFY2(report.isEmpty(), qPrintable(report));
}

void TestWire::nestedCallOnOneTransport()
{
    // A call made from inside another call's wait, on the same transport and thread, neither waits for
    // the first nor disturbs it.
    QString nested;
    // The single shot fires while the first call waits out its 300 ms delay. It makes the nested
    // call on the same transport and thread, and that call must complete by the time the outer
    // call returns.
    QTimer::singleShot(0, this, [&] {
        try {
            proxy()->GetVersion();
            nested = u"went through"_s;
        } catch (const CorvaneError& e) {
            nested = e.message();
        }
    });
    m_sim->setFault(SimulatedService::Fault::Delay, 1, 300);
    QCOMPARE(proxy()->GetVersion(), u"v1.0.170315"_s);
    QCOMPARE(nested, u"went through"_s);
}

void TestWire::pacedAnswerArrivesWhole()
{
    // Over a slow link the answer arrives in many small pieces; the call reads the same records.
    const QString sid = login();
    const ArrayOfOZVM whole = proxy()->ListAllVMOfUser(sid, u"demo"_s);
    m_sim->setAnswerPace(20000);
    // The paced answer must give the same count and, field by field, the same records as the
    // answer read whole.
    const ArrayOfOZVM paced = proxy()->ListAllVMOfUser(sid, u"demo"_s);
    QCOMPARE(paced.size(), whole.size());
    for (qsizetype i = 0; i < whole.size(); ++i) {
        QCOMPARE(paced[i].name_(), whole[i].name_());
        QCOMPARE(paced[i].ip_Specified(), whole[i].ip_Specified());
        QCOMPARE(paced[i].status, whole[i].status);
    }
}

void TestWire::boundedAnswers_data()
{
    QTest::addColumn<Misbehaviour>("how");
    QTest::addColumn<int>("connectMs");
    QTest::addColumn<int>("sendMs");
    QTest::addColumn<int>("receiveMs");
    QTest::addColumn<QString>("expected");
    QTest::newRow("trickle ends at the receive time-out")
        << Misbehaviour::Trickle << 10000 << 10000 << 1000 << u"接收超时 1000 毫秒"_s;
    // The expected 1000 ms equals the connect and send limits added together, as in the matching
    // row of fastAnswerEndsAtTimeOut.
    QTest::newRow("trickle without a receive limit ends at the overall time-out")
        << Misbehaviour::Trickle << 500 << 500 << 0 << u"没有在 1000 毫秒内完成"_s;
    // The endless answer must stop at the 1 MiB limit this test sets, 1048576 bytes, well before
    // the 60 s receive limit.
    QTest::newRow("endless answer ends at the size limit")
        << Misbehaviour::Endless << 10000 << 10000 << 60000 << u"大于 1048576 字节"_s;
    QTest::newRow("body cut short") << Misbehaviour::CutShort << 10000 << 10000 << 10000
                                    << u"在收到 100 字节后中断（应有 1000 字节）"_s;
    QTest::newRow("chunked body cut short")
        << Misbehaviour::CutShortChunked << 10000 << 10000 << 10000 << u"在收到 100 字节后中断"_s;
    QTest::newRow("wrong answer ends the call while it still arrives")
        << Misbehaviour::WrongThenTrickle << 10000 << 10000 << 60000
        << u"服务对 ListAllVMOfUser 的应答不是有效的 SOAP 消息：Body 中缺少 ListAllVMOfUserResponse 元素"_s;
    QTest::newRow("announced size beyond the limit")
        << Misbehaviour::HugeLength << 10000 << 10000 << 60000 << u"大于 1048576 字节"_s;
    QTest::newRow("answer that arrives fast but is slow to read ends at the overall time-out")
        << Misbehaviour::SlowToRead << 500 << 500 << 0 << u"没有在 1000 毫秒内完成"_s;
}

void TestWire::boundedAnswers()
{
    QFETCH(Misbehaviour, how);
    QFETCH(int, connectMs);
    QFETCH(int, sendMs);
    QFETCH(int, receiveMs);
    QFETCH(QString, expected);
    MisbehavingServer server(how);
    // SlowToRead keeps the default answer limit so that its 48,000,000 bytes pass the size check.
    // Every other row uses 1 MiB.
    SoapTransport transport(
        {.sendTimeout = sendMs,
         .connectTimeout = connectMs,
         .receiveTimeout = receiveMs,
         .answerLimit = how == Misbehaviour::SlowToRead ? SoapTransport::defaultAnswerLimit : 1024 * 1024});
    QElapsedTimer clock;
    clock.start();
    const QString error =
        errorOf([&] { makeServiceProxy(false, server.url(), &transport)->ListAllVMOfUser(u"s"_s, u"u"_s); });
    QVERIFY2(error.contains(expected), qPrintable(error));
    // The list changes nothing: no word of the service having carried it out.
    QVERIFY2(!error.contains(u"请求已经发出"_s), qPrintable(error));
    // 30 s is far below the minute or more that reading the SlowToRead answer whole would take.
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
}

void TestWire::fastAnswerEndsAtTimeOut_data()
{
    QTest::addColumn<int>("connectMs");
    QTest::addColumn<int>("sendMs");
    QTest::addColumn<int>("receiveMs");
    QTest::addColumn<QString>("expected");
    QTest::newRow("receive time-out") << 1000 << 1000 << 500 << u"接收超时 500 毫秒"_s;
    QTest::newRow("overall time-out without a receive limit") << 500 << 500 << 0 << u"没有在 1000 毫秒内完成"_s;
}

void TestWire::fastAnswerEndsAtTimeOut()
{
    // An answer that keeps arriving ends at the time-out, not at its end or at the size limit, even on a
    // thread whose timers never fire.
    QFETCH(int, connectMs);
    QFETCH(int, sendMs);
    QFETCH(int, receiveMs);
    QFETCH(QString, expected);
    FloodingServer server;
    // The 4 GiB answer limit lies above the flood's 1 GiB cap, so only a time-out can end the
    // call.
    SoapTransport transport({.sendTimeout = sendMs,
                             .connectTimeout = connectMs,
                             .receiveTimeout = receiveMs,
                             .answerLimit = qint64(4) << 30});
    QString error;
    // The call runs on a thread whose dispatcher never fires timers, so the time-out must be
    // enforced without them. The thread stops the server itself before it ends.
    std::unique_ptr<QThread> caller(QThread::create([&] {
        error = errorOf([&] { makeServiceProxy(false, server.url(), &transport)->ListAllVMOfUser(u"s"_s, u"u"_s); });
        // The thread's network goes with the thread; nothing may still be arriving for it then.
        server.stop();
    }));
    // The dispatcher has to be set before the thread starts for the thread to use it.
    caller->setEventDispatcher(new TimerlessDispatcher);
    caller->start();
    QVERIFY(caller->wait());
    QVERIFY2(error.contains(expected), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestWire)
#include "tst_wire.moc"
