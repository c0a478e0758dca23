/*
 * Tests how the client starts programs. startRecorded starts a command line and adds its process
 * id once to the shared startedProcessIds() list, and runAndWait runs a program in the program
 * folder until it ends. openRemoteDesktop picks an RDP template by Windows version and connection
 * kind, fills in the host, writes velmar.rdp to the private runtime folder and starts the client
 * on it. At log-out, endStartedViewers ends recorded processes by version-specific rules. Hooks
 * can replace starting, the process table, termination and program paths, and cleanup resets them
 * after each test. Results are checked through return values, files written by the launched test
 * programs, and client log lines.
 */
#include "platform/Elevation.h"
#include "platform/Folders.h"
#include "platform/PrivateFolder.h"
#include "platform/Processes.h"
#include "public/ClientState.h"
#include "public/Errors.h"
#include "public/ProgramLaunch.h"
#include "public/Scrambler.h"
#include "public/TextFile.h"
#include "support/ClientLog.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using platform::ProcessEntry;
using testsupport::endProcess;
using testsupport::readRecord;
using testsupport::recordedArguments;

// Registered so WindowsVersion can serve as a column type in the data-driven tests.
Q_DECLARE_METATYPE(WindowsVersion)

namespace {

using testsupport::clientLogLines;
using testsupport::LogLine;

// Only the message part of each log line, in file order, so a whole log can be compared at once.
QStringList logMessages()
{
    QStringList messages;
    for (const LogLine& line : clientLogLines())
        messages.append(line.message);
    return messages;
}

} // namespace

// Qt Test runs the slots in the order declared; init and cleanup wrap each one, initTestCase and
// cleanupTestCase the whole run.
class TestProgramLaunch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void startRecordedRecordsTheNewProcess();
    void startRecordedRecordsAnIdOnce();
    void startRecordedWithoutList();
    void startRecordedFailedStart();
    void runAndWaitWaitsInTheProgramFolder();

    void templateChoice_data();
    void templateChoice();
    void rdpFillsTemplateKeepingEncoding_data();
    void rdpFillsTemplateKeepingEncoding();
    void rdpWritesTrimmedHost_data();
    void rdpWritesTrimmedHost();
    void rdpRefusesHostWithLineBreak_data();
    void rdpRefusesHostWithLineBreak();
    void rdpMissingTemplate();
    void rdpKeepsToThePrivateFolder_data();
    void rdpKeepsToThePrivateFolder();
    void rdpFileThatCannotBeCreated_data();
    void rdpFileThatCannotBeCreated();
    void shippedTemplatesNameTheHost();

    void exitWithNothingRecorded();
    void exitRules_data();
    void exitRules();
    void exitLogLines_data();
    void exitLogLines();
    void exitEndsRealProcessItself();
    void rdpClientIsRecordedAnsweredAndEnded();
    void exitEndsRealChildOnWindows7();
    void exitEndsRealViewerOnAnyVersion();
    void exitEndsViewerThatIsAScript();

    void dialTexts();
    void dialPasswordInputReadsBack();

private:
    // Holds the log file and the record files the launched test programs write.
    QTemporaryDir m_dir;
    // The template a local connection on Windows 7 or later fills, beside the program.
    bool writeLanTemplate(const QByteArray& content)
    {
        QFile file(m_programDir.filePath(QStringLiteral("velmar-win7-lan.rdp")));
        // False if the file cannot be opened or not every byte is written, so a QVERIFY catches a
        // half-written template.
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    // CORVANE_PROGRAM_DIR points here, so templates are read from this folder and runAndWait
    // starts programs in it.
    QTemporaryDir m_programDir;
    // Ids of real processes started by a test, ended in cleanup even when a check failed midway.
    QList<qint64> m_started;
};

void TestProgramLaunch::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_programDir.isValid());
    // Set before anything launches, so every lookup of the program folder sees the temporary
    // folder.
    qputenv("CORVANE_PROGRAM_DIR", m_programDir.path().toLocal8Bit());
    clientFiles().logFile = m_dir.filePath(QStringLiteral("corvane.log"));
    // The list is created once for the whole run; tests of the missing-list case set the pointer
    // to null and put it back.
    startedProcessIds() = new QStringList;
}

void TestProgramLaunch::init()
{
    // Removing the log lets clientLogLines see only the lines this test writes.
    QFile::remove(clientFiles().logFile);
    startedProcessIds()->clear();
    // Default version for every test; templateChoice and rdpMissingTemplate set their own.
    programState().windowsVersion = WindowsVersion::Win8orHigh;
}

void TestProgramLaunch::cleanup()
{
    // Real processes are ended first, so none outlives a failed test.
    for (qint64 pid : std::as_const(m_started))
        endProcess(pid);
    m_started.clear();
    // Every hook and program path is reset after each test, so one test's replacement never serves
    // the next.
    setProcessStarterForTesting({});
    platform::setProcessTableForTesting({});
    platform::setTerminateProcessForTesting({});
    setLaunchedProgramPathForTesting(LaunchedProgram::RdpClient, QString());
    setLaunchedProgramPathForTesting(LaunchedProgram::Viewer, QString());
    // Environment variables that steer the launched test programs; each test sets only those it
    // needs.
    for (const char* name : {"STAND_IN_RECORD", "STAND_IN_CHILD", "STAND_IN_EXIT", "STAND_IN_SLEEP_MS"})
        qunsetenv(name);
}

void TestProgramLaunch::cleanupTestCase()
{
    // Pairs with initTestCase; the pointer is nulled so nothing uses the freed list.
    delete startedProcessIds();
    startedProcessIds() = nullptr;
}

void TestProgramLaunch::startRecordedRecordsTheNewProcess()
{
    const QString record = m_dir.filePath(QStringLiteral("record-rundos"));
    qputenv("STAND_IN_RECORD", record.toLocal8Bit());
    // The quotes keep the program path and "second arg" one argument each, as the recorded
    // arguments show.
    const int pid = startRecorded(QStringLiteral("\"%1\" first \"second arg\"").arg(QStringLiteral(STUB_VIEWER)));
    m_started.append(pid);
    QVERIFY(pid > 0);
    QCOMPARE(*startedProcessIds(), QStringList{QString::number(pid)});
    // The launched program writes its record after it starts, so the test waits for the file.
    QTRY_VERIFY(QFile::exists(record));
    QCOMPARE(readRecord(record).value(QStringLiteral("pid")), QString::number(pid));
    QCOMPARE(recordedArguments(record), (QStringList{QStringLiteral("first"), QStringLiteral("second arg")}));
    const QList<LogLine> lines = clientLogLines();
    // Two lines: the start, then the addition to the list.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0).tag, QStringLiteral("RunDosMstsc"));
    QCOMPARE(lines.at(0).message, QStringLiteral("Open mstsc.exe process OK,its processId=%1").arg(pid));
    QCOMPARE(lines.at(1).tag, QStringLiteral("RunDosMstsc"));
    QCOMPARE(lines.at(1).message, QStringLiteral("successed: add %1 to slNeedTerminteProcess !").arg(pid));
}

void TestProgramLaunch::startRecordedRecordsAnIdOnce()
{
    QStringList started;
    // The hook returns the same id for both starts, so the second start finds 4242 already
    // recorded.
    setProcessStarterForTesting([&started](const QString& commandLine) {
        started.append(commandLine);
        return qint64(4242);
    });
    QCOMPARE(startRecorded(QStringLiteral("viewer 1.2.3.4:5900")), 4242);
    QCOMPARE(startRecorded(QStringLiteral("viewer 1.2.3.4:5900")), 4242);
    // Both starts run, but the id is listed once, and the second start logs that nothing was
    // recorded.
    QCOMPARE(started.size(), 2);
    QCOMPARE(*startedProcessIds(), QStringList{QStringLiteral("4242")});
    QCOMPARE(logMessages(), (QStringList{QStringLiteral("Open mstsc.exe process OK,its processId=4242"),
                                         QStringLiteral("successed: add 4242 to slNeedTerminteProcess !"),
                                         QStringLiteral("Open mstsc.exe process OK,its processId=4242"),
                                         QStringLiteral("CreateProcess return false,no need do mstsc.exe "
                                                        "process recorded")}));
}

void TestProgramLaunch::startRecordedWithoutList()
{
    setProcessStarterForTesting([](const QString&) { return qint64(77); });
    QStringList* list = startedProcessIds();
    // With no list the start still happens and its id comes back; only the recording is skipped.
    startedProcessIds() = nullptr;
    const int pid = startRecorded(QStringLiteral("viewer"));
    // Put back before the checks, since a failing QCOMPARE returns at once and would leave the
    // pointer null.
    startedProcessIds() = list;
    QCOMPARE(pid, 77);
    QCOMPARE(logMessages().value(1),
             QStringLiteral("CreateProcess return false,no need do mstsc.exe process recorded"));
}

void TestProgramLaunch::startRecordedFailedStart()
{
    const QString missing = m_dir.filePath(QStringLiteral("no-such-program"));
    // A program that cannot start gives -101, records nothing and writes one log line.
    QCOMPARE(startRecorded(missing + QStringLiteral(" /admin")), -101);
    QVERIFY(startedProcessIds()->isEmpty());
    const QList<LogLine> lines = clientLogLines();
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.at(0).tag, QStringLiteral("RunDosMstsc"));
    QCOMPARE(lines.at(0).message, QStringLiteral("CreateProcess return false,no mstsc.exe process recorded"));
}

void TestProgramLaunch::runAndWaitWaitsInTheProgramFolder()
{
    const QString record = m_dir.filePath(QStringLiteral("record-until-end"));
    qputenv("STAND_IN_RECORD", record.toLocal8Bit());
    qputenv("STAND_IN_EXIT", "0");
    // The program sleeps 300 ms and exits with 0, so a return before it ended would find it still
    // running.
    qputenv("STAND_IN_SLEEP_MS", "300");
    runAndWait(QStringLiteral(STUB_VIEWER) + QStringLiteral(" server 6.0.16.915 6.0.17.1"));
    QVERIFY(QFile::exists(record));
    const auto info = readRecord(record);
    // Returned only after the program ended.
    QVERIFY(!platform::isProcessRunning(info.value(QStringLiteral("pid")).toLongLong()));
    // The working folder is the program folder, compared in canonical form because the temporary
    // path may pass through links.
    QCOMPARE(info.value(QStringLiteral("cwd")), QDir(m_programDir.path()).canonicalPath());
    QCOMPARE(recordedArguments(record),
             (QStringList{QStringLiteral("server"), QStringLiteral("6.0.16.915"), QStringLiteral("6.0.17.1")}));
    // Nothing is recorded or logged for such runs.
    QVERIFY(startedProcessIds()->isEmpty());
    QVERIFY(clientLogLines().isEmpty());

    // A missing program raises nothing and logs nothing.
    runAndWait(m_dir.filePath(QStringLiteral("missing")) + QStringLiteral(" a b")); // silent
    QVERIFY(clientLogLines().isEmpty());
}

void TestProgramLaunch::templateChoice_data()
{
    QTest::addColumn<WindowsVersion>("version");
    QTest::addColumn<bool>("byInternet");
    QTest::addColumn<QString>("name");
    // Windows XP picks the xp templates and the other versions the win7 ones; the internet flag
    // chooses within the pair, with the names as the files carry them.
    QTest::newRow("xp external") << WindowsVersion::WinXP << true << QStringLiteral("velmar-xp.rdp");
    QTest::newRow("xp local") << WindowsVersion::WinXP << false << QStringLiteral("velmar-xp-wan.rdp");
    QTest::newRow("vista external") << WindowsVersion::WinVista << true << QStringLiteral("velmar-win7-wan.rdp");
    QTest::newRow("vista local") << WindowsVersion::WinVista << false << QStringLiteral("velmar-win7-lan.rdp");
    // WindowsVersion::Unknown, like Windows 2000 below, falls to the win7 templates.
    QTest::newRow("server 2003 unknown external")
        << WindowsVersion::Unknown << true << QStringLiteral("velmar-win7-wan.rdp");
    QTest::newRow("server 2003 unknown local")
        << WindowsVersion::Unknown << false << QStringLiteral("velmar-win7-lan.rdp");
    QTest::newRow("2000 local") << WindowsVersion::Win2000 << false << QStringLiteral("velmar-win7-lan.rdp");
}

void TestProgramLaunch::templateChoice()
{
    QFETCH(WindowsVersion, version);
    QFETCH(bool, byInternet);
    QFETCH(QString, name);
    QCOMPARE(rdpTemplateName(version, byInternet), name);

    // RDP reads exactly that file from the client's folder.
    programState().windowsVersion = version;
    QFile file(m_programDir.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("full address:s:$HOST\r\n");
    file.close();
    // The hook returns 12 without starting anything; openRemoteDesktop passes that id back only
    // after the template was found and read.
    setProcessStarterForTesting([](const QString&) { return qint64(12); });
    QCOMPARE(openRemoteDesktop(QStringLiteral("vm:3389"), byInternet), 12);
    // Removed so a later row does not find a template left by this one.
    QFile::remove(m_programDir.filePath(name));
}

void TestProgramLaunch::rdpFillsTemplateKeepingEncoding_data()
{
    // Stored as int and turned back into the encoding enum in encode.
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QByteArray>("bom");
    QTest::newRow("utf-8 without mark") << int(QStringConverter::Utf8) << QByteArray();
    QTest::newRow("utf-8 with mark") << int(QStringConverter::Utf8) << QByteArray("\xEF\xBB\xBF");
    QTest::newRow("utf-16le with mark") << int(QStringConverter::Utf16LE) << QByteArray("\xFF\xFE");
    QTest::newRow("utf-16be with mark") << int(QStringConverter::Utf16BE) << QByteArray("\xFE\xFF");
}

void TestProgramLaunch::rdpFillsTemplateKeepingEncoding()
{
    QFETCH(int, encoding);
    QFETCH(QByteArray, bom);
    const auto encode = [encoding](const QString& text) {
        QStringEncoder encoder{QStringConverter::Encoding(encoding)};
        return QByteArray(encoder.encode(text));
    };
    programState().windowsVersion = WindowsVersion::Win8orHigh;
    // The template mixes LF, CRLF and a lone CR, and ends without a line break.
    const QString templateText = QStringLiteral("full address:s:$HOST\nalternate shell:s:\r\n"
                                                "gatewayhostname:s:$HOST\rkeep:s:$host \u684c\u9762");
    QFile file(m_programDir.filePath(QStringLiteral("velmar-win7-wan.rdp")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bom + encode(templateText));
    file.close();
    const QString record = m_dir.filePath(QStringLiteral("record-rdp"));
    qputenv("STAND_IN_RECORD", record.toLocal8Bit());
    // The real test program runs as the RDP client, so its arguments can be recorded.
    setLaunchedProgramPathForTesting(LaunchedProgram::RdpClient, QStringLiteral(STUB_RDP_CLIENT));

    // Windows 8 or later with the internet flag reads velmar-win7-wan.rdp, written above.
    const int pid = openRemoteDesktop(QStringLiteral("10.1.2.3:3389"), true);
    m_started.append(pid);
    QVERIFY(pid > 0);
    QCOMPARE(*startedProcessIds(), QStringList{QString::number(pid)});

    const QString saved = platform::privateRuntimeDir() + QStringLiteral("/velmar.rdp");
    QFile result(saved);
    QVERIFY(result.open(QIODevice::ReadOnly));
    // Every line comes out ending in CRLF, only the upper-case $HOST is replaced, and the
    // template's byte-order mark and encoding are kept.
    const QByteArray expected = bom + encode(QStringLiteral("full address:s:10.1.2.3:3389\r\nalternate shell:s:\r\n"
                                                            "gatewayhostname:s:10.1.2.3:3389\r\n"
                                                            "keep:s:$host \u684c\u9762\r\n"));
    QCOMPARE(result.readAll(), expected);
    QTRY_VERIFY(QFile::exists(record));
    // The client gets the filled file and /admin.
    QCOMPARE(recordedArguments(record), (QStringList{saved, QStringLiteral("/admin")}));
}

void TestProgramLaunch::rdpWritesTrimmedHost_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("written");
    QTest::newRow("address padded on both sides")
        << QStringLiteral("  127.0.0.1 :3389") << QStringLiteral("127.0.0.1:3389");
    QTest::newRow("blanks around the port") << QStringLiteral(" 10.0.0.5 : 3389 ") << QStringLiteral("10.0.0.5:3389");
    QTest::newRow("name padded in front") << QStringLiteral("   vm7:3389") << QStringLiteral("vm7:3389");
    // A bracketed address keeps its brackets and colons; only the blank before the port goes.
    QTest::newRow("bracketed address") << QStringLiteral("[fe80::1] :3389") << QStringLiteral("[fe80::1]:3389");
    QTest::newRow("without port") << QStringLiteral(" vm7 ") << QStringLiteral("vm7");
    QTest::newRow("already clean") << QStringLiteral("10.0.0.5:3389") << QStringLiteral("10.0.0.5:3389");
}

void TestProgramLaunch::rdpWritesTrimmedHost()
{
    QFETCH(QString, host);
    QFETCH(QString, written);
    // Both lines naming $HOST get the same trimmed value.
    QVERIFY(writeLanTemplate("full address:s:$HOST\r\nalternate full address:s:$HOST\r\n"));
    setProcessStarterForTesting([](const QString&) { return qint64(41); });

    QCOMPARE(openRemoteDesktop(host, false), 41);
    QFile result(platform::privateRuntimeDir() + QStringLiteral("/velmar.rdp"));
    QVERIFY(result.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(result.readAll()), QStringLiteral("full address:s:") + written +
                                                      QStringLiteral("\r\nalternate full address:s:") + written +
                                                      QStringLiteral("\r\n"));
}

void TestProgramLaunch::rdpRefusesHostWithLineBreak_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("line feed") << QStringLiteral("10.0.0.1:3389\nalternate shell:s:evil");
    QTest::newRow("carriage return") << QStringLiteral("10.0.0.1\r:3389");
    // U+2028 counts as a line break as well.
    QTest::newRow("line separator") << QStringLiteral("10.0.0.1\u2028x");
}

void TestProgramLaunch::rdpRefusesHostWithLineBreak()
{
    QFETCH(QString, host);
    const QString saved = platform::privateRuntimeDir() + QStringLiteral("/velmar.rdp");
    // Removed first, so the check below shows that no file was written for a refused host.
    QFile::remove(saved);
    QVERIFY(writeLanTemplate("full address:s:$HOST\r\n"));
    int starts = 0;
    setProcessStarterForTesting([&starts](const QString&) { return qint64(++starts); });
    QString message;
    try {
        openRemoteDesktop(host, false);
    } catch (const CorvaneError& e) {
        message = e.message();
    }
    // A host with a line break would put a setting line of its own into the file, so
    // openRemoteDesktop throws CorvaneError with a localized message, and nothing is written,
    // started or recorded.
    QVERIFY2(message.startsWith(QStringLiteral("主机名中含有换行符：")), qPrintable(message));
    QCOMPARE(starts, 0);
    QVERIFY(!QFile::exists(saved));
    QVERIFY(startedProcessIds()->isEmpty());
}

void TestProgramLaunch::rdpMissingTemplate()
{
    // No XP template exists, and XP with the internet flag looks for velmar-xp.rdp.
    QFile::remove(m_programDir.filePath(QStringLiteral("velmar-xp.rdp")));
    programState().windowsVersion = WindowsVersion::WinXP;
    int starts = 0;
    setProcessStarterForTesting([&starts](const QString&) { return qint64(++starts); });
    QString message;
    try {
        openRemoteDesktop(QStringLiteral("host:3389"), true);
    } catch (const FileError& e) {
        message = e.message();
    }
    // The file the user has to put back, and what the system said about it.
    const QString missing = m_programDir.filePath(QStringLiteral("velmar-xp.rdp"));
    // The prefix holds the path and nine more characters, so requiring a longer message asks for
    // at least one character of the system's reason after it.
    QVERIFY2(message.startsWith(QStringLiteral("无法打开文件“%1”：").arg(missing)) &&
                 message.size() > missing.size() + 9,
             qPrintable(message));
    // Nothing starts without a template.
    QCOMPARE(starts, 0);
}

void TestProgramLaunch::rdpKeepsToThePrivateFolder_data()
{
    QTest::addColumn<bool>("inSharedFolder"); // else in the private folder itself
    QTest::addColumn<bool>("asFolder");       // else a link to a file of someone else
    QTest::newRow("link in the shared temporary folder") << true << false;
    QTest::newRow("folder in the shared temporary folder") << true << true;
    QTest::newRow("link in the private folder") << false << false;
}

void TestProgramLaunch::rdpKeepsToThePrivateFolder()
{
    // What is found under the name "velmar.rdp" is neither written through nor in the way.
    QFETCH(bool, inSharedFolder);
    QFETCH(bool, asFolder);
    // The file the planted link points to; its content must survive.
    const QString victim = m_dir.filePath(QStringLiteral("victim"));
    QFile victimFile(victim);
    QVERIFY(victimFile.open(QIODevice::WriteOnly));
    victimFile.write("keep me");
    victimFile.close();
    const QString privateFolder = platform::privateRuntimeDir();
    QVERIFY(!privateFolder.isEmpty());
    const QString saved = privateFolder + QStringLiteral("/velmar.rdp");
    // The planted entry sits either under the same name in the shared temporary folder or at the
    // private path itself.
    const QString planted = inSharedFolder ? platform::tempDirWithSeparator() + QStringLiteral("velmar.rdp") : saved;
    // Leftovers of earlier rows are removed before planting.
    QFile::remove(saved);
    QDir(planted).removeRecursively();
    QFile::remove(planted);
    QVERIFY(asFolder ? QDir().mkdir(planted) : QFile::link(victim, planted));
    // The guard removes the planted entry even when a check fails.
    const auto tidy = qScopeGuard([&] {
        QDir(planted).removeRecursively();
        QFile::remove(planted);
    });
    QVERIFY(writeLanTemplate("full address:s:$HOST\r\n"));
    QString commandLine;
    setProcessStarterForTesting([&commandLine](const QString& line) {
        commandLine = line;
        return qint64(33);
    });

    QCOMPARE(openRemoteDesktop(QStringLiteral("vm:3389"), false), 33);
    // The client is given the private path, quoted, whatever was planted.
    QVERIFY(commandLine.contains(QLatin1Char('"') + saved + QLatin1Char('"')));
    QVERIFY(victimFile.open(QIODevice::ReadOnly));
    // The file behind the link is unchanged, so nothing was written through it.
    QCOMPARE(victimFile.readAll(), QByteArray("keep me"));
    // A link at the private path gives way to a plain file holding the filled template.
    QVERIFY(!QFileInfo(saved).isSymLink());
    QFile result(saved);
    QVERIFY(result.open(QIODevice::ReadOnly));
    QCOMPARE(result.readAll(), QByteArray("full address:s:vm:3389\r\n"));
    // 0x0077 masks the group and other bits: neither the file nor the private folder grants
    // anything to them.
    QCOMPARE(QFile::permissions(saved) & 0x0077, QFileDevice::Permissions());
    QCOMPARE(QFile::permissions(privateFolder) & 0x0077, QFileDevice::Permissions());
}

void TestProgramLaunch::rdpFileThatCannotBeCreated_data()
{
    QTest::addColumn<bool>("privateFolderMissing"); // else a folder holds the file's name in it
    QTest::newRow("a folder in the file's place") << false;
    QTest::newRow("no private folder to be had") << true;
}

void TestProgramLaunch::rdpFileThatCannotBeCreated()
{
    // The user reads which file could not be made, and why; nothing is started.
    QFETCH(bool, privateFolderMissing);
    // The XDG variables decide where the private folder lies; the guard puts their old values
    // back.
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
        qputenv("XDG_DATA_HOME", oldData);
    });
    const QString blocker = m_dir.filePath(QStringLiteral("data-is-a-file"));
    QString expected;
    if (privateFolderMissing) {
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // With no runtime folder and a data home that is a plain file, the private folder cannot
        // be made, and the message nests the folder's reason inside the file's.
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_DATA_HOME", QFile::encodeName(blocker));
        expected =
            QStringLiteral("无法创建文件“velmar.rdp”：无法创建文件夹“%1/corvane”：路径中有一级不是文件夹").arg(blocker);
    } else {
        const QString saved = platform::privateRuntimeDir() + QStringLiteral("/velmar.rdp");
        QFile::remove(saved);
        // A folder with something inside it stands where velmar.rdp must go.
        QVERIFY(QDir().mkpath(saved + QStringLiteral("/inside")));
        expected = QStringLiteral("无法创建文件“%1”：该位置是一个文件夹").arg(saved);
    }
    // Removes the blocking file and folder even when a check fails.
    const auto tidy = qScopeGuard([&] {
        QFile::remove(blocker);
        if (!privateFolderMissing)
            QDir(platform::privateRuntimeDir() + QStringLiteral("/velmar.rdp")).removeRecursively();
    });
    QVERIFY(writeLanTemplate("full address:s:$HOST\r\n"));
    int starts = 0;
    setProcessStarterForTesting([&starts](const QString&) { return qint64(++starts); });

    QString message;
    try {
        openRemoteDesktop(QStringLiteral("vm:3389"), false);
    } catch (const FileError& e) {
        message = e.message();
    }
    // The whole message must match, naming the file and why it could not be made.
    QCOMPARE(message, expected);
    QCOMPARE(starts, 0);
    QVERIFY(startedProcessIds()->isEmpty());
}

void TestProgramLaunch::shippedTemplatesNameTheHost()
{
    // The build puts the templates beside the client program.
    const QString folder = qEnvironmentVariable("CORVANE_BINARY_DIR") + QStringLiteral("/src/client/");
    for (const char* name : {"velmar-xp.rdp", "velmar-xp-wan.rdp", "velmar-win7-wan.rdp", "velmar-win7-lan.rdp"}) {
        QFile file(folder + QLatin1String(name));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        // Decoded with the program's own reader, so each template must hold the exact line that
        // openRemoteDesktop fills.
        const QStringList lines = textfile::decodeLines(file.readAll());
        QVERIFY2(lines.contains(QStringLiteral("full address:s:$HOST")), name);
    }
}

void TestProgramLaunch::exitWithNothingRecorded()
{
    int snapshots = 0;
    // Counts snapshots of the process table; none must be taken when nothing is recorded.
    platform::setProcessTableForTesting([&snapshots] {
        ++snapshots;
        return QList<ProcessEntry>{};
    });
    // -3 comes back when no termination fails, here for an empty list and for no list at all.
    QCOMPARE(endStartedViewers(WindowsVersion::Win8orHigh), -3);
    QStringList* list = startedProcessIds();
    startedProcessIds() = nullptr;
    QCOMPARE(endStartedViewers(WindowsVersion::Win7), -3);
    startedProcessIds() = list;
    QCOMPARE(snapshots, 0);
    const QList<LogLine> lines = clientLogLines();
    // Each call logs a start line and a line saying there is nothing to end, four lines in all;
    // the first two are checked.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0).tag, QStringLiteral("ExitUNClosedMstscProcress 1"));
    QCOMPARE(lines.at(0).message, QStringLiteral("开始杀死进程：MSTSC or velmarviewer"));
    QCOMPARE(lines.at(1).tag, QStringLiteral("ExitUNClosedMstscProcress 15"));
    QCOMPARE(lines.at(1).message,
             QStringLiteral("slNeedTerminteProcess is nil or its count=0,no need close process ."));
}

void TestProgramLaunch::exitRules_data()
{
    QTest::addColumn<WindowsVersion>("version");
    QTest::addColumn<QStringList>("recorded");
    QTest::addColumn<QList<qint64>>("failing"); // terminations that fail, with the id as error code
    QTest::addColumn<QList<qint64>>("ended");
    QTest::addColumn<int>("result");

    // 100 and 200 are the recorded RDP client and viewer in the process table below.
    const QStringList both{QStringLiteral("100"), QStringLiteral("200")};
    QTest::newRow("windows 8: the recorded client itself")
        << WindowsVersion::Win8orHigh << both << QList<qint64>{} << QList<qint64>{100, 200} << -3;
    QTest::newRow("vista: the recorded client itself")
        << WindowsVersion::WinVista << both << QList<qint64>{} << QList<qint64>{100, 200} << -3;
    QTest::newRow("xp or below: the recorded client itself")
        << WindowsVersion::XPorBelow << both << QList<qint64>{} << QList<qint64>{100, 200} << -3;
    // On Windows 7 the children of the recorded client that carry the client's name are ended, 101
    // and 102 but not 103, while the viewer 200 is still ended itself.
    QTest::newRow("windows 7: its children only")
        << WindowsVersion::Win7 << both << QList<qint64>{} << QList<qint64>{101, 102, 200} << -3;
    // On an unknown version only the viewer is ended.
    QTest::newRow("unknown: only the viewer")
        << WindowsVersion::Unknown << both << QList<qint64>{} << QList<qint64>{200} << -3;
    QTest::newRow("not recorded: nothing")
        << WindowsVersion::Win8orHigh << QStringList{QStringLiteral("999")} << QList<qint64>{} << QList<qint64>{} << -3;
    // Ids that are not plain numbers never match, and "0" does not match the parent id 0 of
    // process 5.
    QTest::newRow("not a number never matches")
        << WindowsVersion::Win7 << QStringList{QStringLiteral("abc"), QStringLiteral("-1x"), QStringLiteral("0")}
        << QList<qint64>{} << QList<qint64>{} << -3;
    // Names are compared without regard to case, surrounding blanks or an .exe suffix, so process
    // 300 counts as the client.
    QTest::newRow("names without case and suffix") << WindowsVersion::Win8orHigh << QStringList{QStringLiteral("300")}
                                                   << QList<qint64>{} << QList<qint64>{300} << -3;
    // The result is the error code of the last failed termination: 100 and then 200 fail, so 200
    // comes back, and every recorded process is still tried.
    QTest::newRow("last failure wins") << WindowsVersion::Win8orHigh << both << QList<qint64>{100, 200}
                                       << QList<qint64>{100, 200} << 200;
    // A later success does not reset it: 100 fails, 200 succeeds, and 100 comes back.
    QTest::newRow("a failure before a success stays")
        << WindowsVersion::Win8orHigh << both << QList<qint64>{100} << QList<qint64>{100, 200} << 100;
}

void TestProgramLaunch::exitRules()
{
    QFETCH(WindowsVersion, version);
    QFETCH(QStringList, recorded);
    QFETCH(QList<qint64>, failing);
    QFETCH(QList<qint64>, ended);
    QFETCH(int, result);

    // Process 100 is an RDP client with children 101 and 102 of the same name and 103 of another;
    // 200 is the viewer with child 201.
    platform::setProcessTableForTesting([] {
        return QList<ProcessEntry>{
            {5, 0, QStringLiteral("xfreerdp")}, // parent 0 must never match a recorded "0"
            {100, 1, QStringLiteral("xfreerdp")},       {101, 100, QStringLiteral("xfreerdp")},
            {102, 100, QStringLiteral("XFreeRDP.EXE")}, {103, 100, QStringLiteral("bash")},
            {200, 1, QStringLiteral("velmarviewer")},   {201, 200, QStringLiteral("velmarviewer")},
            {300, 1, QStringLiteral(" XFREERDP.exe ")},
        };
    });
    *startedProcessIds() = recorded;
    QList<qint64> terminated;
    // Records every attempt and fails for the ids in failing, giving the id as its error code.
    platform::setTerminateProcessForTesting([&](qint64 pid, int* code) {
        terminated.append(pid);
        if (failing.contains(pid)) {
            *code = int(pid);
            return false;
        }
        return true;
    });
    QCOMPARE(endStartedViewers(version), result);
    QCOMPARE(terminated, ended);
    QCOMPARE(*startedProcessIds(), recorded); // never cleared
}

void TestProgramLaunch::exitLogLines_data()
{
    QTest::addColumn<WindowsVersion>("version");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<QString>("found");
    // On Windows 7 every line about the client's child carries this one tag.
    const QString win7 = QStringLiteral("ExitUNClosedMstscProcress-mstsc.exe is currentEXE opened");
    QTest::newRow("windows 7") << WindowsVersion::Win7 << QStringLiteral("xfreerdp")
                               << QStringList{win7, win7, win7, win7}
                               << QStringLiteral("找到进程：MSTSC th32ParentProcessID=40");
    QTest::newRow("other versions") << WindowsVersion::Win8orHigh << QStringLiteral("xfreerdp")
                                    << QStringList{QStringLiteral("ExitUNClosedMstscProcress 2"),
                                                   QStringLiteral("ExitUNClosedMstscProcress 3"),
                                                   QStringLiteral("ExitUNClosedMstscProcress 4"),
                                                   QStringLiteral("ExitUNClosedMstscProcress 5")}
                                    << QStringLiteral("找到进程：MSTSC th32ParentProcessID=39");
    QTest::newRow("viewer") << WindowsVersion::Win7 << QStringLiteral("velmarviewer")
                            << QStringList{QStringLiteral("ExitUNClosedMstscProcress 2r"),
                                           QStringLiteral("ExitUNClosedMstscProcress 3r"),
                                           QStringLiteral("ExitUNClosedMstscProcress 4r"),
                                           QStringLiteral("ExitUNClosedMstscProcress 5r")}
                            << QStringLiteral("找到进程：velmarviewer th32ParentProcessID=39");
}

void TestProgramLaunch::exitLogLines()
{
    QFETCH(WindowsVersion, version);
    QFETCH(QString, name);
    QFETCH(QStringList, tags);
    QFETCH(QString, found);
    // Only a Windows 7 client is reached through its child 41; otherwise the recorded process 40
    // itself is ended.
    const bool child = version == WindowsVersion::Win7 && name == QStringLiteral("xfreerdp");
    const qint64 pid = child ? 41 : 40;
    platform::setProcessTableForTesting([name] { return QList<ProcessEntry>{{40, 39, name}, {41, 40, name}}; });
    *startedProcessIds() = QStringList{QStringLiteral("40")};
    bool fail = false;
    // Always reports code 1; fail decides whether termination succeeds.
    platform::setTerminateProcessForTesting([&fail](qint64, int* code) {
        *code = 1;
        return !fail;
    });
    QCOMPARE(endStartedViewers(version), -3);
    // mid(1) skips the start line; after it come the found, handle and result lines.
    QList<LogLine> lines = clientLogLines().mid(1);
    QCOMPARE(lines.size(), 3);
    const QString handle = QStringLiteral("openProcess code=") + QString::number(pid);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(lines.at(i).tag, tags.at(i));
    // The found line names the parent of the ended process: 40 for the child 41, 39 for process
    // 40.
    QCOMPARE(lines.at(0).message, found);
    QCOMPARE(lines.at(1).message, handle);
    QCOMPARE(lines.at(2).message, QStringLiteral("terminateProcess return=True"));

    QFile::remove(clientFiles().logFile);
    fail = true;
    // A failed termination returns its code, 1, and adds a fourth line carrying it.
    QCOMPARE(endStartedViewers(version), 1);
    lines = clientLogLines().mid(1);
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(2).message, QStringLiteral("terminateProcess return=False"));
    QCOMPARE(lines.at(3).tag, tags.at(3));
    QCOMPARE(lines.at(3).message, QStringLiteral("terminateProcess error ,code=1"));
}

void TestProgramLaunch::exitEndsRealProcessItself()
{
    // The path is set so that the started test program is taken as the RDP client.
    setLaunchedProgramPathForTesting(LaunchedProgram::RdpClient, QStringLiteral(STUB_RDP_CLIENT));
    const int pid = startRecorded(QStringLiteral(STUB_RDP_CLIENT));
    m_started.append(pid);
    QVERIFY(pid > 0);
    // The real process must be running before it is ended.
    QTRY_VERIFY(platform::isProcessRunning(pid));
    QCOMPARE(endStartedViewers(WindowsVersion::Win8orHigh), -3);
    // Ending may take time, so the check waits up to ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!platform::isProcessRunning(pid), 10000);
}

// The RDP client that asks about its certificate is recorded and logged as any started program, gets the
// user's answer, and is ended at log-out like the others.
void TestProgramLaunch::rdpClientIsRecordedAnsweredAndEnded()
{
    QVERIFY(writeLanTemplate("full address:s:$HOST\r\n"));
    setLaunchedProgramPathForTesting(LaunchedProgram::RdpClient, QStringLiteral(STUB_RDP_CLIENT));
    const QString answer = m_dir.filePath(QStringLiteral("answer"));
    // These variables make the test client ask about a new certificate and write the answer it
    // receives to the file.
    qputenv("STAND_IN_RDP", "new-certificate");
    qputenv("STAND_IN_ANSWER", answer.toLocal8Bit());
    const auto forget = qScopeGuard([] {
        qunsetenv("STAND_IN_RDP");
        qunsetenv("STAND_IN_ANSWER");
    });
    int asked = 0;
    RdpClientPrompts prompts;
    // Trusts only on the first question and counts how often it was asked.
    prompts.trustCertificate = [&asked](const RdpCertificate&) { return ++asked == 1; };
    const int pid = openRemoteDesktop(QStringLiteral("10.0.0.5:3389"), false, prompts);
    m_started.append(pid);
    QVERIFY(pid > 0);
    QCOMPARE(*startedProcessIds(), QStringList{QString::number(pid)});
    const QStringList started = logMessages();
    QCOMPARE(started.value(0), QStringLiteral("Open mstsc.exe process OK,its processId=%1").arg(pid));
    QCOMPARE(started.value(1), QStringLiteral("successed: add %1 to slNeedTerminteProcess !").arg(pid));
    // "Y\n" is the accepted answer reaching the client, and the prompt must have been asked
    // exactly once.
    QTRY_COMPARE_WITH_TIMEOUT(testsupport::readBytes(answer), QByteArray("Y\n"), 10000);
    QCOMPARE(asked, 1);

    // The answered client keeps running until log-out ends it.
    QVERIFY(platform::isProcessRunning(pid));
    QCOMPARE(endStartedViewers(WindowsVersion::Win8orHigh), -3);
    QTRY_VERIFY_WITH_TIMEOUT(!platform::isProcessRunning(pid), 10000);
    // Once ended, no RdpClientProcess is counted as running.
    QTRY_COMPARE_WITH_TIMEOUT(RdpClientProcess::runningCount(), 0, 10000);
}

void TestProgramLaunch::exitEndsRealChildOnWindows7()
{
    const QString record = m_dir.filePath(QStringLiteral("record-win7"));
    qputenv("STAND_IN_RECORD", record.toLocal8Bit());
    // The test program then starts a child and records it under ".child", with its parent's id.
    qputenv("STAND_IN_CHILD", "1");
    const int parent = startRecorded(QStringLiteral(STUB_RDP_CLIENT));
    m_started.append(parent);
    QVERIFY(parent > 0);
    QTRY_VERIFY(QFile::exists(record + QStringLiteral(".child")));
    const qint64 child = readRecord(record + QStringLiteral(".child")).value(QStringLiteral("pid")).toLongLong();
    // The child is listed too, so cleanup ends it if a check fails.
    m_started.append(child);
    QCOMPARE(readRecord(record + QStringLiteral(".child")).value(QStringLiteral("ppid")), QString::number(parent));

    QCOMPARE(endStartedViewers(WindowsVersion::Win7), -3);
    QTRY_VERIFY_WITH_TIMEOUT(!platform::isProcessRunning(child), 10000);
    QVERIFY(platform::isProcessRunning(parent)); // the recorded process itself stays
}

void TestProgramLaunch::exitEndsRealViewerOnAnyVersion()
{
    const int viewer = startRecorded(QStringLiteral(STUB_VIEWER) + QStringLiteral(" 10.0.0.9:5900"));
    m_started.append(viewer);
    const int client = startRecorded(QStringLiteral(STUB_RDP_CLIENT));
    m_started.append(client);
    QVERIFY(viewer > 0 && client > 0);
    QTRY_VERIFY(platform::isProcessRunning(viewer) && platform::isProcessRunning(client));
    // Unknown ends the viewer only.
    QCOMPARE(endStartedViewers(WindowsVersion::Unknown), -3);
    QTRY_VERIFY_WITH_TIMEOUT(!platform::isProcessRunning(viewer), 10000);
    QVERIFY(platform::isProcessRunning(client)); // unknown systems end no RDP client
}

void TestProgramLaunch::exitEndsViewerThatIsAScript()
{
    // The process table shows the script's interpreter as its program file.
    const QString script = m_dir.filePath(QStringLiteral("velmarviewer"));
    {
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Ends its own child when it is ended.
        file.write("#!/bin/sh\ntrap 'kill $! 2>/dev/null; exit 0' TERM\nsleep 60 &\nwait\n");
    }
    // Owner-only rights, with execute, so the script can be started directly.
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The script's path is set as the viewer program; it must still be ended though the process
    // table names its interpreter.
    setLaunchedProgramPathForTesting(LaunchedProgram::Viewer, script);
    const int viewer = startRecorded(script + QStringLiteral(" 10.0.0.9:5900"));
    m_started.append(viewer);
    QVERIFY(viewer > 0);
    QTRY_VERIFY(platform::isProcessRunning(viewer));
    QCOMPARE(endStartedViewers(WindowsVersion::Win8orHigh), -3);
    QTRY_VERIFY_WITH_TIMEOUT(!platform::isProcessRunning(viewer), 10000);
}

void TestProgramLaunch::dialTexts()
{
    // The password's field stays empty: the password never stands on the dialler's command line.
    QCOMPARE(dialParameterText(QStringLiteral("vpn.example.org"), QStringLiteral("80"), QStringLiteral("alice"), 30),
             QStringLiteral("vpn.example.org 80 alice  30"));
    // Empty fields stay, two blanks in a row.
    QCOMPARE(dialParameterText(QStringLiteral("1.2.3.4"), QStringLiteral("80"), QString(), 60),
             QStringLiteral("1.2.3.4 80   60"));
    // The log text is the program path followed by the same fields: host, port, user, an empty
    // password and the timeout.
    QCOMPARE(dialStartLogText(QStringLiteral("/opt/corvane/wendrel"), QStringLiteral("1.2.3.4"), QStringLiteral("443"),
                              QStringLiteral("alice"), 30),
             QStringLiteral("/opt/corvane/wendrel 1.2.3.4 443 alice  30"));
}

void TestProgramLaunch::dialPasswordInputReadsBack()
{
    const QByteArray input = dialPasswordInput(QStringLiteral("s3cret 密码"));
    // The input is one line ending in a newline.
    QVERIFY(input.endsWith('\n'));
    // Read as Latin-1, the line holds no other newline and still unscrambles to the original text,
    // non-Latin characters included.
    const QString line = QString::fromLatin1(input.chopped(1));
    QVERIFY(!line.contains(QLatin1Char('\n')));
    QCOMPARE(unscramblePassword(line), QStringLiteral("s3cret 密码"));
}

// Runs the tests under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestProgramLaunch)
#include "tst_programlaunch.moc"
