// The dial as the client runs it, against the real dialler (with a stand-in OpenVPN) started through a
// stand-in pkexec: the result reaches the user who dialled and nobody else. A second local user who attacks
// the result's place while the user dials neither touches the user's files nor changes what the dial
// reports. Acting as that second user needs root (tests run as root here and in CI).

#include "client/DialWorker.h"
#include "platform/Elevation.h"
#include "platform/Processes.h"
#include "platform/TunnelControl.h"
#include "public/ClientFolders.h"
#include "public/ClientStartup.h"
#include "public/ProgramLaunch.h"
#include "support/OwnProcesses.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The second user: nobody.
constexpr uid_t kSecondUser = 65534;
constexpr gid_t kSecondUsersGroup = 65534;

enum class Attack {
    None,
    LinkToVictimsFile, // "ozvpn.data" kept re-created as a link to a file of the dialling user
    ForgedSuccess,     // the result kept replaced by one that reports the tunnel up
    FolderInItsPlace,  // "ozvpn.data" kept made a folder
};

// A process of the second user that keeps at its attack on the result's place until it is stopped. It does
// nothing but system calls on paths made before it was forked.
class SecondUser
{
public:
    SecondUser(Attack attack, const QString& resultPath, const QString& victimsFile)
        : m_result(QFile::encodeName(resultPath)), m_forged(QFile::encodeName(resultPath + u".forged"_s)),
          m_victim(QFile::encodeName(victimsFile))
    {
        if (attack == Attack::None)
            return;
        m_pid = ::fork();
        if (m_pid == 0)
            attackForever(attack);
    }

    ~SecondUser()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    SecondUser(const SecondUser&) = delete;
    SecondUser& operator=(const SecondUser&) = delete;

    // Whether the attack ran as the second user until now (it ends only when it cannot become that user).
    bool attacked() const
    {
        int status = 0;
        return m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == 0;
    }

private:
    [[noreturn]] void attackForever(Attack attack)
    {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kSecondUsersGroup, kSecondUsersGroup, kSecondUsersGroup) != 0 ||
            ::setresuid(kSecondUser, kSecondUser, kSecondUser) != 0)
            ::_exit(120);
        static const char forged[] = "<ozvpnerrcode>1001</ozvpnerrcode><ozvpnerrdata>forged</ozvpnerrdata>\r\n";
        for (;;) {
            switch (attack) {
            case Attack::LinkToVictimsFile:
                if (::symlink(m_victim.constData(), m_result.constData()) != 0 && !linksToVictim())
                    ::unlink(m_result.constData());
                break;
            case Attack::ForgedSuccess:
                if (const int fd = ::open(m_forged.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                    fd >= 0) {
                    const ssize_t written = ::write(fd, forged, sizeof forged - 1);
                    ::close(fd);
                    if (written == ssize_t(sizeof forged - 1))
                        ::rename(m_forged.constData(), m_result.constData());
                }
                break;
            case Attack::FolderInItsPlace:
                ::unlink(m_result.constData());
                ::mkdir(m_result.constData(), 0777);
                break;
            case Attack::None:
                break;
            }
            ::sched_yield();
        }
    }

    bool linksToVictim() const
    {
        char target[PATH_MAX];
        const ssize_t length = ::readlink(m_result.constData(), target, sizeof target);
        return length == m_victim.size() && std::memcmp(target, m_victim.constData(), size_t(length)) == 0;
    }

    QByteArray m_result;
    QByteArray m_forged;
    QByteArray m_victim;
    pid_t m_pid = -1;
};

struct FileFacts
{
    QByteArray content;
    mode_t mode = 0;
    uid_t owner = 0;
};

FileFacts factsOf(const QString& path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {testsupport::readBytes(path), info.st_mode, info.st_uid};
}

} // namespace

Q_DECLARE_METATYPE(Attack)

class TestDialWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void secondUserCannotReachTheResult_data();
    void secondUserCannotReachTheResult();
    void folderOpenedToOthersIsNotDialledFrom();

private:
    DialResult dial() const;

    QTemporaryDir m_dir;
    // Short, because the control socket's path in it is; open to pass through, as /run/corvane is.
    QTemporaryDir m_tunnelRoot{u"/tmp/corvane-dialresult-XXXXXX"_s};
    // The dialling user's own file, in a folder every user may look into.
    QTemporaryDir m_victimsFolder{u"/tmp/corvane-victim-XXXXXX"_s};
    QString m_victimsFile;
    QString m_program;
    QString m_openVpnRecord;
};

void TestDialWorker::initTestCase()
{
    QVERIFY(m_dir.isValid() && m_tunnelRoot.isValid() && m_victimsFolder.isValid());
    QCOMPARE(::chmod(QFile::encodeName(m_tunnelRoot.path()).constData(), 0755), 0);
    QCOMPARE(::chmod(QFile::encodeName(m_victimsFolder.path()).constData(), 0755), 0);
    qputenv("CORVANE_TUNNEL_DIR", QFile::encodeName(m_tunnelRoot.path()));
    // The dialler works for the user running the test, confirmed as root by hand is.
    qunsetenv("SUDO_UID");
    qunsetenv("PKEXEC_UID");
    startUpClient();
    confineProcessEndingToThisTest();
    platform::setElevationProgramForTesting(QStringLiteral(STUB_PKEXEC));
    // A user without raised rights, so the dialler is started through pkexec as the client starts it.
    platform::setIdentityFactsForTesting([] { return platform::IdentityFacts{1000, {u"users"_s}}; });

    // The dialler as installed, with the stand-in OpenVPN named beside it; OpenVPN turns the user away.
    const QString install = m_dir.filePath(u"install"_s);
    QVERIFY(QDir().mkpath(install));
    m_program = install + u"/wendrel"_s;
    QVERIFY(QFile::copy(QStringLiteral(WENDREL_PROGRAM), m_program));
    testsupport::writeBytes(install + u"/wendrel.ovpn"_s, "client\ndev tun\n");
    testsupport::writeBytes(install + u"/wendrel.conf"_s, "openvpn=" STUB_OPENVPN "\n");
    QVERIFY(QFile::setPermissions(install + u"/wendrel.conf"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    m_openVpnRecord = m_dir.filePath(u"openvpn-record"_s);
    qputenv("FAKE_OPENVPN_RECORD", QFile::encodeName(m_openVpnRecord));
    qputenv("FAKE_OPENVPN_MODE", "auth");

    m_victimsFile = m_victimsFolder.filePath(u"notes"_s);
    testsupport::writeBytes(m_victimsFile, "36 bytes of the dialling user's own\n");
    QVERIFY(QFile::setPermissions(m_victimsFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

void TestDialWorker::init()
{
    QFile::remove(m_openVpnRecord);
}

void TestDialWorker::cleanup()
{
    qunsetenv("PKEXEC_UID");
    QDir(dialResultFolder()).removeRecursively();
}

DialResult TestDialWorker::dial() const
{
    const DialWorker worker(m_program, dialParameterText(u"127.0.0.1"_s, u"1194"_s, u"alice"_s, 10),
                            dialPasswordInput(u"s3cret"_s));
    return worker.run();
}

void TestDialWorker::secondUserCannotReachTheResult_data()
{
    QTest::addColumn<Attack>("attack");
    QTest::addColumn<QString>("callerNote"); // PKEXEC_UID as the dialler finds it; null: none
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("messagePart");
    QTest::addColumn<bool>("dialled"); // OpenVPN was started
    const QString refused = u"AUTH_FAILED"_s;
    QTest::newRow("nobody else") << Attack::None << QString() << -1 << refused << true;
    QTest::newRow("a link to the user's file, kept re-created")
        << Attack::LinkToVictimsFile << QString() << -1 << refused << true;
    QTest::newRow("the result kept replaced by a forged success")
        << Attack::ForgedSuccess << QString() << -1 << refused << true;
    QTest::newRow("a folder kept in the result's place")
        << Attack::FolderInItsPlace << QString() << -1 << refused << true;
    // pkexec's note names a caller that is not the dialler's parent, as when the client has ended: the
    // dialler refuses, and a client still waiting sees a failed dial.
    QTest::newRow("the caller cannot be confirmed")
        << Attack::None << QString::number(kSecondUser) << -1244 << u"get result failed"_s << false;
}

void TestDialWorker::secondUserCannotReachTheResult()
{
    QFETCH(Attack, attack);
    QFETCH(QString, callerNote);
    QFETCH(int, code);
    QFETCH(QString, messagePart);
    QFETCH(bool, dialled);
    if (::geteuid() != 0)
        QSKIP("acting as a second user needs root");
    if (!callerNote.isNull())
        qputenv("PKEXEC_UID", callerNote.toLatin1());
    const FileFacts victimsFileBefore = factsOf(m_victimsFile);

    DialResult result;
    {
        SecondUser secondUser(attack, DialWorker::resultFilePath(), m_victimsFile);
        result = dial();
        QVERIFY2(attack == Attack::None || secondUser.attacked(), "the second user's attack did not run");
    }

    const FileFacts victimsFileAfter = factsOf(m_victimsFile);
    QCOMPARE(victimsFileAfter.content, victimsFileBefore.content);
    QCOMPARE(victimsFileAfter.mode, victimsFileBefore.mode);
    QCOMPARE(victimsFileAfter.owner, victimsFileBefore.owner);
    QCOMPARE(result.code, code);
    QVERIFY2(result.text.contains(messagePart), qPrintable(result.text));
    QCOMPARE(QFile::exists(m_openVpnRecord), dialled);
}

// A user who opened the result's folder to others cannot tell what they put in it: the dial is not made,
// and its end says why.
void TestDialWorker::folderOpenedToOthersIsNotDialledFrom()
{
    if (::geteuid() != 0)
        QSKIP("acting as a second user needs root");
    const QString folder = dialResultFolder();
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    // The second user's success waits there before the dial.
    {
        SecondUser secondUser(Attack::ForgedSuccess, DialWorker::resultFilePath(), m_victimsFile);
        QTRY_VERIFY(QFile::exists(DialWorker::resultFilePath()));
    }
    const DialResult result = dial();
    QCOMPARE(result.code, -1244);
    QVERIFY2(result.text.startsWith(u"cannot clear the old result: "_s), qPrintable(result.text));
    QVERIFY2(result.text.contains(folder), qPrintable(result.text));
    QVERIFY(!QFile::exists(m_openVpnRecord));
}

QTEST_GUILESS_MAIN(TestDialWorker)
#include "tst_DialWorker.moc"
