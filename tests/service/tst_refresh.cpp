// The VM-list refresh worker and its hand-over: results under the refresh lock, the error text, one worker
// waiting for a merge, a given-up worker, and the unit ending while a worker is still in its call.

#include "public/ClientState.h"
#include "tst_servicecall_support.h"

#include "service/VmListRefresher.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QThread>

#include <cstring>
#include <mutex>

using namespace Qt::StringLiterals;
using namespace servicetest;

namespace {

const char childArgument[] = "--end-program-during-refresh";

OZVM markerVm()
{
    OZVM vm;
    vm.Setid(u"marker"_s);
    return vm;
}

// Starts a worker the way the windows do; ended counts its termination handler's runs.
QPointer<VmListRefresher> startWorker(int* ended, bool* onUiThread = nullptr)
{
    auto* worker = new VmListRefresher(WId(42));
    worker->onFinished = [ended, onUiThread](VmListRefresher* sender) {
        ++*ended;
        if (onUiThread)
            *onUiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        if (runningRefresher() == sender)
            runningRefresher() = nullptr;
    };
    runningRefresher() = worker;
    worker->start();
    return worker;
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

    void fetchFillsArrReturn();
    void blankUserLeavesResultsUntouched_data();
    void blankUserLeavesResultsUntouched();
    void faultFillsErrorText();
    void mergeHoldingLockMakesWorkerWait();
    void givenUpWorkerReportsNothing();
    void finalisationDuringSlowRefresh();
    void programEndsDuringSlowRefresh();

private:
    std::unique_ptr<SimulatedService> m_sim;
    std::unique_ptr<SoapTransport> m_shared;
    quint16 m_port = 0;
};

void TestRefresh::initTestCase()
{
    m_shared = std::make_unique<SoapTransport>();
    m_shared->setConnectTimeout(10000);
    m_shared->setReceiveTimeout(30000);
    sharedTransport() = m_shared.get();
}

void TestRefresh::init()
{
    initRefresher();
    startLoggedIn(m_sim);
    m_port = m_sim->port();
    takeResult();
}

void TestRefresh::cleanup()
{
    QTRY_COMPARE_WITH_TIMEOUT(VmListRefresher::runningCount(), 0, 20000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    finalizeRefresher();
}

void TestRefresh::cleanupTestCase()
{
    sharedTransport() = nullptr;
}

void TestRefresh::fetchFillsArrReturn()
{
    int ended = 0;
    bool onUiThread = false;
    QPointer<VmListRefresher> worker = startWorker(&ended, &onUiThread);
    QCOMPARE(worker->receiver, WId(42));
    QTRY_COMPARE_WITH_TIMEOUT(ended, 1, 20000);
    QVERIFY(onUiThread);
    QCOMPARE(runningRefresher(), nullptr);
    QCOMPARE(refreshResult().errorText, QString());
    const ArrayOfOZVM vms = takeResult();
    QCOMPARE(vms.size(), 3);
    QCOMPARE(vms.at(0).name_(), u"办公桌面"_s);
    QCOMPARE(vms.at(2).id(), u"6f1c2a4e-0b1d-4c52-9a57-3d0e8b7c1a03"_s);
    const Request request = parseRequest(m_sim->requestBodies().last());
    QCOMPARE(request.operation, u"ListAllVMOfUser"_s);
    QCOMPARE(request.leaves, (QStringList{u"sessioniId="_s + session().id, u"user=demo"_s}));
    // The object frees itself after its handler.
    QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), 5000);
}

void TestRefresh::blankUserLeavesResultsUntouched_data()
{
    QTest::addColumn<QString>("user");
    QTest::newRow("blanks and a tab") << u" \t "_s;
    // Blank means empty once every character of code 32 or lower is trimmed away.
    QTest::newRow("control characters") << u"\x01 \x1f"_s;
}

void TestRefresh::blankUserLeavesResultsUntouched()
{
    QFETCH(QString, user);
    session().user = user;
    {
        const std::lock_guard lock(refreshLock());
        refreshResult().vms = {markerVm()};
    }
    const qsizetype before = m_sim->requestBodies().size();
    int ended = 0;
    startWorker(&ended);
    QTRY_COMPARE_WITH_TIMEOUT(ended, 1, 20000);
    QCOMPARE(refreshResult().errorText, QString());
    const ArrayOfOZVM kept = takeResult();
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.at(0).id(), u"marker"_s);
    QCOMPARE(m_sim->requestBodies().size(), before);
}

void TestRefresh::faultFillsErrorText()
{
    m_sim->setFault(SimulatedService::Fault::SoapFault, 1, 0, u"Session timeout: gone"_s);
    int ended = 0;
    startWorker(&ended);
    QTRY_COMPARE_WITH_TIMEOUT(ended, 1, 20000);
    QCOMPARE(refreshResult().errorText, u"Session timeout: gone"_s);
    QVERIFY(takeResult().isEmpty());

    // The lock is free again and the next worker's creation empties the error text.
    QVERIFY(refreshLock().try_lock());
    refreshLock().unlock();
    auto* next = new VmListRefresher(WId(0));
    QCOMPARE(refreshResult().errorText, QString());
    delete next;

    // A refused connection is a failure like any other.
    session().serviceUrl = endpoint(closedPort());
    startWorker(&ended);
    QTRY_COMPARE_WITH_TIMEOUT(ended, 2, 20000);
    QVERIFY2(refreshResult().errorText.contains(u"refused"_s), qPrintable(refreshResult().errorText));
    QVERIFY(takeResult().isEmpty());
}

void TestRefresh::mergeHoldingLockMakesWorkerWait()
{
    int ended = 0;
    {
        const std::lock_guard merge(refreshLock());
        refreshResult().vms = {markerVm()};
        startWorker(&ended);
        // The worker cannot reach its call, let alone replace the array, while the merge holds the lock.
        QTest::qWait(300);
        QCOMPARE(m_sim->requestBodies().size(), 1); // the test's own login
        QCOMPARE(refreshResult().vms.size(), 1);
        QCOMPARE(ended, 0);
        refreshResult().vms.clear();
    }
    QTRY_COMPARE_WITH_TIMEOUT(ended, 1, 20000);
    QCOMPARE(takeResult().size(), 3);
}

void TestRefresh::givenUpWorkerReportsNothing()
{
    m_sim->setFault(SimulatedService::Fault::Delay, 1, 300);
    int ended = 0;
    QPointer<VmListRefresher> worker = startWorker(&ended);
    // What the main window does when it gives up a running refresh.
    worker->onFinished = nullptr;
    runningRefresher() = nullptr;
    QTRY_COMPARE_WITH_TIMEOUT(VmListRefresher::runningCount(), 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), 5000);
    QCOMPARE(ended, 0);
    // Its result still lands under the lock, for the next merge.
    QCOMPARE(takeResult().size(), 3);
}

void TestRefresh::finalisationDuringSlowRefresh()
{
    m_sim->setFault(SimulatedService::Fault::Delay, 1, 800);
    const qsizetype before = m_sim->requestBodies().size();
    int ended = 0;
    QPointer<VmListRefresher> worker = startWorker(&ended);
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->requestBodies().size() > before, 20000);

    finalizeRefresher();
    // The unit did not wait for the call; the worker's object is gone with the unit.
    QCOMPARE(VmListRefresher::runningCount(), 1);
    QVERIFY(worker.isNull());
    QCOMPARE(runningRefresher(), nullptr);

    // The late answer arrives; the worker must leave the globals alone (AddressSanitizer and
    // ThreadSanitizer watch the lock it still holds).
    refreshResult().errorText = u"untouched"_s;
    QTRY_COMPARE_WITH_TIMEOUT(VmListRefresher::runningCount(), 0, 20000);
    QCoreApplication::processEvents();
    QCOMPARE(ended, 0);
    QCOMPARE(refreshResult().errorText, u"untouched"_s);
    QVERIFY(refreshResult().vms.isEmpty());
    refreshResult().errorText.clear();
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

// The program's end while a refresh worker waits for an answer that never comes: the unit ends without
// waiting, the application object and the shared transport go, and the process exits cleanly.
static int endProgramDuringRefresh(int argc, char** argv)
{
    int result = 1;
    {
        QCoreApplication app(argc, argv);
        initRefresher();
        auto* shared = new SoapTransport(&app);
        sharedTransport() = shared;
        SimulatedService sim;
        QString error;
        if (!sim.loadSeed(seedFile(), &error) || sim.listen() == 0 || !logIn(sim.port(), u"demo"_s, u"demo123"_s))
            return 2;
        sim.setFault(SimulatedService::Fault::Hang, 1);
        const qsizetype before = sim.requestBodies().size();
        int ended = 0;
        startWorker(&ended);
        if (!QTest::qWaitFor([&] { return sim.requestBodies().size() > before; }, 20000))
            return 3;
        std::printf("worker in its call; ending\n");
        std::fflush(stdout);
        finalizeRefresher();
        sharedTransport() = nullptr;
        result = ended == 0 ? 0 : 4;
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
