// The modal call runner against the simulated service: every operation row the client uses, its inputs
// as the service receives them and its outputs in order; errors; cancelling during a slow call.

#include "service/tst_servicecall_support.h"

#include "client/ServiceCallDialog.h"
#include "platform/BackgroundWork.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <functional>

using namespace Qt::StringLiterals;
using namespace servicetest;

// Runs the modal service-call runner against a simulated service and checks both ends of each
// call. Before each test, init hands the simulator to startLoggedIn. Each test builds input lines
// and named lists with makeInput, calls runServiceCall with the shared test session, and checks
// the outcome. It compares the request body the simulator recorded, as operation plus ordered leaf
// values, with the outputs and error message the runner returns. Faults armed on the simulator, a
// canned service or a closed port produce the error paths. Polling timers act on the active
// ServiceCallDialog to read its settings or to cancel or close it mid-call. The Fault enum is
// declared as a metatype so it can be a data column.
Q_DECLARE_METATYPE(SimulatedService::Fault)

namespace {

// Record ids shared by several rows. The simulator's ListVMOfUser answer starts with these two, in
// this order, which both operationRows and recordsComeAsObjects rely on.
const QString vm1 = u"6f1c2a4e-0b1d-4c52-9a57-3d0e8b7c1a01"_s;
const QString vm2 = u"6f1c2a4e-0b1d-4c52-9a57-3d0e8b7c1a02"_s;

// Builds an input list: plain lines, then one line per list input carrying its entries.
CallValues makeInput(const QStringList& lines, const QVariantMap& lists = {})
{
    // Plain lines keep their order and come first. Lists follow in QVariantMap key order, which is
    // sorted rather than insertion order. Each list's QVariant must convert with toStringList, or
    // its entries are lost.
    CallValues input;
    for (const QString& line : lines)
        input.add(line);
    for (auto it = lists.begin(); it != lists.end(); ++it)
        input.addObject(it.key(), it.value().toStringList());
    return input;
}

// Names the alternative held by an output object so tests can compare kinds as text. An unlisted
// alternative yields an empty string, which matches no expected kind, so the comparison fails
// instead of passing silently.
QString objectKind(const CallValues::Object& object)
{
    if (std::holds_alternative<std::shared_ptr<OZVM>>(object))
        return u"OZVM"_s;
    if (std::holds_alternative<std::shared_ptr<OZApplyVM>>(object))
        return u"OZApplyVM"_s;
    if (std::holds_alternative<std::shared_ptr<OZOS>>(object))
        return u"OZOS"_s;
    if (std::holds_alternative<QStringList>(object))
        return u"list"_s;
    return {};
}

// Runs action once on the runner's dialog when it is shown; keep the result alive while the call runs.
std::unique_ptr<QTimer> whenDialogShown(std::function<void(ServiceCallDialog*)> action)
{
    // Polls every 2 ms, because activeModalWidget stays null until the runner's dialog is shown.
    // qobject_cast skips any other modal widget. The timer stops before the action runs, so the
    // action runs once even if it spins an event loop. The connection's context is the timer
    // itself, so the slot dies with it. Callers must hold the returned pointer for the whole call:
    // dropping it destroys the timer and the action never runs.
    auto poll = std::make_unique<QTimer>();
    poll->setInterval(2);
    QTimer* timer = poll.get();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        auto* dialog = qobject_cast<ServiceCallDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        action(dialog);
    });
    poll->start();
    return poll;
}

// Runs action once on the runner's dialog when its worker is inside the call: the service has the request.
std::unique_ptr<QTimer> onceInsideTheCall(const SimulatedService* sim, std::function<void(ServiceCallDialog*)> action)
{
    // The body count is taken before the call starts. Once the dialog is up, a second timer polls
    // every 5 ms until the simulator holds more bodies, which means the worker has sent its
    // request. For example, with before = 3 the action runs when the fourth body arrives. The
    // inner timer is parented to the dialog, so it cannot fire after the dialog is gone.
    const qsizetype before = sim->requestBodies().size();
    return whenDialogShown([sim, before, action](ServiceCallDialog* dialog) {
        auto* wait = new QTimer(dialog);
        QObject::connect(wait, &QTimer::timeout, dialog, [=] {
            if (sim->requestBodies().size() <= before)
                return;
            wait->stop();
            action(dialog);
        });
        wait->start(5);
    });
}

} // namespace

// Each slot is a Qt Test function. Pairs ending in _data supply rows that the matching test
// fetches with QFETCH.
class TestServiceCall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void inputLookup_data();
    void inputLookup();
    void operationRows_data();
    void operationRows();
    void recordsComeAsObjects();
    void autoLoginEntries_data();
    void autoLoginEntries();
    void failures_data();
    void failures();
    void isAutoLoginFailingStillWritesFalse();
    void refusedConnection();
    void changingCallArrivesOnce_data();
    void changingCallArrivesOnce();
    void outputsAreAppended();
    void dialogSettings();
    void cancelHiddenWhenNotAllowed();
    void cancelDuringSlowCall_data();
    void cancelDuringSlowCall();
    void cancelBeforeAnswerThenDialogDestroyed();
    void closedFromOutsideBeforeTheAnswer_data();
    void closedFromOutsideBeforeTheAnswer();

private:
    // Handed to startLoggedIn in init before every test. Tests arm faults on it and read its
    // recorded request bodies.
    std::unique_ptr<SimulatedService> m_sim;
    quint16 m_port = 0;
};

void TestServiceCall::initTestCase()
{
    // Registers the compiled resource named busy with the application before any dialog is
    // created.
    Q_INIT_RESOURCE(busy);
    // How the test session's calls reach the service.
    testSession().transport.sendTimeout = 40000;
    // dialogSettings expects the dialog's options to carry the send and receive values set here
    // but a connect timeout of 0. This connect value therefore must not reach the dialog.
    testSession().transport.connectTimeout = 7000;
    testSession().transport.receiveTimeout = 50000;
}

void TestServiceCall::init()
{
    startLoggedIn(m_sim);
    m_port = m_sim->port();
}

void TestServiceCall::cleanupTestCase()
{
    // Calls cancelled or abandoned by earlier tests may still have workers running. The case waits
    // up to 20 s for every worker to end before putting the transport options back to their
    // defaults.
    QTRY_COMPARE_WITH_TIMEOUT(platform::BackgroundWork::runningCount(), 0, 20000);
    testSession().transport = {};
}

void TestServiceCall::inputLookup_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    // Lookup of a name ignores case: xenServerIp finds XenServerIP.
    QTest::newRow("any case") << QStringList{u"XenServerIP=1.2.3.4"_s} << u"xenServerIp"_s << u"1.2.3.4"_s;
    // Among lines with the same name in any case, the earliest one answers.
    QTest::newRow("first line wins") << QStringList{u"user=a"_s, u"USER=b"_s} << u"user"_s << u"a"_s;
    // Only the first '=' splits name from value, so later '=' characters stay in the value.
    QTest::newRow("after the first =") << QStringList{u"passwd=a=b="_s} << u"passwd"_s << u"a=b="_s;
    // Names must match whole. Neither a longer name (users) nor a prefix (use) answers for user.
    QTest::newRow("whole name only") << QStringList{u"users=a"_s, u"use=b"_s} << u"user"_s << QString();
    QTest::newRow("line without =") << QStringList{u"user"_s} << u"user"_s << QString();
    // An empty value on the first matching line is returned as it is. The later user=x is not
    // consulted.
    QTest::newRow("empty value") << QStringList{u"user="_s, u"user=x"_s} << u"user"_s << QString();
}

void TestServiceCall::inputLookup()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, name);
    QFETCH(QString, value);
    // QCOMPARE treats a null QString and an empty one as equal, so rows expecting QString() accept
    // either.
    QCOMPARE(makeInput(lines).value(name), value);
}

void TestServiceCall::operationRows_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QVariantMap>("lists");
    // operation is the element name the service receives, which can differ from the client's
    // method name. sent lists the request's leaves as name=value in wire order. In outputs, a
    // trailing '*' makes the entry a prefix pattern.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("outputs");

    // Placeholder replaced in operationRows by the live session id once the call has run.
    const QString sid = u"$sid"_s;
    // Input names match in any case, and isVPN=0 goes out as the Boolean false.
    QTest::newRow("login") << u"login"_s << QStringList{u"USER=demo"_s, u"passwd=demo123"_s, u"isVPN=0"_s}
                           << QVariantMap{} << u"Login"_s
                           << QStringList{u"user=demo"_s, u"passwd=demo123"_s, u"isVPN=false"_s}
                           << QStringList{u"sid=*"_s};
    QTest::newRow("login VPN true") << u"login"_s << QStringList{u"user=demo"_s, u"passwd=demo123"_s, u"isvpn=TRUE"_s}
                                    << QVariantMap{} << u"Login"_s
                                    << QStringList{u"user=demo"_s, u"passwd=demo123"_s, u"isVPN=true"_s}
                                    << QStringList{u"sid=*"_s};
    // GetVersion sends no leaves and ignores its input line.
    QTest::newRow("GetVersion") << u"GetVersion"_s << QStringList{u"1=1"_s} << QVariantMap{} << u"GetVersion"_s
                                << QStringList{} << QStringList{u"ver=v1.0.170315"_s};
    QTest::newRow("IsAutoLogin") << u"IsAutoLogin"_s << QStringList{} << QVariantMap{} << u"IsAutoLogin"_s
                                 << QStringList{} << QStringList{u"IsAutoLogin=False"_s};
    // For powerFlag 1, the list entries go out as string leaves between the session id and
    // powerFlag. The xenServerIp input is not sent.
    QTest::newRow("PowerVM 1") << u"PowerVM"_s << QStringList{u"powerFlag=1"_s, u"xenServerIp=10.0.0.9"_s}
                               << QVariantMap{{u"uids"_s, QStringList{vm1, vm2}}} << u"PowerVM"_s
                               << QStringList{u"sessioniId="_s + sid, u"string="_s + vm1, u"string="_s + vm2,
                                              u"powerFlag=1"_s}
                               << QStringList{};
    // powerFlag 2000 turns the call into RevertVM, which sends xenServerIp and no powerFlag. The
    // list key is also found in upper case.
    QTest::newRow("PowerVM 2000 reverts")
        << u"PowerVM"_s << QStringList{u"powerFlag=2000"_s, u"xenServerIp=10.0.0.9"_s}
        << QVariantMap{{u"UIDS"_s, QStringList{vm2}}} << u"RevertVM"_s
        << QStringList{u"sessioniId="_s + sid, u"xenServerIp=10.0.0.9"_s, u"string="_s + vm2} << QStringList{};
    QTest::newRow("RevertVM") << u"RevertVM"_s << QStringList{u"xenServerIp=10.0.0.8"_s}
                              << QVariantMap{{u"uuids"_s, QStringList{vm1}}} << u"RevertVM"_s
                              << QStringList{u"sessioniId="_s + sid, u"xenServerIp=10.0.0.8"_s, u"string="_s + vm1}
                              << QStringList{};
    QTest::newRow("SnapshotVM") << u"SnapshotVM"_s << QStringList{u"xenServerIp=10.0.0.8"_s}
                                << QVariantMap{{u"uuids"_s, QStringList{vm1}}} << u"SnapshotVM"_s
                                << QStringList{u"sessioniId="_s + sid, u"xenServerIp=10.0.0.8"_s, u"string="_s + vm1}
                                << QStringList{};
    QTest::newRow("DeleteVM") << u"DeleteVM"_s << QStringList{u"xenServerIp=10.0.0.8"_s}
                              << QVariantMap{{u"uuids"_s, QStringList{vm2}}} << u"DeleteVM"_s
                              << QStringList{u"sessioniId="_s + sid, u"xenServerIp=10.0.0.8"_s, u"string="_s + vm2}
                              << QStringList{};
    QTest::newRow("NewVMFromTemplate") << u"NewVMFromTemplate"_s
                                       << QStringList{u"xenServerIp=10.0.0.8"_s, u"template_uuid=t-1"_s,
                                                      u"new_vm_name_prefix=pc"_s, u"new_vm_count=2"_s}
                                       << QVariantMap{} << u"NewVMFromTemplate"_s
                                       << QStringList{u"sessioniId="_s + sid, u"xenServerIp=10.0.0.8"_s,
                                                      u"template_uuid=t-1"_s, u"new_vm_name_prefix=pc"_s,
                                                      u"new_vm_count=2"_s}
                                       << QStringList{};
    // vpnEnable becomes a Boolean, and the group entries are placed between vpnEnable and
    // xenServerIp.
    QTest::newRow("AddUserFromTemplate")
        << u"AddUserFromTemplate"_s
        << QStringList{u"user=bob"_s,          u"passwd=pw"_s,       u"vpnEnable=1"_s, u"xenServerIp=10.0.0.8"_s,
                       u"template_uuid=t-1"_s, u"newvm_name=bobpc"_s}
        << QVariantMap{{u"group"_s, QStringList{u"g1"_s, u"g2"_s}}} << u"AddUserFromTemplate"_s
        << QStringList{u"sessioniId="_s + sid,    u"user=bob"_s,          u"passwd=pw"_s,
                       u"vpnEnable=true"_s,       u"string=g1"_s,         u"string=g2"_s,
                       u"xenServerIp=10.0.0.8"_s, u"template_uuid=t-1"_s, u"newvm_name=bobpc"_s}
        << QStringList{};
    QTest::newRow("GetVMVNCPort") << u"GetVMVNCPort"_s << QStringList{u"uuid="_s + vm1} << QVariantMap{}
                                  << u"GetVMVNCPort"_s << QStringList{u"sessioniId="_s + sid, u"uuid="_s + vm1}
                                  << QStringList{u"ipport=127.0.0.1:*"_s};
    // No input is given, yet user=demo is sent, so it comes from the logged-in session. The
    // operation name also differs from the method.
    QTest::newRow("ListVMOfUser") << u"ListVMOfUser"_s << QStringList{} << QVariantMap{} << u"ListAllVMOfUser"_s
                                  << QStringList{u"sessioniId="_s + sid, u"user=demo"_s}
                                  << QStringList{vm1, vm2, u"6f1c2a4e-0b1d-4c52-9a57-3d0e8b7c1a03"_s};
    QTest::newRow("GetApplyVM") << u"GetApplyVM"_s << QStringList{u"a=1"_s} << QVariantMap{} << u"GetApplyVM"_s
                                << QStringList{u"sessioniId="_s + sid} << QStringList{u"0"_s, u"1"_s};
    QTest::newRow("GetOS") << u"GetOS"_s << QStringList{} << QVariantMap{} << u"GetOS"_s
                           << QStringList{u"sessioniId="_s + sid} << QStringList{u"0"_s, u"1"_s, u"2"_s};
    // Leaves go out in the service's order rather than the input's. disk1 and disk2 become two
    // size leaves, in that order.
    QTest::newRow("AddApplyVM") << u"AddApplyVM"_s
                                << QStringList{u"os=win7"_s, u"cpu=2"_s, u"mem=4096"_s, u"disk1=20"_s, u"disk2=100"_s}
                                << QVariantMap{} << u"AddApplyVM"_s
                                << QStringList{u"sessioniId="_s + sid, u"os=win7"_s, u"cpu=2"_s,
                                               u"mem=4096"_s,          u"size=20"_s, u"size=100"_s}
                                << QStringList{};
    QTest::newRow("UpdateApplyVM") << u"UpdateApplyVM"_s << QStringList{u"id=2"_s,     u"os=win10"_s, u"cpu=4"_s,
                                                                        u"mem=8192"_s, u"disk1=60"_s, u"disk2=0"_s}
                                   << QVariantMap{} << u"UpdateApplyVM"_s
                                   << QStringList{u"sessioniId="_s + sid, u"id=2"_s,    u"os=win10"_s, u"cpu=4"_s,
                                                  u"mem=8192"_s,          u"size=60"_s, u"size=0"_s}
                                   << QStringList{};
    // Each line is read as an id after trimming. 12 and 7 are sent. 0, -3 and the name=value line
    // are dropped.
    QTest::newRow("DeleteApplyVM five lines")
        << u"DeleteApplyVM"_s << QStringList{u"12"_s, u" 7 "_s, u"0"_s, u"-3"_s, u"x=5"_s} << QVariantMap{}
        << u"DeleteApplyVM"_s << QStringList{u"sessioniId="_s + sid, u"int=12"_s, u"int=7"_s} << QStringList{};
    // Control characters \x01 and \x1f count as characters of code 32 or lower, so they are
    // trimmed and the id 5 remains.
    QTest::newRow("DeleteApplyVM id inside control characters")
        << u"DeleteApplyVM"_s
        << QStringList{u"\x01"
                       "5\x1f"_s}
        << QVariantMap{} << u"DeleteApplyVM"_s << QStringList{u"sessioniId="_s + sid, u"int=5"_s} << QStringList{};
    // The value keeps its '=', '&' and '<' as written. user is sent before newPasswd whatever the
    // input order.
    QTest::newRow("ChangeUserPassword") << u"ChangeUserPassword"_s << QStringList{u"newPasswd=n=3&<"_s, u"user=demo"_s}
                                        << QVariantMap{} << u"ChangeUserPassword"_s
                                        << QStringList{u"sessioniId="_s + sid, u"user=demo"_s, u"newPasswd=n=3&<"_s}
                                        << QStringList{};
    // The key input is ignored: key=xendesktop is always sent.
    QTest::newRow("GetValueByKey") << u"GetValueByKey"_s << QStringList{u"key=other"_s} << QVariantMap{}
                                   << u"GetValueByKey"_s << QStringList{u"sessioniId="_s + sid, u"key=xendesktop"_s}
                                   << QStringList{u"xendesktop=0"_s};
}

void TestServiceCall::operationRows()
{
    QFETCH(QString, method);
    QFETCH(QStringList, lines);
    QFETCH(QVariantMap, lists);
    QFETCH(QString, operation);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, outputs);

    const CallValues input = makeInput(lines, lists);
    // Counting bodies before the call shows that exactly one request was made, and lets the last
    // body be taken as this call's.
    const qsizetype before = m_sim->requestBodies().size();
    const ServiceCallOutcome call = runServiceCall(testSession(), {.method = method, .input = input});
    QCOMPARE(call.errorMessage, QString());
    const CallValues& output = call.output;

    const QList<QByteArray> bodies = m_sim->requestBodies();
    QCOMPARE(bodies.size(), before + 1);
    const Request request = parseRequest(bodies.last());
    QCOMPARE(request.operation, operation);
    // The real session id is only known after login, so the placeholder is replaced here, after
    // the call.
    sent.replaceInStrings(u"$sid"_s, testSession().id);
    QCOMPARE(request.leaves, sent);

    QCOMPARE(output.count(), outputs.size());
    for (int i = 0; i < outputs.size(); ++i) {
        const QString expected = outputs.at(i);
        // A pattern matches when the text starts with everything before the star and is longer
        // than the whole pattern, star included. For "sid=*" (5 characters), "sid=ab" passes,
        // while "sid=a" fails because 5 is not greater than 5.
        if (expected.endsWith(u'*'))
            QVERIFY2(output.text(i).startsWith(expected.chopped(1)) && output.text(i).size() > expected.size(),
                     qPrintable(output.text(i)));
        else
            QCOMPARE(output.text(i), expected);
    }
}

void TestServiceCall::recordsComeAsObjects()
{
    // Each ListVMOfUser output carries a parsed record next to its text line, reached by index
    // through object() and record<T>().
    ServiceCallOutcome call = runServiceCall(testSession(), {.method = u"ListVMOfUser"_s});
    QCOMPARE(call.errorMessage, QString());
    CallValues& output = call.output;
    QCOMPARE(output.count(), 3);
    for (int i = 0; i < output.count(); ++i)
        QCOMPARE(objectKind(output.object(i)), u"OZVM"_s);
    const std::shared_ptr<OZVM> first = output.record<OZVM>(0);
    QCOMPARE(first->id(), vm1);
    QCOMPARE(first->name_(), u"办公桌面"_s);
    QCOMPARE(first->status, 1);
    QCOMPARE(output.record<OZVM>(1)->name_(), u"测试机 XP"_s);

    const ServiceCallOutcome osCall = runServiceCall(testSession(), {.method = u"GetOS"_s});
    QCOMPARE(osCall.errorMessage, QString());
    const CallValues& os = osCall.output;
    // GetOS outputs are index lines "0" to "2", with an OZOS record attached to each index.
    QCOMPARE(os.lines(), (QStringList{u"0"_s, u"1"_s, u"2"_s}));
    QCOMPARE(objectKind(os.object(2)), u"OZOS"_s);
    QCOMPARE(os.record<OZOS>(2)->os(), u"win10"_s);
    QCOMPARE(os.record<OZOS>(0)->name_label(), u"Windows XP 专业版"_s);

    const ServiceCallOutcome applicationsCall = runServiceCall(testSession(), {.method = u"GetApplyVM"_s});
    QCOMPARE(applicationsCall.errorMessage, QString());
    const CallValues& applications = applicationsCall.output;
    QCOMPARE(applications.count(), 2);
    QCOMPARE(objectKind(applications.object(1)), u"OZApplyVM"_s);
    QCOMPARE(applications.record<OZApplyVM>(1)->id, 2);
    QCOMPARE(applications.record<OZApplyVM>(1)->disk_size(), (ArrayOfInt{60, 200}));

    // A record kept by the caller outlives the list.
    std::shared_ptr<OZVM> kept = output.record<OZVM>(2);
    output.clear();
    QCOMPARE(kept->name_(), u"开发机"_s);
}

void TestServiceCall::autoLoginEntries_data()
{
    // answer is the string array the canned service returns. outputs are the lines the runner must
    // produce from it.
    QTest::addColumn<QStringList>("answer");
    QTest::addColumn<QStringList>("outputs");
    QTest::newRow("none") << QStringList{} << QStringList{};
    QTest::newRow("one") << QStringList{u"s-1"_s} << QStringList{u"sid=s-1"_s};
    // The first entry becomes sid= and the second becomes userid=. Entries past the second are
    // dropped, and an empty array yields no lines and no error.
    QTest::newRow("three") << QStringList{u"s-1"_s, u"guest"_s, u"extra"_s}
                           << QStringList{u"sid=s-1"_s, u"userid=guest"_s};
}

void TestServiceCall::autoLoginEntries()
{
    QFETCH(QStringList, answer);
    QFETCH(QStringList, outputs);
    CannedService canned(stringArrayAnswer(u"AutoLogin"_s, answer));
    // Points the shared session at the canned service for this call only. init hands the simulator
    // to startLoggedIn again before the next test.
    testSession().serviceUrl = endpoint(canned.port());
    const ServiceCallOutcome call =
        runServiceCall(testSession(), {.method = u"AutoLogin"_s, .waitingText = u"匿名登录中..."_s, .canCancel = true});
    QCOMPARE(call.errorMessage, QString());
    QCOMPARE(call.output.lines(), outputs);
}

void TestServiceCall::failures_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QVariantMap>("lists");
    QTest::addColumn<SimulatedService::Fault>("fault");
    // An empty error means no message at all. A value wrapped in '*' on both ends only has to
    // appear inside the message.
    QTest::addColumn<QString>("error");
    // Whether the request reached the service: input errors are reported before anything is sent.
    QTest::addColumn<bool>("called");

    const QVariantMap uids{{u"uids"_s, QStringList{vm1}}};
    using F = SimulatedService::Fault;
    QTest::newRow("service fault") << u"GetVersion"_s << QStringList{} << QVariantMap{} << F::SoapFault
                                   << u"Server exploded"_s << true;
    QTest::newRow("fault from the service's own check")
        << u"PowerVM"_s << QStringList{u"powerFlag=9"_s} << uids << F::None << u"Unknown power flag 9"_s << true;
    QTest::newRow("HTTP 500") << u"GetVersion"_s << QStringList{} << QVariantMap{} << F::Http500
                              << u"*HTTP 500（服务器内部错误）*"_s << true;
    // Integer, Boolean and list inputs are checked on the client, so these rows make no request.
    QTest::newRow("integer not a number")
        << u"PowerVM"_s << QStringList{u"powerFlag=x"_s} << uids << F::None << u"“x”不是有效的整数值"_s << false;
    // A missing integer input is reported like an empty one, with an empty value in the message.
    QTest::newRow("integer missing") << u"PowerVM"_s << QStringList{} << uids << F::None << u"“”不是有效的整数值"_s
                                     << false;
    QTest::newRow("list missing") << u"PowerVM"_s << QStringList{u"powerFlag=0"_s} << QVariantMap{} << F::None
                                  << u"缺少输入列表“uids”"_s << false;
    QTest::newRow("list line without list") << u"RevertVM"_s << QStringList{u"uuids"_s} << QVariantMap{} << F::None
                                            << u"输入行“uuids”没有附带列表"_s << false;
    QTest::newRow("Boolean unreadable") << u"login"_s << QStringList{u"isVPN=maybe"_s} << QVariantMap{} << F::None
                                        << u"“maybe”不是有效的布尔值"_s << false;
    QTest::newRow("empty disk2") << u"AddApplyVM"_s
                                 << QStringList{u"disk1=20"_s, u"disk2="_s, u"mem=1"_s, u"cpu=1"_s, u"os=win7"_s}
                                 << QVariantMap{} << F::None << u"“”不是有效的整数值"_s << false;
    // Method names are matched by exact case. An unknown name sends nothing and reports nothing.
    QTest::newRow("unknown name in other case")
        << u"Login"_s << QStringList{u"user=demo"_s} << QVariantMap{} << F::None << QString() << false;
    QTest::newRow("unknown name lower case")
        << u"getos"_s << QStringList{} << QVariantMap{} << F::None << QString() << false;
    // With no usable id left after filtering, DeleteApplyVM sends nothing and reports nothing.
    QTest::newRow("DeleteApplyVM without ids") << u"DeleteApplyVM"_s << QStringList{u"0"_s, u"id=3"_s, u"abc"_s}
                                               << QVariantMap{} << F::None << QString() << false;
    // Only characters of code 32 or lower are trimmed: an ideographic space leaves no number.
    QTest::newRow("DeleteApplyVM id inside ideographic spaces")
        << u"DeleteApplyVM"_s << QStringList{u"\u30009\u3000"_s} << QVariantMap{} << F::None << QString() << false;
}

void TestServiceCall::failures()
{
    QFETCH(QString, method);
    QFETCH(QStringList, lines);
    QFETCH(QVariantMap, lists);
    QFETCH(SimulatedService::Fault, fault);
    QFETCH(QString, error);
    QFETCH(bool, called);

    if (fault != SimulatedService::Fault::None)
        m_sim->setFault(fault, 1, 0, u"Server exploded"_s);
    const qsizetype before = m_sim->requestBodies().size();
    const ServiceCallOutcome call = runServiceCall(testSession(), {.method = method, .input = makeInput(lines, lists)});
    const QString& result = call.errorMessage;
    // mid(1).chopped(1) strips both stars, so the HTTP 500 row only has to appear inside the
    // message.
    if (error.startsWith(u'*'))
        QVERIFY2(result.contains(error.mid(1).chopped(1)), qPrintable(result));
    else
        QCOMPARE(result, error);
    // The request count rises by one when the row expects the call to be made, and by zero
    // otherwise.
    QCOMPARE(m_sim->requestBodies().size(), before + (called ? 1 : 0));
    // Nothing was written.
    QCOMPARE(call.output.lines(), QStringList());
}

void TestServiceCall::isAutoLoginFailingStillWritesFalse()
{
    // Unlike the failures rows, a failing IsAutoLogin still writes IsAutoLogin=False next to its
    // error, as its successful default answer does.
    m_sim->setFault(SimulatedService::Fault::SoapFault, 1, 0, u"No answer for you"_s);
    const ServiceCallOutcome call = runServiceCall(
        testSession(), {.method = u"IsAutoLogin"_s, .waitingText = u"检查匿名登录设置中..."_s, .canCancel = true});
    QCOMPARE(call.errorMessage, u"No answer for you"_s);
    QCOMPARE(call.output.lines(), QStringList{u"IsAutoLogin=False"_s});

    // A well-formed answer without the result element fails the same way.
    m_sim->setFault(SimulatedService::Fault::Malformed);
    const ServiceCallOutcome second = runServiceCall(testSession(), {.method = u"IsAutoLogin"_s});
    QVERIFY(!second.errorMessage.isEmpty());
    QCOMPARE(second.output.lines(), QStringList{u"IsAutoLogin=False"_s});
}

void TestServiceCall::refusedConnection()
{
    // closedPort gives an endpoint that nothing listens on, so the connection is refused before
    // any request is written.
    testSession().serviceUrl = endpoint(closedPort());
    const ServiceCallOutcome call = runServiceCall(testSession(), {.method = u"GetVersion"_s});
    QVERIFY2(call.errorMessage.contains(u"拒绝了连接"_s), qPrintable(call.errorMessage));
    QVERIFY(call.output.isEmpty());
}

void TestServiceCall::changingCallArrivesOnce_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QVariantMap>("lists");
    // Inputs mirror the operationRows rows. PowerVM restore takes the RevertVM path through
    // powerFlag 2000.
    const QVariantMap uids{{u"uids"_s, QStringList{vm1}}};
    const QVariantMap uuids{{u"uuids"_s, QStringList{vm1}}};
    const QStringList shape{u"os=win7"_s, u"cpu=2"_s, u"mem=4096"_s, u"disk1=20"_s, u"disk2=100"_s};
    QTest::newRow("login") << u"login"_s << QStringList{u"user=demo"_s, u"passwd=demo123"_s, u"isVPN=0"_s}
                           << QVariantMap{};
    QTest::newRow("PowerVM") << u"PowerVM"_s << QStringList{u"powerFlag=1"_s} << uids;
    QTest::newRow("PowerVM restore") << u"PowerVM"_s << QStringList{u"powerFlag=2000"_s, u"xenServerIp=10.0.0.9"_s}
                                     << uids;
    QTest::newRow("RevertVM") << u"RevertVM"_s << QStringList{u"xenServerIp=10.0.0.8"_s} << uuids;
    QTest::newRow("SnapshotVM") << u"SnapshotVM"_s << QStringList{u"xenServerIp=10.0.0.8"_s} << uuids;
    QTest::newRow("DeleteVM") << u"DeleteVM"_s << QStringList{u"xenServerIp=10.0.0.8"_s} << uuids;
    QTest::newRow("NewVMFromTemplate") << u"NewVMFromTemplate"_s
                                       << QStringList{u"xenServerIp=10.0.0.8"_s, u"template_uuid=t-1"_s,
                                                      u"new_vm_name_prefix=pc"_s, u"new_vm_count=2"_s}
                                       << QVariantMap{};
    QTest::newRow("AddUserFromTemplate") << u"AddUserFromTemplate"_s
                                         << QStringList{u"user=bob"_s,          u"passwd=pw"_s,
                                                        u"vpnEnable=1"_s,       u"xenServerIp=10.0.0.8"_s,
                                                        u"template_uuid=t-1"_s, u"newvm_name=bobpc"_s}
                                         << QVariantMap{{u"group"_s, QStringList{u"g1"_s}}};
    QTest::newRow("AddApplyVM") << u"AddApplyVM"_s << shape << QVariantMap{};
    QTest::newRow("UpdateApplyVM") << u"UpdateApplyVM"_s << (QStringList{u"id=2"_s} + shape) << QVariantMap{};
    QTest::newRow("DeleteApplyVM") << u"DeleteApplyVM"_s << QStringList{u"12"_s} << QVariantMap{};
}

// The service closes the connection after it has read the request, before it answers: the request is not sent
// again, and the user is told that the service may have carried it out.
void TestServiceCall::changingCallArrivesOnce()
{
    QFETCH(QString, method);
    QFETCH(QStringList, lines);
    QFETCH(QVariantMap, lists);
    // Arms the simulator to drop the connection once the request has been read.
    m_sim->setFault(SimulatedService::Fault::Drop, 1);
    const qsizetype before = m_sim->requestBodies().size();
    const ServiceCallOutcome call = runServiceCall(testSession(), {.method = method, .input = makeInput(lines, lists)});
    QVERIFY2(call.errorMessage.contains(u"没有应答就关闭了连接（请求已经发出，服务器可能已执行了它）"_s),
             qPrintable(call.errorMessage));
    // Exactly one body means the runner did not retry after the drop.
    QCOMPARE(m_sim->requestBodies().size(), before + 1);
}

void TestServiceCall::outputsAreAppended()
{
    // A caller that keeps one list of outputs across calls appends each call's.
    CallValues output;
    output.add(u"first"_s);
    ServiceCallOutcome call = runServiceCall(testSession(), {.method = u"GetVersion"_s});
    QCOMPARE(call.errorMessage, QString());
    // append moves the call's outputs after those already held, leaving the earlier entries in
    // place.
    output.append(std::move(call.output));
    QCOMPARE(output.lines(), (QStringList{u"first"_s, u"ver=v1.0.170315"_s}));
}

void TestServiceCall::dialogSettings()
{
    // Every captured value starts opposite to what the checks expect, so a poll that never ran
    // fails the test instead of passing.
    QString caption;
    QString title;
    bool cancelVisible = true;
    bool animated = false;
    int send = -1;
    int receive = -1;
    int connectMs = -1;
    bool onTop = false;
    Qt::WindowFlags flags;
    // A delay keeps the dialog up long enough for the 2 ms poll to find it and read its widgets.
    m_sim->setFault(SimulatedService::Fault::Delay, 2, 200);
    auto first = whenDialogShown([&](ServiceCallDialog* dialog) {
        caption = dialog->findChild<QLabel*>(u"Label1"_s)->text();
        title = dialog->windowTitle();
        cancelVisible = dialog->findChild<QPushButton*>(u"MlSkinButton1"_s)->isVisible();
        const QMovie* movie = dialog->findChild<QLabel*>(u"imgLoading"_s)->movie();
        animated = movie && movie->isValid() && movie->frameCount() > 1 && movie->state() == QMovie::Running;
        const SoapTransport::Options& http = dialog->transportOptions();
        send = http.sendTimeout;
        receive = http.receiveTimeout;
        connectMs = http.connectTimeout;
        onTop = dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        flags = dialog->windowHandle() ? dialog->windowHandle()->flags() : Qt::WindowFlags();
    });
    // Without waitingText or canCancel, the dialog shows its default caption and hides the cancel
    // button.
    QCOMPARE(runServiceCall(testSession(), {.method = u"GetVersion"_s}).errorMessage, QString());
    QCOMPARE(caption, u"正在处理，请稍候 ..."_s);
    QCOMPARE(title, u"frmBase"_s);
    QVERIFY(!cancelVisible);
    QVERIFY(animated);
    QCOMPARE(send, 40000);
    QCOMPARE(receive, 50000);
    QCOMPARE(connectMs, 0);
    QVERIFY(onTop);
    // A title bar without buttons, as the window system gets it: on X11 these become Motif hints that allow
    // moving and resizing only, so a window manager that follows them draws no minimise, maximise or close.
    QCOMPARE(flags & (Qt::WindowType_Mask | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
             Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    // Clearing the caption, and leaving cancelVisible false from the first call, lets the second
    // checks prove the second poll actually ran.
    caption.clear();
    // This call sets waitingText and canCancel, so its caption and cancel visibility differ from
    // the defaults.
    auto second = whenDialogShown([&](ServiceCallDialog* dialog) {
        caption = dialog->findChild<QLabel*>(u"Label1"_s)->text();
        cancelVisible = dialog->findChild<QPushButton*>(u"MlSkinButton1"_s)->isVisible();
    });
    QCOMPARE(
        runServiceCall(testSession(), {.method = u"GetVersion"_s, .waitingText = u"获取版本中..."_s, .canCancel = true})
            .errorMessage,
        QString());
    QCOMPARE(caption, u"获取版本中..."_s);
    QVERIFY(cancelVisible);
}

void TestServiceCall::cancelHiddenWhenNotAllowed()
{
    // The delay keeps the call running while the poll tries all three ways of ending it.
    m_sim->setFault(SimulatedService::Fault::Delay, 1, 300);
    auto poll = whenDialogShown([](ServiceCallDialog* dialog) {
        // Neither the hidden button, nor Escape, nor a close request ends a call that may not be cancelled.
        dialog->findChild<QPushButton*>(u"MlSkinButton1"_s)->click();
        QTest::keyClick(dialog, Qt::Key_Escape);
        dialog->close();
    });
    const ServiceCallOutcome call = runServiceCall(testSession(), {.method = u"GetVersion"_s});
    QCOMPARE(call.errorMessage, QString());
    // Because the call could not be cancelled, it runs to its normal answer and does not report
    // itself cancelled.
    QVERIFY(!call.cancelled);
    QCOMPARE(call.output.lines(), QStringList{u"ver=v1.0.170315"_s});
}

void TestServiceCall::cancelDuringSlowCall_data()
{
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("取消") << false;
    QTest::newRow("Escape") << true;
}

void TestServiceCall::cancelDuringSlowCall()
{
    QFETCH(bool, byEscape);
    // A 30 s delay means the answer cannot arrive before the cancel and the checks that follow it.
    m_sim->setFault(SimulatedService::Fault::Delay, 1, 30000);
    // The action waits until the request is inside the service, so the cancel hits a call in
    // progress rather than one still connecting.
    auto poll = onceInsideTheCall(m_sim.get(), [byEscape](ServiceCallDialog* dialog) {
        auto* cancel = dialog->findChild<QPushButton*>(u"MlSkinButton1"_s);
        if (!byEscape) {
            QTest::mouseClick(cancel, Qt::LeftButton);
            return;
        }
        QWidget* focused = QApplication::focusWidget();
        // Escape goes to the focused widget when it lies inside the dialog, as a real key press
        // would, and to the dialog otherwise.
        QTest::keyClick(focused && dialog->isAncestorOf(focused) ? focused : dialog, Qt::Key_Escape);
    });

    // The input and outcome are heap-owned so they can be freed right after the runner returns
    // while the worker may still be running.
    auto input = std::make_unique<CallValues>();
    input->add(u"1=1"_s);
    auto call = std::make_unique<ServiceCallOutcome>(runServiceCall(
        testSession(),
        {.method = u"GetVersion"_s, .input = *input, .waitingText = u"获取服务器版本中..."_s, .canCancel = true}));
    QCOMPARE(call->errorMessage, QString());
    QVERIFY(call->cancelled);
    QVERIFY(call->output.isEmpty());
    // The caller frees its values at once; a late answer must not reach them (AddressSanitizer watches).
    call.reset();
    input.reset();
    // The runner did not wait for the answer, and the call was asked to stop: it ends long before the service
    // would have answered, its connection closed.
    QTRY_COMPARE_WITH_TIMEOUT(platform::BackgroundWork::runningCount(), 0, 5000);
    // Processing events lets any teardown posted by the closing dialog run before the check that
    // no modal widget remains.
    QCoreApplication::processEvents();
    QVERIFY(QApplication::activeModalWidget() == nullptr);

    // The next call works normally.
    const ServiceCallOutcome next = runServiceCall(testSession(), {.method = u"GetVersion"_s, .canCancel = true});
    QCOMPARE(next.errorMessage, QString());
    QCOMPARE(next.output.lines(), QStringList{u"ver=v1.0.170315"_s});
}

void TestServiceCall::cancelBeforeAnswerThenDialogDestroyed()
{
    // A worker whose answer comes while its dialog is being torn down reports to nobody.
    m_sim->setFault(SimulatedService::Fault::Delay, 1, 200);
    std::shared_ptr<platform::BackgroundWork> call;
    {
        // The dialog is built directly and shown rather than run through runServiceCall, so the
        // test controls when it is destroyed.
        auto dialog = std::make_unique<ServiceCallDialog>(testSession(), ServiceCallTask{.method = u"GetOS"_s});
        const qsizetype before = m_sim->requestBodies().size();
        dialog->show();
        // Waits until the worker's request has reached the simulator, so the work is under way
        // when the dialog is destroyed.
        QTRY_VERIFY_WITH_TIMEOUT(m_sim->requestBodies().size() > before, 10000);
        // Keeping this shared pointer keeps the work object alive after the dialog, so its state
        // can still be read.
        call = dialog->runningWork();
        QVERIFY(call);
    }
    // The dialog's destruction at the end of the scope marked its running work as given up.
    QVERIFY(call->isGivenUp());
    call.reset();
    // The answer still comes after about 200 ms. The wait lets the worker end, and processing
    // events afterwards delivers anything it queued.
    QTRY_COMPARE_WITH_TIMEOUT(platform::BackgroundWork::runningCount(), 0, 20000);
    QCoreApplication::processEvents();
}

void TestServiceCall::closedFromOutsideBeforeTheAnswer_data()
{
    QTest::addColumn<bool>("canCancel");
    QTest::newRow("call that may be cancelled") << true;
    QTest::newRow("call that may not") << false;
}

// The dialog is closed by others (its session ended) while the call waits: the runner returns at once without
// output or error, and a call the user might have cancelled reports itself cancelled, so that its caller does
// not take it for a success.
void TestServiceCall::closedFromOutsideBeforeTheAnswer()
{
    QFETCH(bool, canCancel);
    constexpr int answerDelayMs = 30000;
    m_sim->setFault(SimulatedService::Fault::Delay, 1, answerDelayMs);
    // done(Rejected) closes the dialog the way its owner would, with no cancel button or Escape
    // involved.
    auto poll = onceInsideTheCall(m_sim.get(), [](ServiceCallDialog* dialog) { dialog->done(QDialog::Rejected); });
    QElapsedTimer sinceStart;
    sinceStart.start();
    const ServiceCallOutcome call = runServiceCall(
        testSession(), {.method = u"GetVersion"_s, .waitingText = u"获取版本中..."_s, .canCancel = canCancel});
    // Back before the answer could have come.
    QVERIFY2(sinceStart.elapsed() < answerDelayMs, qPrintable(QString::number(sinceStart.elapsed())));
    QCOMPARE(call.errorMessage, QString());
    QVERIFY(call.output.isEmpty());
    // Only a cancellable call reports cancelled. The other returns with neither output, error nor
    // cancel flag set.
    QCOMPARE(call.cancelled, canCancel);
    // The worker has been left behind and runs on, so the test waits for it to end before the next
    // test starts.
    QTRY_COMPARE_WITH_TIMEOUT(platform::BackgroundWork::runningCount(), 0, 20000);
}

// QTEST_MAIN creates the application object the dialogs need and runs every private slot in
// declaration order.
QTEST_MAIN(TestServiceCall)
#include "tst_servicecall.moc"
