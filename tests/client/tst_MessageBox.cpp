/*
 * Checks showMessageBox from the outside: the number it returns for each button and for Escape,
 * the caption and icon it gives the QMessageBox, where the box stands on the screen, the optional
 * check box that writes back into the caller's flag, and which button Return presses. One test
 * uses setNextMessageBoxAnswer, where the call returns at once with no modal window and
 * lastMessageBox keeps the arguments. Every other test arms whenBoxShows before calling
 * showMessageBox, because the call blocks inside the box until a button is pressed, and only the
 * timer can reach the box then.
 */
#include "client/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

// QTest::addColumn and QFETCH need these types registered as metatypes to carry them in data rows.
Q_DECLARE_METATYPE(MessageButtons)
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

namespace {

// Runs the action on the message box as soon as it is shown.
void whenBoxShows(std::function<void(QMessageBox*)> action)
{
    // Polls every 10 ms from inside the box's own event loop. It waits for the box to be visible,
    // not just active, so that position, buttons and key presses act on a box that is on screen.
    // It stops and is deleted before the action runs, so an action that closes the box fires only
    // once.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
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
    void enterPressesTheNamedDefault_data();
    void enterPressesTheNamedDefault();
};

void TestMessageBox::answeredInAdvance()
{
    // With a preset answer the box is never shown, so this flag only satisfies the signature.
    bool state = false;
    setNextMessageBoxAnswer(ModalResult::Yes);
    QCOMPARE(showMessageBox(QStringLiteral("询问"), QStringLiteral("Sure?"), MessageIcon::Confirmation,
                            MessageButton::Yes | MessageButton::No, false, state),
             6);
    QCOMPARE(lastMessageBox().caption, QStringLiteral("询问"));
    QCOMPARE(lastMessageBox().text, QStringLiteral("Sure?"));
    QCOMPARE(lastMessageBox().icon, MessageIcon::Confirmation);
    QCOMPARE(lastMessageBox().buttons, MessageButtons(MessageButton::Yes | MessageButton::No));
    // No modal window is left open, so the preset answer was returned without showing a box.
    QVERIFY(!QApplication::activeModalWidget());
}

void TestMessageBox::resultOfEachButton_data()
{
    QTest::addColumn<MessageButtons>("buttons");
    QTest::addColumn<QMessageBox::StandardButton>("press"); // NoButton: the Escape key
    QTest::addColumn<int>("result");
    QTest::newRow("OK") << MessageButtons(MessageButton::Ok) << QMessageBox::Ok << 1;
    QTest::newRow("Yes") << MessageButtons(MessageButton::Yes | MessageButton::No) << QMessageBox::Yes << 6;
    QTest::newRow("No") << MessageButtons(MessageButton::Yes | MessageButton::No) << QMessageBox::No << 7;
    QTest::newRow("Cancel") << MessageButtons(MessageButton::Ok | MessageButton::Cancel) << QMessageBox::Cancel << 2;
    QTest::newRow("Abort") << MessageButtons(MessageButton::Abort | MessageButton::Retry | MessageButton::Ignore)
                           << QMessageBox::Abort << 3;
    QTest::newRow("Retry") << MessageButtons(MessageButton::Abort | MessageButton::Retry | MessageButton::Ignore)
                           << QMessageBox::Retry << 4;
    QTest::newRow("Ignore") << MessageButtons(MessageButton::Abort | MessageButton::Retry | MessageButton::Ignore)
                            << QMessageBox::Ignore << 5;
    // Escape gives the same number as an explicit press: 7 like No on Yes/No, and 1 like OK on an
    // OK-only box.
    QTest::newRow("Escape on Yes/No is No")
        << MessageButtons(MessageButton::Yes | MessageButton::No) << QMessageBox::NoButton << 7;
    QTest::newRow("Escape on OK is OK") << MessageButtons(MessageButton::Ok) << QMessageBox::NoButton << 1;
}

void TestMessageBox::resultOfEachButton()
{
    QFETCH(MessageButtons, buttons);
    QFETCH(QMessageBox::StandardButton, press);
    QFETCH(int, result);
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The caption and icon are read while the box is up, because the box no longer exists once
    // showMessageBox returns.
    whenBoxShows([&](QMessageBox* box) {
        caption = box->windowTitle();
        icon = box->icon();
        if (press == QMessageBox::NoButton)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(press)->click();
    });
    bool state = false;
    QCOMPARE(
        showMessageBox(QStringLiteral("提示"), QStringLiteral("text"), MessageIcon::Warning, buttons, false, state),
        result);
    QCOMPARE(caption, QStringLiteral("提示"));
    QCOMPARE(icon, QMessageBox::Warning);
}

void TestMessageBox::placedNotCentred()
{
    // The expected point is 20 pixels up and left of the primary screen's centre. On a 1920x1080
    // screen at 0,0 that is (940, 520), compared against the box's pos().
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QPoint shownAt;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    whenBoxShows([&](QMessageBox* box) {
        shownAt = box->pos();
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    bool state = false;
    showMessageBox(QStringLiteral("错误"), QStringLiteral("text"), MessageIcon::Error, MessageButton::Ok, false, state);
    QCOMPARE(shownAt, QPoint(screen.x() + screen.width() / 2 - 20, screen.y() + screen.height() / 2 - 20));
    // MessageIcon::Error comes out as QMessageBox::Critical.
    QCOMPARE(icon, QMessageBox::Critical);
}

void TestMessageBox::checkBoxOnlyWhenAsked()
{
    bool hadCheckBox = true;
    whenBoxShows([&](QMessageBox* box) {
        hadCheckBox = box->checkBox() != nullptr;
        box->button(QMessageBox::Ok)->click();
    });
    // Starts true so the test can see the flag left alone when no check box is asked for.
    bool state = true;
    showMessageBox(QStringLiteral("信息"), QStringLiteral("text"), MessageIcon::Information, MessageButton::Ok, false,
                   state);
    QVERIFY(!hadCheckBox);
    QVERIFY(state);

    // Passing true as the fifth argument adds a check box. Unticking it before OK must turn the
    // caller's flag to false.
    whenBoxShows([&](QMessageBox* box) {
        hadCheckBox = box->checkBox() != nullptr;
        box->checkBox()->setChecked(false);
        box->button(QMessageBox::Ok)->click();
    });
    showMessageBox(QStringLiteral("信息"), QStringLiteral("text"), MessageIcon::Information, MessageButton::Ok, true,
                   state);
    QVERIFY(hadCheckBox);
    QVERIFY(!state);
}

void TestMessageBox::enterPressesTheNamedDefault_data()
{
    QTest::addColumn<bool>("namesNo");
    QTest::addColumn<int>("result");
    QTest::newRow("the usual default") << false << 6;
    QTest::newRow("否 named") << true << 7;
}

void TestMessageBox::enterPressesTheNamedDefault()
{
    QFETCH(bool, namesNo);
    QFETCH(int, result);
    // Return presses the default button: Yes (6) on the four-argument call, and No (7) when the
    // fifth argument names it.
    whenBoxShows([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
    const MessageButtons buttons = MessageButton::Yes | MessageButton::No;
    const int pressed =
        namesNo ? showMessageBox(QStringLiteral("警告"), QStringLiteral("text"), MessageIcon::Warning, buttons,
                                 MessageButton::No)
                : showMessageBox(QStringLiteral("询问"), QStringLiteral("text"), MessageIcon::Confirmation, buttons);
    QCOMPARE(pressed, result);
    // lastMessageBox records the named default only in the case that passed one.
    QCOMPARE(lastMessageBox().defaultButton == MessageButton::No, namesNo);
}

QTEST_MAIN(TestMessageBox)
#include "tst_MessageBox.moc"
