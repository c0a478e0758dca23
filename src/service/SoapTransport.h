#pragma once

// The HTTP transport of the SOAP binding for one caller: where its calls go and the options they take (time-outs,
// what is trusted, how large an answer may be). post() is the one way a call goes out; it is synchronous and may be
// made from any thread (platform/HttpClient.h). Every call goes on a fresh connection that is closed after it, and
// is never sent twice; only a transport given a connection to keep (the session's refresh, which changes nothing)
// calls on that one. A transport is made for a call or a few and belongs to one thread at a time.

#include "public/TransportOptions.h"

#include <QByteArray>
#include <QString>

#include <functional>

class AnswerSink;
namespace platform {
class HttpConnection;
}

class SoapTransport
{
public:
    using Options = TransportOptions;
    static constexpr qint64 defaultAnswerLimit = TransportOptions::defaultAnswerLimit;

    explicit SoapTransport(const Options& options = {});
    // Calls on the owner's connection, one at a time: only for calls that change nothing.
    SoapTransport(const Options& options, platform::HttpConnection& kept);
    SoapTransport(const SoapTransport&) = delete;
    SoapTransport& operator=(const SoapTransport&) = delete;

    // The options, as the calls take them: negative time-outs as none, an answer limit of at least one byte.
    const Options& options() const { return m_options; }

    // Where the calls go: the endpoint, or else the address that the service description at wsdlLocation gives
    // the port of the service (read before each call).
    const QString& url() const { return m_url; }
    void setUrl(const QString& url) { m_url = url; }
    struct Description
    {
        QString wsdlLocation;
        QString service;
        QString port;
    };
    const Description& description() const { return m_description; }
    void setDescription(Description description) { m_description = std::move(description); }

    // Called on the calling thread as a request that changes something on the service starts to go out: from
    // then on the service may carry it out, whatever becomes of the answer.
    void onChangingRequestSent(std::function<void()> hook) { m_changingRequestSent = std::move(hook); }

    // Posts one SOAP request and hands the answer's body to the sink piece by piece as it arrives, so that the
    // answer is never held whole. changesState: the operation changes something on the service (see
    // changesServiceState()). Raises SoapTransportError for every failure of the HTTP exchange (time-outs and an
    // answer beyond the limit included) and for an HTTP 500 answer that carries no SOAP fault; what the sink raises
    // (a SoapFault, a broken answer) ends the exchange at once and reaches the caller.
    void post(const QByteArray& soapAction, const QByteArray& request, AnswerSink& sink, bool changesState);

private:
    QString endpoint() const;

    Options m_options;
    QString m_url;
    Description m_description;
    platform::HttpConnection* m_kept = nullptr;
    std::function<void()> m_changingRequestSent;
};
