#include "service/SoapTransport.h"

#include "service/AnswerSink.h"
#include "service/ServiceErrors.h"
#include "service/TrustedCertificates.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QThread>
#include <QThreadStorage>
#include <QTimer>
#include <QXmlStreamReader>

#include <limits>
#include <typeinfo>

using namespace Qt::StringLiterals;

namespace {

// One network access manager per calling thread, made on first use and deleted with the thread.
struct ThreadNetwork
{
    QNetworkAccessManager manager;
    QString lastTrust;
};

QThreadStorage<ThreadNetwork*> threadNetworks;

// The main thread's manager must go while the application object still exists: its own network
// thread delivers events through it, and thread storage is only cleared after it is gone.
void dropMainThreadNetwork()
{
    threadNetworks.setLocalData(nullptr);
}

// Not inlined, so that a leak report can name it (see tools/lsan.supp).
[[gnu::noinline]] ThreadNetwork& threadNetwork()
{
    if (!threadNetworks.hasLocalData()) {
        threadNetworks.setLocalData(new ThreadNetwork);
        QCoreApplication* app = QCoreApplication::instance();
        if (app && QThread::currentThread() == app->thread())
            qAddPostRoutine(dropMainThreadNetwork);
    }
    return *threadNetworks.localData();
}

// The answer's body as a whole, for the callers that want it so.
class BufferSink : public AnswerSink
{
public:
    void addData(QByteArrayView bytes) override { body.append(bytes); }
    void finish() override {}
    QByteArray body;
};

struct Exchange
{
    int status = 0;
    QString reason;
};

SoapTransportError httpStatusError(const QString& where, int status, const QString& reason)
{
    return SoapTransportError(
        u"The service at %1 answered with HTTP status %2 %3"_s.arg(where).arg(status).arg(reason).trimmed());
}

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

// The sink's error; an HTTP 500 answer that is no SOAP fault, though, is reported by its status, which says
// more than its body.
[[noreturn]] void rethrowSinkError(const std::exception_ptr& error, int status, const SoapTransportError& statusError)
{
    try {
        std::rethrow_exception(error);
    } catch (const SoapFault&) {
        throw;
    } catch (const CorvaneError&) {
        if (status == 500)
            throw statusError;
        throw;
    }
}

// Why the transport ended an exchange before its end.
enum class Stop { None, PhaseTimeOut, Deadline, TooLarge, SinkFailed, Interrupted };

// How often a call on a work thread looks whether it has been asked to stop (the program is ending).
constexpr int interruptionCheckMs = 50;

// At most this much of an answer waits in the network layer for the reader; a reader slower than the
// network holds the sender up instead of filling memory.
constexpr qint64 readBufferBytes = 256 * 1024;
// The answer is read from the network in pieces of at most this size, so that the sink never holds much of it
// at once, and handed to the sink in slices of at most the second, with the clocks looked at between them, so
// that a piece that is slow to read does not keep the call past its time-out.
constexpr qint64 pieceBytes = 32 * 1024;
constexpr qsizetype sliceBytes = 4 * 1024;

// One synchronous HTTP exchange on the calling thread. The answer's body goes to the sink as it arrives,
// for an HTTP status of 2xx and, for a POST, 500 (SOAP 1.1 sends its faults so); a body of any other
// status is dropped. Returns the status of an answer that the caller may read: 2xx, or 500 to a POST.
Exchange runExchange(const QUrl& url, const QByteArray& soapAction, const QByteArray* postBody,
                     const SoapTransport::Options& options, AnswerSink& sink)
{
    const QString where = url.toDisplayString(QUrl::RemoveUserInfo);
    if (!url.isValid() || (url.scheme() != "http"_L1 && url.scheme() != "https"_L1) || url.host().isEmpty())
        throw SoapTransportError(u"The service address \"%1\" is not an http or https URL"_s.arg(url.toString()));

    ThreadNetwork& net = threadNetwork();
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    const QString& trustedFile = options.trustedCertificateFile;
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
                          options.utf8InHeader ? QByteArray("text/xml; charset=utf-8") : QByteArray("text/xml"));
        request.setRawHeader("SOAPAction", '"' + soapAction + '"');
        reply = net.manager.post(request, *postBody);
    } else {
        reply = net.manager.get(request);
    }
    // Deleted at the end, outside its signals, so that no late signal reaches the handlers below.
    const std::unique_ptr<QNetworkReply> owner(reply);
    reply->setReadBufferSize(readBufferBytes);

    const auto limitOf = [&](Phase p) {
        return p == Phase::Connect ? options.connectTimeout
               : p == Phase::Send  ? options.sendTimeout
                                   : options.receiveTimeout;
    };
    // The whole call ends within the sum of the limits that are set, even when a phase has none of its own
    // or the network layer never reports that a phase has ended.
    const qint64 deadlineMs = qint64(options.connectTimeout) + options.sendTimeout + options.receiveTimeout;

    QEventLoop loop;
    QTimer phaseTimer;
    phaseTimer.setSingleShot(true);
    QTimer deadline;
    deadline.setSingleShot(true);
    // The timers end a call that waits; a fast answer keeps the reader busy and the timers may not get
    // their turn, so the reader checks these clocks itself.
    QDeadlineTimer phaseEnds(QDeadlineTimer::Forever);
    const QDeadlineTimer callEnds =
        deadlineMs > 0 ? QDeadlineTimer(deadlineMs) : QDeadlineTimer(QDeadlineTimer::Forever);
    Phase phase = Phase::Connect;
    Stop stop = Stop::None;
    std::exception_ptr sinkError;
    int status = 0;
    bool feeding = false;
    qint64 received = 0;
    QStringList sslProblems;

    // The reply is aborted only once the loop has returned: the network layer may already have queued its own
    // report of the answer's end (an HTTP error status), which an aborted reply would take as a second error.
    const auto end = [&](Stop why) {
        if (stop != Stop::None)
            return;
        stop = why;
        loop.quit();
    };
    const auto startPhaseClock = [&](Phase p) {
        if (limitOf(p) > 0) {
            phaseTimer.start(limitOf(p));
            phaseEnds.setRemainingTime(limitOf(p));
        } else {
            phaseTimer.stop();
            phaseEnds = QDeadlineTimer(QDeadlineTimer::Forever);
        }
    };
    // Phases only go forward; each starts its own time-out once.
    const auto enter = [&](Phase next) {
        if (next <= phase)
            return;
        phase = next;
        startPhaseClock(next);
    };
    // Ends the call when a time-out has passed; whichever passed first is reported.
    const auto checkClocks = [&] {
        const bool phaseOver = phaseEnds.hasExpired();
        const bool callOver = callEnds.hasExpired();
        if (phaseOver && (!callOver || phaseEnds.deadlineNSecs() <= callEnds.deadlineNSecs()))
            end(Stop::PhaseTimeOut);
        else if (callOver)
            end(Stop::Deadline);
    };
    const auto takeStatus = [&] {
        if (status != 0)
            return;
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 0)
            return;
        feeding = (status >= 200 && status < 300) || (status == 500 && postBody);
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > options.answerLimit)
            end(Stop::TooLarge);
        else if (feeding && length.isValid())
            sink.announceLength(length.toLongLong());
    };
    // Work the sink put off is done now, between looks at the clocks, whether or not the answer is all here:
    // it counts as reading the bytes it stands for.
    const auto catchUp = [&] {
        try {
            while (stop == Stop::None && sink.catchUp())
                checkClocks();
        } catch (...) {
            sinkError = std::current_exception();
            end(Stop::SinkFailed);
        }
    };
    // Each piece is read into the same buffer: a large answer is read without as many allocations.
    QByteArray piece(pieceBytes, Qt::Uninitialized);
    // After the reply has finished the answer is all here: what is left is read whatever the clocks say.
    const auto drain = [&](bool watchClocks) {
        takeStatus();
        if (watchClocks)
            checkClocks();
        while (stop == Stop::None && reply->bytesAvailable() > 0) {
            const qint64 read = reply->read(piece.data(), pieceBytes);
            if (read <= 0)
                break;
            const QByteArrayView chunk = QByteArrayView(piece).first(read);
            received += chunk.size();
            if (received > options.answerLimit) {
                end(Stop::TooLarge);
                return;
            }
            if (!feeding)
                continue;
            for (qsizetype at = 0; at < chunk.size() && stop == Stop::None; at += sliceBytes) {
                try {
                    sink.addData(chunk.sliced(at, std::min(sliceBytes, chunk.size() - at)));
                } catch (...) {
                    sinkError = std::current_exception();
                    end(Stop::SinkFailed);
                    return;
                }
                if (watchClocks)
                    checkClocks();
                catchUp();
            }
        }
    };

    QTimer interruption;
    QThread* const caller = QThread::currentThread();
    QObject::connect(&interruption, &QTimer::timeout, reply, [&] {
        if (caller->isInterruptionRequested())
            end(Stop::Interrupted);
    });
    if (!QCoreApplication::instance() || caller != QCoreApplication::instance()->thread())
        interruption.start(interruptionCheckMs);
    QObject::connect(&phaseTimer, &QTimer::timeout, reply, [&] { end(Stop::PhaseTimeOut); });
    QObject::connect(&deadline, &QTimer::timeout, reply, [&] { end(Stop::Deadline); });
    QObject::connect(reply, &QNetworkReply::encrypted, reply, [&] { enter(Phase::Send); });
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [&](qint64 sent, qint64 total) {
        if (sent > 0)
            enter(Phase::Send);
        if (total >= 0 && sent >= total && phase == Phase::Send)
            enter(Phase::Receive);
    });
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [&] { enter(Phase::Receive); });
    // The receive time-out covers the whole answer, not each wait for its next bytes: an answer that
    // trickles in still ends in time.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        enter(Phase::Receive);
        takeStatus();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        enter(Phase::Receive);
        drain(true);
    });
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [&](const QList<QSslError>& errors) {
        for (const QSslError& e : errors)
            sslProblems.append(e.errorString());
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    startPhaseClock(Phase::Connect);
    if (deadlineMs > 0)
        deadline.start(int(std::min<qint64>(deadlineMs, std::numeric_limits<int>::max())));
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    phaseTimer.stop();
    deadline.stop();
    interruption.stop();
    if (stop == Stop::None)
        drain(false);
    if (stop == Stop::None && feeding && reply->error() == QNetworkReply::NoError) {
        try {
            sink.bodyEnded();
        } catch (...) {
            sinkError = std::current_exception();
            end(Stop::SinkFailed);
        }
        catchUp();
    }
    // A reply that has ended or holds an error is done on the network side; deleting it drops what is queued.
    if (stop != Stop::None && !reply->isFinished() && reply->error() == QNetworkReply::NoError)
        reply->abort();
    takeStatus();
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();

    switch (stop) {
    case Stop::None:
        break;
    case Stop::SinkFailed:
        rethrowSinkError(sinkError, status, httpStatusError(where, status, reason));
    case Stop::PhaseTimeOut:
        if (phase == Phase::Receive && received > 0)
            throw SoapTransportError(
                u"The service at %1 did not complete its answer in time (receive time-out of %2 ms, "
                "%3 bytes received)"_s.arg(where)
                    .arg(options.receiveTimeout)
                    .arg(received));
        throw SoapTransportError(
            u"The service at %1 did not respond in time (%2 time-out of %3 ms)"_s.arg(where, phaseName(phase))
                .arg(limitOf(phase)));
    case Stop::Deadline:
        throw SoapTransportError(u"The call to %1 did not end in time (overall time-out of %2 ms, the connect, send "
                                 "and receive time-outs together)"_s.arg(where)
                                     .arg(deadlineMs));
    case Stop::Interrupted:
        throw SoapTransportError(u"The call to %1 was stopped"_s.arg(where));
    case Stop::TooLarge:
        throw SoapTransportError(
            u"The answer of the service at %1 is larger than %2 bytes; the call was ended"_s.arg(where).arg(
                options.answerLimit));
    }

    const QNetworkReply::NetworkError error = reply->error();
    // An answer whose connection closed before its body was complete: its status line is no success.
    if (feeding) {
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        const bool plain = reply->rawHeader("Content-Encoding").isEmpty();
        if (error == QNetworkReply::RemoteHostClosedError || (plain && announced > received)) {
            const QString of = plain && announced > 0 ? u" of the %1 it announced"_s.arg(announced) : QString();
            throw SoapTransportError(
                u"The answer of the service at %1 was cut off after %2 bytes%3"_s.arg(where).arg(received).arg(of));
        }
    }
    if (status >= 200 && status < 300) {
        if (error == QNetworkReply::NoError)
            return {status, reason};
        throw SoapTransportError(
            u"The answer of the service at %1 could not be read: %2"_s.arg(where, reply->errorString()));
    }
    if (status != 0) {
        if (status == 500 && postBody)
            return {status, reason};
        throw httpStatusError(where, status, reason);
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
    runExchange(QUrl(s.wsdlLocation), {}, nullptr, s, wsdl);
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

int SoapTransport::exchange(const QByteArray& soapAction, const QByteArray& request, AnswerSink& sink,
                            QString* statusError)
{
    // The exchange works on a copy of the settings and the calling thread's network: nothing of it is
    // shared with another call on this transport.
    const Settings s = settings();
    QString endpoint = s.url;
    if (endpoint.isEmpty() && !s.wsdlLocation.isEmpty())
        endpoint = endpointFromDescription(s);
    if (endpoint.isEmpty())
        throw SoapTransportError(u"No service address is set"_s);
    const QUrl url(endpoint);
    const Exchange exchange = runExchange(url, soapAction, &request, s, sink);
    *statusError =
        httpStatusError(url.toDisplayString(QUrl::RemoveUserInfo), exchange.status, exchange.reason).message();
    return exchange.status;
}

QByteArray SoapTransport::execute(const QByteArray& soapAction, const QByteArray& request)
{
    BufferSink answer;
    QString statusError;
    // SOAP 1.1 sends its faults with status 500; the decoder reads them.
    if (exchange(soapAction, request, answer, &statusError) == 500 &&
        !(answer.body.contains("Fault") && answer.body.contains("Envelope")))
        throw SoapTransportError(statusError);
    return answer.body;
}

void SoapTransport::post(const QByteArray& soapAction, const QByteArray& request, AnswerSink& sink)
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
    if (exchange(soapAction, request, sink, &statusError) == 500)
        throw SoapTransportError(statusError);
    sink.finish();
}
