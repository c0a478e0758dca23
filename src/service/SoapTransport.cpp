#include "service/SoapTransport.h"

#include "platform/HttpClient.h"
#include "public/Log.h"
#include "service/AnswerSink.h"
#include "service/ServiceErrors.h"

#include <QUrl>
#include <QXmlStreamReader>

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

// The text of an answer that ended at its status: it came after the whole request had gone out.
QString statusText(const platform::HttpRequest& request, int status)
{
    platform::HttpOutcome outcome;
    outcome.failure = platform::HttpFailure::Status;
    outcome.method = request.method;
    outcome.url = request.url;
    outcome.status = status;
    outcome.requestStarted = true;
    outcome.changesState = request.changesState;
    return outcome.message();
}

// The time limits, trust and answer limit of the options, for one request to url.
platform::HttpRequest httpRequestTo(const QUrl& url, const SoapTransport::Options& options)
{
    platform::HttpRequest request;
    request.url = url;
    request.timeouts = {options.connectTimeout, options.sendTimeout, options.receiveTimeout};
    request.trustedCertificateFile = options.trustedCertificateFile;
    request.bodyLimit = options.answerLimit;
    return request;
}

// Sends one HTTP request on the connection; the answer's body goes to the sink as it arrives. Returns the status of
// an answer that the caller may read: 2xx, or 500 to a POST. Every other end raises SoapTransportError with the
// text the user reads; the log keeps what the network library said.
int sendHttpRequest(platform::HttpConnection& connection, const platform::HttpRequest& request, AnswerSink& sink)
{
    SinkReceiver receiver(sink, request.method == "POST");
    platform::HttpOutcome outcome;
    try {
        outcome = connection.exchange(request, receiver);
    } catch (const SoapFault&) {
        throw;
    } catch (const CorvaneError&) {
        // An HTTP 500 answer that is no SOAP fault is reported by its status, which says more than its body.
        if (receiver.status == 500)
            throw SoapTransportError(statusText(request, 500));
        throw;
    }
    if (!outcome.succeeded()) {
        writeLog(u"SoapTransport"_s, outcome.logText());
        throw SoapTransportError(outcome.message());
    }
    return receiver.status;
}

SoapTransport::Options checked(SoapTransport::Options options)
{
    options.sendTimeout = qMax(0, options.sendTimeout);
    options.connectTimeout = qMax(0, options.connectTimeout);
    options.receiveTimeout = qMax(0, options.receiveTimeout);
    options.answerLimit = qMax<qint64>(1, options.answerLimit);
    return options;
}

} // namespace

SoapTransport::SoapTransport(const Options& options) : m_options(checked(options))
{}

SoapTransport::SoapTransport(const Options& options, platform::HttpConnection& kept)
    : m_options(checked(options)), m_kept(&kept)
{}

QString SoapTransport::endpoint() const
{
    if (!m_url.isEmpty() || m_description.wsdlLocation.isEmpty()) {
        if (m_url.isEmpty())
            throw SoapTransportError(u"没有设置服务地址"_s);
        return m_url;
    }
    BufferSink wsdl;
    platform::HttpConnection connection;
    sendHttpRequest(connection, httpRequestTo(QUrl(m_description.wsdlLocation), m_options), wsdl);
    QXmlStreamReader r(wsdl.body);
    bool inService = false;
    bool inPort = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const QStringView name = r.name();
            if (name == "service"_L1)
                inService = r.attributes().value("name"_L1) == m_description.service;
            else if (name == "port"_L1)
                inPort = inService && r.attributes().value("name"_L1) == m_description.port;
            else if (name == "address"_L1 && inPort)
                return r.attributes().value("location"_L1).toString();
        } else if (r.isEndElement()) {
            if (r.name() == "service"_L1)
                inService = false;
            else if (r.name() == "port"_L1)
                inPort = false;
        }
    }
    throw SoapTransportError(u"服务描述 %1 中没有服务 %2、端口 %3 的地址"_s.arg(
        m_description.wsdlLocation, m_description.service, m_description.port));
}

void SoapTransport::post(const QByteArray& soapAction, const QByteArray& body, AnswerSink& sink, bool changesState)
{
    const QUrl url(endpoint());
    platform::HttpRequest request = httpRequestTo(url, m_options);
    request.method = "POST";
    request.headers = {
        {"Content-Type", m_options.utf8InHeader ? QByteArray("text/xml; charset=utf-8") : QByteArray("text/xml")},
        {"SOAPAction", '"' + soapAction + '"'}};
    request.body = body;
    if (changesState) {
        request.changesState = true;
        request.requestGoingOut = m_changingRequestSent;
    }
    platform::HttpConnection fresh;
    // A fault in an HTTP 500 answer has been raised by the sink while it read it; any other such answer is reported
    // by its status.
    if (sendHttpRequest(m_kept ? *m_kept : fresh, request, sink) == 500)
        throw SoapTransportError(statusText(request, 500));
    sink.finish();
}
