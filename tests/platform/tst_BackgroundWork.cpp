#include "platform/BackgroundWork.h"

#include <QDeadlineTimer>
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <memory>

using platform::BackgroundWork;
using namespace std::chrono_literals;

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
    QTest::newRow("given up while running") << false << false;
    QTest::newRow("given up with the result on its way") << false << true;
    QTest::newRow("receiver gone while running") << true << false;
    QTest::newRow("receiver gone with the result on its way") << true << true;
}

void TestBackgroundWork::notDelivered()
{
    QFETCH(bool, receiverGoes);
    QFETCH(bool, afterReturn);
    auto receiver = std::make_unique<QObject>();
    QSemaphore go;
    std::atomic<bool> returned{false};
    bool delivered = false;
    bool reported = false;
    const std::shared_ptr<BackgroundWork> work = BackgroundWork::start(
        receiver.get(),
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
    BackgroundWork::start(
        &receiver,
        [&started](BackgroundWork::Context& context) {
            started = true;
            while (!context.stopRequested())
                QThread::msleep(5);
            return true;
        },
        [&delivered](bool) { delivered = true; });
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
    const auto work = BackgroundWork::start(
        &receiver,
        [](BackgroundWork::Context& context) {
            while (!context.stopRequested())
                QThread::msleep(5);
            return true;
        },
        [&stopped](bool value) { stopped = value; });
    work->requestStop();
    QTRY_VERIFY_WITH_TIMEOUT(stopped, 10000);
}

QTEST_GUILESS_MAIN(TestBackgroundWork)
#include "tst_BackgroundWork.moc"
