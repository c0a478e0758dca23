// The VPN dial dialogs: the connecting dialog runs a stand-in dialler with raised rights through a stand-in
// pkexec and reads its result file; the failure dialog suggests an export name and copies the log.

#include "LoginTestSupport.h"
#include "public/ClientStartup.h"
#include "support/OwnProcesses.h"

#include "client/DialDialog.h"
#include "client/DialErrorDialog.h"
#include "client/DialWorker.h"
#include "platform/BackgroundWork.h"
#include "platform/Elevation.h"
#include "public/ClientFolders.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QFileDialog>
#include <QLabel>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace logintest;

class TestDialDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    // Waits for every background worker to end, so one test's dialler cannot write into the next
    // test's record or result file.
    void cleanup() { QTRY_COMPARE_WITH_TIMEOUT(platform::BackgroundWork::runningCount(), 0, 10000); }

    void results_data();
    void results();
    void oldResultIsNeverRead();
    void secondsCountUp();
    void closedEarlyIsUnfinished();
    void exportName();
    void exportKeepsEncoding_data();
    void exportKeepsEncoding();
    void exportThroughTheDialog();
    void exportOpensInAnExistingFolder_data();
    void exportOpensInAnExistingFolder();

private:
    int runDial(QString& message, const QString& parameters = u"10.0.0.1 80 demo 123 30"_s);

    QTemporaryDir m_dir;
    QString m_record;
};

void TestDialDialog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    startUpClient();
    confineProcessEndingToThisTest();
    platform::setElevationProgramForTesting(QStringLiteral(STUB_PKEXEC));
    // A user without raised rights, so the dialler is always started through pkexec.
    platform::setIdentityFactsForTesting([] { return platform::IdentityFacts{1000, {u"users"_s}}; });
    m_record = m_dir.filePath(u"wendrel-record"_s);
    qputenv("FAKE_WENDREL_RECORD", m_record.toLocal8Bit());
}

void TestDialDialog::init()
{
    QFile::remove(m_record);
    QFile::remove(DialWorker::resultFilePath());
    for (const char* name : {"FAKE_WENDREL_RESULT", "FAKE_WENDREL_SLEEP_MS", "FAKE_PKEXEC_ANSWER"})
        qunsetenv(name);
}

int TestDialDialog::runDial(QString& message, const QString& parameters)
{
    // exec() runs until the worker reports or the dialog closes; result() then holds the code and
    // text.
    DialDialog dialog(DialWorker(QStringLiteral(STUB_WENDREL), parameters));
    dialog.exec();
    message = dialog.result().text;
    return dialog.result().code;
}

void TestDialDialog::results_data()
{
    QTest::addColumn<QString>("result"); // null: the dialler writes nothing
    QTest::addColumn<QString>("pkexec");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    // The code comes from the ozvpnerrcode tag and the message from ozvpnerrdata; a trailing CRLF
    // does not change them.
    QTest::newRow("connected") << u"<ozvpnerrcode>1001</ozvpnerrcode><ozvpnerrdata>up</ozvpnerrdata>\r\n"_s << QString()
                               << 1001 << u"up"_s;
    QTest::newRow("cancelled") << u"<ozvpnerrcode>20437</ozvpnerrcode><ozvpnerrdata>cancel</ozvpnerrdata>"_s
                               << QString() << 20437 << u"cancel"_s;
    QTest::newRow("timed out") << u"<ozvpnerrcode>-2</ozvpnerrcode><ozvpnerrdata>slow</ozvpnerrdata>"_s << QString()
                               << -2 << u"slow"_s;
    // A missing or blank result file gives -1244 "get result failed", while text without the tags
    // gives -1654.
    QTest::newRow("no result file") << QString() << QString() << -1244 << u"get result failed"_s;
    QTest::newRow("blank lines") << u"\r\n  \r\n"_s << QString() << -1244 << u"get result failed"_s;
    QTest::newRow("no tags") << u"garbage"_s << QString() << -1654 << u"unknow error"_s;
    // A result is set, yet the code is -1244, so nothing was read once pkexec answered "cancel".
    QTest::newRow("elevation declined") << u"<ozvpnerrcode>1001</ozvpnerrcode><ozvpnerrdata>up</ozvpnerrdata>"_s
                                        << u"cancel"_s << -1244 << u"get result failed"_s;
}

void TestDialDialog::results()
{
    QFETCH(QString, result);
    QFETCH(QString, pkexec);
    // isNull separates "not set" from an empty value, so an empty row value would still be
    // exported.
    if (!result.isNull())
        qputenv("FAKE_WENDREL_RESULT", result.toUtf8());
    if (!pkexec.isNull())
        qputenv("FAKE_PKEXEC_ANSWER", pkexec.toUtf8());
    QString message;
    QTEST(runDial(message), "code");
    QTEST(message, "message");
    if (pkexec.isNull())
        QCOMPARE(testsupport::recordedArguments(m_record),
                 (QStringList{u"10.0.0.1"_s, u"80"_s, u"demo"_s, u"123"_s, u"30"_s}));
    else
        QCOMPARE(logMessages(u"exec wendrel.exe error"_s).size() > 0, true);
}

void TestDialDialog::oldResultIsNeverRead()
{
    // An owner-only folder like the one the dialler makes, so the dial is not refused over the
    // folder's mode and must clear the stale file itself.
    QVERIFY(QDir().mkpath(dialResultFolder()));
    QVERIFY(QFile::setPermissions(dialResultFolder(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    testsupport::writeBytes(DialWorker::resultFilePath(),
                            "<ozvpnerrcode>1001</ozvpnerrcode><ozvpnerrdata>old</ozvpnerrdata>");
    QString message;
    // Gives -1244 even though the stale file reported 1001.
    QCOMPARE(runDial(message), -1244);
    // The dialler found no result: the old one was removed and nothing made in its place.
    QCOMPARE(testsupport::readRecord(m_record).value(u"found"_s), u"missing"_s);
}

void TestDialDialog::secondsCountUp()
{
    // 3400 ms keeps the dialog open through three whole seconds, enough for labels with 0 through
    // 3.
    qputenv("FAKE_WENDREL_SLEEP_MS", "3400");
    QStringList labels;
    QTimer poll;
    // Polls every 20 ms and appends a label only when it differs from the last one, so repeated
    // readings of the same text count once.
    connect(&poll, &QTimer::timeout, &poll, [&] {
        if (auto* dialog = qobject_cast<DialDialog*>(QApplication::activeModalWidget())) {
            const QString label = dialog->findChild<QLabel*>(u"Label1"_s)->text();
            if (labels.isEmpty() || labels.constLast() != label)
                labels.append(label);
        }
    });
    poll.start(20);
    QString message;
    QCOMPARE(runDial(message), -1244);
    // From the design text, one second at a time; a slow start may add a fourth.
    QVERIFY2(labels.size() >= 4, qPrintable(labels.join(u'|')));
    QCOMPARE(labels.mid(0, 4), (QStringList{u"外网连接中 ..."_s, u"外网连接中 (1)..."_s, u"外网连接中 (2)..."_s,
                                            u"外网连接中 (3)..."_s}));
}

void TestDialDialog::closedEarlyIsUnfinished()
{
    // The dialler would answer after 1000 ms, but the dialog is closed at 200 ms, so the dial ends
    // as -111 "unfinish".
    qputenv("FAKE_WENDREL_SLEEP_MS", "1000");
    qputenv("FAKE_WENDREL_RESULT", "<ozvpnerrcode>1001</ozvpnerrcode><ozvpnerrdata>late</ozvpnerrdata>");
    {
        DialDialog dialog(DialWorker(QStringLiteral(STUB_WENDREL), QString()));
        QTimer::singleShot(200, &dialog, [&] { dialog.close(); });
        dialog.exec();
        QCOMPARE(dialog.result().code, -111);
        QCOMPARE(dialog.result().text, u"unfinish"_s);
    }
    // The worker runs on to its end and reports to nobody.
    QCOMPARE(platform::BackgroundWork::runningCount(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(platform::BackgroundWork::runningCount(), 0, 5000);
    // Gives any queued delivery from the finished worker a chance to run after the dialog is gone.
    QTest::qWait(50);
}

void TestDialDialog::exportName()
{
    const QDateTime at(QDate(2026, 3, 4), QTime(9, 5, 7));
    // Name format is date, a space, then time: 4 March 2026 09:05:07 gives "20260304 090507".
    QCOMPARE(DialErrorDialog::suggestedExportName(at), u"外网连接日志_20260304 090507.txt"_s);
}

void TestDialDialog::exportKeepsEncoding_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QByteArray>("exported");
    // A bare LF becomes CRLF and a final line ending is added; text that already has a BOM and
    // CRLF is copied unchanged.
    QTest::newRow("UTF-8") << QByteArray("a\xE5\xA4\x96\nb") << QByteArray("a\xE5\xA4\x96\r\nb\r\n");
    QTest::newRow("UTF-8 with mark") << QByteArray("\xEF\xBB\xBF"
                                                   "a\r\n")
                                     << QByteArray("\xEF\xBB\xBF"
                                                   "a\r\n");
    // UTF-16 with little-endian mark: the LF unit becomes CR LF in 16-bit units. The lengths 6 and
    // 8 are given because the bytes hold zeros.
    QTest::newRow("UTF-16") << QByteArray("\xFF\xFE"
                                          "a\0\n\0",
                                          6)
                            << QByteArray("\xFF\xFE"
                                          "a\0\r\0\n\0",
                                          8);
}

void TestDialDialog::exportKeepsEncoding()
{
    QFETCH(QByteArray, log);
    const QString source = m_dir.filePath(u"source.log"_s);
    const QString target = m_dir.filePath(u"exported.txt"_s);
    testsupport::writeBytes(source, log);
    DialErrorDialog::exportLog(source, target);
    QTEST(testsupport::readBytes(target), "exported");
}

void TestDialDialog::exportThroughTheDialog()
{
    testsupport::writeBytes(clientFiles().logFile, "line one\r\n");
    const QString target = m_dir.filePath(u"chosen.txt"_s);
    DialErrorDialog dialog;
    dialog.setMessage(u"外网无法连通"_s);
    QString suggested;
    ModalWatch watch;
    // Answers the file chooser by recording its suggested path, choosing the target and accepting.
    watch.on("QFileDialog", [&](QWidget* window) {
        auto* chooser = static_cast<QFileDialog*>(window);
        suggested = chooser->selectedFiles().value(0);
        chooser->selectFile(target);
        QMetaObject::invokeMethod(chooser, "accept");
        return true;
    });
    // A zero-delay shot presses the buttons once exec's event loop runs: export first, then close.
    QTimer::singleShot(0, &dialog, [&] {
        pressButton(&dialog, u"导出日志"_s);
        pressButton(&dialog, u"关闭"_s);
    });
    dialog.exec();
    // Only the year is checked after the prefix, because the rest of the name depends on the time
    // of the run.
    QVERIFY2(suggested.startsWith(QDir(desktopPath()).filePath(u"外网连接日志_"_s) +
                                  QString::number(QDate::currentDate().year())),
             qPrintable(suggested));
    QCOMPARE(testsupport::readBytes(target), QByteArray("line one\r\n"));
}

void TestDialDialog::exportOpensInAnExistingFolder_data()
{
    QTest::addColumn<QString>("desktopVariable"); // relative to the home folder; null: not set
    QTest::addColumn<QString>("userDirsDesktop"); // written to user-dirs.dirs; null: no such file
    QTest::addColumn<QStringList>("madeFolders");
    QTest::addColumn<QString>("expected"); // relative to the home folder

    // Rows where the named folder exists expect it. Rows where it is missing expect the home
    // folder itself, even when a Desktop folder exists.
    QTest::newRow("desktop named by the variable")
        << u"Schreibtisch"_s << QString() << QStringList{u"Schreibtisch"_s} << u"Schreibtisch"_s;
    QTest::newRow("desktop named by the variable is missing")
        << u"Schreibtisch"_s << QString() << QStringList{u"Desktop"_s} << QString();
    QTest::newRow("desktop named by the user folders")
        << QString() << u"桌面"_s << QStringList{u"桌面"_s, u"Desktop"_s} << u"桌面"_s;
    QTest::newRow("desktop named by the user folders is missing")
        << QString() << u"桌面"_s << QStringList() << QString();
    QTest::newRow("usual desktop") << QString() << QString() << QStringList{u"Desktop"_s} << u"Desktop"_s;
    QTest::newRow("usual desktop is missing") << QString() << QString() << QStringList() << QString();
}

void TestDialDialog::exportOpensInAnExistingFolder()
{
    QFETCH(QString, desktopVariable);
    QFETCH(QString, userDirsDesktop);
    QFETCH(QStringList, madeFolders);
    QFETCH(QString, expected);

    // A home and a configuration of this row's own; the test's environment comes back afterwards.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldDesktop = qgetenv("XDG_DESKTOP_DIR");
    // The guard restores the variables even when a QVERIFY below returns early.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        qputenv("XDG_CONFIG_HOME", oldConfig);
        qputenv("XDG_DESKTOP_DIR", oldDesktop);
    });
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(u".config"_s).toLocal8Bit());
    if (desktopVariable.isNull())
        qunsetenv("XDG_DESKTOP_DIR");
    else
        qputenv("XDG_DESKTOP_DIR", home.filePath(desktopVariable).toLocal8Bit());
    if (!userDirsDesktop.isNull()) {
        QVERIFY(QDir().mkpath(home.filePath(u".config"_s)));
        // Written as XDG_DESKTOP_DIR="$HOME/<name>", the form in which user-dirs.dirs names the
        // desktop relative to the home folder.
        testsupport::writeBytes(home.filePath(u".config/user-dirs.dirs"_s),
                                "XDG_DESKTOP_DIR=\"$HOME/" + userDirsDesktop.toUtf8() + "\"\n");
    }
    for (const QString& folder : std::as_const(madeFolders))
        QVERIFY(QDir().mkpath(home.filePath(folder)));

    testsupport::writeBytes(clientFiles().logFile, "line one\r\n");
    DialErrorDialog dialog;
    QString opened;
    QString suggested;
    ModalWatch watch;
    watch.on("QFileDialog", [&](QWidget* window) {
        auto* chooser = static_cast<QFileDialog*>(window);
        opened = chooser->directory().absolutePath();
        suggested = chooser->selectedFiles().value(0);
        // Rejecting writes nothing; only the opened folder and suggested name matter here.
        QMetaObject::invokeMethod(chooser, "reject");
        return true;
    });
    QTimer::singleShot(0, &dialog, [&] {
        pressButton(&dialog, u"导出日志"_s);
        pressButton(&dialog, u"关闭"_s);
    });
    dialog.exec();

    // A null expected gives an empty file name, so the folder is the home path itself.
    const QString folder = QDir(home.path()).filePath(expected);
    QCOMPARE(opened, QDir::cleanPath(folder));
    QVERIFY2(suggested.startsWith(QDir(folder).filePath(u"外网连接日志_"_s)), qPrintable(suggested));
}

QTEST_MAIN(TestDialDialog)
#include "tst_DialDialog.moc"
