// HTTPS: a service with a self-signed certificate is refused, unless the transport is told to trust that
// certificate.

#include "SchemaCheck.h"
#include "SimulatedService.h"

#include "service/OZDesktopService.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestTls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void selfSignedIsRefusedUntilTrusted();
    void certificateForAnotherNameIsRefused();
    void unusableTrustFile_data();
    void unusableTrustFile();
    void cleanupTestCase();

private:
    // A self-signed certificate and its key for the subject and alternative name; empty paths when openssl fails.
    QPair<QString, QString> makeCertificate(const QString& name, const QString& subject, const QString& altName)
    {
        const QString cert = m_dir.filePath(name + u".pem"_s);
        const QString key = m_dir.filePath(name + u"-key.pem"_s);
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(u"openssl"_s,
                      {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-keyout"_s, key, u"-out"_s,
                       cert, u"-days"_s, u"2"_s, u"-subj"_s, subject, u"-addext"_s, u"subjectAltName="_s + altName});
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            return {};
        return {cert, key};
    }
    // The simulated service on https with that certificate.
    std::unique_ptr<SimulatedService> serviceWith(const QPair<QString, QString>& certificate)
    {
        QFile certFile(certificate.first);
        QFile keyFile(certificate.second);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            return nullptr;
        auto sim = std::make_unique<SimulatedService>();
        QString error;
        if (!sim->loadSeed(QJsonObject{{"serverVersion"_L1, "v-tls"_L1}}, QString(), &error))
            return nullptr;
        sim->setTls(QSslCertificate(certFile.readAll(), QSsl::Pem), QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem));
        return sim->listen() != 0 ? std::move(sim) : nullptr;
    }

    QString callVersion(SoapTransport& transport)
    {
        try {
            return makeServiceProxy(false, m_url, &transport)->GetVersion();
        } catch (const CorvaneError& e) {
            return u"error: "_s + e.message();
        }
    }

    QTemporaryDir m_dir;
    std::unique_ptr<SimulatedService> m_sim;
    QString m_url;
    QString m_cert;
};

void TestTls::initTestCase()
{
    if (QStandardPaths::findExecutable(u"openssl"_s).isEmpty())
        QSKIP("the openssl command is needed to make a test certificate");
    QVERIFY(m_dir.isValid());
    const auto certificate = makeCertificate(u"cert"_s, u"/CN=127.0.0.1"_s, u"IP:127.0.0.1"_s);
    QVERIFY(!certificate.first.isEmpty());
    m_cert = certificate.first;
    m_sim = serviceWith(certificate);
    QVERIFY(m_sim);
    const quint16 port = m_sim->port();
    m_url = u"https://127.0.0.1:%1/OZDesktop/Service.asmx"_s.arg(port);
}

void TestTls::selfSignedIsRefusedUntilTrusted()
{
    SoapTransport transport;
    transport.setConnectTimeout(20000);
    transport.setReceiveTimeout(20000);
    const QString refused = callVersion(transport);
    QVERIFY2(refused.endsWith(u"的证书不受信任：证书是自签名的，且不在信任的证书中"_s), qPrintable(refused));

    transport.setTrustedCertificateFile(m_cert);
    QCOMPARE(callVersion(transport), u"v-tls"_s);

    // Trust is not carried over to a transport without the setting, not even through a kept connection.
    SoapTransport plain;
    QVERIFY(callVersion(plain).endsWith(u"的证书不受信任：证书是自签名的，且不在信任的证书中"_s));
}

// Trusted, but made out to another name than the server's: the user reads which rule it broke.
void TestTls::certificateForAnotherNameIsRefused()
{
    const auto certificate = makeCertificate(u"other"_s, u"/CN=other.example"_s, u"DNS:other.example"_s);
    QVERIFY(!certificate.first.isEmpty());
    const auto sim = serviceWith(certificate);
    QVERIFY(sim);
    SoapTransport transport;
    transport.setConnectTimeout(20000);
    transport.setReceiveTimeout(20000);
    transport.setTrustedCertificateFile(certificate.first);
    QString error;
    try {
        makeServiceProxy(false, u"https://127.0.0.1:%1/OZDesktop/Service.asmx"_s.arg(sim->port()), &transport)
            ->GetVersion();
    } catch (const CorvaneError& e) {
        error = e.message();
    }
    QVERIFY2(error.endsWith(u"的证书不受信任：证书上的名称与服务器名称不符"_s), qPrintable(error));
}

void TestTls::unusableTrustFile_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no such file
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << QByteArray() << u"不存在"_s;
    QTest::newRow("empty") << QByteArray("") << u"中没有证书"_s;
    QTest::newRow("not a certificate") << QByteArray("ca.crt goes here\n") << u"中没有证书"_s;
    QTest::newRow("larger than a certificate file") << QByteArray(4 * 1024 * 1024 + 1, 'A') << u"大于 4194304 字节"_s;
}

// A setting that names no usable certificate is an error, never a quiet "trust nothing more".
void TestTls::unusableTrustFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    const QString path = m_dir.filePath(u"trust-%1.pem"_s.arg(QTest::currentDataTag()));
    if (!content.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }
    SoapTransport transport;
    transport.setTrustedCertificateFile(path);
    const QString error = callVersion(transport);
    QVERIFY2(error.startsWith(u"error: 信任的证书文件 "_s) && error.contains(reason), qPrintable(error));
}

void TestTls::cleanupTestCase()
{
    if (!m_sim)
        return;
    const QString report = schemacheck::validate(m_sim->requestBodies());
    QVERIFY2(report.isEmpty(), qPrintable(report));
}

QTEST_GUILESS_MAIN(TestTls)
#include "tst_tls.moc"
