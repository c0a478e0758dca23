// The waiting dialog base: its form, and its three work steps run once per showing, in order, the last
// one even when the middle one fails.

#include "client/WaitingDialog.h"

#include "support/MessageBoxAnswerer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QTest>
#include <QTimer>

#include "public/Errors.h"

using namespace Qt::StringLiterals;

namespace {

// Records each step's name in steps so that order and count per showing can be compared.
// visibleAtStart captures whether the dialog was already on screen when the first step ran.
class RecordingDialog : public WaitingDialog
{
public:
    QStringList steps;
    bool visibleAtStart = false;
    // When set, work() throws a CorvaneError after recording "do". afterRunsWhenWorkFails expects
    // the message to reach a message box while "after" is still recorded.
    bool failInWork = false;

protected:
    bool beforeWork() override
    {
        visibleAtStart = isVisible();
        steps << u"before"_s;
        return true;
    }
    bool work() override
    {
        steps << u"do"_s;
        if (failInWork)
            throw CorvaneError(u"work failed"_s);
        return true;
    }
    bool afterWork() override
    {
        steps << u"after"_s;
        // Accepting through a zero-delay single shot lets afterWork return before the dialog ends;
        // exec() then yields Accepted, as stepsRunInOrderOncePerShowing checks.
        QTimer::singleShot(0, this, &QDialog::accept);
        return true;
    }
};

// A dialog that only waits; the base steps do nothing.
class IdleDialog : public WaitingDialog
{
public:
    // Starts all true, so only the base steps' own results can turn them false; afterWork
    // overwrites all three.
    bool base[3] = {true, true, true};

protected:
    bool afterWork() override
    {
        base[0] = WaitingDialog::beforeWork();
        base[1] = WaitingDialog::work();
        base[2] = WaitingDialog::afterWork();
        return false;
    }
};

} // namespace

class TestWaitingDialog : public QObject
{
    Q_OBJECT

private slots:
    void form();
    void stepsRunInOrderOncePerShowing();
    void afterRunsWhenWorkFails();
    void closeRequestsDoNotEnd_data();
    void closeRequestsDoNotEnd();
};

void TestWaitingDialog::form()
{
    WaitingDialog dialog;
    QCOMPARE(dialog.objectName(), u"frmWaiting"_s);
    QCOMPARE(dialog.size(), QSize(415, 117));
    QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    auto* label = dialog.findChild<QLabel*>(u"Label1"_s);
    QVERIFY(label);
    QCOMPARE(label->text(), u"获取计算机列表中 ..."_s);
    QCOMPARE(label->geometry(), QRect(160, 48, 160, 16));
    auto* picture = dialog.findChild<QLabel*>(u"imgLoading"_s);
    QVERIFY(picture);
    QCOMPARE(picture->size(), QSize(64, 64));
    QVERIFY(picture->movie() && picture->movie()->isValid());
    QVERIFY(picture->movie()->frameCount() > 1);
    QCOMPARE(picture->movie()->state(), QMovie::Running);
    auto* timer = dialog.findChild<QTimer*>(u"tmStart"_s);
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 1);
    // The start timer is idle on a dialog never shown: only a showing starts the steps.
    QVERIFY(!timer->isActive());
}

void TestWaitingDialog::stepsRunInOrderOncePerShowing()
{
    RecordingDialog dialog;
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(dialog.steps, (QStringList{u"before"_s, u"do"_s, u"after"_s}));
    QVERIFY(dialog.visibleAtStart);
    // A second exec on the same object runs all three steps again, so the list grows from 3 to 6
    // entries.
    dialog.exec();
    QCOMPARE(dialog.steps.size(), 6);

    IdleDialog idle;
    idle.show();
    // QTRY_VERIFY, because the steps run from the event loop after show() has returned.
    QTRY_VERIFY(!idle.base[0] && !idle.base[1] && !idle.base[2]);
}

void TestWaitingDialog::afterRunsWhenWorkFails()
{
    RecordingDialog dialog;
    dialog.failInWork = true;
    // The answerer takes the box raised by the failing work so that exec() does not block on it,
    // and keeps its text for the check below.
    testsupport::MessageBoxAnswerer messageBoxes;
    dialog.exec();
    QCOMPARE(dialog.steps, (QStringList{u"before"_s, u"do"_s, u"after"_s}));
    QCOMPARE(messageBoxes.lastText(), u"work failed"_s);
}

void TestWaitingDialog::closeRequestsDoNotEnd_data()
{
    QTest::addColumn<bool>("windowManagerClose"); // else Escape
    QTest::newRow("Escape") << false;
    QTest::newRow("the window manager's close") << true;
}

void TestWaitingDialog::closeRequestsDoNotEnd()
{
    QFETCH(bool, windowManagerClose);
    WaitingDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (windowManagerClose) {
        // What a window manager's close (Alt+F4) delivers to the window.
        QCloseEvent close;
        QCoreApplication::sendEvent(dialog.windowHandle(), &close);
    } else {
        QTest::keyClick(&dialog, Qt::Key_Escape);
    }
    // Lets any queued reaction to the close request run before visibility is checked.
    QCoreApplication::processEvents();
    QVERIFY(dialog.isVisible());
    // Only the work's own end finishes it.
    dialog.accept();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

QTEST_MAIN(TestWaitingDialog)
#include "tst_WaitingDialog.moc"
