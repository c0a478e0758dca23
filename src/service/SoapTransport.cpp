#include "service/SoapTransport.h"

#include "public/ClientState.h"
#include "service/ServiceErrors.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QThreadStorage>
#include <QTimer>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace {

// One network access manager per calling thread, made on first use and deleted with the thread (the
// main thread's with the application object).
struct ThreadNetwork
{
    QNetworkAccessManager manager;
    QString lastTrust;
};

QThreadStorage<ThreadNetwork*> threadNetworks;

ThreadNetwork& threadNetwork()
{
    if (!threadNetworks.hasLocalData())
        threadNetworks.setLocalData(new ThreadNetwork);
    return *threadNetworks.localData();
}

QList<QSslCertificate> readTrustedCertificates(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SoapTransportError(u"The trusted certificate file %1 cannot be read: %2"_s.arg(path, file.errorString()));
    const QByteArray data = file.readAll();
    QList<QSslCertificate> certs = QSslCertificate::fromData(data, QSsl::Pem);
    if (certs.isEmpty())
        certs = QSslCertificate::fromData(data, QSsl::Der);
    if (certs.isEmpty())
        throw SoapTransportError(u"The trusted certificate file %1 holds no certificate"_s.arg(path));
    return certs;
}

struct Exchange
{
    QByteArray body;
    int status = 0;
};

enum class Phase { Connect, Send, Receive };

QString phaseName(Phase phase)
{
    switch (phase) {
    case Phase::Connect:
        return u"connect"_s;
    case Phase::Send:
        return u"send"_s;
    case Phase::Receive:
        return u"receive"_s;
    }
    return {};
}

// One synchronous HTTP exchange on the calling thread.
Exchange runExchange(const QUrl& url, const QByteArray& soapAction, const QByteArray* postBody, bool utf8InHeader,
                     const QString& trustedFile, int connectMs, int sendMs, int receiveMs)
{
    const QString where = url.toDisplayString(QUrl::RemoveUserInfo);
    if (!url.isValid() || (url.scheme() != "http"_L1 && url.scheme() != "https"_L1) || url.host().isEmpty())
        throw SoapTransportError(u"The service address \"%1\" is not an http or https URL"_s.arg(url.toString()));

    ThreadNetwork& net = threadNetwork();
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (url.scheme() == "https"_L1) {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (!trustedFile.isEmpty())
            conf.addCaCertificates(readTrustedCertificates(trustedFile));
        request.setSslConfiguration(conf);
    }
    // A connection kept open under another trust setting is not reused.
    if (net.lastTrust != trustedFile) {
        net.manager.clearConnectionCache();
        net.lastTrust = trustedFile;
    }

    QNetworkReply* reply = nullptr;
    if (postBody) {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          utf8InHeader ? QByteArray("text/xml; charset=utf-8") : QByteArray("text/xml"));
        request.setRawHeader("SOAPAction", '"' + soapAction + '"');
        reply = net.manager.post(request, *postBody);
    } else {
        reply = net.manager.get(request);
    }

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    Phase phase = Phase::Connect;
    bool timedOut = false;
    QStringList sslProblems;
    auto enter = [&](Phase next) {
        phase = next;
        const int ms = next == Phase::Connect ? connectMs : next == Phase::Send ? sendMs : receiveMs;
        if (ms > 0)
            timer.start(ms);
        else
            timer.stop();
    };
    QObject::connect(&timer, &QTimer::timeout, reply, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::encrypted, reply, [&] {
        if (phase == Phase::Connect)
            enter(Phase::Send);
    });
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [&](qint64 sent, qint64 total) {
        if (phase == Phase::Connect && sent > 0)
            enter(Phase::Send);
        if (phase == Phase::Send && total >= 0 && sent >= total)
            enter(Phase::Receive);
    });
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [&] {
        if (phase != Phase::Receive)
            enter(Phase::Receive);
    });
    // The receive time-out limits each wait for more of the answer.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] { enter(Phase::Receive); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&] { enter(Phase::Receive); });
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [&](const QList<QSslError>& errors) {
        for (const QSslError& e : errors)
            sslProblems.append(e.errorString());
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    enter(Phase::Connect);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();

    // Deleted here, outside its signals, so that no late signal reaches the handlers above.
    const std::unique_ptr<QNetworkReply> owner(reply);
    Exchange result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->isOpen())
        result.body = reply->readAll();
    if (timedOut) {
        const int ms = phase == Phase::Connect ? connectMs : phase == Phase::Send ? sendMs : receiveMs;
        throw SoapTransportError(
            u"The service at %1 did not respond in time (%2 time-out of %3 ms)"_s.arg(where, phaseName(phase)).arg(ms));
    }
    const QNetworkReply::NetworkError error = reply->error();
    if (result.status >= 200 && result.status < 300 && error == QNetworkReply::NoError)
        return result;
    if (result.status != 0) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        // SOAP 1.1 sends its faults with status 500; the decoder reads them.
        if (result.status == 500 && postBody && result.body.contains("Fault") && result.body.contains("Envelope"))
            return result;
        throw SoapTransportError(
            u"The service at %1 answered with HTTP status %2 %3"_s.arg(where).arg(result.status).arg(reason).trimmed());
    }
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        throw SoapTransportError(u"The connection to %1 was refused"_s.arg(where));
    case QNetworkReply::HostNotFoundError:
        throw SoapTransportError(u"The server name \"%1\" could not be resolved"_s.arg(url.host()));
    case QNetworkReply::RemoteHostClosedError:
        throw SoapTransportError(u"The service at %1 closed the connection without an answer"_s.arg(where));
    case QNetworkReply::SslHandshakeFailedError:
        throw SoapTransportError(u"The secure connection to %1 failed: %2"_s.arg(
            where, sslProblems.isEmpty() ? reply->errorString() : sslProblems.join(u"; "_s)));
    default:
        throw SoapTransportError(u"The call to %1 failed: %2"_s.arg(where, reply->errorString()));
    }
}

} // namespace

SoapTransport::SoapTransport(QObject* parent) : QObject(parent)
{}

SoapTransport::~SoapTransport() = default;

#define CORVANE_SETTING(Type, Get, Set, field)                                                                         \
    Type SoapTransport::Get() const                                                                                    \
    {                                                                                                                  \
        const std::lock_guard guard(m_settingsLock);                                                                   \
        return m_settings.field;                                                                                       \
    }                                                                                                                  \
    void SoapTransport::Set(const Type& value)                                                                         \
    {                                                                                                                  \
        const std::lock_guard guard(m_settingsLock);                                                                   \
        m_settings.field = value;                                                                                      \
    }

CORVANE_SETTING(QString, url, setUrl, url)
CORVANE_SETTING(QString, wsdlLocation, setWsdlLocation, wsdlLocation)
CORVANE_SETTING(QString, service, setService, service)
CORVANE_SETTING(QString, port, setPort, port)
CORVANE_SETTING(QString, trustedCertificateFile, setTrustedCertificateFile, trustedCertificateFile)
#undef CORVANE_SETTING

int SoapTransport::sendTimeout() const
{
    const std::lock_guard guard(m_settingsLock);
    return m_settings.sendTimeout;
}
void SoapTransport::setSendTimeout(int ms)
{
    const std::lock_guard guard(m_settingsLock);
    m_settings.sendTimeout = qMax(0, ms);
}
int SoapTransport::connectTimeout() const
{
    const std::lock_guard guard(m_settingsLock);
    return m_settings.connectTimeout;
}
void SoapTransport::setConnectTimeout(int ms)
{
    const std::lock_guard guard(m_settingsLock);
    m_settings.connectTimeout = qMax(0, ms);
}
int SoapTransport::receiveTimeout() const
{
    const std::lock_guard guard(m_settingsLock);
    return m_settings.receiveTimeout;
}
void SoapTransport::setReceiveTimeout(int ms)
{
    const std::lock_guard guard(m_settingsLock);
    m_settings.receiveTimeout = qMax(0, ms);
}
bool SoapTransport::useUtf8InHeader() const
{
    const std::lock_guard guard(m_settingsLock);
    return m_settings.utf8InHeader;
}
void SoapTransport::setUseUtf8InHeader(bool on)
{
    const std::lock_guard guard(m_settingsLock);
    m_settings.utf8InHeader = on;
}

SoapTransport::Options SoapTransport::transport() const
{
    const std::lock_guard guard(m_settingsLock);
    return static_cast<const Options&>(m_settings);
}
void SoapTransport::setOptions(const Options& transport)
{
    const std::lock_guard guard(m_settingsLock);
    Options& own = m_settings;
    own = transport;
    own.sendTimeout = qMax(0, transport.sendTimeout);
    own.connectTimeout = qMax(0, transport.connectTimeout);
    own.receiveTimeout = qMax(0, transport.receiveTimeout);
}

SoapTransport::Settings SoapTransport::settings() const
{
    const std::lock_guard guard(m_settingsLock);
    return m_settings;
}

QString SoapTransport::endpointFromDescription(const Settings& s)
{
    const Exchange wsdl = runExchange(QUrl(s.wsdlLocation), {}, nullptr, false, s.trustedCertificateFile,
                                      s.connectTimeout, s.sendTimeout, s.receiveTimeout);
    QXmlStreamReader r(wsdl.body);
    bool inService = false;
    bool inPort = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const QStringView name = r.name();
            if (name == "service"_L1)
                inService = r.attributes().value("name"_L1) == s.service;
            else if (name == "port"_L1)
                inPort = inService && r.attributes().value("name"_L1) == s.port;
            else if (name == "address"_L1 && inPort)
                return r.attributes().value("location"_L1).toString();
        } else if (r.isEndElement()) {
            if (r.name() == "service"_L1)
                inService = false;
            else if (r.name() == "port"_L1)
                inPort = false;
        }
    }
    throw SoapTransportError(u"The service description %1 names no address for service %2, port %3"_s.arg(
        s.wsdlLocation, s.service, s.port));
}

QByteArray SoapTransport::execute(const QByteArray& soapAction, const QByteArray& request)
{
    // The wait runs a local event loop; a call started from inside it on the same transport would wait for
    // itself.
    if (m_caller.load() == std::this_thread::get_id())
        throw SoapTransportError(u"The transport is already carrying a call of this thread"_s);
    const std::lock_guard call(m_callLock);
    m_caller = std::this_thread::get_id();
    struct Release
    {
        std::atomic<std::thread::id>& caller;
        ~Release() { caller = std::thread::id(); }
    } release{m_caller};
    const Settings s = settings();
    QString endpoint = s.url;
    if (endpoint.isEmpty() && !s.wsdlLocation.isEmpty())
        endpoint = endpointFromDescription(s);
    if (endpoint.isEmpty())
        throw SoapTransportError(u"No service address is set"_s);
    return runExchange(QUrl(endpoint), soapAction, &request, s.utf8InHeader, s.trustedCertificateFile, s.connectTimeout,
                       s.sendTimeout, s.receiveTimeout)
        .body;
}
