// Each remote desktop template, filled as the client fills it, makes the real FreeRDP client connect: it
// runs under a virtual display against a listener on loopback, which must see a TCP connection arrive.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

// Checks that each remote desktop template, once filled, makes xfreerdp open a TCP connection.
// initTestCase starts one Xvfb shared by every row and records its display name. reachesTheHost
// writes the filled file into m_dir, runs the client on that display, and waits for a connection
// on a loopback listener. cleanupTestCase kills Xvfb. The test rows rely on initTestCase having
// set m_rdpClient and m_displayName first.
class TestRdpTemplates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void reachesTheHost_data();
    void reachesTheHost();

private:
    QTemporaryDir m_dir;
    QString m_rdpClient;
    QProcess m_display;
    QString m_displayName;
};

void TestRdpTemplates::initTestCase()
{
    m_rdpClient = QStandardPaths::findExecutable(QStringLiteral("xfreerdp"));
    if (m_rdpClient.isEmpty())
        QSKIP("FreeRDP's client (xfreerdp, package freerdp2-x11) is not installed");
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        QSKIP("Xvfb (package xvfb) is not installed");
    QVERIFY(m_dir.isValid());

    // Xvfb picks a free display itself and tells its number on standard output.
    m_display.setStandardErrorFile(QProcess::nullDevice());
    // "-displayfd 1" makes Xvfb write its display number to standard output, where it is read
    // below. Standard error is discarded, so only that number line arrives.
    m_display.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                           QStringLiteral("1024x768x24")});
    QVERIFY(m_display.waitForStarted());
    QDeadlineTimer ready(30000);
    // Polls in 100 ms steps until a whole line is ready, Xvfb exits, or 30 s pass. If no line
    // came, the empty read fails the check below.
    while (!m_display.canReadLine() && m_display.state() == QProcess::Running && !ready.hasExpired())
        m_display.waitForReadyRead(100);
    const QByteArray number = m_display.readLine().trimmed();
    QVERIFY2(!number.isEmpty(), "Xvfb did not report its display");
    // For example, the output "99\n" becomes ":99".
    m_displayName = QLatin1Char(':') + QString::fromLatin1(number);
}

void TestRdpTemplates::cleanupTestCase()
{
    // After a skip the process was never started and is NotRunning, so nothing is killed.
    if (m_display.state() != QProcess::NotRunning) {
        m_display.kill();
        m_display.waitForFinished(10000);
    }
}

void TestRdpTemplates::reachesTheHost_data()
{
    QTest::addColumn<QString>("templateName");
    for (const char* name : {"velmar-xp.rdp", "velmar-xp-wan.rdp", "velmar-win7-wan.rdp", "velmar-win7-lan.rdp"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestRdpTemplates::reachesTheHost()
{
    QFETCH(QString, templateName);
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    const QString host = QStringLiteral("127.0.0.1:%1").arg(listener.serverPort());

    // Filled as the client fills it: every "$HOST" replaced by the host, written as "velmar.rdp".
    QFile source(QStringLiteral(RDP_TEMPLATE_DIR "/") + templateName);
    QVERIFY2(source.open(QIODevice::ReadOnly), qPrintable(source.fileName()));
    QString text = QString::fromUtf8(source.readAll());
    // Without the placeholder the client would not be pointed at the listener, so the row fails
    // here instead of timing out.
    QVERIFY(text.contains(QStringLiteral("$HOST")));
    text.replace(QStringLiteral("$HOST"), host);
    const QString rdpFile = m_dir.filePath(QStringLiteral("velmar.rdp"));
    QFile filled(rdpFile);
    QVERIFY(filled.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(filled.write(text.toUtf8()) > 0);
    filled.close();

    // Started as the client starts it: the file and the admin-session switch.
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_displayName);
    client.setProcessEnvironment(environment);
    // Merged channels let the failure message show the last 600 bytes of both output streams.
    client.setProcessChannelMode(QProcess::MergedChannels);
    // Reading from the null device gives end of file at once.
    client.setStandardInputFile(QProcess::nullDevice());
    client.start(m_rdpClient, {rdpFile, QStringLiteral("/admin")});
    QVERIFY(client.waitForStarted());
    QDeadlineTimer deadline(30000);
    bool connected = false;
    while (!connected && client.state() == QProcess::Running && !deadline.hasExpired())
        connected = listener.waitForNewConnection(100);
    // A connection that arrived just as the client exited or the deadline passed is still pending,
    // so it counts.
    connected = connected || listener.hasPendingConnections();
    // Read before the kill, so the message can tell "ended" from "timed out".
    const bool exited = client.state() == QProcess::NotRunning;
    // The client is killed in every case, because the row only needs the connection to arrive.
    client.kill();
    client.waitForFinished(10000);
    QVERIFY2(connected, qPrintable(QStringLiteral("no connection from xfreerdp (%1, exit code %2): %3")
                                       .arg(exited ? QStringLiteral("ended") : QStringLiteral("timed out"))
                                       .arg(client.exitCode())
                                       .arg(QString::fromLocal8Bit(client.readAll().right(600)))));
}

QTEST_GUILESS_MAIN(TestRdpTemplates)
#include "tst_rdptemplates.moc"
