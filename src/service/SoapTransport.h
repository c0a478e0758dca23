#pragma once

// The HTTP transport of the SOAP binding: the endpoint, the time-outs and the content-type option of one
// caller. A call is synchronous and may be made from any thread; each thread uses its own network access
// manager and waits in a local event loop. A transport carries one call at a time.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

class AnswerSink;

class SoapTransport : public QObject
{
    Q_OBJECT

public:
    explicit SoapTransport(QObject* parent = nullptr);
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

    // The most bytes an answer may have; a longer one ends the call with an error. The default is far above
    // any real answer (a list of 10,000 VMs is about 3 MB).
    static constexpr qint64 defaultAnswerLimit = 64 * 1024 * 1024;
    qint64 answerLimit() const;
    void setAnswerLimit(qint64 bytes);

    // The settings above that shape an exchange, as one value: a worker's transport of its own takes a
    // copy of the caller's.
    struct Options
    {
        int sendTimeout = 0;
        int connectTimeout = 0;
        int receiveTimeout = 0;
        bool utf8InHeader = false;
        QString trustedCertificateFile;
        qint64 answerLimit = defaultAnswerLimit;

        bool operator==(const Options&) const = default;
    };
    Options transport() const;
    void setOptions(const Options& transport);

    // Posts one SOAP request and returns the answer's body. Raises SoapTransportError for every failure
    // of the exchange (time-outs and an answer beyond the limit included); an answer with HTTP status 500
    // that carries a SOAP fault is returned for decoding.
    virtual QByteArray execute(const QByteArray& soapAction, const QByteArray& request);

    // Posts one SOAP request and hands the answer's body to the sink piece by piece as it arrives, so that
    // the answer is never held whole; the same failures as execute() raise SoapTransportError, and what
    // the sink raises (a SoapFault, a broken answer) ends the exchange at once and reaches the caller.
    void post(const QByteArray& soapAction, const QByteArray& request, AnswerSink& sink);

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
    int exchange(const QByteArray& soapAction, const QByteArray& request, AnswerSink& sink, QString* statusError);

    mutable std::mutex m_settingsLock;
    Settings m_settings;
    std::mutex m_callLock;
    std::atomic<std::thread::id> m_caller{};
};
