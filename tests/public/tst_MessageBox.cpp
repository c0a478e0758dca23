/*
 * Tests showMlMessageBox, which returns the pressed button as a number: here 1 is OK, 2 Cancel, 3
 * Abort, 4 Retry, 5 Ignore, 6 Yes and 7 No. setNextMessageBoxAnswer makes the next call return at
 * once without a dialog, and lastMessageBox records what was asked. For real dialogs, whenBoxShows
 * starts a timer before the blocking call, so the test acts on the box from inside its modal loop
 * and reads its caption, icon, position and check box.
 */
#include "public/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

// Registered so these types can serve as data-driven test columns.
Q_DECLARE_METATYPE(TMlMsgBoxButtons)
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

namespace {

// Runs the action on the message box as soon as it is shown.
void whenBoxShows(std::function<void(QMessageBox*)> action)
{
    // A parentless timer that polls every 10 ms; once it finds the visible modal box, it stops and
    // schedules its own deletion, so the action runs once.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        // showMlMessageBox blocks in the dialog's event loop, so the box is found as the active
        // modal widget, not through a returned pointer.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible()) {
            timer->stop();
            timer->deleteLater();
            action(box);
        }
    });
    timer->start();
}

} // namespace

class TestMessageBox : public QObject
{
    Q_OBJECT

private slots:
    void answeredInAdvance();
    void resultOfEachButton_data();
    void resultOfEachButton();
    void placedNotCentred();
    void checkBoxOnlyWhenAsked();
};

void TestMessageBox::answeredInAdvance()
{
    bool state = false;
    setNextMessageBoxAnswer(mrYes);
    QCOMPARE(
        showMlMessageBox(QStringLiteral("询问"), QStringLiteral("Sure?"), biConfirmation, mbYes | mbNo, false, state),
        6);
    QCOMPARE(lastMessageBox().caption, QStringLiteral("询问"));
    QCOMPARE(lastMessageBox().text, QStringLiteral("Sure?"));
    QCOMPARE(lastMessageBox().icon, biConfirmation);
    QCOMPARE(lastMessageBox().buttons, TMlMsgBoxButtons(mbYes | mbNo));
    // No dialog appeared, since the prepared answer replaced it, yet the call was still recorded.
    QVERIFY(!QApplication::activeModalWidget());
}

void TestMessageBox::resultOfEachButton_data()
{
    QTest::addColumn<TMlMsgBoxButtons>("buttons");
    QTest::addColumn<QMessageBox::StandardButton>("press"); // NoButton: the Escape key
    QTest::addColumn<int>("result");
    QTest::newRow("OK") << TMlMsgBoxButtons(mbOK) << QMessageBox::Ok << 1;
    QTest::newRow("Yes") << TMlMsgBoxButtons(mbYes | mbNo) << QMessageBox::Yes << 6;
    QTest::newRow("No") << TMlMsgBoxButtons(mbYes | mbNo) << QMessageBox::No << 7;
    QTest::newRow("Cancel") << TMlMsgBoxButtons(mbOK | mbCancel) << QMessageBox::Cancel << 2;
    QTest::newRow("Abort") << TMlMsgBoxButtons(mbAbort | mbRetry | mbIgnore) << QMessageBox::Abort << 3;
    QTest::newRow("Retry") << TMlMsgBoxButtons(mbAbort | mbRetry | mbIgnore) << QMessageBox::Retry << 4;
    QTest::newRow("Ignore") << TMlMsgBoxButtons(mbAbort | mbRetry | mbIgnore) << QMessageBox::Ignore << 5;
    // Escape gives the box's escape answer: No when Yes and No are offered, OK when OK is the only
    // button.
    QTest::newRow("Escape on Yes/No is No") << TMlMsgBoxButtons(mbYes | mbNo) << QMessageBox::NoButton << 7;
    QTest::newRow("Escape on OK is OK") << TMlMsgBoxButtons(mbOK) << QMessageBox::NoButton << 1;
}

void TestMessageBox::resultOfEachButton()
{
    QFETCH(TMlMsgBoxButtons, buttons);
    QFETCH(QMessageBox::StandardButton, press);
    QFETCH(int, result);
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    whenBoxShows([&](QMessageBox* box) {
        caption = box->windowTitle();
        icon = box->icon();
        if (press == QMessageBox::NoButton)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(press)->click();
    });
    bool state = false;
    QCOMPARE(showMlMessageBox(QStringLiteral("提示"), QStringLiteral("text"), biWarning, buttons, false, state),
             result);
    QCOMPARE(caption, QStringLiteral("提示"));
    // biWarning maps to the Warning icon; caption and icon are read while the box is still open.
    QCOMPARE(icon, QMessageBox::Warning);
}

void TestMessageBox::placedNotCentred()
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QPoint shownAt;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    whenBoxShows([&](QMessageBox* box) {
        shownAt = box->pos();
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    bool state = false;
    showMlMessageBox(QStringLiteral("错误"), QStringLiteral("text"), biError, mbOK, false, state);
    // The box's top-left corner, not its centre, sits 20 pixels above and left of the screen
    // centre: on a 1920 by 1080 screen at the origin, that is 940, 520.
    QCOMPARE(shownAt, QPoint(screen.x() + screen.width() / 2 - 20, screen.y() + screen.height() / 2 - 20));
    QCOMPARE(icon, QMessageBox::Critical);
}

void TestMessageBox::checkBoxOnlyWhenAsked()
{
    bool hadCheckBox = true;
    whenBoxShows([&](QMessageBox* box) {
        hadCheckBox = box->checkBox() != nullptr;
        box->button(QMessageBox::Ok)->click();
    });
    bool state = true;
    showMlMessageBox(QStringLiteral("信息"), QStringLiteral("text"), biInformation, mbOK, false, state);
    // Without the flag there is no check box, and state keeps its incoming true.
    QVERIFY(!hadCheckBox);
    QVERIFY(state);

    whenBoxShows([&](QMessageBox* box) {
        hadCheckBox = box->checkBox() != nullptr;
        box->checkBox()->setChecked(false);
        box->button(QMessageBox::Ok)->click();
    });
    showMlMessageBox(QStringLiteral("信息"), QStringLiteral("text"), biInformation, mbOK, true, state);
    QVERIFY(hadCheckBox);
    // With the flag the check box exists, and its final checked state is written back into state.
    QVERIFY(!state);
}

// QTEST_MAIN creates a widget application, which the dialogs need.
QTEST_MAIN(TestMessageBox)
#include "tst_MessageBox.moc"
