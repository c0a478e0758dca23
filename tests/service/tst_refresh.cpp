// The VM-list fetch on a session's worker and its hand-over: the result comes back on the UI thread as the VMs
// packed with what they change in a snapshot of the list, the error text, the trace of the time a call took, a
// request copied when the fetch starts, a given-up fetch that reaches nobody and never holds up the next
// session's, and the program ending while a fetch is still in its call. An answer the same as the session's last
// one is reported unchanged, only for the request and the rows it was the answer to; any other is read in full,
// as a new session's worker reads it; a failure drops the kept answer; the fetches share one thread.

#include "tst_servicecall_support.h"

#include "support/RawHttpServer.h"

#include "platform/BackgroundWork.h"
#include "service/VmListRefresher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTime>

#include <cstring>
#include <optional>

using namespace Qt::StringLiterals;
using namespace servicetest;
using namespace std::chrono_literals;
using platform::BackgroundWork;

namespace {

const char childArgument[] = "--end-program-during-refresh";

// The debug trace lines of fetches, from any thread, while the catcher is installed.
struct TraceCatcher
{
    static inline QMutex lock;
    static inline QStringList lines;
    static inline QtMessageHandler previous = nullptr;

    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (message.startsWith(u"------------------Execute"_s)) {
            const QMutexLocker hold(&lock);
            lines.append(message);
        }
        if (previous)
            previous(type, context, message);
    }
    TraceCatcher()
    {
        const QMutexLocker hold(&lock);
        lines.clear();
        previous = qInstallMessageHandler(&TraceCatcher::handle);
    }
    ~TraceCatcher() { qInstallMessageHandler(previous); }
    QStringList caught() const
    {
        const QMutexLocker hold(&lock);
        return lines;
    }
};

// One fetch started the way the windows start it, and what reached its receiver.
struct Fetch
{
    QObject receiver;
    std::optional<RefreshResult> result;
    bool onUiThread = false;
    int deliveries = 0;
    std::shared_ptr<BackgroundWork> work;
    // For a fetch on a new session's worker, which keeps nothing yet.
    std::unique_ptr<VmListRefresher::SessionWorker> newSession;

    Fetch(VmListRefresher::SessionWorker& session, const VmListRequest& request, const VmListSnapshot& base)
    {
        start(session, request, base);
    }
    // The first fetch of a new session, as after a login: the answer is read in full.
    explicit Fetch(const VmListRequest& request, const VmListSnapshot& base = VmListSnapshot())
        : newSession(std::make_unique<VmListRefresher::SessionWorker>())
    {
        start(*newSession, request, base);
    }
    void start(VmListRefresher::SessionWorker& session, const VmListRequest& request, const VmListSnapshot& base)
    {
        work = session.start(&receiver, request, base, [this](RefreshResult found) { take(std::move(found)); });
    }
    void take(RefreshResult found)
    {
        result = std::move(found);
        onUiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        ++deliveries;
    }
};

OZVM vmWith(const QString& id, const QString& name)
{
    OZVM vm;
    vm.Setid(id);
    vm.Setname_(name);
    return vm;
}

// One fetch on a session's worker, waited for.
RefreshResult fetchOn(VmListRefresher::SessionWorker& session, const VmListRequest& request, const VmListSnapshot& base)
{
    Fetch fetch(session, request, base);
    if (!QTest::qWaitFor([&] { return fetch.deliveries == 1; }, 20000))
        qFatal("the fetch did not end");
    return std::move(*fetch.result);
}

// The rows a list has after merging the changes into base (updates and appended rows; removals are not needed
// here).
QList<OZVM> rowsAfter(const VmListSnapshot& base, const VmListChanges& changes)
{
    QList<OZVM> rows = base.rows;
    for (const VmListChanges::RowUpdate& u : changes.updates) {
        if (u.fields & VmListChanges::Name)
            rows[u.row].Setname_(u.name);
        if (u.fields & VmListChanges::Status)
            rows[u.row].status = u.status;
    }
    rows.append(changes.appended);
    return rows;
}

QString describe(const VmListChanges& c)
{
    QStringList parts{u"base %1"_s.arg(c.baseVersion)};
    for (const VmListChanges::RowUpdate& u : c.updates)
        parts.append(u"row %1 fields %2: %3|%4|%5|%6|%7"_s.arg(u.row)
                         .arg(u.fields)
                         .arg(u.name, u.ip, u.os, u.vmsip)
                         .arg(u.status));
    for (const OZVM& vm : c.appended)
        parts.append(u"new %1|%2|%3"_s.arg(vm.id(), vm.name_()).arg(vm.status));
    for (const auto& [first, last] : c.removedRuns)
        parts.append(u"removed %1-%2"_s.arg(first).arg(last));
    parts.append(u"power %1"_s.arg(c.powerStateChanged));
    return parts.join(u"; "_s);
}

// What a new session's worker, which keeps nothing, finds against base: the answer read in full.
RefreshResult readInFull(const VmListRequest& request, const VmListSnapshot& base)
{
    VmListRefresher::SessionWorker newSession;
    return fetchOn(newSession, request, base);
}

QByteArray listAnswerWithIds(const QStringList& ids)
{
    QByteArray inner;
    for (const QString& id : ids)
        inner += "<OZVM><name>" + id.toUtf8() + "</name><status>1</status><id>" + id.toUtf8() + "</id></OZVM>";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
           "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><ListAllVMOfUserResponse xmlns=\"" +
           serviceNamespace().toUtf8() + "\"><ListAllVMOfUserResult>" + inner +
           "</ListAllVMOfUserResult></ListAllVMOfUserResponse></soap:Body></soap:Envelope>";
}

} // namespace

class TestRefresh : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void fetchHandsOverTheVmsPacked();
    void blankUserFetchesNothing_data();
    void blankUserFetchesNothing();
    void faultGivesErrorText();
    void traceGivesTheTimeTaken();
    void fetchGivenASnapshotHandsOverItsChanges();
    void failedFetchGivenASnapshotHandsOverNoChanges();
    void requestIsCopiedAtStart();
    void givenUpFetchReachesNobody();
    void nextSessionDoesNotWaitForAHangingCall();
    void programEndStopsACallInProgress();
    void answerTheSameAsTheLastIsUnchanged();
    void keptAnswerServesOnlyItsRequestAndRows_data();
    void keptAnswerServesOnlyItsRequestAndRows();
    void failedFetchDropsTheKeptAnswer_data();
    void failedFetchDropsTheKeptAnswer();
    void answerBrokenAfterTheSameBytesFailsAsAFreshOne();
    void answerRepeatingAnIdIsReadEveryTime();
    void sessionFetchesShareOneThread();
    void sessionKeepsItsConnection_data();
    void sessionKeepsItsConnection();
    void programEndsDuringSlowRefresh();

private:
    std::unique_ptr<SimulatedService> m_sim;
    quint16 m_port = 0;
};

void TestRefresh::initTestCase()
{
    testSession().transport.connectTimeout = 10000;
    testSession().transport.receiveTimeout = 30000;
}

void TestRefresh::init()
{
    startLoggedIn(m_sim);
    m_port = m_sim->port();
}

void TestRefresh::cleanup()
{
    // A hanging call ends when asked to; nothing may outlive the test's service.
    QVERIFY(BackgroundWork::stopAll(20s));
    QCOMPARE(BackgroundWork::runningCount(), 0);
}

void TestRefresh::cleanupTestCase()
{
    testSession().transport = {};
}

void TestRefresh::fetchHandsOverTheVmsPacked()
{
    Fetch fetch(testRequest());
    QTRY_COMPARE_WITH_TIMEOUT(fetch.deliveries, 1, 20000);
    QVERIFY(fetch.onUiThread);
    QCOMPARE(fetch.result->errorText, QString());
    // The records as read are let go of on the fetch's thread; the packed VMs stand in for them.
    QVERIFY(fetch.result->vms.isEmpty());
    const PackedVmList& vms = fetch.result->packed;
    QCOMPARE(vms.size(), 3);
    QCOMPARE(vms.text(0, PackedVmList::Name).toString(), u"办公桌面"_s);
    QCOMPARE(vms.text(2, PackedVmList::Id).toString(), u"6f1c2a4e-0b1d-4c52-9a57-3d0e8b7c1a03"_s);
    // Into the empty list every VM comes as a new row.
    QVERIFY(fetch.result->changes);
    QCOMPARE(fetch.result->changes->appended.size(), 3);
    const Request request = parseRequest(m_sim->requestBodies().last());
    QCOMPARE(request.operation, u"ListAllVMOfUser"_s);
    QCOMPARE(request.leaves, (QStringList{u"sessioniId="_s + testSession().id, u"user=demo"_s}));
}

void TestRefresh::blankUserFetchesNothing_data()
{
    QTest::addColumn<QString>("user");
    QTest::newRow("blanks and a tab") << u" \t "_s;
    // Blank means empty once every character of code 32 or lower is trimmed away.
    QTest::newRow("control characters") << u"\x01 \x1f"_s;
}

void TestRefresh::blankUserFetchesNothing()
{
    QFETCH(QString, user);
    VmListRequest request = testRequest();
    request.user = user;
    const qsizetype before = m_sim->requestBodies().size();
    Fetch fetch(request);
    QTRY_COMPARE_WITH_TIMEOUT(fetch.deliveries, 1, 20000);
    QCOMPARE(fetch.result->errorText, QString());
    QVERIFY(fetch.result->packed.isEmpty());
    QVERIFY(!fetch.result->changes);
    QCOMPARE(m_sim->requestBodies().size(), before);
}

void TestRefresh::faultGivesErrorText()
{
    m_sim->setFault(SimulatedService::Fault::SoapFault, 1, 0, u"Session timeout: gone"_s);
    Fetch faulted(testRequest());
    QTRY_COMPARE_WITH_TIMEOUT(faulted.deliveries, 1, 20000);
    QCOMPARE(faulted.result->errorText, u"Session timeout: gone"_s);
    QVERIFY(faulted.result->packed.isEmpty());

    // A refused connection is a failure like any other.
    VmListRequest request = testRequest();
    request.serviceUrl = endpoint(closedPort());
    Fetch refused(request);
    QTRY_COMPARE_WITH_TIMEOUT(refused.deliveries, 1, 20000);
    QVERIFY2(refused.result->errorText.contains(u"拒绝了连接"_s), qPrintable(refused.result->errorText));
    QVERIFY(refused.result->packed.isEmpty());
}

// The trace after a fetch gives the time its call took as seconds and milliseconds, also when the call ends
// in a later second of the clock than it began.
void TestRefresh::traceGivesTheTimeTaken()
{
    constexpr int answerDelayMs = 400;
    QVERIFY(QTest::qWaitFor([] { return QTime::currentTime().msec() >= 700; }, 2000));
    m_sim->setFault(SimulatedService::Fault::Delay, 1, answerDelayMs);
    const TraceCatcher trace;
    QElapsedTimer outside;
    outside.start();
    Fetch fetch(testRequest());
    QTRY_COMPARE_WITH_TIMEOUT(fetch.deliveries, 1, 20000);
    const qint64 outsideMs = outside.elapsed();
    QCOMPARE(fetch.result->errorText, QString());

    const QStringList lines = trace.caught();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), u"------------------Execute Begin"_s);
    const QRegularExpressionMatch end =
        QRegularExpression(u"^------------------Execute End：(\\d+)\\.(\\d{3})$"_s).match(lines.at(1));
    QVERIFY2(end.hasMatch(), qPrintable(lines.at(1)));
    const qint64 tracedMs = end.captured(1).toLongLong() * 1000 + end.captured(2).toLongLong();
    QVERIFY2(tracedMs >= answerDelayMs && tracedMs <= outsideMs, qPrintable(lines.at(1)));
}

void TestRefresh::fetchGivenASnapshotHandsOverItsChanges()
{
    // The list holds the third demo VM under an old name and a VM the service no longer has.
    QList<OZVM> rows{vmWith(u"6f1c2a4e-0b1d-4c52-9a57-3d0e8b7c1a03"_s, u"旧名"_s), vmWith(u"gone"_s, u"x"_s)};
    rows[0].status = 0;
    rows[0].Setip(u"127.0.0.1"_s);
    rows[0].Setos(u"Windows 10"_s);
    rows[0].Setvmsip(u"127.0.0.1"_s);
    const OZVM* records = rows.constData();
    Fetch fetch(testRequest(), VmListSnapshot{rows, 7});
    QTRY_COMPARE_WITH_TIMEOUT(fetch.deliveries, 1, 20000);
    QVERIFY(fetch.onUiThread);
    const RefreshResult& result = *fetch.result;
    QCOMPARE(result.errorText, QString());
    QVERIFY(result.vms.isEmpty());
    QCOMPARE(result.packed.size(), 3);
    QVERIFY(result.changes);
    const VmListChanges& changes = *result.changes;
    QCOMPARE(changes.baseVersion, quint64(7));
    QCOMPARE(changes.updates.size(), size_t(1));
    QCOMPARE(changes.updates[0].row, 0);
    QCOMPARE(changes.updates[0].fields, quint8(VmListChanges::Name));
    QCOMPARE(changes.updates[0].name, u"开发机"_s);
    QCOMPARE(changes.appended.size(), 2);
    QCOMPARE(changes.appended[0].name_(), u"办公桌面"_s);
    QVERIFY(changes.appended[0].usb_storage_enable);
    QCOMPARE(changes.appended[1].id(), u"6f1c2a4e-0b1d-4c52-9a57-3d0e8b7c1a02"_s);
    QCOMPARE(changes.removedRuns, (std::vector<std::pair<int, int>>{{1, 1}}));
    QVERIFY(!changes.powerStateChanged);
    // The fetch has let go of the snapshot: the list changes its rows in place, without a copy.
    QCOMPARE(static_cast<const OZVM*>(rows.data()), records);
}

void TestRefresh::failedFetchGivenASnapshotHandsOverNoChanges()
{
    m_sim->setFault(SimulatedService::Fault::SoapFault, 1, 0, u"Session timeout: gone"_s);
    Fetch fetch(testRequest(), VmListSnapshot{{vmWith(u"a"_s, u"A"_s)}, 3});
    QTRY_COMPARE_WITH_TIMEOUT(fetch.deliveries, 1, 20000);
    QCOMPARE(fetch.result->errorText, u"Session timeout: gone"_s);
    QVERIFY(!fetch.result->changes);
    QVERIFY(fetch.result->packed.isEmpty());
}

// The next login clears and rewrites the session while a fetch of the last one runs: the fetch asks with
// what it was given.
void TestRefresh::requestIsCopiedAtStart()
{
    m_sim->setFault(SimulatedService::Fault::Delay, 1, 300);
    VmListRequest request = testRequest();
    const QString sid = request.sessionId;
    auto fetch = std::make_unique<Fetch>(request);
    request.sessionId.clear();
    request.user = u"alice"_s;
    request.serviceUrl.clear();
    QTRY_COMPARE_WITH_TIMEOUT(fetch->deliveries, 1, 20000);
    QCOMPARE(fetch->result->packed.size(), 3);
    const Request sent = parseRequest(m_sim->requestBodies().last());
    QCOMPARE(sent.leaves, (QStringList{u"sessioniId="_s + sid, u"user=demo"_s}));
}

void TestRefresh::givenUpFetchReachesNobody()
{
    m_sim->setFault(SimulatedService::Fault::Delay, 1, 300);
    auto session = std::make_unique<VmListRefresher::SessionWorker>();
    Fetch fetch(*session, testRequest(), VmListSnapshot());
    // What the main window does when the session ends during a fetch.
    fetch.work->giveUp();
    session.reset();
    QTRY_COMPARE_WITH_TIMEOUT(BackgroundWork::runningCount(), 0, 20000);
    QCoreApplication::processEvents();
    QCOMPARE(fetch.deliveries, 0);
}

// The user switches while the last session's fetch hangs: the new session's first fetch neither waits
// for it nor gets its late error.
void TestRefresh::nextSessionDoesNotWaitForAHangingCall()
{
    m_sim->setFault(SimulatedService::Fault::Hang, 1);
    const qsizetype before = m_sim->requestBodies().size();
    auto oldSession = std::make_unique<VmListRefresher::SessionWorker>();
    Fetch old(*oldSession, testRequest(), VmListSnapshot());
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->requestBodies().size() > before, 20000);
    old.work->giveUp();
    oldSession.reset();

    QVERIFY(logIn(m_port, u"demo"_s, u"demo123"_s));
    VmListRefresher::SessionWorker nextSession;
    Fetch next(nextSession, testRequest(), VmListSnapshot());
    QTRY_COMPARE_WITH_TIMEOUT(next.deliveries, 1, 20000);
    QCOMPARE(next.result->errorText, QString());
    QCOMPARE(next.result->packed.size(), 3);
    // The old session's worker asked its fetch to stop as it went, and that one has ended and closed its
    // connection.
    QTRY_COMPARE_WITH_TIMEOUT(BackgroundWork::runningCount(), 0, 5000);
    QCoreApplication::processEvents();
    QCOMPARE(old.deliveries, 0);
}

void TestRefresh::programEndStopsACallInProgress()
{
    m_sim->setFault(SimulatedService::Fault::Hang, 1);
    const qsizetype before = m_sim->requestBodies().size();
    VmListRefresher::SessionWorker session;
    Fetch fetch(session, testRequest(), VmListSnapshot());
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->requestBodies().size() > before, 20000);
    // The receive time-out (30 s) is longer than the wait: the call ends because it is asked to.
    QVERIFY(BackgroundWork::stopAll(20s));
    QCoreApplication::processEvents();
    QCOMPARE(fetch.deliveries, 0);
}

// The second fetch of a session whose answer is the last one byte for byte, for the rows merged from it: nothing
// was read and nothing changes. Once the service's list changes, the answer is read as a new session's worker
// reads it.
void TestRefresh::answerTheSameAsTheLastIsUnchanged()
{
    VmListRefresher::SessionWorker session;
    const VmListSnapshot empty{{}, 1, 0};
    const RefreshResult first = fetchOn(session, testRequest(), empty);
    QCOMPARE(first.errorText, QString());
    QVERIFY(!first.unchanged);
    QVERIFY(first.answer != 0);
    QCOMPARE(first.changes->appended.size(), 3);

    const VmListSnapshot merged{rowsAfter(empty, *first.changes), 2, first.answer};
    const RefreshResult same = fetchOn(session, testRequest(), merged);
    QCOMPARE(same.errorText, QString());
    QVERIFY(same.unchanged);
    QCOMPARE(same.answer, first.answer);
    QVERIFY(same.vms.isEmpty());
    QVERIFY(same.packed.isEmpty());
    QVERIFY(same.changes && same.changes->isEmpty());
    QCOMPARE(same.changes->baseVersion, quint64(2));
    QVERIFY(!same.changes->powerStateChanged);

    // Once more: still the same.
    QVERIFY(fetchOn(session, testRequest(), merged).unchanged);

    // The service renames one VM and switches another on.
    m_sim->putVm(u"demo"_s, QJsonObject{{u"id"_s, u"6f1c2a4e-0b1d-4c52-9a57-3d0e8b7c1a03"_s},
                                        {u"name"_s, u"新名字"_s},
                                        {u"status"_s, 0},
                                        {u"ip"_s, u"127.0.0.1"_s},
                                        {u"os"_s, u"Windows 10"_s},
                                        {u"vmsip"_s, u"127.0.0.1"_s}});
    m_sim->putVm(u"demo"_s, QJsonObject{{u"id"_s, u"added"_s}, {u"name"_s, u"新机器"_s}, {u"status"_s, 1}});
    const RefreshResult changed = fetchOn(session, testRequest(), merged);
    QCOMPARE(changed.errorText, QString());
    QVERIFY(!changed.unchanged);
    QVERIFY(changed.answer != 0 && changed.answer != first.answer);
    const RefreshResult fresh = readInFull(testRequest(), merged);
    QCOMPARE(describe(*changed.changes), describe(*fresh.changes));
    QVERIFY(!changed.changes->isEmpty());
    QCOMPARE(changed.packed.size(), fresh.packed.size());
}

// A kept answer is compared with the next only for the same request, and only when the rows were merged from
// it; in every other case the answer is read, and becomes the kept one.
void TestRefresh::keptAnswerServesOnlyItsRequestAndRows_data()
{
    QTest::addColumn<QString>("other");
    QTest::newRow("rows merged from no kept answer") << u"rows"_s;
    QTest::newRow("rows merged from another answer") << u"another answer"_s;
    QTest::newRow("another session") << u"session"_s;
    QTest::newRow("another user") << u"user"_s;
    QTest::newRow("another address") << u"address"_s;
    QTest::newRow("other transport settings") << u"transport"_s;
}

void TestRefresh::keptAnswerServesOnlyItsRequestAndRows()
{
    QFETCH(QString, other);
    VmListRefresher::SessionWorker session;
    const VmListSnapshot empty{{}, 1, 0};
    const RefreshResult first = fetchOn(session, testRequest(), empty);
    QVERIFY(first.answer != 0);
    VmListSnapshot merged{rowsAfter(empty, *first.changes), 2, first.answer};
    if (other == u"rows"_s)
        merged.answer = 0;
    else if (other == u"another answer"_s)
        merged.answer = first.answer + 1000;
    else if (other == u"session"_s)
        QVERIFY(logIn(m_port, u"demo"_s, u"demo123"_s));
    else if (other == u"user"_s)
        QVERIFY(logIn(m_port, u"alice"_s, u"alice123"_s));
    VmListRequest request = testRequest();
    if (other == u"address"_s)
        request.serviceUrl.replace(u"127.0.0.1"_s, u"localhost"_s);
    else if (other == u"transport"_s)
        request.transport.receiveTimeout += 1;

    const RefreshResult next = fetchOn(session, request, merged);
    QCOMPARE(next.errorText, QString());
    QVERIFY(!next.unchanged);
    QVERIFY(next.answer != 0 && next.answer != first.answer);
    QCOMPARE(describe(*next.changes), describe(*readInFull(request, merged).changes));
    // The answer read is the kept one now.
    const VmListSnapshot mergedNext{rowsAfter(merged, *next.changes), 3, next.answer};
    QVERIFY(fetchOn(session, request, mergedNext).unchanged);
    logIn(m_port, u"demo"_s, u"demo123"_s);
}

// A failed fetch is reported as a failure, never as unchanged, and drops the kept answer: the next answer is
// read, even when it is the same as the one kept before the failure.
void TestRefresh::failedFetchDropsTheKeptAnswer_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("a fault") << int(SimulatedService::Fault::SoapFault) << u"gone"_s;
    QTest::newRow("the session timed out") << -1 << u"Session timeout"_s;
    QTest::newRow("HTTP 500") << int(SimulatedService::Fault::Http500) << u"500"_s;
    QTest::newRow("a broken answer") << int(SimulatedService::Fault::Malformed)
                                     << u"服务对 ListAllVMOfUser 的应答不是有效的 SOAP 消息："_s;
    QTest::newRow("no response element") << int(SimulatedService::Fault::MissingResponse)
                                         << u"Body 中缺少 ListAllVMOfUserResponse 元素"_s;
    QTest::newRow("the connection dropped") << int(SimulatedService::Fault::Drop) << u"没有应答就关闭了连接"_s;
}

void TestRefresh::failedFetchDropsTheKeptAnswer()
{
    QFETCH(int, fault);
    QFETCH(QString, errorPart);
    VmListRefresher::SessionWorker session;
    const VmListSnapshot empty{{}, 1, 0};
    const RefreshResult first = fetchOn(session, testRequest(), empty);
    const VmListSnapshot merged{rowsAfter(empty, *first.changes), 2, first.answer};
    QVERIFY(fetchOn(session, testRequest(), merged).unchanged);

    if (fault < 0)
        m_sim->expireSession(testSession().id);
    else if (fault == int(SimulatedService::Fault::Drop))
        // The session's connection is kept open between fetches; the network layer sends a request once more on
        // a new one when the service closed a kept one without an answer, as a service may close an idle one.
        m_sim->setFault(SimulatedService::Fault::Drop, 2);
    else
        m_sim->setFault(SimulatedService::Fault(fault), 1, 0, u"gone"_s);
    const RefreshResult failed = fetchOn(session, testRequest(), merged);
    QVERIFY2(failed.errorText.contains(errorPart), qPrintable(failed.errorText));
    QVERIFY(!failed.unchanged);
    QVERIFY(!failed.changes);
    QCOMPARE(failed.answer, quint64(0));

    if (fault < 0)
        QVERIFY(logIn(m_port, u"demo"_s, u"demo123"_s));
    const RefreshResult after = fetchOn(session, testRequest(), merged);
    QCOMPARE(after.errorText, QString());
    QVERIFY(!after.unchanged);
    QVERIFY(after.answer != 0 && after.answer != first.answer);
    QVERIFY(after.changes->isEmpty());
}

// An answer that is the kept one for its first half and then breaks fails as it fails a new session's worker.
void TestRefresh::answerBrokenAfterTheSameBytesFailsAsAFreshOne()
{
    const QByteArray good = listAnswerWithIds({u"a"_s, u"b"_s, u"c"_s, u"d"_s});
    CannedService canned(good);
    VmListRequest request = testRequest();
    request.serviceUrl = endpoint(canned.port());
    VmListRefresher::SessionWorker session;
    const VmListSnapshot empty{{}, 1, 0};
    const RefreshResult first = fetchOn(session, request, empty);
    QCOMPARE(first.errorText, QString());
    const VmListSnapshot merged{rowsAfter(empty, *first.changes), 2, first.answer};

    const qsizetype at = good.indexOf("<status>1</status><id>c");
    canned.setBody(good.left(at) + "<status>on</status>" + good.mid(at + 18));
    const RefreshResult broken = fetchOn(session, request, merged);
    QVERIFY(!broken.unchanged);
    QVERIFY2(broken.errorText.endsWith(u"SOAP 消息：“on”不是有效的 int 值"_s), qPrintable(broken.errorText));
    QCOMPARE(broken.errorText, readInFull(request, merged).errorText);

    canned.setBody(good);
    const RefreshResult after = fetchOn(session, request, merged);
    QVERIFY(!after.unchanged);
    QVERIFY(after.changes->isEmpty());
}

// Merged again, VMs that repeat an id change their row again, element by element: such an answer is read every
// time, never reported unchanged.
void TestRefresh::answerRepeatingAnIdIsReadEveryTime()
{
    CannedService canned(listAnswerWithIds({u"a"_s, u"b"_s, u"a"_s}));
    VmListRequest request = testRequest();
    request.serviceUrl = endpoint(canned.port());
    VmListRefresher::SessionWorker session;
    VmListSnapshot base{{}, 1, 0};
    for (int i = 0; i < 2; ++i) {
        const RefreshResult result = fetchOn(session, request, base);
        QCOMPARE(result.errorText, QString());
        QVERIFY(!result.unchanged);
        QCOMPARE(result.answer, quint64(0));
        QVERIFY(result.changes->repeatsAnId);
        base = VmListSnapshot{rowsAfter(base, *result.changes), base.version + 1, result.answer};
    }
}

// A session's fetches run on its one worker thread, one after the other; between them it runs nothing.
void TestRefresh::sessionFetchesShareOneThread()
{
    VmListRefresher::SessionWorker session;
    fetchOn(session, testRequest(), VmListSnapshot());
    QThread* const thread = session.worker().thread();
    QVERIFY(thread && thread->isRunning());
    QCOMPARE(BackgroundWork::runningCount(), 0);
    fetchOn(session, testRequest(), VmListSnapshot());
    QCOMPARE(session.worker().thread(), thread);
}

void TestRefresh::sessionKeepsItsConnection_data()
{
    QTest::addColumn<bool>("closeWhenIdle");     // after each answer
    QTest::addColumn<bool>("closeBeforeAnswer"); // the second request on the first connection
    QTest::addColumn<int>("arrivals");
    QTest::addColumn<int>("connections");
    QTest::newRow("kept open") << false << false << 2 << 1;
    QTest::newRow("closed while idle") << true << false << 2 << 2;
    QTest::newRow("closed after the request, before the answer") << false << true << 3 << 2;
}

// The session's fetches share one connection while the service keeps it open. One the service closed while it
// was idle is not used again: the next fetch arrives once, on a new one. One that proves closed after a request
// went out, before any answer, gets that request once more on a new connection: a fetch changes nothing.
void TestRefresh::sessionKeepsItsConnection()
{
    QFETCH(bool, closeWhenIdle);
    QFETCH(bool, closeBeforeAnswer);
    QFETCH(int, arrivals);
    QFETCH(int, connections);
    const QByteArray body = listAnswerWithIds({u"vm-1"_s});
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\n\r\n" + body;
    testsupport::RawHttpServer server([&](testsupport::RawHttpServer::Connection& c) {
        for (int request = 1; !c.readRequest(3000).isEmpty(); ++request) {
            if (closeBeforeAnswer && request == 2 && server.connections() == 1)
                return;
            c.write(answer);
            if (closeWhenIdle)
                return;
        }
    });
    VmListRequest request = testRequest();
    request.serviceUrl = QString::fromLatin1(server.url("/OZDesktop/Service.asmx"));
    VmListRefresher::SessionWorker session;
    for (int fetch = 1; fetch <= 2; ++fetch) {
        const RefreshResult result = fetchOn(session, request, VmListSnapshot());
        QCOMPARE(result.errorText, QString());
        QCOMPARE(result.changes->appended.size(), 1);
        // The service has done with the first connection as it does before the second fetch starts.
        if (closeWhenIdle)
            QTRY_COMPARE_WITH_TIMEOUT(server.scriptsDone(), fetch, 3000);
    }
    QCOMPARE(server.arrivals(), arrivals);
    QCOMPARE(server.connections(), connections);
}

void TestRefresh::programEndsDuringSlowRefresh()
{
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(childArgument)});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    QVERIFY2(output.contains("worker in its call; ending"), output.constData());
    QVERIFY2(!output.contains("Sanitizer"), output.constData());
}

// The program's end while a fetch waits for an answer that never comes: the program stops its work, the
// application object goes, and the process exits cleanly.
static int endProgramDuringRefresh(int argc, char** argv)
{
    int result = 1;
    {
        QCoreApplication app(argc, argv);
        SimulatedService sim;
        QString error;
        if (!sim.loadSeed(seedFile(), &error) || sim.listen() == 0 || !logIn(sim.port(), u"demo"_s, u"demo123"_s))
            return 2;
        sim.setFault(SimulatedService::Fault::Hang, 1);
        const qsizetype before = sim.requestBodies().size();
        Fetch fetch(testRequest());
        if (!QTest::qWaitFor([&] { return sim.requestBodies().size() > before; }, 20000))
            return 3;
        std::printf("worker in its call; ending\n");
        std::fflush(stdout);
        if (!BackgroundWork::stopAll(20s))
            return 5;
        result = fetch.deliveries == 0 ? 0 : 4;
    }
    return result;
}

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], childArgument) == 0)
        return endProgramDuringRefresh(argc, argv);
    QCoreApplication app(argc, argv);
    TestRefresh test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_refresh.moc"
