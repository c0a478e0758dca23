#include "UpgraderTestSupport.h"
#include "support/ScriptedHttpServer.h"

#include <QProcess>
#include <QTest>

#include <csignal>

using testsupport::readRecord;
using testsupport::recordedArguments;

// Quillet as the client starts it: a program of its own, given the host, the current and the newest version.
class TestQuillet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void installsTheDownloadedInstaller_data();
    void installsTheDownloadedInstaller();
    void twoArgumentsEndAtOnce();
    void failedUpgradeEndsWithFailureStatus_data();
    void failedUpgradeEndsWithFailureStatus();
    void fullDiskIsNamed();
    void stopSignalTakesThePartialDownloadAway_data();
    void stopSignalTakesThePartialDownloadAway();

private:
    // Quillet's exit code; -1 when it crashed or did not end. With a wrapper, Quillet runs under it: the program
    // and its arguments follow the wrapper's own.
    int runQuillet(const QStringList& arguments, const QStringList& wrapper = {});
    QProcessEnvironment quilletEnvironment() const;

    QString m_record;
    QString m_errorOutput; // what the last run wrote to its error output
    std::unique_ptr<upgradertest::InstalledClient> m_client;
};

void TestQuillet::initTestCase()
{
    m_record = QDir::tempPath() + QStringLiteral("/installer-record.txt");
}

void TestQuillet::init()
{
    QFile::remove(m_record);
    upgradertest::removeUpgraderFolders();
    m_client = std::make_unique<upgradertest::InstalledClient>();
}

void TestQuillet::cleanup()
{
    m_client.reset();
}

QProcessEnvironment TestQuillet::quilletEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The system-wide settings store is found beside the program, here moved to the installed client's folder.
    environment.insert(QStringLiteral("CORVANE_PROGRAM_DIR"), m_client->programDir());
    environment.insert(QStringLiteral("INSTALLER_RECORD"), m_record);
    return environment;
}

int TestQuillet::runQuillet(const QStringList& arguments, const QStringList& wrapper)
{
    QProcess quillet;
    quillet.setProcessEnvironment(quilletEnvironment());
    quillet.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    if (wrapper.isEmpty())
        quillet.start(QStringLiteral(QUILLET_PROGRAM), arguments);
    else
        quillet.start(wrapper.first(), wrapper.mid(1) + QStringList{QStringLiteral(QUILLET_PROGRAM)} + arguments);
    // The service runs in this process: the event loop must turn while Quillet works.
    if (!QTest::qWaitFor([&] { return quillet.state() == QProcess::NotRunning; }, 60000)) {
        quillet.kill();
        quillet.waitForFinished();
        return -1;
    }
    m_errorOutput = QString::fromUtf8(quillet.readAllStandardError());
    qDebug().noquote() << m_errorOutput;
    return quillet.exitStatus() == QProcess::NormalExit ? quillet.exitCode() : -1;
}

void TestQuillet::installsTheDownloadedInstaller_data()
{
    QTest::addColumn<bool>("installedClient");
    QTest::addColumn<QStringList>("beside");

    QTest::newRow("branding handed over") << true << QStringList{"Organization.ini", "corvanesetup.exe", "velmar.ico"};
    QTest::newRow("no uninstall entry") << false << QStringList{"corvanesetup.exe"};
}

void TestQuillet::installsTheDownloadedInstaller()
{
    QFETCH(bool, installedClient);
    QFETCH(QStringList, beside);

    if (installedClient) {
        m_client->writeUninstallEntry();
        m_client->writeBranding(QStringLiteral("velmar.ico"));
        m_client->writeInstallFile(QStringLiteral("velmar.ico"), "icon bytes");
    }
    SimulatedService service;
    const QString host = upgradertest::startService(service, upgradertest::standInInstaller());
    QVERIFY(!host.isEmpty());

    // A fourth argument is read and ignored.
    QCOMPARE(runQuillet({host, QStringLiteral("6.0.16.915"), QStringLiteral("6.0.17.1"), QStringLiteral("Corvane")}),
             0);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_record), 20000);

    const auto record = readRecord(m_record);
    QCOMPARE(recordedArguments(record),
             (QStringList{QStringLiteral("/sp-"), QStringLiteral("/silent"), QStringLiteral("/norestart")}));
    // Downloaded into a folder of its own that only its owner can enter, and runnable by its owner only.
    QVERIFY2(record.value(QStringLiteral("folder")).startsWith(QDir::tempPath() + QStringLiteral("/Quillet-")),
             qPrintable(record.value(QStringLiteral("folder"))));
    QCOMPARE(record.value(QStringLiteral("foldermode")), QStringLiteral("700"));
    QCOMPARE(record.value(QStringLiteral("mode")), QStringLiteral("700"));
    QStringList files = record.values(QStringLiteral("beside"));
    files.sort();
    QCOMPARE(files, beside);
    if (installedClient)
        QCOMPARE(record.value(QStringLiteral("organization")), QStringLiteral("[Organization]\r"));
    QCOMPARE(service.downloadRequests(),
             (QList<QByteArray>{"HEAD /download/corvanesetup.exe", "GET /download/corvanesetup.exe Range: bytes=0-"}));
}

void TestQuillet::twoArgumentsEndAtOnce()
{
    SimulatedService service;
    const QString host = upgradertest::startService(service, upgradertest::standInInstaller());
    QCOMPARE(runQuillet({host, QStringLiteral("6.0.16.915")}), 0);
    QVERIFY(service.downloadRequests().isEmpty());
    QCOMPARE(upgradertest::upgraderFolders(), QStringList());
    QVERIFY(!QFile::exists(m_record));
}

void TestQuillet::failedUpgradeEndsWithFailureStatus_data()
{
    QTest::addColumn<QByteArray>("installer");
    QTest::addColumn<SimulatedService::Fault>("fault");
    QTest::addColumn<QStringList>("reason"); // parts of the logged reason, Qt's own in Chinese as well

    // A whole installer that cannot be run, as from a temporary folder mounted noexec.
    QTest::newRow("installer cannot start")
        << QByteArray("#!/nonexistent/corvane-interpreter\n") << SimulatedService::Fault::None
        << QStringList{QStringLiteral("无法启动安装程序 "), QStringLiteral("此文件或目录不存在")};
    QTest::newRow("download fails") << upgradertest::standInInstaller() << SimulatedService::Fault::DownloadHttp500
                                    << QStringList{QStringLiteral("返回了错误：HTTP 500（服务器内部错误）")};
}

void TestQuillet::failedUpgradeEndsWithFailureStatus()
{
    QFETCH(QByteArray, installer);
    QFETCH(SimulatedService::Fault, fault);
    QFETCH(QStringList, reason);

    SimulatedService service;
    const QString host = upgradertest::startService(service, installer);
    QVERIFY(!host.isEmpty());
    service.setFault(fault);

    // After the countdown it ends, with a status that says the upgrade did not happen.
    QCOMPARE(runQuillet({host, QStringLiteral("6.0.16.915"), QStringLiteral("6.0.17.1")}), 1);
    QVERIFY(service.downloadRequests().contains("HEAD /download/corvanesetup.exe"));
    QVERIFY(!QFile::exists(m_record));
    QCOMPARE(upgradertest::upgraderFolders(), QStringList());
    for (const QString& part : reason)
        QVERIFY2(m_errorOutput.contains(part), qPrintable(m_errorOutput));
}

// The installer does not fit on the disk: the user reads that the disk is full.
void TestQuillet::fullDiskIsNamed()
{
    // A temporary folder on a small file system of its own, in a mount namespace of Quillet's alone.
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-rm"), QStringLiteral("true")});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        QSKIP("needs a mount namespace of its own (unshare -rm)");
    const QString smallDisk = QDir::tempPath() + QStringLiteral("/small-disk");
    QVERIFY(QDir().mkpath(smallDisk));
    const QStringList wrapper{QStringLiteral("unshare"),
                              QStringLiteral("-rm"),
                              QStringLiteral("sh"),
                              QStringLiteral("-c"),
                              QStringLiteral("mount -t tmpfs -o size=256k tmpfs \"$0\" && TMPDIR=\"$0\" exec \"$@\""),
                              smallDisk};

    SimulatedService service;
    const QString host = upgradertest::startService(service, QByteArray(4 * 1024 * 1024, 'x'));
    QVERIFY(!host.isEmpty());
    QCOMPARE(runQuillet({host, QStringLiteral("6.0.16.915"), QStringLiteral("6.0.17.1")}, wrapper), 1);
    QVERIFY2(m_errorOutput.contains(QStringLiteral("磁盘空间不足")), qPrintable(m_errorOutput));
    QVERIFY(!QFile::exists(m_record));
}

void TestQuillet::stopSignalTakesThePartialDownloadAway_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void TestQuillet::stopSignalTakesThePartialDownloadAway()
{
    QFETCH(int, signal);

    // An installer without end: the download is under way until the signal comes.
    using Server = testsupport::ScriptedHttpServer;
    Server server(Server::chunkedHead(), Server::chunkedHead());
    server.feedWithoutEnd("GET", Server::chunked(QByteArray(16384, 'x'), 16384, false));
    const QString host = server.listen();
    QVERIFY(!host.isEmpty());

    QProcess quillet;
    quillet.setProcessEnvironment(quilletEnvironment());
    quillet.setProcessChannelMode(QProcess::ForwardedChannels);
    // As from a terminal, whatever this test inherited.
    quillet.setChildProcessModifier([] { ::signal(SIGINT, SIG_DFL); });
    quillet.start(QStringLiteral(QUILLET_PROGRAM), {host, QStringLiteral("6.0.16.915"), QStringLiteral("6.0.17.1")});
    QVERIFY(quillet.waitForStarted());
    const auto downloaded = [] {
        qint64 bytes = 0;
        for (const QString& folder : upgradertest::upgraderFolders())
            bytes +=
                QFileInfo(QDir::tempPath() + QLatin1Char('/') + folder + QStringLiteral("/corvanesetup.exe")).size();
        return bytes;
    };
    QTRY_VERIFY_WITH_TIMEOUT(downloaded() > 0, 30000);

    ::kill(pid_t(quillet.processId()), signal);
    QVERIFY(QTest::qWaitFor([&] { return quillet.state() == QProcess::NotRunning; }, 30000));
    // It ended by itself, saying why, and took its folder with it.
    QCOMPARE(quillet.exitStatus(), QProcess::NormalExit);
    QCOMPARE(quillet.exitCode(), 128 + signal);
    QCOMPARE(upgradertest::upgraderFolders(), QStringList());
    QVERIFY(!QFile::exists(m_record));
}

QTEST_MAIN(TestQuillet)
#include "tst_quillet.moc"
