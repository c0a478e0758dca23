/*
 * Checks the elevation layer: administrator and elevated detection from injected identity facts,
 * the option byte, and when elevation is requested. It also covers how runElevated starts a
 * program directly or through the elevation program set in initTestCase, how a waiting run ends,
 * and how decodeDialResult reads tagged result text. Both programs are steered through environment
 * variables and report by writing record files that the tests read back. init clears the log and
 * records before each test, and cleanup drops identity, the terminating flag and per-test
 * variables, so no test depends on another.
 */
#include "platform/Elevation.h"
#include "public/ClientState.h"
#include "public/Elevation.h"
#include "public/Errors.h"
#include "public/TextFile.h"
#include "support/ClientLog.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <stdexcept>
#include <thread>

// Registers both types so they can serve as QTest data columns.
Q_DECLARE_METATYPE(WindowsVersion)
Q_DECLARE_METATYPE(ExecuteOptions)

namespace {

// Reads a record file as UTF-8 lines and skips empty ones. A missing file yields an empty list.
QStringList fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The lambda holds copies of uid and groups, so every identity query returns them until cleanup
// clears the hook.
void useIdentity(qint64 uid, const QStringList& groups)
{
    platform::setIdentityFactsForTesting([uid, groups] { return platform::IdentityFacts{uid, groups}; });
}

} // namespace

class TestElevation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void optionsAreOneByte();
    void administrator_data();
    void administrator();
    void unreadableGroupsRaise();
    void elevationVerb_data();
    void elevationVerb();

    void elevatedStartGoesThroughPkexec();
    void dismissedAuthenticationFails();
    void refusedAuthenticationFails();
    void rootStartsWithoutPkexec();
    void missingProgramFailsBeforeAsking();
    void parametersAsArguments_data();
    void parametersAsArguments();
    void withoutWaitReturnsAtOnce();
    void waitEndsWhenApplicationTerminates();
    void waitEndsWhenEventLoopEnds();

    void dialResult_data();
    void dialResult();

private:
    // Created once for the whole test case, which is why init deletes its files before each test.
    QTemporaryDir m_dir;
    // Holds the arguments the elevation program received, one per line, starting with the program
    // it was asked to run.
    QString m_pkexecRecord;
    // Written by STUB_PROGRAM when it runs. Its first line is "pid=" followed by its pid, so its
    // existence proves the program was started.
    QString m_programRecord;

    // As the administrator, a waiting run of a stand-in that runs until ended, on a thread of its own.
    static std::thread startWaitingRun(std::uint32_t& code, QString& error)
    {
        // Uid 0 starts the program without the elevation program, so the thread waits on the
        // program itself.
        useIdentity(0, {});
        // With no exit code set, the program keeps running. The wait can then end only through the
        // terminating flag or the end of the event loop.
        qunsetenv("STAND_IN_EXIT");
        // code and error are captured by reference, so the caller must join the thread before
        // reading them or letting them go out of scope.
        return std::thread(
            [&] { code = runElevated(QStringLiteral(STUB_PROGRAM), QString(), {ExecuteOption::Wait}, error); });
    }

    // The pid the stand-in wrote as its first record line ("pid=...").
    qint64 standInPid() const { return fileLines(m_programRecord).value(0).mid(4).toLongLong(); }
};

// Runs once: the log path and elevation program set here hold for every test.
void TestElevation::initTestCase()
{
    QVERIFY(m_dir.isValid());
    clientFiles().logFile = m_dir.filePath(QStringLiteral("corvane.log"));
    m_pkexecRecord = m_dir.filePath(QStringLiteral("pkexec-record"));
    m_programRecord = m_dir.filePath(QStringLiteral("program-record"));
    platform::setElevationProgramForTesting(QStringLiteral(STUB_PKEXEC));
}

void TestElevation::init()
{
    QFile::remove(clientFiles().logFile);
    QFile::remove(m_pkexecRecord);
    QFile::remove(m_programRecord);
    // The programs find their record paths through these variables. Exit code 0 is the default
    // each test starts from.
    qputenv("FAKE_PKEXEC_RECORD", m_pkexecRecord.toLocal8Bit());
    qputenv("STAND_IN_RECORD", m_programRecord.toLocal8Bit());
    qputenv("STAND_IN_EXIT", "0");
    // Every test starts from Win8orHigh in the program state, whatever the host or an earlier test
    // left there.
    programState().windowsVersion = WindowsVersion::Win8orHigh;
}

void TestElevation::cleanup()
{
    // Also resets the terminating flag that waitEndsWhenApplicationTerminates sets, and unsets the
    // variables only some tests define.
    platform::setIdentityFactsForTesting({});
    setApplicationTerminating(false);
    for (const char* name : {"FAKE_PKEXEC_ANSWER", "STAND_IN_EXIT", "STAND_IN_SLEEP_MS"})
        qunsetenv(name);
}

void TestElevation::optionsAreOneByte()
{
    // The options must fit one byte. Elevate alone is 0b100, and all three options fill the low
    // three bits.
    static_assert(sizeof(ExecuteOptions) == 1);
    QCOMPARE(ExecuteOptions({ExecuteOption::Hide, ExecuteOption::Wait, ExecuteOption::Elevate}).toByte(),
             std::uint8_t(0b111));
    QCOMPARE(ExecuteOptions({ExecuteOption::Elevate}).toByte(), std::uint8_t(0b100));
    QVERIFY(!ExecuteOptions({ExecuteOption::Hide}).contains(ExecuteOption::Wait));
}

// Membership in sudo, wheel or admin makes an administrator, while only uid 0 counts as elevated.
// Group names must match exactly, so adm and sudoers do not qualify.
void TestElevation::administrator_data()
{
    QTest::addColumn<qint64>("uid");
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<bool>("administrator");
    QTest::addColumn<bool>("elevated");
    QTest::newRow("root") << qint64(0) << QStringList{QStringLiteral("root")} << true << true;
    QTest::newRow("sudo member") << qint64(1000) << QStringList{QStringLiteral("users"), QStringLiteral("sudo")} << true
                                 << false;
    QTest::newRow("wheel member") << qint64(1000) << QStringList{QStringLiteral("wheel")} << true << false;
    QTest::newRow("admin member") << qint64(1000) << QStringList{QStringLiteral("admin")} << true << false;
    QTest::newRow("standard user") << qint64(1000)
                                   << QStringList{QStringLiteral("users"), QStringLiteral("adm"),
                                                  QStringLiteral("sudoers")}
                                   << false << false;
}

void TestElevation::administrator()
{
    QFETCH(qint64, uid);
    QFETCH(QStringList, groups);
    QFETCH(bool, administrator);
    QFETCH(bool, elevated);
    useIdentity(uid, groups);
    QCOMPARE(isAdministrator(), administrator);
    QCOMPARE(isElevated(), elevated);
}

void TestElevation::unreadableGroupsRaise()
{
    // When reading the identity throws, both isAdministrator and runElevated raise CorvaneError.
    // The missing program record shows nothing was started.
    platform::setIdentityFactsForTesting([]() -> platform::IdentityFacts { throw std::runtime_error("no groups"); });
    QVERIFY_THROWS_EXCEPTION(CorvaneError, isAdministrator());
    QString error;
    QVERIFY_THROWS_EXCEPTION(CorvaneError,
                             runElevated(QStringLiteral(STUB_PROGRAM), QString(), {ExecuteOption::Elevate}, error));
    QVERIFY(!QFile::exists(m_programRecord));
}

// The rows show no true result without Elevate. On XP only a standard user gets true. On Vista,
// later versions and Unknown the answer is true even when the user is already elevated.
void TestElevation::elevationVerb_data()
{
    QTest::addColumn<ExecuteOptions>("options");
    QTest::addColumn<WindowsVersion>("version");
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<bool>("runas");
    const ExecuteOptions all{ExecuteOption::Hide, ExecuteOption::Wait, ExecuteOption::Elevate};
    QTest::newRow("xp administrator") << all << WindowsVersion::WinXP << true << false;
    QTest::newRow("xp standard user") << all << WindowsVersion::WinXP << false << true;
    QTest::newRow("vista elevated") << all << WindowsVersion::WinVista << true << true;
    QTest::newRow("later version") << all << WindowsVersion::Win8orHigh << false << true;
    QTest::newRow("unknown elevated") << all << WindowsVersion::Unknown << true << true;
    QTest::newRow("no elevation asked") << ExecuteOptions{ExecuteOption::Hide, ExecuteOption::Wait}
                                        << WindowsVersion::Win8orHigh << false << false;
}

void TestElevation::elevationVerb()
{
    QFETCH(ExecuteOptions, options);
    QFETCH(WindowsVersion, version);
    QFETCH(bool, elevated);
    QFETCH(bool, runas);
    QCOMPARE(requestsElevation(options, version, elevated), runas);
}

// A standard user with Elevate goes through the elevation program, whose record lists STUB_PROGRAM
// and then the parameters split at spaces. The program's exit code 7 becomes the result, and the
// earlier error text is cleared.
void TestElevation::elevatedStartGoesThroughPkexec()
{
    useIdentity(1000, {QStringLiteral("users")});
    qputenv("STAND_IN_EXIT", "7");
    QString error = QStringLiteral("old");
    const std::uint32_t code = runElevated(QStringLiteral(STUB_PROGRAM), QStringLiteral("1.2.3.4 80 u 99 30"),
                                           {ExecuteOption::Hide, ExecuteOption::Wait, ExecuteOption::Elevate}, error);
    QCOMPARE(code, 7u);
    QVERIFY(error.isEmpty());
    QCOMPARE(fileLines(m_pkexecRecord),
             (QStringList{QStringLiteral(STUB_PROGRAM), QStringLiteral("1.2.3.4"), QStringLiteral("80"),
                          QStringLiteral("u"), QStringLiteral("99"), QStringLiteral("30")}));
    QVERIFY(QFile::exists(m_programRecord));
}

// Dismissing the prompt returns 0xFFFFFFFF with the cancelled-by-user message, and the program
// never runs.
void TestElevation::dismissedAuthenticationFails()
{
    useIdentity(1000, {QStringLiteral("sudo")});
    qputenv("FAKE_PKEXEC_ANSWER", "cancel");
    QString error;
    QCOMPARE(runElevated(QStringLiteral(STUB_PROGRAM), QString(),
                         {ExecuteOption::Hide, ExecuteOption::Wait, ExecuteOption::Elevate}, error),
             0xFFFFFFFFu);
    QCOMPARE(error, platform::cancelledByUserMessage());
    QVERIFY(!QFile::exists(m_programRecord));
}

// A refused prompt also returns 0xFFFFFFFF, and the error text is filled in.
void TestElevation::refusedAuthenticationFails()
{
    useIdentity(1000, {QStringLiteral("users")});
    qputenv("FAKE_PKEXEC_ANSWER", "refuse");
    QString error;
    QCOMPARE(runElevated(QStringLiteral(STUB_PROGRAM), QString(), {ExecuteOption::Wait, ExecuteOption::Elevate}, error),
             0xFFFFFFFFu);
    QVERIFY(!error.isEmpty());
}

// As uid 0 the program starts directly: its exit code 3 passes through, and the elevation program
// leaves no record.
void TestElevation::rootStartsWithoutPkexec()
{
    useIdentity(0, {QStringLiteral("root")});
    qputenv("STAND_IN_EXIT", "3");
    QString error;
    QCOMPARE(runElevated(QStringLiteral(STUB_PROGRAM), QString(),
                         {ExecuteOption::Hide, ExecuteOption::Wait, ExecuteOption::Elevate}, error),
             3u);
    QVERIFY(error.isEmpty());
    QVERIFY(!QFile::exists(m_pkexecRecord));
    QVERIFY(QFile::exists(m_programRecord));
}

// A program path that does not exist fails with 0xFFFFFFFF before the elevation program is
// started.
void TestElevation::missingProgramFailsBeforeAsking()
{
    useIdentity(1000, {});
    QString error;
    QCOMPARE(runElevated(m_dir.filePath(QStringLiteral("wendrel")), QStringLiteral("a"),
                         {ExecuteOption::Hide, ExecuteOption::Wait, ExecuteOption::Elevate}, error),
             0xFFFFFFFFu);
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(m_pkexecRecord));
}

// Parameters are split like a command line, with double quotes grouping words. No shell is
// involved, so $(...), backticks and pipes reach the program as plain text.
void TestElevation::parametersAsArguments_data()
{
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("empty: none") << QString() << QStringList{};
    QTest::newRow("quoted group") << QStringLiteral("a \"b c\"")
                                  << QStringList{QStringLiteral("a"), QStringLiteral("b c")};
    QTest::newRow("no shell") << QStringLiteral("$(touch x);`id`|cat")
                              << QStringList{QStringLiteral("$(touch"), QStringLiteral("x);`id`|cat")};
}

void TestElevation::parametersAsArguments()
{
    QFETCH(QString, parameters);
    QFETCH(QStringList, arguments);
    // Without Elevate the elevation program is never used, whatever the identity.
    useIdentity(1000, {});
    QString error;
    QCOMPARE(runElevated(QStringLiteral(STUB_PROGRAM), parameters, {ExecuteOption::Wait}, error), 0u);
    QCOMPARE(testsupport::recordedArguments(m_programRecord), arguments);
    QVERIFY(!QFile::exists(m_pkexecRecord));
}

// Without Wait the call returns 0 at once while the program keeps running. The test waits for the
// record, then ends the program by its pid.
void TestElevation::withoutWaitReturnsAtOnce()
{
    useIdentity(1000, {});
    qunsetenv("STAND_IN_EXIT"); // runs until ended
    QString error = QStringLiteral("old");
    QCOMPARE(runElevated(QStringLiteral(STUB_PROGRAM), QString(), {ExecuteOption::Hide, ExecuteOption::Elevate}, error),
             0u);
    QVERIFY(error.isEmpty());
    QTRY_VERIFY(QFile::exists(m_programRecord));
    const qint64 pid = standInPid();
    QVERIFY(pid > 0);
    testsupport::endProcess(pid);
}

// Setting the terminating flag ends the wait with stillActiveExitCode. The program is not ended,
// so the test ends it itself.
void TestElevation::waitEndsWhenApplicationTerminates()
{
    std::uint32_t code = 0;
    QString error;
    std::thread worker = startWaitingRun(code, error);
    QTRY_VERIFY(QFile::exists(m_programRecord));
    setApplicationTerminating(true);
    worker.join();
    QCOMPARE(code, stillActiveExitCode);
    const qint64 pid = standInPid();
    QVERIFY(platform::isProcessRunning(pid)); // left running, as the shell would
    testsupport::endProcess(pid);
}

void TestElevation::waitEndsWhenEventLoopEnds()
{
    std::uint32_t code = 0;
    QString error;
    std::thread worker = startWaitingRun(code, error);
    QTRY_VERIFY(QFile::exists(m_programRecord));
    // Quitting the application's event loop is Qt's form of the terminate flag.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    worker.join();
    QCOMPARE(code, stillActiveExitCode);
    testsupport::endProcess(standInPid());
}

// Both tag pairs are matched case-sensitively, and only the first of each counts. A missing tag
// returns -1654 with "unknow error" and logs nothing. Code text that is not a whole 32-bit decimal
// returns -199 but still passes the data on. Every logged case writes the raw text, then
// "ierr:<code text>,,,<data>".
void TestElevation::dialResult_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logged"); // second log line; empty: nothing logged

    QTest::newRow("connected") << QStringLiteral("<ozvpnerrcode>1001</ozvpnerrcode><ozvpnerrdata>ok</ozvpnerrdata>")
                               << 1001 << QStringLiteral("ok") << QStringLiteral("ierr:1001,,,ok");
    QTest::newRow("other order, other lines")
        << QStringLiteral(
               "start\r\n<ozvpnerrdata>ok</ozvpnerrdata>\r\nmiddle\r\n<ozvpnerrcode>1001</ozvpnerrcode>\r\nend")
        << 1001 << QStringLiteral("ok") << QStringLiteral("ierr:1001,,,ok");
    QTest::newRow("time-out") << QStringLiteral("<ozvpnerrcode>-2</ozvpnerrcode><ozvpnerrdata>time-out</ozvpnerrdata>")
                              << -2 << QStringLiteral("time-out") << QStringLiteral("ierr:-2,,,time-out");
    QTest::newRow("closing data tag missing") << QStringLiteral("<ozvpnerrcode>1001</ozvpnerrcode><ozvpnerrdata>ok")
                                              << -1654 << QStringLiteral("unknow error") << QString();
    QTest::newRow("opening code tag missing") << QStringLiteral("1001</ozvpnerrcode><ozvpnerrdata>ok</ozvpnerrdata>")
                                              << -1654 << QStringLiteral("unknow error") << QString();
    QTest::newRow("tags differ in case") << QStringLiteral(
                                                "<OZVPNERRCODE>1001</OZVPNERRCODE><ozvpnerrdata>ok</ozvpnerrdata>")
                                         << -1654 << QStringLiteral("unknow error") << QString();
    QTest::newRow("letters") << QStringLiteral("<ozvpnerrcode>abc</ozvpnerrcode><ozvpnerrdata>why</ozvpnerrdata>")
                             << -199 << QStringLiteral("why") << QStringLiteral("ierr:abc,,,why");
    // Empty code text is no number, so the result is -199 with an empty message.
    QTest::newRow("empty tags") << QStringLiteral("<ozvpnerrcode></ozvpnerrcode><ozvpnerrdata></ozvpnerrdata>") << -199
                                << QString() << QStringLiteral("ierr:,,,");
    // The trailing blank rejects "12 ": the digits must fill the whole code text.
    QTest::newRow("blank after digits") << QStringLiteral(
                                               "<ozvpnerrcode>12 </ozvpnerrcode><ozvpnerrdata>x</ozvpnerrdata>")
                                        << -199 << QStringLiteral("x") << QStringLiteral("ierr:12 ,,,x");
    // 2147483648 is one past the 32-bit range and gives -199, while -2147483648 in the next row is
    // accepted.
    QTest::newRow("outside 32 bits") << QStringLiteral(
                                            "<ozvpnerrcode>2147483648</ozvpnerrcode><ozvpnerrdata>x</ozvpnerrdata>")
                                     << -199 << QStringLiteral("x") << QStringLiteral("ierr:2147483648,,,x");
    QTest::newRow("lowest 32-bit") << QStringLiteral(
                                          "<ozvpnerrcode>-2147483648</ozvpnerrcode><ozvpnerrdata>x</ozvpnerrdata>")
                                   << int(-2147483648LL) << QStringLiteral("x")
                                   << QStringLiteral("ierr:-2147483648,,,x");
    // When the closing code tag comes before the opening one, the code text is empty. That gives
    // -199 and an empty code in the log.
    QTest::newRow("closing before opening")
        << QStringLiteral("</ozvpnerrcode><ozvpnerrcode>5<ozvpnerrdata>m</ozvpnerrdata>") << -199 << QStringLiteral("m")
        << QStringLiteral("ierr:,,,m");
    QTest::newRow("first occurrence counts")
        << QStringLiteral("<ozvpnerrcode>-1</ozvpnerrcode><ozvpnerrdata>TCP: connect to [AF_INET]10.0.0.1:80 failed: "
                          "Connection refused</ozvpnerrdata><ozvpnerrcode>1001</ozvpnerrcode>")
        << -1 << QStringLiteral("TCP: connect to [AF_INET]10.0.0.1:80 failed: Connection refused")
        << QStringLiteral("ierr:-1,,,TCP: connect to [AF_INET]10.0.0.1:80 failed: Connection refused");
}

void TestElevation::dialResult()
{
    QFETCH(QString, text);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QString, logged);
    // out starts non-empty to prove it is always overwritten, even with "unknow error" or an empty
    // string.
    QString out = QStringLiteral("before");
    QCOMPARE(decodeDialResult(text, out), code);
    QCOMPARE(out, message);
    // Parsed entries of the client log; when nothing is expected, the log must hold no entry at
    // all.
    const auto lines = testsupport::clientLogLines();
    if (logged.isEmpty()) {
        QVERIFY(lines.isEmpty());
        return;
    }
    // The whole text is logged first (a text with line breaks takes several lines of the log).
    const QString whole = textfile::loadLines(clientFiles().logFile).join(QLatin1Char('\n'));
    // The log stores CRLF breaks as plain line breaks, so the expected text has them replaced
    // before it is searched for in the joined log.
    QVERIFY(whole.contains(QStringLiteral("\t[VPN拨号原始结果]\t【") +
                           QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) +
                           QStringLiteral("】;")));
    // The last entry carries the decoded result under its own tag.
    QCOMPARE(lines.last().tag, QStringLiteral("VPN拨号结果"));
    QCOMPARE(lines.last().message, logged);
}

QTEST_GUILESS_MAIN(TestElevation)
#include "tst_elevation.moc"
