#include "service/SoapTransport.h"

#include "platform/HttpClient.h"
#include "public/Log.h"
#include "service/AnswerSink.h"
#include "service/ServiceErrors.h"

#include <QUrl>
#include <QXmlStreamReader>

#include <typeinfo>

using namespace Qt::StringLiterals;

namespace {

// The answer's body as a whole, for the callers that want it so.
class BufferSink : public AnswerSink
{
public:
    void addData(QByteArrayView bytes) override { body.append(bytes); }
    void finish() override {}
    QByteArray body;
};

// Hands the body of an answer that the caller may read to the sink: one with a status of 2xx and, to a POST,
// 500 (SOAP 1.1 sends its faults so). Any other answer ends at its status.
class SinkReceiver : public platform::HttpReceiver
{
public:
    SinkReceiver(AnswerSink& sink, bool post) : m_sink(sink), m_post(post) {}

    bool takeHead(const platform::HttpAnswerHead& head) override
    {
        status = head.status;
        const bool readable = (status >= 200 && status < 300) || (status == 500 && m_post);
        if (readable && head.contentLength() >= 0)
            m_sink.announceLength(head.contentLength());
        return readable;
    }
    void takeBody(QByteArrayView bytes) override { m_sink.addData(bytes); }
    bool catchUp() override { return m_sink.catchUp(); }
    void bodyEnded() override { m_sink.bodyEnded(); }

    int status = 0;

private:
    AnswerSink& m_sink;
    bool m_post;
};

QString statusText(const QUrl& url, int status)
{
    platform::HttpOutcome outcome;
    outcome.failure = platform::HttpFailure::Status;
    outcome.url = url;
    outcome.status = status;
    return outcome.message();
}

// One exchange on the given connection; the answer's body goes to the sink as it arrives. Returns the status of
// an answer that the caller may read: 2xx, or 500 to a POST. Every other end raises SoapTransportError with the
// text the user reads; the log keeps what the network library said.
int runExchange(platform::HttpConnection& connection, const QUrl& url, const QByteArray& soapAction,
                const QByteArray* postBody, const SoapTransport::Options& options, AnswerSink& sink,
                const std::function<void()>& changingRequestSent = {})
{
    platform::HttpRequest request;
    request.url = url;
    if (postBody) {
        request.method = "POST";
        request.changesState = true;
        request.headers = {
            {"Content-Type", options.utf8InHeader ? QByteArray("text/xml; charset=utf-8") : QByteArray("text/xml")},
            {"SOAPAction", '"' + soapAction + '"'}};
        request.body = *postBody;
    }
    request.timeouts = {options.connectTimeout, options.sendTimeout, options.receiveTimeout};
    request.trustedCertificateFile = options.trustedCertificateFile;
    request.bodyLimit = options.answerLimit;
    request.requestGoingOut = changingRequestSent;

    SinkReceiver receiver(sink, postBody != nullptr);
    platform::HttpOutcome outcome;
    try {
        outcome = connection.exchange(request, receiver);
    } catch (const SoapFault&) {
        throw;
    } catch (const CorvaneError&) {
        // An HTTP 500 answer that is no SOAP fault is reported by its status, which says more than its body.
        if (receiver.status == 500)
            throw SoapTransportError(statusText(url, 500));
        throw;
    }
    if (!outcome.succeeded()) {
        writeLog(u"SoapTransport"_s, outcome.logText());
        throw SoapTransportError(outcome.message());
    }
    return receiver.status;
}

} // namespace

SoapTransport::SoapTransport(QObject* parent) : QObject(parent)
{}

SoapTransport::SoapTransport(platform::HttpConnection& kept, QObject* parent) : QObject(parent), m_kept(&kept)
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

qint64 SoapTransport::answerLimit() const
{
    const std::lock_guard guard(m_settingsLock);
    return m_settings.answerLimit;
}
void SoapTransport::setAnswerLimit(qint64 bytes)
{
    const std::lock_guard guard(m_settingsLock);
    m_settings.answerLimit = qMax<qint64>(1, bytes);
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
    own.answerLimit = qMax<qint64>(1, transport.answerLimit);
}

SoapTransport::Settings SoapTransport::settings() const
{
    const std::lock_guard guard(m_settingsLock);
    return m_settings;
}

QString SoapTransport::endpointFromDescription(const Settings& s)
{
    BufferSink wsdl;
    platform::HttpConnection connection;
    runExchange(connection, QUrl(s.wsdlLocation), {}, nullptr, s, wsdl);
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
    throw SoapTransportError(u"服务描述 %1 中没有服务 %2、端口 %3 的地址"_s.arg(s.wsdlLocation, s.service, s.port));
}

void SoapTransport::onChangingRequestSent(std::function<void()> hook)
{
    m_changingRequestSent = std::move(hook);
}

int SoapTransport::exchange(const QByteArray& soapAction, const QByteArray& request, AnswerSink& sink,
                            bool changesState, QString* statusError)
{
    // The exchange works on a copy of the settings: nothing of it is shared with another call on this transport.
    const Settings s = settings();
    QString endpoint = s.url;
    if (endpoint.isEmpty() && !s.wsdlLocation.isEmpty())
        endpoint = endpointFromDescription(s);
    if (endpoint.isEmpty())
        throw SoapTransportError(u"没有设置服务地址"_s);
    const QUrl url(endpoint);
    platform::HttpConnection fresh;
    const int status = runExchange(m_kept ? *m_kept : fresh, url, soapAction, &request, s, sink,
                                   changesState ? m_changingRequestSent : std::function<void()>());
    *statusError = statusText(url, status);
    return status;
}

QByteArray SoapTransport::execute(const QByteArray& soapAction, const QByteArray& request)
{
    BufferSink answer;
    QString statusError;
    // SOAP 1.1 sends its faults with status 500; the decoder reads them.
    if (exchange(soapAction, request, answer, true, &statusError) == 500 &&
        !(answer.body.contains("Fault") && answer.body.contains("Envelope")))
        throw SoapTransportError(statusError);
    return answer.body;
}

void SoapTransport::post(const QByteArray& soapAction, const QByteArray& request, AnswerSink& sink, bool changesState)
{
    // A stand-in derived from the transport (in tests) answers whole, through its execute().
    if (typeid(*this) != typeid(SoapTransport)) {
        sink.addData(execute(soapAction, request));
        sink.bodyEnded();
        while (sink.catchUp()) {
        }
        sink.finish();
        return;
    }
    QString statusError;
    // A fault in an HTTP 500 answer has been raised by the sink while it read it; any other such answer
    // is reported by its status.
    if (exchange(soapAction, request, sink, changesState, &statusError) == 500)
        throw SoapTransportError(statusError);
    sink.finish();
}
