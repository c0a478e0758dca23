// The dialog over one piece of background work: it starts the work once per showing, after its delay; the
// result ends it; a dialog that ended first, or went away, never hears of the result.

#include "client/BackgroundWorkDialog.h"

#include <QSemaphore>
#include <QTest>

#include <memory>

namespace {

// Its work waits until the test lets it return its number.
class GateDialog : public BackgroundWorkDialog
{
public:
    explicit GateDialog(std::chrono::milliseconds startDelay)
        : BackgroundWorkDialog(nullptr, Qt::Dialog, startDelay), gate(std::make_shared<QSemaphore>())
    {}

    std::shared_ptr<QSemaphore> gate;
    int started = 0;
    QList<int> results;

protected:
    void start() override
    {
        ++started;
        runWork(
            [gate = gate, number = started] {
                gate->acquire();
                return number;
            },
            [this](int result) { results.append(result); });
    }
};

} // namespace

class TestBackgroundWorkDialog : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QTRY_COMPARE_WITH_TIMEOUT(platform::BackgroundWork::runningCount(), 0, 5000); }

    void resultEndsTheDialog();
    void startsOncePerShowingAfterItsDelay_data();
    void startsOncePerShowingAfterItsDelay();
    void endedDialogIgnoresTheLateResult();
    void destroyedDialogGivesTheWorkUp();
};

void TestBackgroundWorkDialog::resultEndsTheDialog()
{
    GateDialog dialog(std::chrono::milliseconds(1));
    dialog.gate->release();
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(dialog.results, QList<int>{1});
    QVERIFY(!dialog.runningWork());
}

void TestBackgroundWorkDialog::startsOncePerShowingAfterItsDelay_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::newRow("as it is shown") << 0;
    QTest::newRow("a moment later") << 22;
}

void TestBackgroundWorkDialog::startsOncePerShowingAfterItsDelay()
{
    QFETCH(int, delayMs);
    GateDialog dialog{std::chrono::milliseconds(delayMs)};
    dialog.show();
    QCOMPARE(dialog.started, delayMs == 0 ? 1 : 0);
    QTRY_COMPARE(dialog.started, 1);
    QVERIFY(dialog.runningWork());
    // Showing it again while the work runs starts nothing.
    dialog.hide();
    dialog.show();
    QTest::qWait(delayMs + 50);
    QCOMPARE(dialog.started, 1);

    dialog.gate->release();
    QTRY_VERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // A new showing starts the work afresh.
    dialog.gate->release();
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(dialog.started, 2);
    QCOMPARE(dialog.results, (QList<int>{1, 2}));
}

void TestBackgroundWorkDialog::endedDialogIgnoresTheLateResult()
{
    GateDialog dialog(std::chrono::milliseconds(1));
    dialog.show();
    QTRY_VERIFY(dialog.runningWork());
    const std::shared_ptr<platform::BackgroundWork> work = dialog.runningWork();
    dialog.reject();
    QVERIFY(work->isGivenUp());
    QVERIFY(!dialog.runningWork());

    // The work runs on to its end; its result reaches the dialog that still exists no more.
    dialog.gate->release();
    QTRY_COMPARE_WITH_TIMEOUT(platform::BackgroundWork::runningCount(), 0, 5000);
    QCoreApplication::processEvents();
    QVERIFY(dialog.results.isEmpty());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void TestBackgroundWorkDialog::destroyedDialogGivesTheWorkUp()
{
    std::shared_ptr<platform::BackgroundWork> work;
    std::shared_ptr<QSemaphore> gate;
    {
        GateDialog dialog(std::chrono::milliseconds(1));
        gate = dialog.gate;
        dialog.show();
        QTRY_VERIFY(dialog.runningWork());
        work = dialog.runningWork();
    }
    QVERIFY(work->isGivenUp());
    gate->release();
}

QTEST_MAIN(TestBackgroundWorkDialog)
#include "tst_BackgroundWorkDialog.moc"
