/*
 * Checks that start-up turns the "[system]" section of an ini file into the service transport's
 * options. Each data row writes its ini text, or none, runs service then client start-up, and
 * compares the send, connect and receive time-outs and the certificate path worked out from the
 * client time-outs and clientIni(). init and cleanup bracket every row, so no ini file, client or
 * process table carries over to the next one.
 */
#include "platform/Processes.h"
#include "public/ClientStartup.h"
#include "public/ClientState.h"
#include "service/OZDesktopService.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTest>

// The options of the program's calls take their time-outs and trusted certificate from "corvane.ini".
class TestServiceStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Nothing of the machine is ended by the start-up under test.
        platform::setProcessTableForTesting([] { return QList<platform::ProcessEntry>(); });
        // The ini lives under whatever XDG_DATA_HOME the environment names; its folder is made
        // here so that transportFromIni can write the file.
        m_iniPath = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/corvane/corvane.ini");
        QDir().mkpath(QFileInfo(m_iniPath).path());
    }
    void cleanup()
    {
        // Undoes the row in reverse order: the client is shut down first, the ini goes, and the
        // real process table comes back last.
        shutDownClient();
        clientFiles().logFile.clear();
        QFile::remove(m_iniPath);
        platform::setProcessTableForTesting(nullptr);
    }

    void transportFromIni_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("send");
        QTest::addColumn<int>("connect");
        QTest::addColumn<int>("receive");
        QTest::addColumn<QString>("certificate");

        // 600000 is what each time-out stays at when the file, the key or a numeric value is
        // missing; section and key names match in any case, and the certificate path loses its
        // surrounding blanks.
        QTest::newRow("no file") << QByteArray() << 600000 << 600000 << 600000 << QString();
        QTest::newRow("connect only") << QByteArray("[system]\r\nConnectTimeout=5000\r\n") << 600000 << 5000 << 600000
                                      << QString();
        QTest::newRow("all three, any case")
            << QByteArray("[SYSTEM]\r\nsendtimeout=1000\r\nCONNECTTIMEOUT=2000\r\nReceiveTimeout=3000\r\n") << 1000
            << 2000 << 3000 << QString();
        QTest::newRow("not a number") << QByteArray("[system]\r\nReceiveTimeout=soon\r\n") << 600000 << 600000 << 600000
                                      << QString();
        QTest::newRow("trusted certificate")
            << QByteArray("[system]\r\nTrustedCertificateFile= /etc/corvane/service.pem \r\n") << 600000 << 600000
            << 600000 << QStringLiteral("/etc/corvane/service.pem");
    }
    void transportFromIni()
    {
        QFETCH(QByteArray, ini);
        // The "no file" row writes nothing, so start-up finds no ini at all, because cleanup
        // removed the last row's file.
        if (!ini.isEmpty()) {
            QFile file(m_iniPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(ini);
        }
        startUpService();
        const ServiceTimeouts timeouts = startUpClient();
        const SoapTransport::Options options = serviceTransportOptions(timeouts, clientIni());

        QTEST(options.sendTimeout, "send");
        QTEST(options.connectTimeout, "connect");
        QTEST(options.receiveTimeout, "receive");
        QTEST(options.trustedCertificateFile, "certificate");
    }

private:
    QString m_iniPath;
};

QTEST_MAIN(TestServiceStartup)
#include "tst_servicestartup.moc"
