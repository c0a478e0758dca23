#include "platform/BackgroundWork.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSemaphore>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

using platform::BackgroundWork;
using platform::BackgroundWorker;
using namespace std::chrono_literals;

#if defined(__SANITIZE_THREAD__)
// Qt itself is not built with ThreadSanitizer: only races in our own code's accesses count.
extern "C" const char* __tsan_default_options()
{
    return "ignore_noninstrumented_modules=1";
}
#endif

namespace {

// Work that runs until it is asked to stop, and says that it has started.
auto untilAskedToStop(std::atomic<bool>* started = nullptr)
{
    return [started](BackgroundWork::Context& context) {
        if (started)
            *started = true;
        while (!context.stopRequested())
            QThread::msleep(5);
        return true;
    };
}

// Starts a piece of work on a thread of its own, or on the worker when one is given.
template <typename Work, typename OnResult>
std::shared_ptr<BackgroundWork> startOn(BackgroundWorker* worker, QObject* receiver, Work work, OnResult onResult)
{
    if (worker)
        return worker->start(receiver, std::move(work), std::move(onResult));
    return BackgroundWork::start(receiver, std::move(work), std::move(onResult));
}

} // namespace

class TestBackgroundWork : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void resultReachesReceiverOnUiThread();
    void reportsArriveInOrderBeforeResult();
    void notDelivered_data();
    void notDelivered();
    void stopAllEndsWorkThatLooksAtTheStopFlag();
    void stopAllGivesUpOnWorkThatIgnoresIt();
    void requestStopReachesTheWork();
    void workerRunsItsPiecesInOrderOnOneThread();
    void workerRunsNoPieceWhileAnotherWaits();
    void retiredWorkerIsNotWaitedFor();
    void stopAllEndsWorkers();
    void pieceAskedToStopLeavesItsThreadToEnd();
};

void TestBackgroundWork::cleanup()
{
    QTRY_COMPARE_WITH_TIMEOUT(BackgroundWork::runningCount(), 0, 10000);
}

void TestBackgroundWork::resultReachesReceiverOnUiThread()
{
    QObject receiver;
    Qt::HANDLE workThread = nullptr;
    Qt::HANDLE deliveredOn = nullptr;
    int result = 0;
    BackgroundWork::start(
        &receiver,
        [&workThread] {
            workThread = QThread::currentThreadId();
            return 42;
        },
        [&](int value) {
            result = value;
            deliveredOn = QThread::currentThreadId();
        });
    QTRY_COMPARE_WITH_TIMEOUT(result, 42, 10000);
    QCOMPARE(deliveredOn, QThread::currentThreadId());
    QVERIFY(workThread != QThread::currentThreadId());
}

void TestBackgroundWork::reportsArriveInOrderBeforeResult()
{
    QObject receiver;
    QStringList seen;
    BackgroundWork::start(
        &receiver,
        [&seen](BackgroundWork::Context& context) {
            for (int i = 1; i <= 3; ++i)
                context.report([&seen, i] { seen.append(QString::number(i)); });
            return QStringLiteral("done");
        },
        [&seen](const QString& text) { seen.append(text); });
    QTRY_COMPARE_WITH_TIMEOUT(seen, (QStringList{"1", "2", "3", "done"}), 10000);
}

// Work whose result nobody wants any more runs to its own end and reaches nobody: given up by its starter,
// or its receiver gone, before or after the work has returned.
void TestBackgroundWork::notDelivered_data()
{
    QTest::addColumn<bool>("receiverGoes");
    QTest::addColumn<bool>("afterReturn");
    QTest::addColumn<bool>("onWorker");
    for (const bool onWorker : {false, true}) {
        const char* where = onWorker ? "worker: " : "own thread: ";
        QTest::addRow("%sgiven up while running", where) << false << false << onWorker;
        QTest::addRow("%sgiven up with the result on its way", where) << false << true << onWorker;
        QTest::addRow("%sreceiver gone while running", where) << true << false << onWorker;
        QTest::addRow("%sreceiver gone with the result on its way", where) << true << true << onWorker;
    }
}

void TestBackgroundWork::notDelivered()
{
    QFETCH(bool, receiverGoes);
    QFETCH(bool, afterReturn);
    QFETCH(bool, onWorker);
    BackgroundWorker worker;
    auto receiver = std::make_unique<QObject>();
    QSemaphore go;
    std::atomic<bool> returned{false};
    bool delivered = false;
    bool reported = false;
    const std::shared_ptr<BackgroundWork> work = startOn(
        onWorker ? &worker : nullptr, receiver.get(),
        [&](BackgroundWork::Context& context) {
            go.acquire();
            context.report([&reported] { reported = true; });
            returned = true;
            return 1;
        },
        [&delivered](int) { delivered = true; });
    if (afterReturn) {
        go.release();
        // Its thread ends without the UI thread's help; the result waits, undelivered, in the event queue.
        QDeadlineTimer limit(10000);
        while (BackgroundWork::runningCount() > 0 && !limit.hasExpired())
            QThread::msleep(1);
        QVERIFY(returned);
    }
    if (receiverGoes)
        receiver.reset();
    else
        work->giveUp();
    if (!afterReturn)
        go.release();
    QTRY_COMPARE_WITH_TIMEOUT(BackgroundWork::runningCount(), 0, 10000);
    QCoreApplication::processEvents();
    QVERIFY(returned);
    QVERIFY(!delivered);
    QVERIFY(!reported);
}

void TestBackgroundWork::stopAllEndsWorkThatLooksAtTheStopFlag()
{
    QObject receiver;
    std::atomic<bool> started{false};
    bool delivered = false;
    BackgroundWork::start(&receiver, untilAskedToStop(&started), [&delivered](bool) { delivered = true; });
    QTRY_VERIFY_WITH_TIMEOUT(started.load(), 10000);
    QCOMPARE(BackgroundWork::runningCount(), 1);
    QVERIFY(BackgroundWork::stopAll(10s));
    QCOMPARE(BackgroundWork::runningCount(), 0);
    // The program's end delivers nothing more.
    QCoreApplication::processEvents();
    QVERIFY(!delivered);
}

void TestBackgroundWork::stopAllGivesUpOnWorkThatIgnoresIt()
{
    QObject receiver;
    QSemaphore go;
    BackgroundWork::start(
        &receiver,
        [&go] {
            go.acquire();
            return 0;
        },
        [](int) {});
    QVERIFY(!BackgroundWork::stopAll(50ms));
    QCOMPARE(BackgroundWork::runningCount(), 1);
    go.release();
    QVERIFY(BackgroundWork::stopAll(10s));
}

void TestBackgroundWork::requestStopReachesTheWork()
{
    QObject receiver;
    bool stopped = false;
    const auto work = BackgroundWork::start(&receiver, untilAskedToStop(), [&stopped](bool value) { stopped = value; });
    work->requestStop();
    QTRY_VERIFY_WITH_TIMEOUT(stopped, 10000);
}

// Pieces started one after the other on a worker run in that order, on one thread that is not the UI thread,
// and each result reaches its receiver.
void TestBackgroundWork::workerRunsItsPiecesInOrderOnOneThread()
{
    QObject receiver;
    BackgroundWorker worker;
    QList<Qt::HANDLE> threads;
    QStringList order;
    QStringList results;
    for (int i = 1; i <= 3; ++i) {
        worker.start(
            &receiver,
            [&threads, &order, i] {
                threads.append(QThread::currentThreadId());
                order.append(QString::number(i));
                return i;
            },
            [&results](int value) { results.append(QString::number(value)); });
    }
    QTRY_COMPARE_WITH_TIMEOUT(results, (QStringList{"1", "2", "3"}), 10000);
    QCOMPARE(order, (QStringList{"1", "2", "3"}));
    QCOMPARE(threads.size(), 3);
    QVERIFY(threads[0] != QThread::currentThreadId());
    QCOMPARE(threads[1], threads[0]);
    QCOMPARE(threads[2], threads[0]);
    // Idle, the worker runs nothing.
    QCOMPARE(BackgroundWork::runningCount(), 0);
    QVERIFY(worker.thread() && worker.thread()->isRunning());

    // A later piece still runs on the same thread.
    std::atomic<Qt::HANDLE> later{nullptr};
    worker.start(
        &receiver,
        [&later] {
            later = QThread::currentThreadId();
            return 0;
        },
        [](int) {});
    QTRY_VERIFY_WITH_TIMEOUT(later.load() != nullptr, 10000);
    QCOMPARE(later.load(), threads[0]);
}

// A piece that waits in an event loop of its own, as a service call does, lets the thread's events run, but
// not the worker's next piece: pieces never run inside one another.
void TestBackgroundWork::workerRunsNoPieceWhileAnotherWaits()
{
    QObject receiver;
    BackgroundWorker worker;
    std::atomic<bool> firstRunning{false};
    std::atomic<bool> overlapped{false};
    QStringList done;
    worker.start(
        &receiver,
        [&] {
            firstRunning = true;
            QEventLoop loop;
            QTimer::singleShot(200, &loop, &QEventLoop::quit);
            loop.exec();
            firstRunning = false;
            return 1;
        },
        [&done](int) { done.append(u"first"_s); });
    QTRY_VERIFY_WITH_TIMEOUT(firstRunning.load(), 10000);
    worker.start(
        &receiver,
        [&] {
            overlapped = firstRunning.load();
            return 2;
        },
        [&done](int) { done.append(u"second"_s); });
    QTRY_COMPARE_WITH_TIMEOUT(done, (QStringList{u"first"_s, u"second"_s}), 10000);
    QVERIFY(!overlapped);
}

// A worker retired while its piece hangs: the piece is given up, and the next piece, on a new thread, is
// neither held up by it nor mistaken for it.
void TestBackgroundWork::retiredWorkerIsNotWaitedFor()
{
    QObject receiver;
    BackgroundWorker worker;
    QSemaphore go;
    std::atomic<bool> started{false};
    bool oldDelivered = false;
    worker.start(
        &receiver,
        [&go, &started] {
            started = true;
            go.acquire();
            return 1;
        },
        [&oldDelivered](int) { oldDelivered = true; });
    QThread* const oldThread = worker.thread();
    QTRY_VERIFY_WITH_TIMEOUT(started.load(), 10000);
    QCOMPARE(BackgroundWork::runningCount(), 1);
    worker.retire();

    int next = 0;
    worker.start(
        &receiver, [] { return 2; }, [&next](int value) { next = value; });
    QTRY_COMPARE_WITH_TIMEOUT(next, 2, 10000);
    QVERIFY(worker.thread() != oldThread);
    // The old piece is still running.
    QCOMPARE(BackgroundWork::runningCount(), 1);

    go.release();
    QTRY_COMPARE_WITH_TIMEOUT(BackgroundWork::runningCount(), 0, 10000);
    QCoreApplication::processEvents();
    QVERIFY(!oldDelivered);
}

// The program's end stops a worker's piece that looks at the stop flag and ends the workers' threads, busy or
// idle; a worker used again afterwards runs on a new thread.
void TestBackgroundWork::stopAllEndsWorkers()
{
    QObject receiver;
    BackgroundWorker idle;
    BackgroundWorker busy;
    int idleResult = 0;
    idle.start(
        &receiver, [] { return 1; }, [&idleResult](int value) { idleResult = value; });
    QTRY_COMPARE_WITH_TIMEOUT(idleResult, 1, 10000);
    std::atomic<bool> started{false};
    bool delivered = false;
    busy.start(&receiver, untilAskedToStop(&started), [&delivered](bool) { delivered = true; });
    QTRY_VERIFY_WITH_TIMEOUT(started.load(), 10000);
    QCOMPARE(BackgroundWork::runningCount(), 1);

    QVERIFY(BackgroundWork::stopAll(10s));
    QCOMPARE(BackgroundWork::runningCount(), 0);
    QVERIFY(!idle.thread());
    QVERIFY(!busy.thread());
    QCoreApplication::processEvents();
    QVERIFY(!delivered);

    int again = 0;
    idle.start(
        &receiver, [] { return 3; }, [&again](int value) { again = value; });
    QTRY_COMPARE_WITH_TIMEOUT(again, 3, 10000);
}

// A piece asked to stop ends early, and so does the piece that waited behind it on the same thread; both
// still hand over their results. The worker's later pieces run on a new thread, which nobody has asked to stop.
void TestBackgroundWork::pieceAskedToStopLeavesItsThreadToEnd()
{
    QObject receiver;
    BackgroundWorker worker;
    std::atomic<bool> started{false};
    bool stopped = false;
    const auto work = worker.start(&receiver, untilAskedToStop(&started), [&stopped](bool value) { stopped = value; });
    std::optional<bool> waitingSawStop;
    worker.start(
        &receiver, [](BackgroundWork::Context& context) { return context.stopRequested(); },
        [&waitingSawStop](bool value) { waitingSawStop = value; });
    QThread* const first = worker.thread();
    QTRY_VERIFY_WITH_TIMEOUT(started.load(), 10000);
    work->requestStop();

    std::optional<bool> laterSawStop;
    worker.start(
        &receiver, [](BackgroundWork::Context& context) { return context.stopRequested(); },
        [&laterSawStop](bool value) { laterSawStop = value; });
    QVERIFY(worker.thread() != first);
    QTRY_VERIFY_WITH_TIMEOUT(stopped && waitingSawStop && laterSawStop, 10000);
    QVERIFY(*waitingSawStop);
    QVERIFY(!*laterSawStop);
    QTRY_COMPARE_WITH_TIMEOUT(BackgroundWork::runningCount(), 0, 10000);
}

QTEST_GUILESS_MAIN(TestBackgroundWork)
#include "tst_BackgroundWork.moc"
