#pragma once

// The HTTP transport of the SOAP binding: the endpoint, the time-outs and the content-type option of one
// caller. A call is synchronous and may be made from any thread (platform/HttpClient.h). Every call goes on a
// fresh connection that is closed after it, and is never sent twice; only a transport given a connection to
// keep (the session's refresh, which changes nothing) calls on that one.

#include "public/TransportOptions.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <mutex>

class AnswerSink;
namespace platform {
class HttpConnection;
}

class SoapTransport : public QObject
{
    Q_OBJECT

public:
    explicit SoapTransport(QObject* parent = nullptr);
    // Calls on the owner's connection, one at a time: only for calls that change nothing.
    explicit SoapTransport(platform::HttpConnection& kept, QObject* parent = nullptr);
    ~SoapTransport() override;

    // The endpoint. The factory sets it before every call.
    QString url() const;
    void setUrl(const QString& url);

    // Binding through the service description: the endpoint is read from the description's port address
    // when no URL is set.
    QString wsdlLocation() const;
    void setWsdlLocation(const QString& location);
    QString service() const;
    void setService(const QString& service);
    QString port() const;
    void setPort(const QString& port);

    // Time-outs in milliseconds; 0 leaves a phase without a limit of its own. Connect covers name lookup,
    // connection and TLS set-up, send the request's upload, receive the whole answer from the moment the
    // request has gone out. The call as a whole ends after the sum of the time-outs that are set.
    int sendTimeout() const;
    void setSendTimeout(int ms);
    int connectTimeout() const;
    void setConnectTimeout(int ms);
    int receiveTimeout() const;
    void setReceiveTimeout(int ms);

    // Name UTF-8 in the content-type header ("text/xml; charset=utf-8" instead of "text/xml").
    bool useUtf8InHeader() const;
    void setUseUtf8InHeader(bool on);

    // A certificate or CA file (PEM or DER) trusted on HTTPS besides the system's trust store; empty: none.
    QString trustedCertificateFile() const;
    void setTrustedCertificateFile(const QString& path);

    // The most bytes an answer may have; a longer one ends the call with an error.
    static constexpr qint64 defaultAnswerLimit = TransportOptions::defaultAnswerLimit;
    qint64 answerLimit() const;
    void setAnswerLimit(qint64 bytes);

    // The settings above that shape an exchange, as one value: each caller makes its transport with the
    // options it was given.
    using Options = TransportOptions;
    Options transport() const;
    void setOptions(const Options& transport);

    // Called on the calling thread as a request that changes something on the service starts to go out: from
    // then on the service may carry it out, whatever becomes of the answer.
    void onChangingRequestSent(std::function<void()> hook);

    // Posts one SOAP request and returns the answer's body. Raises SoapTransportError for every failure
    // of the exchange (time-outs and an answer beyond the limit included); an answer with HTTP status 500
    // that carries a SOAP fault is returned for decoding.
    virtual QByteArray execute(const QByteArray& soapAction, const QByteArray& request);

    // Posts one SOAP request and hands the answer's body to the sink piece by piece as it arrives, so that
    // the answer is never held whole; the same failures as execute() raise SoapTransportError, and what
    // the sink raises (a SoapFault, a broken answer) ends the exchange at once and reaches the caller.
    // changesState: the operation changes something on the service (see changesServiceState()).
    void post(const QByteArray& soapAction, const QByteArray& request, AnswerSink& sink, bool changesState);

private:
    struct Settings : Options
    {
        QString url;
        QString wsdlLocation;
        QString service;
        QString port;
    };
    Settings settings() const;
    QString endpointFromDescription(const Settings& s);
    // One exchange on the calling thread, its answer's body into the sink. Returns the HTTP status: 2xx, or
    // 500 with statusError set to the text that reports it.
    int exchange(const QByteArray& soapAction, const QByteArray& request, AnswerSink& sink, bool changesState,
                 QString* statusError);

    mutable std::mutex m_settingsLock;
    Settings m_settings;
    platform::HttpConnection* m_kept = nullptr;
    std::function<void()> m_changingRequestSent;
};
