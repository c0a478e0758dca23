// A real tunnel: wendrel and the system's OpenVPN against an OpenVPN server on loopback, with certificates
// made here. Needs root and a TUN device; skipped with the reason where the machine has neither.
// Started as "tst_tunnel --end-tunnel [socket]" the program only asks a tunnel to end, as the client does,
// and exits with the outcome: the test runs it so under other users.

#include "dialler/Dialler.h"
#include "platform/Elevation.h"
#include "platform/Processes.h"
#include "platform/RunIdentity.h"
#include "platform/TunnelControl.h"
#include "public/Elevation.h"
#include "public/ProgramLaunch.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <grp.h>
#include <unistd.h>

namespace {

const QString kOpenVpn = QStringLiteral("/usr/sbin/openvpn");

[[maybe_unused]] bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

// Processes whose command line mentions the text (the client OpenVPN started for our configuration).
QList<qint64> processesMentioning(const QByteArray& text)
{
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && readFile(QStringLiteral("/proc/%1/cmdline").arg(entry)).contains(text) &&
            platform::isProcessRunning(pid))
            found.append(pid);
    }
    return found;
}

} // namespace

class TestTunnel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void tunnel_data();
    void tunnel();
    void onlyTheOwnerEndsTheTunnel_data();
    void onlyTheOwnerEndsTheTunnel();

private:
    bool run(const QString& program, const QStringList& arguments);
    QString dial(const QString& port, const QString& password);

    QTemporaryDir m_dir;
    // Short, because a socket's path is: not in the deep temporary folder of the build.
    QTemporaryDir m_tunnelRoot{QStringLiteral("/tmp/corvane-tunnel-XXXXXX")};
    QString m_install;
    QProcess m_server;
    quint16 m_port = 0;
};

bool TestTunnel::run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void TestTunnel::initTestCase()
{
    if (platform::identityFacts().effectiveUid != 0)
        QSKIP("a real tunnel needs root to create TUN devices; this test runs as a normal user");
    QFile tun(QStringLiteral("/dev/net/tun"));
    if (!tun.open(QIODevice::ReadWrite))
        QSKIP("no usable TUN device (/dev/net/tun) on this machine");
    tun.close();
    if (!QFileInfo(kOpenVpn).isExecutable())
        QSKIP("OpenVPN is not installed (/usr/sbin/openvpn)");
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        QSKIP("openssl is not installed: the test cannot make its certificates");
    QVERIFY(m_dir.isValid());
    QVERIFY(m_tunnelRoot.isValid());

    // A certificate authority and a server certificate for this run only.
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    QVERIFY(run(openssl, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                             QStringList{QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                         QStringLiteral("/CN=corvane-test-ca"), QStringLiteral("-keyout"),
                                         QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.crt")}));
    QVERIFY(run(openssl,
                QStringList{QStringLiteral("req")} + ec +
                    QStringList{QStringLiteral("-subj"), QStringLiteral("/CN=server"), QStringLiteral("-keyout"),
                                QStringLiteral("server.key"), QStringLiteral("-out"), QStringLiteral("server.csr")}));
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("server.ext")),
                      "extendedKeyUsage=serverAuth\nkeyUsage=digitalSignature,keyAgreement\n"));
    QVERIFY(run(openssl, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                          QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
                          QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                          QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                          QStringLiteral("server.ext"), QStringLiteral("-out"), QStringLiteral("server.crt")}));

    // The server lets in exactly alice with her password: OpenVPN hands the check a file of both lines.
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("expected")), "alice\ns3cret\n"));
    m_port = freeLoopbackPort();
    QVERIFY(m_port != 0);
    const QString serverLog = m_dir.filePath(QStringLiteral("server.log"));
    m_server.setWorkingDirectory(m_dir.path());
    m_server.start(kOpenVpn, {QStringLiteral("--dev"),
                              QStringLiteral("tun"),
                              QStringLiteral("--proto"),
                              QStringLiteral("tcp-server"),
                              QStringLiteral("--local"),
                              QStringLiteral("127.0.0.1"),
                              QStringLiteral("--port"),
                              QString::number(m_port),
                              QStringLiteral("--server"),
                              QStringLiteral("10.213.77.0"),
                              QStringLiteral("255.255.255.0"),
                              QStringLiteral("--topology"),
                              QStringLiteral("subnet"),
                              QStringLiteral("--ca"),
                              QStringLiteral("ca.crt"),
                              QStringLiteral("--cert"),
                              QStringLiteral("server.crt"),
                              QStringLiteral("--key"),
                              QStringLiteral("server.key"),
                              QStringLiteral("--dh"),
                              QStringLiteral("none"),
                              QStringLiteral("--verify-client-cert"),
                              QStringLiteral("none"),
                              QStringLiteral("--script-security"),
                              QStringLiteral("2"),
                              QStringLiteral("--auth-user-pass-verify"),
                              QStringLiteral("/usr/bin/cmp -s ") + m_dir.filePath(QStringLiteral("expected")),
                              QStringLiteral("via-file"),
                              QStringLiteral("--username-as-common-name"),
                              QStringLiteral("--log"),
                              serverLog,
                              QStringLiteral("--verb"),
                              QStringLiteral("3")});
    QVERIFY(m_server.waitForStarted());
    QDeadlineTimer ready(30000);
    while (!readFile(serverLog).contains("Initialization Sequence Completed")) {
        if (m_server.state() == QProcess::NotRunning || ready.hasExpired()) {
            const QList<QByteArray> lines = readFile(serverLog).trimmed().split('\n');
            const QByteArray why = "the OpenVPN server cannot start here (no TUN device?): " + lines.last();
            QSKIP(why.constData());
        }
        QThread::msleep(50);
    }

    // The dialler as installed: its client configuration and the certificate authority beside it.
    m_install = m_dir.filePath(QStringLiteral("install"));
    QVERIFY(QDir().mkpath(m_install));
    QVERIFY(QFile::copy(QStringLiteral(WENDREL_PROGRAM), m_install + QStringLiteral("/wendrel")));
    QVERIFY(QFile::copy(m_dir.filePath(QStringLiteral("ca.crt")), m_install + QStringLiteral("/ca.crt")));
    QVERIFY(writeFile(m_install + QStringLiteral("/wendrel.ovpn"),
                      "client\ndev tun\nproto tcp-client\nnobind\nremote-cert-tls server\nca ca.crt\n"
                      "connect-retry-max 1\nverb 3\n"));
}

void TestTunnel::cleanup()
{
    const QList<qint64> left = processesMentioning((m_install + QStringLiteral("/wendrel.ovpn")).toLocal8Bit());
    for (qint64 pid : left)
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    // An OpenVPN that ends removes its control socket: gone before the next test dials on the same path.
    for (qint64 pid : left)
        QTRY_VERIFY_WITH_TIMEOUT(!platform::isProcessRunning(pid), 10000);
}

void TestTunnel::cleanupTestCase()
{
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        m_server.waitForFinished(10000);
    }
}

QString TestTunnel::dial(const QString& port, const QString& password)
{
    // Root by hand, not for another user: the dialler then takes the control root given here and leaves
    // the result in root's folder there.
    const QString result = platform::tunnelControlDir(0, m_tunnelRoot.path()) + QStringLiteral("/ozvpn.data");
    QFile::remove(result);
    QProcess wendrel;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("SUDO_UID"));
    environment.remove(QStringLiteral("PKEXEC_UID"));
    environment.insert(QStringLiteral("CORVANE_TUNNEL_DIR"), m_tunnelRoot.path());
    wendrel.setProcessEnvironment(environment);
    wendrel.start(
        m_install + QStringLiteral("/wendrel"),
        platform::splitCommandLine(dialParameterText(QStringLiteral("127.0.0.1"), port, QStringLiteral("alice"), 30)));
    wendrel.write(dialPasswordInput(password));
    wendrel.closeWriteChannel();
    if (!wendrel.waitForFinished(60000))
        return QString();
    return QString::fromUtf8(readFile(result));
}

void TestTunnel::tunnel_data()
{
    QTest::addColumn<bool>("openPort");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("messagePart");
    QTest::newRow("up") << true << QStringLiteral("s3cret") << kDialConnected << QStringLiteral("connected");
    QTest::newRow("wrong password") << true << QStringLiteral("wrong") << kDialFailed << QStringLiteral("AUTH_FAILED");
    QTest::newRow("closed port") << false << QStringLiteral("s3cret") << kDialFailed
                                 << QStringLiteral("failed: Connection refused");
}

void TestTunnel::tunnel()
{
    QFETCH(bool, openPort);
    QFETCH(QString, password);
    QFETCH(int, code);
    QFETCH(QString, messagePart);
    const QString port = QString::number(openPort ? m_port : freeLoopbackPort());
    const QString result = dial(port, password);
    // Whatever ends OpenVPN processes by name ends our server too: say so rather than fail on a refusal.
    QVERIFY2(platform::isProcessRunning(m_server.processId()),
             qPrintable(QStringLiteral("the OpenVPN server ended during the dial; its last line: ") +
                        QString::fromUtf8(readFile(m_dir.filePath(QStringLiteral("server.log"))).trimmed())
                            .section(QLatin1Char('\n'), -1)));
    QString message;
    QCOMPARE(decodeDialResult(result, message), code);
    QVERIFY2(message.contains(messagePart), qPrintable(message));
    const QList<qint64> clients = processesMentioning((m_install + QStringLiteral("/wendrel.ovpn")).toLocal8Bit());
    // Up: the tunnel stays up after the dialler ends; otherwise nothing is left running.
    QCOMPARE(clients.size(), code == kDialConnected ? 1 : 0);
}

namespace {

// Where a user's tunnel is ended from: this program, run by that user (in a folder every user may enter).
QString endingProgram(const QString& folder)
{
    const QString copy = folder + QStringLiteral("/end-tunnel");
    if (!QFile::exists(copy)) {
        QFile::copy(QCoreApplication::applicationFilePath(), copy);
        QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                        QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                        QFileDevice::ExeGroup);
    }
    return copy;
}

// Runs the ending program as the user; the result is its outcome, or -1 when it did not run.
int endTunnelAs(qint64 uid, const QString& program, const QString& tunnelRoot, const QString& socket)
{
    QProcess process;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("CORVANE_TUNNEL_DIR"), tunnelRoot);
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QStringLiteral("/"));
    process.setChildProcessModifier([uid] {
        const gid_t gid = static_cast<gid_t>(uid);
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(static_cast<uid_t>(uid)) != 0)
            ::_exit(120);
    });
    QStringList arguments{QStringLiteral("--end-tunnel")};
    if (!socket.isEmpty())
        arguments.append(socket);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

} // namespace

void TestTunnel::onlyTheOwnerEndsTheTunnel_data()
{
    QTest::addColumn<qint64>("requester"); // -1: this test's own process, root
    QTest::addColumn<bool>("ownSocket");   // asks for its own tunnel, as the client does
    QTest::addColumn<int>("outcome");
    QTest::newRow("the owner") << qint64(65534) << true << int(platform::TunnelEnd::Ended);
    QTest::newRow("another user at the owner's socket") << qint64(65533) << false << int(platform::TunnelEnd::Refused);
    QTest::newRow("another user at his own socket") << qint64(65533) << true << int(platform::TunnelEnd::NoTunnel);
    // Root reaches every folder; OpenVPN itself turns away all but the owner.
    QTest::newRow("root at the owner's socket") << qint64(-1) << false << int(platform::TunnelEnd::Refused);
}

// Dialled as root for the user nobody, the tunnel is ended by nobody's unprivileged process, and by no one
// else.
void TestTunnel::onlyTheOwnerEndsTheTunnel()
{
    QFETCH(qint64, requester);
    QFETCH(bool, ownSocket);
    QFETCH(int, outcome);
    const qint64 owner = 65534;
    QVERIFY2(platform::userAccount(owner), "the test needs the user nobody (65534)");
    DialRequest request;
    request.server = QStringLiteral("127.0.0.1");
    request.port = QString::number(m_port);
    request.user = QStringLiteral("alice");
    request.timeoutSeconds = 30;
    DialSetup setup{kOpenVpn, m_install + QStringLiteral("/wendrel.ovpn"), m_install, m_tunnelRoot.path(), owner};
    const DialOutcome dialled = dialOpenVpn(request, QStringLiteral("s3cret"), setup);
    QCOMPARE(dialled.code, kDialConnected);
    const QList<qint64> clients = processesMentioning((m_install + QStringLiteral("/wendrel.ovpn")).toLocal8Bit());
    QCOMPARE(clients.size(), 1);
    const QString ownerSocket = platform::tunnelSocketPath(owner, m_tunnelRoot.path());

    int result = -1;
    if (requester < 0)
        result = int(platform::endTunnelAt(ownerSocket).outcome);
    else
        result = endTunnelAs(requester, endingProgram(m_tunnelRoot.path()), m_tunnelRoot.path(),
                             ownSocket ? QString() : ownerSocket);
    QCOMPARE(result, outcome);
    if (outcome == int(platform::TunnelEnd::Ended))
        QTRY_VERIFY_WITH_TIMEOUT(!platform::isProcessRunning(clients.constFirst()), 10000);
    else
        QVERIFY(platform::isProcessRunning(clients.constFirst())); // another user's tunnel stays up
}

int main(int argc, char** argv)
{
    // The ending program: what the client does, from whichever user runs it.
    if (argc >= 2 && qstrcmp(argv[1], "--end-tunnel") == 0) {
        const QString socket =
            argc >= 3 ? QString::fromLocal8Bit(argv[2]) : platform::tunnelSocketPath(platform::realUserId());
        return int(platform::endTunnelAt(socket).outcome);
    }
    QCoreApplication app(argc, argv);
    TestTunnel test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tunnel.moc"
