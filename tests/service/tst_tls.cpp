// HTTPS: a service with a self-signed certificate is refused, unless the transport is told to trust that
// certificate.

#include "SchemaCheck.h"
#include "SimulatedService.h"

#include "service/OZDesktopService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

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
    void trustFileInAFolderOthersMayWrite_data();
    void trustFileInAFolderOthersMayWrite();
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

    // The call with that trust file, given five seconds to end: a file that holds the call up fails the test.
    QString callVersionTrusting(const QString& path)
    {
        auto call = std::async(std::launch::async, [this, path] {
            SoapTransport transport({.trustedCertificateFile = path});
            return callVersion(transport);
        });
        // The service answers on this thread.
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (call.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready)
                return call.get();
        }
        // Lets a call that waits on a pipe go, so that the test can end.
        const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        call.wait();
        return u"the call was held up by %1"_s.arg(path);
    }

    // A folder that every user may write in, as /tmp.
    QString sharedFolder(const QString& name)
    {
        const QString folder = m_dir.filePath(name);
        if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 01777) != 0)
            return {};
        return folder;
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
    SoapTransport transport({.connectTimeout = 20000, .receiveTimeout = 20000});
    const QString refused = callVersion(transport);
    QVERIFY2(refused.endsWith(u"的证书不受信任：证书是自签名的，且不在信任的证书中"_s), qPrintable(refused));

    SoapTransport trusting({.connectTimeout = 20000, .receiveTimeout = 20000, .trustedCertificateFile = m_cert});
    QCOMPARE(callVersion(trusting), u"v-tls"_s);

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
    SoapTransport transport(
        {.connectTimeout = 20000, .receiveTimeout = 20000, .trustedCertificateFile = certificate.first});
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
    QTest::addColumn<QString>("kind"); // file, none, pipe or folder
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << u"none"_s << QByteArray() << u"不存在"_s;
    QTest::newRow("empty") << u"file"_s << QByteArray("") << u"中没有证书"_s;
    QTest::newRow("not a certificate") << u"file"_s << QByteArray("ca.crt goes here\n") << u"中没有证书"_s;
    QTest::newRow("larger than a certificate file")
        << u"file"_s << QByteArray(4 * 1024 * 1024 + 1, 'A') << u"大于 4194304 字节"_s;
    QTest::newRow("a pipe nobody writes to") << u"pipe"_s << QByteArray() << u"不是普通文件"_s;
    QTest::newRow("a folder") << u"folder"_s << QByteArray() << u"不是普通文件"_s;
}

// A setting that names no usable certificate is an error, never a quiet "trust nothing more", and comes at once:
// nothing in the file's place holds the call up.
void TestTls::unusableTrustFile()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    const QString path = m_dir.filePath(u"trust-%1.pem"_s.arg(QTest::currentDataTag()));
    if (kind == u"file"_s) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    } else if (kind == u"pipe"_s) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == u"folder"_s) {
        QVERIFY(QDir().mkpath(path));
    }
    const QString error = callVersionTrusting(path);
    QVERIFY2(error.startsWith(u"error: 信任的证书文件 "_s) && error.contains(reason), qPrintable(error));
}

void TestTls::trustFileInAFolderOthersMayWrite_data()
{
    QTest::addColumn<QString>("kind"); // own file, link or another user's file
    QTest::addColumn<bool>("othersMayWrite");
    QTest::addColumn<QString>("answer"); // the version, or the end of the error
    QTest::newRow("own file") << u"own file"_s << true << u"v-tls"_s;
    QTest::newRow("link") << u"link"_s << true << u"是链接，且所在的文件夹其他用户可以写入"_s;
    QTest::newRow("another user's file") << u"another user's file"_s << true
                                         << u"属于其他用户，且所在的文件夹其他用户可以写入"_s;
    QTest::newRow("link in a folder of one's own") << u"link"_s << false << u"v-tls"_s;
}

// Where another user may write, the named file could be theirs: it is trusted only when it is no link and is the
// user's own (or root's). In a folder of one's own a link is as good as the file.
void TestTls::trustFileInAFolderOthersMayWrite()
{
    QFETCH(QString, kind);
    QFETCH(bool, othersMayWrite);
    QFETCH(QString, answer);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    const QString folder = othersMayWrite ? sharedFolder(tag) : m_dir.filePath(tag);
    QVERIFY(!folder.isEmpty() && QDir().mkpath(folder));
    const QString path = folder + u"/service.pem"_s;
    if (kind == u"link"_s) {
        QVERIFY(QFile::link(m_cert, path));
    } else {
        QVERIFY(QFile::copy(m_cert, path));
        if (kind == u"another user's file"_s) {
            if (::geteuid() != 0)
                QSKIP("only root can give a file to another user");
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        }
    }
    const QString result = callVersionTrusting(path);
    QVERIFY2(result == answer || result.endsWith(answer), qPrintable(result));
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
