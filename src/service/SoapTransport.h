#pragma once

#include "public/ClientState.h"

// The HTTP transport of the SOAP binding: the endpoint, the time-outs and the content-type option of one
// caller. A call is synchronous and may be made from any thread; each thread uses its own network access
// manager and waits in a local event loop. A transport carries one call at a time.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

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

    // Time-outs in milliseconds; 0 means no limit. Connect covers name lookup, connection and TLS set-up,
    // send the request's upload, receive each wait for the answer's next bytes.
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

    // The settings above that shape an exchange, as one value: a worker's transport of its own takes a
    // copy of the caller's.
    struct Options
    {
        int sendTimeout = 0;
        int connectTimeout = 0;
        int receiveTimeout = 0;
        bool utf8InHeader = false;
        QString trustedCertificateFile;
    };
    Options transport() const;
    void setOptions(const Options& transport);

    // Posts one SOAP request and returns the answer's body. Raises SoapTransportError for every failure
    // of the exchange; an answer with HTTP status 500 that carries a SOAP fault is returned for decoding.
    virtual QByteArray execute(const QByteArray& soapAction, const QByteArray& request);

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

    mutable std::mutex m_settingsLock;
    Settings m_settings;
    std::mutex m_callLock;
    std::atomic<std::thread::id> m_caller{};
};
