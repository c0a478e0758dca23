// A session's dialogs close when it ends, also those its code opens on the way out; the report of an error nobody
// caught stays until it is read.

#include "client/SessionDialogs.h"
#include "client/UncaughtErrorReport.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <stdexcept>

class TestSessionDialogs : public QObject
{
    Q_OBJECT

private slots:
    void dialogsOfTheSession_data();
    void dialogsOfTheSession();
};

void TestSessionDialogs::dialogsOfTheSession_data()
{
    // When true, the dialog is the report of an uncaught error; when false, it is an ordinary
    // question box.
    QTest::addColumn<bool>("errorReport");
    // When true, the session has already ended before the dialog opens.
    QTest::addColumn<bool>("shownWhileEnding");
    QTest::addColumn<bool>("staysOpen");
    QTest::newRow("a question of the session") << false << false << false;
    QTest::newRow("a question on the way out") << false << true << false;
    QTest::newRow("an error report of the session") << true << false << true;
    QTest::newRow("an error report on the way out") << true << true << true;
}

void TestSessionDialogs::dialogsOfTheSession()
{
    QFETCH(bool, errorReport);
    QFETCH(bool, shownWhileEnding);
    QFETCH(bool, staysOpen);

    SessionDialogs dialogs;
    // The session must have begun for the dialog to count as one of its own.
    dialogs.sessionBegan();
    if (shownWhileEnding)
        dialogs.sessionEnded();

    QPointer<QDialog> shown;
    bool stillOpenLater = false;
    // Runs inside the modal loop of the dialog opened below. That dialog blocks until it closes,
    // so ending the session, waiting and checking must all happen from here.
    QTimer::singleShot(0, [&] {
        shown = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(shown);
        if (!shownWhileEnding)
            dialogs.sessionEnded();
        // Waits 200 ms so that any closing the session's end starts has time to take effect before
        // visibility is checked.
        QTest::qWait(200);
        stillOpenLater = shown && shown->isVisible();
        // Accepts a dialog that is still open so that its exec returns and the test can go on.
        if (stillOpenLater)
            shown->done(QDialog::Accepted);
    });
    if (errorReport) {
        reportUncaughtError(std::runtime_error("the last step failed"));
    } else {
        QMessageBox question(QMessageBox::Question, QStringLiteral("询问"), QStringLiteral("继续吗？"),
                             QMessageBox::Yes | QMessageBox::No);
        question.exec();
    }
    // Only the error reports stay open after the session ends; questions close, whether they
    // opened before or after the end.
    QCOMPARE(stillOpenLater, staysOpen);
}

QTEST_MAIN(TestSessionDialogs)
#include "tst_SessionDialogs.moc"
