// The VM-list fetch and its hand-over: the result comes back as a value on the UI thread, the error text,
// a request copied when the fetch starts, a fetch that works out what it changes in a snapshot of the list, a
// given-up fetch that reaches nobody and never holds up the next one, and the program ending while a fetch is
// still in its call.

#include "tst_servicecall_support.h"

#include "platform/BackgroundWork.h"
#include "service/VmListRefresher.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include <cstring>
#include <optional>

using namespace Qt::StringLiterals;
using namespace servicetest;
using namespace std::chrono_literals;
using platform::BackgroundWork;

namespace {

const char childArgument[] = "--end-program-during-refresh";

// One fetch started the way the windows start it, and what reached its receiver.
struct Fetch
{
    QObject receiver;
    std::optional<RefreshResult> result;
    bool onUiThread = false;
    int deliveries = 0;
    std::shared_ptr<BackgroundWork> work;

    explicit Fetch(const VmListRequest& request)
    {
        work = VmListRefresher::start(&receiver, request, [this](RefreshResult found) { take(std::move(found)); });
    }
    Fetch(const VmListRequest& request, const VmListSnapshot& base)
    {
        work =
            VmListRefresher::start(&receiver, request, base, [this](RefreshResult found) { take(std::move(found)); });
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

} // namespace

class TestRefresh : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void fetchHandsBackTheVms();
    void blankUserFetchesNothing_data();
    void blankUserFetchesNothing();
    void faultGivesErrorText();
    void fetchGivenASnapshotHandsOverItsChanges();
    void failedFetchGivenASnapshotHandsOverNoChanges();
    void requestIsCopiedAtStart();
    void givenUpFetchReachesNobody();
    void nextSessionDoesNotWaitForAHangingCall();
    void programEndStopsACallInProgress();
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

void TestRefresh::fetchHandsBackTheVms()
{
    Fetch fetch(testRequest());
    QTRY_COMPARE_WITH_TIMEOUT(fetch.deliveries, 1, 20000);
    QVERIFY(fetch.onUiThread);
    QCOMPARE(fetch.result->errorText, QString());
    const ArrayOfOZVM& vms = fetch.result->vms;
    QCOMPARE(vms.size(), 3);
    QCOMPARE(vms.at(0).name_(), u"办公桌面"_s);
    QCOMPARE(vms.at(2).id(), u"6f1c2a4e-0b1d-4c52-9a57-3d0e8b7c1a03"_s);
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
    QVERIFY(fetch.result->vms.isEmpty());
    QCOMPARE(m_sim->requestBodies().size(), before);
}

void TestRefresh::faultGivesErrorText()
{
    m_sim->setFault(SimulatedService::Fault::SoapFault, 1, 0, u"Session timeout: gone"_s);
    Fetch faulted(testRequest());
    QTRY_COMPARE_WITH_TIMEOUT(faulted.deliveries, 1, 20000);
    QCOMPARE(faulted.result->errorText, u"Session timeout: gone"_s);
    QVERIFY(faulted.result->vms.isEmpty());

    // A refused connection is a failure like any other.
    VmListRequest request = testRequest();
    request.serviceUrl = endpoint(closedPort());
    Fetch refused(request);
    QTRY_COMPARE_WITH_TIMEOUT(refused.deliveries, 1, 20000);
    QVERIFY2(refused.result->errorText.contains(u"refused"_s), qPrintable(refused.result->errorText));
    QVERIFY(refused.result->vms.isEmpty());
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
    QCOMPARE(fetch->result->vms.size(), 3);
    const Request sent = parseRequest(m_sim->requestBodies().last());
    QCOMPARE(sent.leaves, (QStringList{u"sessioniId="_s + sid, u"user=demo"_s}));
}

void TestRefresh::givenUpFetchReachesNobody()
{
    m_sim->setFault(SimulatedService::Fault::Delay, 1, 300);
    Fetch fetch(testRequest());
    // What the main window does when the session ends during a fetch.
    fetch.work->giveUp();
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
    Fetch old(testRequest());
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->requestBodies().size() > before, 20000);
    old.work->giveUp();

    QVERIFY(logIn(m_port, u"demo"_s, u"demo123"_s));
    Fetch next(testRequest());
    QTRY_COMPARE_WITH_TIMEOUT(next.deliveries, 1, 20000);
    QCOMPARE(next.result->errorText, QString());
    QCOMPARE(next.result->vms.size(), 3);
    // The old call is still in its request.
    QCOMPARE(BackgroundWork::runningCount(), 1);
    QCOMPARE(old.deliveries, 0);
}

void TestRefresh::programEndStopsACallInProgress()
{
    m_sim->setFault(SimulatedService::Fault::Hang, 1);
    const qsizetype before = m_sim->requestBodies().size();
    Fetch fetch(testRequest());
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->requestBodies().size() > before, 20000);
    // The receive time-out (30 s) is longer than the wait: the call ends because it is asked to.
    QVERIFY(BackgroundWork::stopAll(20s));
    QCoreApplication::processEvents();
    QCOMPARE(fetch.deliveries, 0);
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
