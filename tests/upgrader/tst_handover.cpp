#include "UpgraderTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using testsupport::readRecord;
using testsupport::recordedArguments;

namespace {

// The processes started from this exact program path (the client starts the upgrader detached, so it is
// no child of the test and is found by its path, which is unique to the test's program folder).
QList<qint64> processesStartedAs(const QString& program)
{
    QList<qint64> pids;
    const QByteArray wanted = program.toLocal8Bit();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().split('\0').value(0) == wanted)
            pids.append(pid);
    }
    return pids;
}

QJsonObject demoSeed()
{
    QFile file(qEnvironmentVariable("CORVANE_SOURCE_DIR") + QStringLiteral("/tools/demo-seed.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

// The client finds a newer version at start-up, hands over to the upgrader beside it and ends; the
// upgrader downloads the installer from the same service and starts it silently.
class TestHandover : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void clientHandsOverToUpgrader();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_upgrader;
    QProcess m_client;
};

void TestHandover::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_upgrader = m_dir->filePath(QStringLiteral("program/Quillet"));
}

void TestHandover::cleanup()
{
    if (m_client.state() != QProcess::NotRunning) {
        m_client.kill();
        m_client.waitForFinished();
    }
    for (const qint64 pid : processesStartedAs(m_upgrader))
        testsupport::endProcess(pid);
    m_dir.reset();
}

void TestHandover::clientHandsOverToUpgrader()
{
    QJsonObject seed = demoSeed();
    QVERIFY(!seed.isEmpty());
    seed.insert(QStringLiteral("clientVersion"), QStringLiteral("6.0.17.1"));
    SimulatedService service;
    QString error;
    QVERIFY2(service.loadSeed(seed, qEnvironmentVariable("CORVANE_SOURCE_DIR") + QStringLiteral("/tools"), &error),
             qPrintable(error));
    const QString host = upgradertest::startService(service, upgradertest::standInInstaller());
    QVERIFY(!host.isEmpty());

    // The program folder as installed: the client with the upgrader beside it.
    const QDir root(m_dir->path());
    QVERIFY(root.mkpath(QStringLiteral("program")));
    QVERIFY(QFile::link(QStringLiteral(CORVANE_PROGRAM), root.filePath(QStringLiteral("program/Corvane"))));
    QVERIFY(QFile::link(QStringLiteral(QUILLET_PROGRAM), m_upgrader));
    // Fresh user folders; the data folder's "corvane.ini" names the service.
    QVERIFY(root.mkpath(QStringLiteral("data/corvane")));
    QVERIFY(root.mkpath(QStringLiteral("tmp")));
    QVERIFY(root.mkpath(QStringLiteral("config")));
    QVERIFY(root.mkpath(QStringLiteral("run")));
    QVERIFY(QFile::setPermissions(root.filePath(QStringLiteral("run")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    testsupport::writeBytes(root.filePath(QStringLiteral("data/corvane/corvane.ini")),
                            "[system]\r\nhost=" + host.toUtf8() + "\r\n");
    const QString record = root.filePath(QStringLiteral("installer-record.txt"));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CORVANE_PROGRAM_DIR"), root.filePath(QStringLiteral("program")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
    environment.insert(QStringLiteral("TMPDIR"), root.filePath(QStringLiteral("tmp")));
    environment.insert(QStringLiteral("INSTALLER_RECORD"), record);
    m_client.setProcessEnvironment(environment);
    m_client.setProcessChannelMode(QProcess::ForwardedChannels);
    m_client.start(root.filePath(QStringLiteral("program/Corvane")), {});
    QVERIFY(m_client.waitForStarted());

    // The service runs in this process: the waits below keep its event loop turning. (Not QTRY_: when it
    // fails it waits twice as long again.)
    QVERIFY2(QTest::qWaitFor([&] { return m_client.state() == QProcess::NotRunning; }, 60000),
             "the client did not end by itself");
    QCOMPARE(m_client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_client.exitCode(), 0);

    QVERIFY2(QTest::qWaitFor([&] { return QFile::exists(record); }, 60000), "the installer was not started");
    const auto installer = readRecord(record);
    QCOMPARE(recordedArguments(installer),
             (QStringList{QStringLiteral("/sp-"), QStringLiteral("/silent"), QStringLiteral("/norestart")}));
    QVERIFY2(installer.value(QStringLiteral("folder")).startsWith(root.filePath(QStringLiteral("tmp/Quillet-"))),
             qPrintable(installer.value(QStringLiteral("folder"))));
    // The client asked the service for the version file, the upgrader for the installer; then it ended.
    QVERIFY(service.downloadRequests().contains("GET /download/ver.txt"));
    QVERIFY(service.downloadRequests().contains("GET /download/corvanesetup.exe Range: bytes=0-"));
    QVERIFY2(QTest::qWaitFor([&] { return processesStartedAs(m_upgrader).isEmpty(); }, 30000),
             "the upgrader did not end");
}

QTEST_MAIN(TestHandover)
#include "tst_handover.moc"
