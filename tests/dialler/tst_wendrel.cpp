/*
 * Tests the wendrel dialler and the platform helpers it relies on: parsing the argument line and
 * password input, deciding elevation and the invoking user, folder overrides, private folders,
 * reading and classifying OpenVPN's log, dialling, and writing and placing the result file. Dials
 * run the program named by STUB_OPENVPN, which records its start to FAKE_OPENVPN_RECORD and writes
 * the log lines chosen by FAKE_OPENVPN_MODE, so each case picks an OpenVPN outcome and then reads
 * back what the dialler passed. initTestCase points CORVANE_TUNNEL_DIR at a short folder for the
 * whole run. init clears the record before every test, and cleanup ends every OpenVPN a test left
 * running. The last group starts the installed program as a child process, as the client does, and
 * reads the result file it leaves.
 */
#include "dialler/DialRequest.h"
#include "dialler/Dialler.h"
#include "dialler/OpenVpnLog.h"
#include "platform/Elevation.h"
#include "platform/Folders.h"
#include "platform/PrivateFolder.h"
#include "platform/Processes.h"
#include "platform/RunIdentity.h"
#include "platform/TunnelControl.h"
#include "public/Elevation.h"
#include "public/ProgramLaunch.h"

#include "public/Scrambler.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <thread>

using testsupport::readRecord;
using testsupport::recordedArguments;

namespace {

// The reason the client shows for a failed dial: its translation of the message.
QString clientReason(const QString& message)
{
    // Matching is done on a lowercased copy, so the log's "AUTH_FAILED" and "[AF_INET]" match the
    // lowercase patterns below whatever their case.
    const QString lower = message.toLower();
    const qsizetype connect = lower.indexOf(QStringLiteral("connect to [af_inet]"));
    const qsizetype failed = lower.indexOf(QStringLiteral("failed"));
    if (connect >= 0 && failed > connect)
        return QStringLiteral("服务器地址或端口设置错误");
    // Both OpenVPN's signal text "auth-failure" and its control message "AUTH_FAILED" give the
    // credentials reason. The connect check runs first, so a refused connection never ends up
    // here.
    if (lower.contains(QStringLiteral("auth-failure")) || lower.contains(QStringLiteral("auth_failed")))
        return QStringLiteral("用户或密码设置错误");
    // Every other failure in dial_data gets this catch-all reason: TUN device, resolve,
    // certificate authority and options errors.
    return QStringLiteral("未知错误");
}

// WriteOnly truncates an existing file. The result is true only when the file opened and every
// byte was written, so a short write fails the calling QVERIFY.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

// QTest runs the private slots in their declared order. init and cleanup run around each one, and
// data functions supply the rows for the slot of the same name.
class TestWendrel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commandLine_data();
    void commandLine();
    void passwordInput_data();
    void passwordInput();
    void elevation_data();
    void elevation();
    void invokingUser_data();
    void invokingUser();
    void invokerFactsOfThisProcess();
    void elevatedIgnoresFolderOverrides();
    void privateFolderCleanUpFollowsNoLink();
    void logLines_data();
    void logLines();
    void logReaderTakesWholeLines();

    void dial_data();
    void dial();
    void realOpenVpnReportsTheFatalLine_data();
    void realOpenVpnReportsTheFatalLine();
    void managementOnTheOwnersSocket();
    void controlFolder_data();
    void controlFolder();
    void unknownOwnerCannotDial();
    void credentialsGoThroughAPrivateFile();
    void anonymousDialPassesNoCredentials();
    void missingConfigurationOrProgram();

    void resultTextReadsBack();
    void resultTextStaysWithinTheClientsLimit();
    void resultFileReplacesALinkWithoutFollowingIt();
    void resultFolderMustNotBeALink();
    void settingFileChoosesOpenVpnOnlyWhenTrustworthy();

    void programWritesResults_data();
    void programWritesResults();
    void programRefusesAnUnconfirmedCaller();
    void noCommandLineHoldsThePassword();
    void programCleansUpOnStopSignal_data();
    void programCleansUpOnStopSignal();

private:
    DialSetup stubSetup() const;
    QString installProgram();
    QProcessEnvironment programEnvironment(const QByteArray& mode) const;
    QString programResultPath() const;
    QString runProgram(const QStringList& arguments, const QByteArray& input, const QByteArray& mode);

    // Holds client.ovpn, the OpenVPN record file, the installed copy of the program, and other
    // per-test files. It is removed with the test object.
    QTemporaryDir m_dir;
    // Short, because a socket's path is: not in the deep temporary folder of the build.
    QTemporaryDir m_tunnelRoot{QStringLiteral("/tmp/corvane-tunnel-XXXXXX")};
    // The record file the program at STUB_OPENVPN writes once it starts. init removes it, so
    // QFile::exists(m_record) tells whether OpenVPN started during the current test.
    QString m_record;
    // Process ids of OpenVPN runs a test started. Tests append them before comparing, so cleanup
    // ends them even when a comparison fails and returns early.
    QList<qint64> m_leftRunning;
};

void TestWendrel::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_tunnelRoot.isValid());
    // Where a dial with the program leaves its tunnel control, and where the client looks for it.
    qputenv("CORVANE_TUNNEL_DIR", m_tunnelRoot.path().toLocal8Bit());
    m_record = m_dir.filePath(QStringLiteral("openvpn-record"));
    // Two lines are enough: the program at STUB_OPENVPN only records the --config path and never
    // reads the file.
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("client.ovpn")), "client\ndev tun\n"));
}

void TestWendrel::init()
{
    // Removed before the variable is set, so a record left by the previous test can never be read
    // as this one's. The program writes its record to a ".part" file and renames it, so a file
    // that exists is complete.
    QFile::remove(m_record);
    qputenv("FAKE_OPENVPN_RECORD", m_record.toLocal8Bit());
}

void TestWendrel::cleanup()
{
    for (qint64 pid : std::as_const(m_leftRunning))
        testsupport::endProcess(pid);
    m_leftRunning.clear();
    // With the variable unset, the program at STUB_OPENVPN falls back to "hang", so a test that
    // sets no mode gets a run that never ends by itself.
    qunsetenv("FAKE_OPENVPN_MODE");
}

DialSetup TestWendrel::stubSetup() const
{
    // In order: the OpenVPN program, its configuration, the folder OpenVPN is started in
    // (credentialsGoThroughAPrivateFile checks its cwd against m_dir), and the control root.
    // ownerUid is left at its default.
    return {QStringLiteral(STUB_OPENVPN), m_dir.filePath(QStringLiteral("client.ovpn")), m_dir.path(),
            m_tunnelRoot.path()};
}

void TestWendrel::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("timeout");
    // The client's line as the argument split hands it over; the password's field is always empty.
    const auto split = [](const QString& line) { return QProcess::splitCommand(line); };
    // A long run of digits, shaped like a scrambled password. Both rows that use it show that its
    // position, not its look, decides which field it is taken for.
    const QString scrambled = QString(45, QLatin1Char('7'));
    const QString lineFeed = QStringLiteral("\n");
    // The two spaces before 30 leave the password's place empty, as in the client's line.
    QTest::newRow("user and time-out") << split(QStringLiteral("vpn.example.org 443 alice  30")) << true
                                       << QStringLiteral("alice") << 30;
    QTest::newRow("anonymous: user empty") << split(QStringLiteral("10.0.0.1 80   60")) << true << QString() << 60;
    QTest::newRow("ipv6 server") << split(QStringLiteral("fd00::1 1194 a  5")) << true << QStringLiteral("a") << 5;
    // Which field is which never depends on what a user name looks like.
    QTest::newRow("digits as user name") << split(QStringLiteral("10.0.0.1 80 ") + scrambled + QStringLiteral("  60"))
                                         << true << scrambled << 60;
    // The same digits in the password's place, followed by the time-out, must be rejected: a
    // password never travels on the command line.
    QTest::newRow("password on the command line")
        << split(QStringLiteral("vpn.example.org 443 alice ") + scrambled + QStringLiteral(" 30")) << false << QString()
        << 0;
    // A server beginning with "--" is rejected, so it can never reach OpenVPN as an option such as
    // --up.
    QTest::newRow("option as server") << split(QStringLiteral("--up /bin/sh a 5")) << false << QString() << 0;
    QTest::newRow("server with a blank") << split(QStringLiteral("\"a b\" 80 u 5")) << false << QString() << 0;
    QTest::newRow("port not a number") << split(QStringLiteral("10.0.0.1 http u 5")) << false << QString() << 0;
    // 70000 is above the largest TCP port, 65535.
    QTest::newRow("port out of range") << split(QStringLiteral("10.0.0.1 70000 u 5")) << false << QString() << 0;
    QTest::newRow("time-out not a number") << split(QStringLiteral("10.0.0.1 80 u soon")) << false << QString() << 0;
    QTest::newRow("too many fields") << split(QStringLiteral("10.0.0.1 80 u p 5 6")) << false << QString() << 0;
    QTest::newRow("too few fields") << split(QStringLiteral("10.0.0.1 80")) << false << QString() << 0;
    // A final line feed is not the end of the text.
    QTest::newRow("server with a final line feed")
        << QStringList{QStringLiteral("vpn.example.com") + lineFeed, QStringLiteral("443"), QStringLiteral("u"),
                       QStringLiteral("5")}
        << false << QString() << 0;
    QTest::newRow("port with a final line feed")
        << QStringList{QStringLiteral("vpn.example.com"), QStringLiteral("443") + lineFeed, QStringLiteral("u"),
                       QStringLiteral("5")}
        << false << QString() << 0;
    QTest::newRow("time-out with a final line feed")
        << QStringList{QStringLiteral("vpn.example.com"), QStringLiteral("443"), QStringLiteral("u"),
                       QStringLiteral("5") + lineFeed}
        << false << QString() << 0;
}

void TestWendrel::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, valid);
    QFETCH(QString, user);
    QFETCH(int, timeout);
    QString error;
    // parseDialArguments returns no value when it rejects the line and then fills error. Invalid
    // rows only check that error is non-empty.
    const std::optional<DialRequest> request = parseDialArguments(arguments, &error);
    QCOMPARE(request.has_value(), valid);
    if (!valid) {
        QVERIFY(!error.isEmpty());
        return;
    }
    QCOMPARE(request->user, user);
    // Even a valid line yields no password. The password only comes later on standard input,
    // through takePasswordInput.
    QVERIFY(request->scrambledPassword.isEmpty());
    QCOMPARE(request->timeoutSeconds, timeout);
}

void TestWendrel::passwordInput_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("taken");
    // The only accepted non-empty input is exactly the scrambled form of a password. Plain text,
    // or a scrambled form followed by extra words, is refused.
    const QByteArray scrambled = scramblePassword(QStringLiteral("s3cret")).toLatin1();
    QTest::newRow("scrambled") << scrambled << true;
    // An empty line is accepted: it is how an anonymous dial with no password arrives.
    QTest::newRow("none") << QByteArray() << true;
    QTest::newRow("not scrambled") << QByteArray("s3cret") << false;
    QTest::newRow("scrambled and more") << scrambled + " --up x" << false;
}

void TestWendrel::passwordInput()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, taken);
    DialRequest request;
    QString error;
    QCOMPARE(takePasswordInput(request, line, &error), taken);
    // error stays empty exactly when the input is taken, so a caller can rely on either one.
    QCOMPARE(error.isEmpty(), taken);
    if (taken)
        QCOMPARE(request.scrambledPassword, QString::fromLatin1(line));
}

void TestWendrel::elevation_data()
{
    QTest::addColumn<qint64>("effectiveUid");
    QTest::addColumn<qint64>("realUid");
    QTest::addColumn<QStringList>("invokerUids");
    QTest::addColumn<bool>("elevated");
    QTest::newRow("a user") << qint64(1000) << qint64(1000) << QStringList() << false;
    // A non-root effective user is never treated as elevated, even when an elevation tool's note
    // names a user.
    QTest::newRow("a user with a forged sudo note")
        << qint64(1000) << qint64(1000) << QStringList{QStringLiteral("1000")} << false;
    QTest::newRow("root by hand") << qint64(0) << qint64(0) << QStringList() << false;
    // Root whose only note names root is not elevated: nobody else asked.
    QTest::newRow("root through sudo") << qint64(0) << qint64(0) << QStringList{QStringLiteral("0")} << false;
    QTest::newRow("a user through sudo") << qint64(0) << qint64(0) << QStringList{QStringLiteral("1000")} << true;
    // Any note that names a non-root user makes the run elevated, even next to a note of root.
    QTest::newRow("sudo with a kept pkexec note of root")
        << qint64(0) << qint64(0) << QStringList{QStringLiteral("0"), QStringLiteral("1000")} << true;
    // An unreadable note counts as elevated, so a garbled value cannot make a run look like root
    // started by hand.
    QTest::newRow("an unreadable note") << qint64(0) << qint64(0) << QStringList{QStringLiteral("x")} << true;
    // Effective root with a non-root real user, as in a set-uid start, is elevated with no notes
    // at all.
    QTest::newRow("set-uid start") << qint64(0) << qint64(1000) << QStringList() << true;
}

void TestWendrel::elevation()
{
    QFETCH(qint64, effectiveUid);
    QFETCH(qint64, realUid);
    QFETCH(QStringList, invokerUids);
    QFETCH(bool, elevated);
    QCOMPARE(platform::runsElevated({effectiveUid, realUid, invokerUids}), elevated);
}

void TestWendrel::invokingUser_data()
{
    QTest::addColumn<qint64>("realUid");
    QTest::addColumn<qint64>("parentRealUid");
    QTest::addColumn<bool>("parentIsSudo");
    QTest::addColumn<QString>("pkexecUid"); // null: unset
    QTest::addColumn<QString>("sudoUid");   // null: unset
    QTest::addColumn<qint64>("invoker");
    QTest::addColumn<bool>("confirmed"); // false: nobody can tell who asked, and the dialler refuses
    // A null QString means the variable is unset, as distinct from set but empty.
    const QString unset;
    // pkexec becomes the program: its caller is our parent.
    QTest::newRow("pkexec") << qint64(0) << qint64(1000) << false << QStringLiteral("1000") << unset << qint64(1000)
                            << true;
    // PKEXEC_UID is confirmed only when it equals the parent's real uid. Here both are 0, so root
    // itself is the caller.
    QTest::newRow("pkexec for root") << qint64(0) << qint64(0) << false << QStringLiteral("0") << unset << qint64(0)
                                     << true;
    QTest::newRow("sudo") << qint64(0) << qint64(0) << true << unset << QStringLiteral("1001") << qint64(1001) << true;
    // When the parent is sudo, SUDO_UID decides and a PKEXEC_UID kept from an earlier caller is
    // ignored: 1001 wins over 1002.
    QTest::newRow("sudo keeping a caller's PKEXEC_UID")
        << qint64(0) << qint64(0) << true << QStringLiteral("1002") << QStringLiteral("1001") << qint64(1001) << true;
    QTest::newRow("sudo without its note")
        << qint64(0) << qint64(0) << true << QStringLiteral("1002") << unset << qint64(0) << false;
    QTest::newRow("sudo with an unreadable note")
        << qint64(0) << qint64(0) << true << unset << QStringLiteral("10x") << qint64(0) << false;
    // The parent's real uid is 1001 but PKEXEC_UID says 1002. The note is not confirmed and the
    // invoker falls back to 0.
    QTest::newRow("PKEXEC_UID naming another than the caller")
        << qint64(0) << qint64(1001) << false << QStringLiteral("1002") << unset << qint64(0) << false;
    QTest::newRow("PKEXEC_UID from a root shell")
        << qint64(0) << qint64(0) << false << QStringLiteral("1002") << unset << qint64(0) << false;
    // SUDO_UID counts only under a sudo parent. Here the parent is not sudo, so 1001 is not
    // confirmed.
    QTest::newRow("SUDO_UID without sudo")
        << qint64(0) << qint64(1001) << false << unset << QStringLiteral("1001") << qint64(0) << false;
    // -1 as the parent's real uid stands for a parent that no longer exists, so nothing can
    // confirm PKEXEC_UID.
    QTest::newRow("pkexec's caller gone")
        << qint64(0) << qint64(-1) << false << QStringLiteral("1000") << unset << qint64(0) << false;
    // The orphan's new parent is init, root's.
    QTest::newRow("pkexec's caller gone, adopted by init")
        << qint64(0) << qint64(0) << false << QStringLiteral("1000") << unset << qint64(0) << false;
    // A negative uid in the note is never confirmed, even though it equals the -1 given for the
    // missing parent.
    QTest::newRow("negative PKEXEC_UID") << qint64(0) << qint64(-1) << false << QStringLiteral("-1") << unset
                                         << qint64(0) << false;
    // A real uid other than root is the invoker by itself, with no notes needed.
    QTest::newRow("set-uid start") << qint64(1000) << qint64(1000) << false << unset << unset << qint64(1000) << true;
    QTest::newRow("root by hand") << qint64(0) << qint64(0) << false << unset << unset << qint64(0) << true;
    // SUDO_UID "0" without a sudo parent is accepted, since it names root, the real user already.
    QTest::newRow("root after sudo by root")
        << qint64(0) << qint64(0) << false << unset << QStringLiteral("0") << qint64(0) << true;
}

void TestWendrel::invokingUser()
{
    QFETCH(qint64, realUid);
    QFETCH(qint64, parentRealUid);
    QFETCH(bool, parentIsSudo);
    QFETCH(QString, pkexecUid);
    QFETCH(QString, sudoUid);
    QFETCH(qint64, invoker);
    QFETCH(bool, confirmed);
    const platform::InvokerFacts facts{realUid, parentRealUid, parentIsSudo, pkexecUid, sudoUid};
    QCOMPARE(platform::invokingUser(facts), invoker);
    QCOMPARE(platform::invokerConfirmed(facts), confirmed);
}

// The facts come from the process table: our parent (the test runner) is no sudo, and its real user is read.
void TestWendrel::invokerFactsOfThisProcess()
{
    // The variable lives only for the currentInvokerFacts call, so later tests and the programs
    // they start never see it.
    qputenv("PKEXEC_UID", "4711");
    qunsetenv("SUDO_UID");
    const platform::InvokerFacts facts = platform::currentInvokerFacts();
    qunsetenv("PKEXEC_UID");
    QCOMPARE(facts.realUid, platform::realUserId());
    // The test runner is alive, so its real uid is read; -1 would mean no parent was found.
    QVERIFY(facts.parentRealUid >= 0);
    QVERIFY(!facts.parentIsSudo);
    QCOMPARE(facts.pkexecUid, QStringLiteral("4711"));
    // SUDO_UID was unset above, so the fact is a null string and not just an empty one.
    QVERIFY(facts.sudoUid.isNull());
}

void TestWendrel::elevatedIgnoresFolderOverrides()
{
    QMap<QString, QByteArray> saved;
    // Takes each current value, including a null one for an unset variable, so the variables can
    // be put back exactly.
    for (const QString& name : platform::folderOverrideVariables())
        saved.insert(name, qgetenv(name.toLatin1().constData()));
    qputenv("TMPDIR", m_dir.path().toLocal8Bit());
    qputenv("CORVANE_PROGRAM_DIR", m_dir.filePath(QStringLiteral("program")).toLocal8Bit());
    qputenv("CORVANE_TUNNEL_DIR", m_dir.filePath(QStringLiteral("tunnel")).toLocal8Bit());
    QCOMPARE(QDir::tempPath(), m_dir.path()); // what an unelevated run and the tests use

    // Values are read right after dropFolderOverrides and restored before any QCOMPARE. A failing
    // comparison returns from the function, and would otherwise leave the overrides dropped for
    // the tests after it, including CORVANE_TUNNEL_DIR from initTestCase.
    platform::dropFolderOverrides();
    const QString temp = QDir::tempPath();
    const QString program = platform::programDir();
    const QString tunnel = platform::tunnelControlRoot();
    for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
        // A null saved value means the variable was unset, so it is unset again rather than set to
        // an empty value.
        if (it.value().isNull())
            qunsetenv(it.key().toLatin1().constData());
        else
            qputenv(it.key().toLatin1().constData(), it.value());
    }
    // Once the overrides are dropped, the temporary, program and tunnel control folders fall back
    // to fixed places or the program's own folder.
    QCOMPARE(temp, QStringLiteral("/tmp"));
    QCOMPARE(program, QCoreApplication::applicationDirPath());
    QCOMPARE(tunnel, QStringLiteral("/run/corvane"));
}

// A caller who swaps the private folder for a link to another folder must not make us empty that one.
void TestWendrel::privateFolderCleanUpFollowsNoLink()
{
    QTemporaryDir parent;
    const QString victim = m_dir.filePath(QStringLiteral("root-only"));
    QVERIFY(QDir().mkpath(victim));
    QVERIFY(writeFile(victim + QStringLiteral("/credentials"), "keep me"));
    QVERIFY(writeFile(victim + QStringLiteral("/openvpn.log"), "keep me too"));

    // The private folder is made inside a temporary parent, so the rename and link below stay
    // within this test's folders.
    platform::TemporaryPrivateFolder folder(parent.path(), QStringLiteral("wendrel"));
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
    // Neither group nor others may read the new folder.
    QCOMPARE(QFileInfo(folder.path()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
    QString error;
    QVERIFY2(folder.writeNewFile(QStringLiteral("credentials"), "alice\ns3cret\n", &error), qPrintable(error));
    QVERIFY(!folder.writeNewFile(QStringLiteral("credentials"), "again", &error)); // never overwritten
    // In Qt's flags, 0x7000 holds the owner bits, 0x0070 the group bits and 0x0007 the other bits.
    // The 0x0700 bits, which describe the current user, are left out, so the comparison means mode
    // 0600 exactly.
    const QFileDevice::Permissions ownerGroupOther(0x7077);                        // without the "current user" bits
    QCOMPARE(QFileInfo(folder.filePath(QStringLiteral("credentials"))).permissions() & ownerGroupOther,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // The real folder is moved away and a link to victim is put at its old path. remove() must
    // then neither follow the link nor empty victim.
    const QString moved = parent.filePath(QStringLiteral("moved"));
    QVERIFY(QFile::rename(folder.path(), moved));
    QVERIFY(QFile::link(victim, folder.path()));
    folder.remove();

    QCOMPARE(QDir(victim).entryList(QDir::Files),
             (QStringList{QStringLiteral("credentials"), QStringLiteral("openvpn.log")}));
    QVERIFY(QFileInfo(folder.path()).isSymLink()); // the link itself stays: it is not ours
    // The credentials written earlier no longer exist in the moved folder, although it left the
    // path the folder was made at.
    QVERIFY(QDir(moved).isEmpty());                // our credentials are gone wherever the folder went
}

void TestWendrel::logLines_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("failure");
    using V = OpenVpnLogClassifier::Verdict;
    QTest::newRow("up") << QStringList{QStringLiteral("OpenVPN 2.6.14"),
                                       QStringLiteral("2026-01-01 10:00:00 Initialization Sequence Completed")}
                        << int(V::Up) << QString();
    // "Completed With Errors" is a failure, and the line reported is the earlier ERROR line that
    // names the cause, not the completion line.
    QTest::newRow("up with errors")
        << QStringList{QStringLiteral("ERROR: Linux route add command failed: external program exited with error "
                                      "status: 2"),
                       QStringLiteral("Initialization Sequence Completed With Errors ( see http://openvpn.net/faq )")}
        << int(V::Failed)
        << QStringLiteral("ERROR: Linux route add command failed: external program exited with error status: 2");
    // The reported line is the control message that gives the cause, not the SIGTERM line that
    // follows it.
    QTest::newRow("auth failed") << QStringList{QStringLiteral("AUTH: Received control message: AUTH_FAILED"),
                                                QStringLiteral("SIGTERM[soft,auth-failure] received, process exiting")}
                                 << int(V::Failed) << QStringLiteral("AUTH: Received control message: AUTH_FAILED");
    QTest::newRow("refused") << QStringList{QStringLiteral("TCP: connect to [AF_INET]10.1.1.1:80 failed: Connection "
                                                           "refused")}
                             << int(V::Failed)
                             << QStringLiteral("TCP: connect to [AF_INET]10.1.1.1:80 failed: Connection refused");
    QTest::newRow("fatal") << QStringList{QStringLiteral("ERROR: Cannot open TUN/TAP dev /dev/net/tun: No such "
                                                         "device (errno=19)"),
                                          QStringLiteral("Exiting due to fatal error")}
                           << int(V::Failed)
                           << QStringLiteral("ERROR: Cannot open TUN/TAP dev /dev/net/tun: No such device (errno=19)");
    // With the shipped configuration OpenVPN first notes "... when cipher negotiation failed ...".
    const QString cipherNote = QStringLiteral(
        "2026-12-13 10:51:02 Note: --cipher is not set. OpenVPN versions before 2.5 defaulted to BF-CBC as fallback "
        "when cipher negotiation failed in this case. If you need this fallback please add '--data-ciphers-fallback "
        "BF-CBC' to your configuration and/or add BF-CBC to --data-ciphers.");
    const QString version = QStringLiteral("2026-12-13 10:51:02 OpenVPN 2.6.14 x86_64-pc-linux-gnu [SSL (OpenSSL)]");
    const QString fatal = QStringLiteral("2026-12-13 10:51:03 Exiting due to fatal error");
    QTest::newRow("unresolved server")
        << QStringList{cipherNote, version,
                       QStringLiteral("2026-12-13 10:51:03 RESOLVE: Cannot resolve host address: vpn.invalid:1194 "
                                      "(Name or service not known)"),
                       fatal}
        << int(V::Failed)
        << QStringLiteral("2026-12-13 10:51:03 RESOLVE: Cannot resolve host address: vpn.invalid:1194 (Name or "
                          "service not known)");
    QTest::newRow("unloadable certificate authority")
        << QStringList{cipherNote, version,
                       QStringLiteral("2026-12-13 10:51:02 Cannot load CA certificate file ca.crt (no entries were "
                                      "read)"),
                       fatal}
        << int(V::Failed)
        << QStringLiteral("2026-12-13 10:51:02 Cannot load CA certificate file ca.crt (no entries "
                          "were read)");
    // OpenSSL's detail line comes before the cause. The reported line is the "Cannot load
    // certificate file" line just before the fatal line, not the OpenSSL detail.
    QTest::newRow("fatal after OpenSSL's details")
        << QStringList{cipherNote, QStringLiteral("OpenSSL: error:0A000086:SSL routines::certificate verify failed"),
                       QStringLiteral("Cannot load certificate file client.crt"), fatal}
        << int(V::Failed) << QStringLiteral("Cannot load certificate file client.crt");
    // Options errors carry no time. The first "Options error" line is reported, not the "Please
    // correct" line or the help hint after it.
    QTest::newRow("options error")
        << QStringList{cipherNote,
                       QStringLiteral("Options error: --ca fails with 'ca.crt': No such file or directory "
                                      "(errno=2)"),
                       QStringLiteral("Options error: Please correct these errors."),
                       QStringLiteral("Use --help for more information.")}
        << int(V::Failed)
        << QStringLiteral("Options error: --ca fails with 'ca.crt': No such file or directory (errno=2)");
    // Notes and the version line decide nothing. failureLine then holds the version line, not the
    // note.
    QTest::newRow("a note is no problem") << QStringList{cipherNote, version} << int(V::Undecided) << version;
    // A problem line with no ending line after it leaves the verdict Undecided, though failureLine
    // already holds it.
    QTest::newRow("a problem alone decides nothing")
        << QStringList{QStringLiteral("TLS Error: TLS handshake failed")} << int(V::Undecided)
        << QStringLiteral("TLS Error: TLS handshake failed");
}

void TestWendrel::logLines()
{
    QFETCH(QStringList, lines);
    QFETCH(int, verdict);
    QFETCH(QString, failure);
    OpenVpnLogClassifier classifier;
    for (const QString& line : lines)
        classifier.feed(line);
    QCOMPARE(int(classifier.verdict()), verdict);
    // Only the "up" row has an empty failure, so it has no line to check.
    if (!failure.isEmpty())
        QCOMPARE(classifier.failureLine(), failure);
}

void TestWendrel::logReaderTakesWholeLines()
{
    const QString path = m_dir.filePath(QStringLiteral("growing.log"));
    GrowingFileReader reader(path);
    QVERIFY(reader.newLines().isEmpty()); // not there yet
    QFile file(path);
    // Unbuffered, so each write reaches the file before newLines reads it.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    file.write("first line\nsecond ");
    // "second " has no line end yet, so it is held back until a later read completes it.
    QCOMPARE(reader.newLines(), QStringList{QStringLiteral("first line")});
    file.write("half\r\n");
    // The two writes are joined into one line, and the "\r\n" end is stripped.
    QCOMPARE(reader.newLines(), QStringList{QStringLiteral("second half")});
    // A read with nothing new returns an empty list and returns no line twice.
    QVERIFY(reader.newLines().isEmpty());
}

void TestWendrel::dial_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reason"); // what the client makes of the message
    QTest::addColumn<bool>("runsOn");
    QTest::newRow("up") << QByteArray("up") << kDialConnected << QStringLiteral("connected") << QString() << true;
    // The expected messages keep the log's time prefix: the dialler reports the whole line as
    // OpenVPN wrote it. The "options" row has none because those lines are written without a time.
    QTest::newRow("auth failure") << QByteArray("auth") << kDialFailed
                                  << QStringLiteral("2026-12-13 07:00:00 AUTH: Received control message: AUTH_FAILED")
                                  << QStringLiteral("用户或密码设置错误") << false;
    // The program at STUB_OPENVPN keeps running after a refused connection, yet runsOn is false:
    // the dialler must end OpenVPN itself once it reports the failure.
    QTest::newRow("refused") << QByteArray("refused") << kDialFailed
                             << QStringLiteral("2026-12-13 07:00:00 TCP: connect to [AF_INET]127.0.0.1:1194 failed: "
                                               "Connection refused")
                             << QStringLiteral("服务器地址或端口设置错误") << false;
    // With a one-second time-out the "hang" run is decided by the clock. The dialler then ends
    // OpenVPN too.
    QTest::newRow("time-out") << QByteArray("hang") << kDialTimedOut << QStringLiteral("connecting timed out")
                              << QString() << false;
    QTest::newRow("fatal") << QByteArray("fatal") << kDialFailed
                           << QStringLiteral("2026-12-13 07:00:00 ERROR: Cannot open TUN/TAP dev /dev/net/tun: No "
                                             "such file or directory (errno=2)")
                           << QStringLiteral("未知错误") << false;
    QTest::newRow("ends after an options error")
        << QByteArray("options") << kDialFailed
        << QStringLiteral("Options error: --ca fails with 'ca.crt': No such file or directory (errno=2)")
        << QStringLiteral("未知错误") << false;
    QTest::newRow("unresolved server") << QByteArray("resolve") << kDialFailed
                                       << QStringLiteral("2026-12-13 07:00:00 RESOLVE: Cannot resolve host address: "
                                                         "127.0.0.1:1194 (Name or service not known) (I would have "
                                                         "retried this name query if you had specified the "
                                                         "--resolv-retry option.)")
                                       << QStringLiteral("未知错误") << false;
    QTest::newRow("unloadable certificate authority")
        << QByteArray("ca") << kDialFailed
        << QStringLiteral("2026-12-13 07:00:00 Cannot load CA certificate file ca.crt (no entries were read)")
        << QStringLiteral("未知错误") << false;
}

void TestWendrel::dial()
{
    QFETCH(QByteArray, mode);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QString, reason);
    QFETCH(bool, runsOn);
    qputenv("FAKE_OPENVPN_MODE", mode);
    DialRequest request;
    request.server = QStringLiteral("127.0.0.1");
    request.port = QStringLiteral("1194");
    request.user = QStringLiteral("alice");
    // The other modes get 60 seconds, so their outcome always comes from the log lines and never
    // from the time-out.
    request.timeoutSeconds = mode == "hang" ? 1 : 60;
    const DialOutcome outcome = dialOpenVpn(request, QStringLiteral("s3cret"), stubSetup());
    // The record is written before the first log line, so it exists by the time dialOpenVpn has
    // read the lines it decided on.
    const qint64 pid = readRecord(m_record).value(QStringLiteral("pid")).toLongLong();
    QVERIFY(pid > 0);
    // Kept before the comparisons, so cleanup ends the process even when one of them fails.
    m_leftRunning.append(pid);
    QCOMPARE(outcome.code, code);
    QCOMPARE(outcome.message, message);
    if (!reason.isEmpty())
        QCOMPARE(clientReason(outcome.message), reason);
    if (runsOn)
        QVERIFY(platform::isProcessRunning(pid)); // the tunnel stays up
    else
        QTRY_VERIFY(!platform::isProcessRunning(pid));
}

void TestWendrel::realOpenVpnReportsTheFatalLine_data()
{
    QTest::addColumn<QString>("server");
    // An empty value means no ca.crt is written, which makes OpenVPN stop with an options error.
    QTest::addColumn<QByteArray>("certificateAuthority"); // empty: no ca.crt at all
    QTest::addColumn<QString>("reason");
    QFile bundle(QStringLiteral("/etc/ssl/certs/ca-certificates.crt"));
    // One certificate that loads: the first of the system's bundle.
    const QByteArray bundleText = bundle.open(QIODevice::ReadOnly) ? bundle.readAll() : QByteArray();
    const QByteArray end("-----END CERTIFICATE-----\n");
    const qsizetype firstEnd = bundleText.indexOf(end);
    // Keeps the bundle up to and including the first end marker, which is one whole certificate.
    // With no bundle or no marker the text is empty and the "unresolved server" row below is left
    // out.
    const QByteArray certificates = firstEnd < 0 ? QByteArray() : bundleText.left(firstEnd + end.size());
    QTest::newRow("unloadable certificate authority")
        << QStringLiteral("127.0.0.1") << QByteArray("not a certificate\n")
        << QStringLiteral("Cannot load CA certificate file ca.crt");
    QTest::newRow("missing certificate authority")
        << QStringLiteral("127.0.0.1") << QByteArray() << QStringLiteral("Options error: --ca fails with 'ca.crt'");
    // Only a certificate authority that loads lets OpenVPN get as far as resolving the server
    // name.
    if (!certificates.isEmpty())
        QTest::newRow("unresolved server") << QStringLiteral("vpn.invalid") << certificates
                                           << QStringLiteral("Cannot resolve host address: vpn.invalid");
}

// The system's OpenVPN on the shipped configuration: its notes come first, the reason it ends last.
void TestWendrel::realOpenVpnReportsTheFatalLine()
{
    QFETCH(QString, server);
    QFETCH(QByteArray, certificateAuthority);
    QFETCH(QString, reason);
    const QString openvpn = QStringLiteral("/usr/sbin/openvpn");
    if (!QFileInfo(openvpn).isExecutable())
        QSKIP("OpenVPN is not installed (/usr/sbin/openvpn)");
    QTemporaryDir install;
    // Copies the configuration from the source tree named by CORVANE_SOURCE_DIR. If that variable
    // is unset the source path is wrong, the copy fails and so does the QVERIFY.
    QVERIFY(QFile::copy(qEnvironmentVariable("CORVANE_SOURCE_DIR") + QStringLiteral("/src/dialler/wendrel.ovpn"),
                        install.filePath(QStringLiteral("wendrel.ovpn"))));
    if (!certificateAuthority.isEmpty())
        QVERIFY(writeFile(install.filePath(QStringLiteral("ca.crt")), certificateAuthority));
    DialRequest request;
    request.server = server;
    request.port = QStringLiteral("1194");
    request.user = QStringLiteral("alice");
    request.timeoutSeconds = 60;
    const DialOutcome outcome =
        dialOpenVpn(request, QStringLiteral("s3cret"),
                    {openvpn, install.filePath(QStringLiteral("wendrel.ovpn")), install.path(), m_tunnelRoot.path()});
    QCOMPARE(outcome.code, kDialFailed);
    // contains, not equality: real log lines carry the time they were written.
    QVERIFY2(outcome.message.contains(reason), qPrintable(outcome.message));
}

namespace {

// The tunnel's owner in these tests: nobody when we are root (so the folder changes hands), else ourselves.
qint64 testOwner()
{
    // Only root can hand a folder to another user, so a non-root run uses its own uid.
    return platform::realUserId() == 0 ? 65534 : platform::realUserId();
}

} // namespace

void TestWendrel::managementOnTheOwnersSocket()
{
    // "auth" mode makes OpenVPN end at once, so dialOpenVpn returns quickly. Only the recorded
    // arguments matter here.
    qputenv("FAKE_OPENVPN_MODE", "auth");
    DialRequest request;
    request.server = QStringLiteral("10.0.0.1");
    request.port = QStringLiteral("80");
    request.timeoutSeconds = 60;
    DialSetup setup = stubSetup();
    setup.ownerUid = testOwner();
    dialOpenVpn(request, QString(), setup);
    const QStringList arguments = recordedArguments(readRecord(m_record));
    const qsizetype management = arguments.indexOf(QStringLiteral("--management"));
    QVERIFY(management >= 0);
    // The two words after --management are the owner's socket path under the test root and "unix".
    QCOMPARE(arguments.mid(management + 1, 2),
             (QStringList{platform::tunnelSocketPath(testOwner(), m_tunnelRoot.path()), QStringLiteral("unix")}));
    const qsizetype clientUser = arguments.indexOf(QStringLiteral("--management-client-user"));
    QVERIFY(clientUser >= 0);
    // OpenVPN is also told which account may use that socket: the owner's name.
    QCOMPARE(arguments.value(clientUser + 1), platform::userAccount(testOwner())->name);
}

void TestWendrel::controlFolder_data()
{
    QTest::addColumn<QString>("before"); // what stands at the user's folder: "", "wide", "third", "link"
    QTest::addColumn<bool>("usable");
    QTest::newRow("made new") << QString() << true;
    QTest::newRow("the owner's, opened wide") << QStringLiteral("wide") << true;
    QTest::newRow("a link") << QStringLiteral("link") << false;
    // Handing the folder to a third uid needs chown to another user, which only root can do.
    if (platform::realUserId() == 0)
        QTest::newRow("a third user's") << QStringLiteral("third") << false;
}

void TestWendrel::controlFolder()
{
    QFETCH(QString, before);
    QFETCH(bool, usable);
    QTemporaryDir root(QStringLiteral("/tmp/corvane-tunnel-XXXXXX"));
    QVERIFY(root.isValid());
    const qint64 owner = testOwner();
    const QString folder = root.filePath(QString::number(owner));
    const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    if (before == QLatin1String("link")) {
        QVERIFY(QFile::link(elsewhere, folder));
    } else if (!before.isEmpty()) {
        QVERIFY(QDir().mkdir(folder));
        // A folder open to all is still accepted when the owner holds it. The prepared folder must
        // come back with mode 0700, which the check at the end confirms.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
        const qint64 holder = before == QLatin1String("third") ? 65533 : owner;
        // A gid of -1 leaves the group unchanged. In the "third" row the folder goes to uid 65533,
        // which is not the owner.
        QVERIFY(::chown(QFile::encodeName(folder).constData(), static_cast<uid_t>(holder), static_cast<gid_t>(-1)) ==
                0);
    }
    QString error;
    const QString prepared = platform::prepareTunnelControlDir(root.path(), owner, &error);
    QCOMPARE(!prepared.isEmpty(), usable);
    QCOMPARE(error.isEmpty(), usable);
    struct stat rootInfo
    {
    };
    QCOMPARE(::stat(QFile::encodeName(root.path()).constData(), &rootInfo), 0);
    // Whatever the outcome, the root stays at 0755, so each user can pass through to their own
    // folder.
    QCOMPARE(rootInfo.st_mode & 07777, mode_t(0755)); // everybody passes through to their own folder
    if (!usable) {
        // A rejected link must never lead to anything being written in its target.
        QVERIFY(QDir(elsewhere).isEmpty());
        return;
    }
    QCOMPARE(prepared, folder);
    struct stat info
    {
    };
    // lstat, so a link would show as a link here and fail S_ISDIR.
    QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    QVERIFY(S_ISDIR(info.st_mode));
    QCOMPARE(qint64(info.st_uid), owner);
    QCOMPARE(info.st_mode & 07777, mode_t(0700));
}

void TestWendrel::unknownOwnerCannotDial()
{
    DialRequest request;
    request.server = QStringLiteral("10.0.0.1");
    request.port = QStringLiteral("80");
    request.timeoutSeconds = 5;
    DialSetup setup = stubSetup();
    // dialOpenVpn must refuse before starting OpenVPN, since it has no account to hand the control
    // socket to.
    setup.ownerUid = 3999999999; // no such user
    const DialOutcome outcome = dialOpenVpn(request, QString(), setup);
    QCOMPARE(outcome.code, kDialCannotStart);
    QVERIFY(!QFile::exists(m_record)); // OpenVPN never started: nobody could have ended it
}

void TestWendrel::credentialsGoThroughAPrivateFile()
{
    qputenv("FAKE_OPENVPN_MODE", "auth");
    DialRequest request;
    request.server = QStringLiteral("vpn.example.org");
    request.port = QStringLiteral("443");
    request.user = QStringLiteral("alice");
    request.timeoutSeconds = 60;
    // A password with a blank shows that the whole line reaches the credentials file unsplit.
    dialOpenVpn(request, QStringLiteral("s3cret word"), stubSetup());
    const auto record = readRecord(m_record);
    const QStringList arguments = recordedArguments(record);
    QVERIFY(!arguments.join(QLatin1Char(' ')).contains(QStringLiteral("s3cret")));
    const qsizetype remote = arguments.indexOf(QStringLiteral("--remote"));
    QVERIFY(remote >= 0);
    QCOMPARE(arguments.mid(remote + 1, 2), (QStringList{QStringLiteral("vpn.example.org"), QStringLiteral("443")}));
    QCOMPARE(arguments.at(arguments.indexOf(QStringLiteral("--config")) + 1), stubSetup().configFile);
    // The program at STUB_OPENVPN joins each line of the credentials file with '|'. The user, then
    // the password, each on its own line, give "alice|s3cret word|".
    QCOMPARE(record.value(QStringLiteral("auth")), QStringLiteral("alice|s3cret word|"));
    // Only the owner may read and write the credentials file.
    QCOMPARE(record.value(QStringLiteral("authmode")), QStringLiteral("600"));
    // getcwd resolves links, so the recorded folder is compared with m_dir's canonical path.
    QCOMPARE(record.value(QStringLiteral("cwd")), QDir(m_dir.path()).canonicalPath());
    const QString credentials = arguments.at(arguments.indexOf(QStringLiteral("--auth-user-pass")) + 1);
    // The file exists only while OpenVPN reads it and is gone once dialOpenVpn returns.
    QVERIFY(!QFile::exists(credentials)); // removed afterwards
}

void TestWendrel::anonymousDialPassesNoCredentials()
{
    qputenv("FAKE_OPENVPN_MODE", "auth");
    DialRequest request;
    request.server = QStringLiteral("10.0.0.1");
    request.port = QStringLiteral("80");
    request.timeoutSeconds = 60;
    dialOpenVpn(request, QString(), stubSetup());
    QVERIFY(!recordedArguments(readRecord(m_record)).contains(QStringLiteral("--auth-user-pass")));
}

void TestWendrel::missingConfigurationOrProgram()
{
    DialRequest request;
    request.server = QStringLiteral("10.0.0.1");
    request.port = QStringLiteral("80");
    request.timeoutSeconds = 5;
    DialSetup setup = stubSetup();
    setup.configFile = m_dir.filePath(QStringLiteral("missing.ovpn"));
    // A missing configuration is reported as kDialCannotStart, and so is a missing program.
    // Neither case starts anything, as the record check below confirms.
    QCOMPARE(dialOpenVpn(request, QString(), setup).code, kDialCannotStart);
    setup = stubSetup();
    setup.openvpnProgram = m_dir.filePath(QStringLiteral("no-openvpn"));
    QCOMPARE(dialOpenVpn(request, QString(), setup).code, kDialCannotStart);
    QVERIFY(!QFile::exists(m_record));
}

void TestWendrel::resultTextReadsBack()
{
    // The line feed inside the message comes back as a space, so the message stays on a single
    // line of the result.
    const DialOutcome outcome{kDialFailed, QStringLiteral("TCP: connect to [AF_INET]10.0.0.1:80 failed:\nrefused")};
    QString message;
    QCOMPARE(decodeDialResult(QString::fromUtf8(resultFileText(outcome)), message), kDialFailed);
    QCOMPARE(message, QStringLiteral("TCP: connect to [AF_INET]10.0.0.1:80 failed: refused"));
    // The number kDialConnected reads back as, 1001, is what programWritesResults_data compares
    // the program's results against.
    QCOMPARE(
        decodeDialResult(QString::fromUtf8(resultFileText({kDialConnected, QStringLiteral("connected")})), message),
        1001);
}

// OpenVPN's lines are short, but a message of any length still gives a result the client reads.
void TestWendrel::resultTextStaysWithinTheClientsLimit()
{
    // The message is far longer than the limit, and its first characters take more than one byte
    // each in UTF-8.
    const QString message = QStringLiteral("外网") + QString(20000, QLatin1Char('x'));
    const QByteArray text = resultFileText({kDialFailed, message});
    QVERIFY2(text.size() <= dialResultMaxBytes, QByteArray::number(text.size()).constData());
    QString decoded;
    QCOMPARE(decodeDialResult(QString::fromUtf8(text), decoded), kDialFailed);
    QVERIFY(decoded.size() > 1000);
    // The decoded text is a start of the original that is longer than 1000 characters. The text is
    // cut from its end and keeps its beginning.
    QVERIFY(message.startsWith(decoded));
}

// The result goes into the owner's control folder, which only the owner and root can reach, and replaces
// whatever has its name there without following it.
void TestWendrel::resultFileReplacesALinkWithoutFollowingIt()
{
    QTemporaryDir root(QStringLiteral("/tmp/corvane-tunnel-XXXXXX"));
    QVERIFY(root.isValid());
    const qint64 owner = testOwner();
    QString error;
    const QString folder = platform::prepareTunnelControlDir(root.path(), owner, &error);
    QVERIFY2(!folder.isEmpty(), qPrintable(error));
    const QString victim = m_dir.filePath(QStringLiteral("victim"));
    QVERIFY(writeFile(victim, "keep me"));
    // A link already sits at the result's name and points at a file that must survive.
    QVERIFY(QFile::link(victim, folder + QStringLiteral("/ozvpn.data")));
    QVERIFY2(writeResultFile(root.path(), owner, {kDialTimedOut, QStringLiteral("connecting timed out")}, &error),
             qPrintable(error));
    QFile victimFile(victim);
    QVERIFY(victimFile.open(QIODevice::ReadOnly));
    QCOMPARE(victimFile.readAll(), QByteArray("keep me"));
    const QString resultPath = folder + QStringLiteral("/ozvpn.data");
    struct stat info
    {
    };
    QCOMPARE(::lstat(QFile::encodeName(resultPath).constData(), &info), 0);
    QVERIFY(S_ISREG(info.st_mode));
    QCOMPARE(qint64(info.st_uid), owner);
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
    QFile resultFile(resultPath);
    QVERIFY(resultFile.open(QIODevice::ReadOnly));
    // The exact bytes give the format the client reads: the code, -2 for a time-out, and the
    // message, each in its tags, ending with "\r\n".
    QCOMPARE(resultFile.readAll(),
             QByteArray("<ozvpnerrcode>-2</ozvpnerrcode><ozvpnerrdata>connecting timed out</ozvpnerrdata>\r\n"));
    // Hidden is included, so any leftover dot file would show up. Only the result file may remain
    // in the folder.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("ozvpn.data")});
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
    QCOMPARE(qint64(info.st_uid), owner);
    QCOMPARE(info.st_mode & 07777, mode_t(0700));
}

void TestWendrel::resultFolderMustNotBeALink()
{
    QTemporaryDir root(QStringLiteral("/tmp/corvane-tunnel-XXXXXX"));
    QTemporaryDir real;
    QVERIFY(root.isValid() && real.isValid());
    // The owner's folder is itself a link to another folder. The write must fail and leave that
    // folder empty.
    QVERIFY(QFile::link(real.path(), platform::tunnelControlDir(testOwner(), root.path())));
    QString error;
    QVERIFY(!writeResultFile(root.path(), testOwner(), {kDialConnected, QStringLiteral("connected")}, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(QDir(real.path()).isEmpty());
}

void TestWendrel::settingFileChoosesOpenVpnOnlyWhenTrustworthy()
{
    QTemporaryDir install;
    const QString program = install.filePath(QStringLiteral("wendrel"));
    QVERIFY(writeFile(program, "program"));
    const QString settings = install.filePath(QStringLiteral("wendrel.conf"));
    const QByteArray line = "# test\nopenvpn = " + QByteArray(STUB_OPENVPN) + "\n";

    // Without a settings file the system's OpenVPN is used, and the configuration is wendrel.ovpn
    // beside the program.
    QCOMPARE(setupBesideProgram(program).openvpnProgram, QStringLiteral("/usr/sbin/openvpn"));
    QCOMPARE(setupBesideProgram(program).configFile, install.filePath(QStringLiteral("wendrel.ovpn")));

    QVERIFY(writeFile(settings, line));
    // Mode 0604, readable by others but writable only by the owner, is trusted, so the line's
    // program is used.
    QFile::setPermissions(settings, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    QCOMPARE(setupBesideProgram(program).openvpnProgram, QStringLiteral(STUB_OPENVPN));

    // Once others may write the file it is ignored and the default comes back.
    QFile::setPermissions(settings, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::WriteOther);
    QCOMPARE(setupBesideProgram(program).openvpnProgram, QStringLiteral("/usr/sbin/openvpn"));

    QFile::remove(settings);
    const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere.conf"));
    QVERIFY(writeFile(elsewhere, line));
    QFile::setPermissions(elsewhere, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A link is not trusted even when its target is private to its owner.
    QVERIFY(QFile::link(elsewhere, settings));
    QCOMPARE(setupBesideProgram(program).openvpnProgram, QStringLiteral("/usr/sbin/openvpn"));

    QFile::remove(settings);
    // A relative path is refused, even in a private file.
    QVERIFY(writeFile(settings, "openvpn=relative/openvpn\n"));
    QFile::setPermissions(settings, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(setupBesideProgram(program).openvpnProgram, QStringLiteral("/usr/sbin/openvpn"));
}

// A copy of the program with the stand-in OpenVPN set beside it, as an installation would hold it.
QString TestWendrel::installProgram()
{
    const QString folder = m_dir.filePath(QStringLiteral("install"));
    QDir().mkpath(folder);
    const QString program = folder + QStringLiteral("/wendrel");
    // Set up once and reused by every later call in the run.
    if (!QFile::exists(program)) {
        QFile::copy(QStringLiteral(WENDREL_PROGRAM), program);
        writeFile(folder + QStringLiteral("/wendrel.ovpn"), "client\ndev tun\n");
        writeFile(folder + QStringLiteral("/wendrel.conf"), "openvpn=" + QByteArray(STUB_OPENVPN) + "\n");
        // Private to the owner, so it passes the trust check that
        // settingFileChoosesOpenVpnOnlyWhenTrustworthy covers.
        QFile::setPermissions(folder + QStringLiteral("/wendrel.conf"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return program;
}

// The program's environment: the test's control root and, even where the tests run as root, no note of an
// elevation tool, so the program takes the folders the test gives it and works for the user running it.
QProcessEnvironment TestWendrel::programEnvironment(const QByteArray& mode) const
{
    // The environment starts from the test's own, which carries the FAKE_OPENVPN_RECORD set in
    // init down to OpenVPN.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("SUDO_UID"));
    environment.remove(QStringLiteral("PKEXEC_UID"));
    environment.insert(QStringLiteral("CORVANE_TUNNEL_DIR"), m_tunnelRoot.path());
    environment.insert(QStringLiteral("FAKE_OPENVPN_MODE"), QString::fromLatin1(mode));
    return environment;
}

// Where the program leaves its result for the user running it.
QString TestWendrel::programResultPath() const
{
    // With no notes from an elevation tool, the program works for the real user running it, whose
    // folder this is.
    return platform::tunnelControlDir(platform::realUserId(), m_tunnelRoot.path()) + QStringLiteral("/ozvpn.data");
}

// Runs the program with its standard input to its end and returns its result file's text.
QString TestWendrel::runProgram(const QStringList& arguments, const QByteArray& input, const QByteArray& mode)
{
    // Removed first, so a result left by an earlier run cannot pass for this one.
    QFile::remove(programResultPath());
    QProcess process;
    process.setProcessEnvironment(programEnvironment(mode));
    process.start(installProgram(), arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        return QStringLiteral("program did not end");
    QFile result(programResultPath());
    if (!result.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(result.readAll());
}

void TestWendrel::programWritesResults_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<bool>("anonymous");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    // Literal codes, 1001 for up and -2 for a time-out, check the numbers the client reads from
    // the result file.
    QTest::newRow("up") << QByteArray("up") << false << 1001 << QString();
    QTest::newRow("anonymous up") << QByteArray("up") << true << 1001 << QString();
    QTest::newRow("auth failure") << QByteArray("auth") << false << kDialFailed << QStringLiteral("用户或密码设置错误");
    QTest::newRow("refused") << QByteArray("refused") << false << kDialFailed
                             << QStringLiteral("服务器地址或端口设置错误");
    // dialParameterText below gives a two-second time-out, so the "hang" run ends on its own.
    QTest::newRow("time-out") << QByteArray("hang") << false << -2 << QString();
}

void TestWendrel::programWritesResults()
{
    QFETCH(QByteArray, mode);
    QFETCH(bool, anonymous);
    QFETCH(int, code);
    QFETCH(QString, reason);
    const QString user = anonymous ? QString() : QStringLiteral("alice");
    const QStringList arguments =
        platform::splitCommandLine(dialParameterText(QStringLiteral("127.0.0.1"), QStringLiteral("1194"), user, 2));
    const QString text = runProgram(arguments, dialPasswordInput(QStringLiteral("s3cret")), mode);
    const auto record = readRecord(m_record);
    m_leftRunning.append(record.value(QStringLiteral("pid")).toLongLong());
    QString message;
    QCOMPARE(decodeDialResult(text, message), code);
    if (!reason.isEmpty())
        QCOMPARE(clientReason(message), reason);
    // An anonymous dial gives OpenVPN no credentials file, so the record has no auth line.
    QCOMPARE(record.contains(QStringLiteral("auth")), !anonymous);
    if (!anonymous)
        QCOMPARE(record.value(QStringLiteral("auth")), QStringLiteral("alice|s3cret|"));
}

// Started with pkexec's note of a caller that is not our parent (as when the client has ended before
// pkexec started us), the dialler cannot tell for whom it would dial: it says so, dials nothing and makes no
// folder for anyone.
void TestWendrel::programRefusesAnUnconfirmedCaller()
{
    if (platform::realUserId() != 0)
        QSKIP("only a dialler that runs as root works for a caller it has to confirm");
    const qint64 claimed = 65534;
    // With a caller's note the dialler takes only the fixed places; nothing may appear in the claimed user's.
    const QString claimedFolder = platform::tunnelControlDir(claimed, QStringLiteral("/run/corvane"));
    // The folder may already exist from elsewhere. What is checked is that this run neither makes
    // nor removes it.
    const bool existedBefore = QFileInfo::exists(claimedFolder);
    QProcessEnvironment environment = programEnvironment("up");
    // The program's parent is this test, running as root (uid 0), so a note naming 65534 cannot be
    // confirmed, as in the "PKEXEC_UID from a root shell" row.
    environment.insert(QStringLiteral("PKEXEC_UID"), QString::number(claimed));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(installProgram(),
                  platform::splitCommandLine(dialParameterText(QStringLiteral("127.0.0.1"), QStringLiteral("1194"),
                                                               QStringLiteral("alice"), 5)));
    process.write(dialPasswordInput(QStringLiteral("s3cret")));
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), kExitCallerUnconfirmed);
    const QString said = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(said.contains(QStringLiteral("cannot confirm which user asked")), qPrintable(said));
    QVERIFY(!QFile::exists(m_record)); // OpenVPN never started
    QCOMPARE(QFileInfo::exists(claimedFolder), existedBefore);
}

// Every local user can read every command line. While the dialler runs through the elevation program
// and OpenVPN waits for its server, none of them holds the password or its scrambled form, which reads
// back with the keys every installation carries.
void TestWendrel::noCommandLineHoldsThePassword()
{
    const QString password = QStringLiteral("s3cret-4711");
    const QByteArray input = dialPasswordInput(password);
    // Without its line end the input is the scrambled form, which no command line may contain
    // either.
    const QByteArray scrambled = input.trimmed();
    qputenv("FAKE_OPENVPN_MODE", "hang");
    qunsetenv("SUDO_UID");
    qunsetenv("PKEXEC_UID");
    // A user without raised rights: the dialler is started through the elevation program.
    platform::setIdentityFactsForTesting([] { return platform::IdentityFacts{1000, {QStringLiteral("users")}}; });
    platform::setElevationProgramForTesting(QStringLiteral(STUB_PKEXEC));
    // Both testing hooks are reset when the function returns, including on an early return from a
    // failed check.
    const auto restore = qScopeGuard([] {
        platform::setIdentityFactsForTesting({});
        platform::setElevationProgramForTesting(QString());
    });

    QString error;
    // runElevated waits for the dialler to end, so it runs on its own thread while the command
    // lines are scanned. The "hang" run with a three-second time-out ends it.
    std::thread dial([&] {
        runElevated(installProgram(),
                    dialParameterText(QStringLiteral("127.0.0.1"), QStringLiteral("1194"), QStringLiteral("alice"), 3),
                    {ExecuteOption::Hide, ExecuteOption::Wait, ExecuteOption::Elevate}, error, input);
    });
    // Guards are destroyed in reverse order, so the thread is joined before the hooks it uses are
    // reset.
    const auto join = qScopeGuard([&dial] { dial.join(); });
    // Once OpenVPN runs, the elevation program, the dialler and OpenVPN have all been started.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_record), 20000);
    const auto record = readRecord(m_record);
    m_leftRunning.append(record.value(QStringLiteral("pid")).toLongLong());
    QStringList holding;
    int dialCommandLines = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray shown = cmdline.readAll();
        // /proc cmdline separates arguments with NUL bytes. A search for both words finds the
        // dialler's line however its arguments are split.
        if (shown.contains("127.0.0.1") && shown.contains("alice"))
            ++dialCommandLines;
        if (shown.contains(password.toLatin1()) || shown.contains(scrambled))
            holding.append(QString::fromLocal8Bit(shown).replace(QLatin1Char('\0'), QLatin1Char(' ')));
    }
    QVERIFY2(holding.isEmpty(), qPrintable(holding.join(QLatin1Char('\n'))));
    // Shows that the scan really saw the dialler while it ran, so an empty holding list means
    // something.
    QVERIFY(dialCommandLines >= 1); // the dialler itself was seen
    // The password still reached OpenVPN, through the private credentials file.
    QCOMPARE(record.value(QStringLiteral("auth")), QStringLiteral("alice|") + password + QLatin1Char('|'));
}

void TestWendrel::programCleansUpOnStopSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestWendrel::programCleansUpOnStopSignal()
{
    QFETCH(int, signal);
    QTemporaryDir temp; // the private folder is made here
    QFile::remove(programResultPath());
    QProcessEnvironment environment = programEnvironment("hang");
    // The private folder with the credentials is made under TMPDIR, which points inside temp here.
    environment.insert(QStringLiteral("TMPDIR"), temp.path());
    QProcess process;
    process.setProcessEnvironment(environment);
    // The time-out of 120 seconds outlasts every wait in this test, so only the signal ends the
    // run.
    process.start(installProgram(), {QStringLiteral("127.0.0.1"), QStringLiteral("1194"), QStringLiteral("alice"),
                                     QStringLiteral("120")});
    QVERIFY(process.waitForStarted());
    // Password input is written after the start is confirmed, then the channel is closed so the
    // program sees the end of its input.
    process.write(dialPasswordInput(QStringLiteral("s3cret")));
    process.closeWriteChannel();
    // OpenVPN runs with the credentials in the private folder; then the dialler is told to stop.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_record), 20000);
    const auto record = readRecord(m_record);
    const qint64 openvpn = record.value(QStringLiteral("pid")).toLongLong();
    m_leftRunning.append(openvpn);
    const QStringList arguments = recordedArguments(record);
    const QString credentials = arguments.at(arguments.indexOf(QStringLiteral("--auth-user-pass")) + 1);
    // Shows that the credentials file lives in the private folder made under temp.
    QVERIFY(credentials.startsWith(temp.path() + QLatin1Char('/')));
    QCOMPARE(record.value(QStringLiteral("auth")), QStringLiteral("alice|s3cret|"));

    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), signal), 0);
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // The program exits normally with 128 plus the signal number: for SIGTERM, 15, that is 143.
    QCOMPARE(process.exitCode(), 128 + signal);
    QVERIFY(!platform::isProcessRunning(openvpn));
    QVERIFY(!QFile::exists(credentials));
    // Hidden and all kinds of entries are listed, so nothing of the private folder may remain in
    // temp.
    QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QFile result(programResultPath());
    QVERIFY(result.open(QIODevice::ReadOnly));
    QString message;
    QCOMPARE(decodeDialResult(QString::fromUtf8(result.readAll()), message), kDialStopped);
    // The stop message names the signal. The row's data tag is the signal's name, so contains
    // checks it.
    QVERIFY2(message.contains(QTest::currentDataTag()), qPrintable(message));
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestWendrel)
#include "tst_wendrel.moc"
