#pragma once

// A simulated virtual-desktop service for tests and for trying the client by hand: a real HTTP server on
// loopback that speaks the service's SOAP contract, keeps users, VMs, VM applications and sessions in
// memory (seeded from a JSON file), serves the download folder and the service description, and fails on
// demand.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <memory>

class QTcpServer;

class SimulatedService : public QObject
{
    Q_OBJECT

public:
    // What the next requests run into. Soap faults hit SOAP calls, Download404 hits the download folder.
    enum class Fault {
        None,
        Delay,           // the answer comes after the given milliseconds
        Hang,            // no answer at all; the connection stays open
        Drop,            // the connection is closed without an answer
        Http500,         // HTTP 500 with a plain-text body
        Malformed,       // HTTP 200 with a body that is not well-formed XML
        MissingResponse, // a well-formed envelope without the operation's response element
        SoapFault,       // a SOAP fault with the given text
        Download404,     // the download folder answers 404
        // Faults of the installer download; Stall and Cut let a HEAD request pass.
        DownloadHttp500, // the download folder answers 500
        DownloadUnsized, // the answer names no size: the body ends when the connection closes
        DownloadStall,   // half the body, then nothing; the connection stays open
        DownloadCut,     // the whole size announced, half the body, then the connection is closed
    };
    Q_ENUM(Fault)

    explicit SimulatedService(QObject* parent = nullptr);
    ~SimulatedService() override;

    // Replaces the state with the seed. Returns false and sets error for an unreadable seed.
    bool loadSeed(const QString& fileName, QString* error);
    bool loadSeed(const QJsonObject& seed, const QString& baseDir, QString* error);

    // Serve HTTPS with this certificate and key (before listen()).
    void setTls(const QSslCertificate& certificate, const QSslKey& key);

    // Listens on loopback; 0 picks a free port. Returns the port, 0 on failure.
    quint16 listen(quint16 port = 0);
    quint16 port() const;

    // The next count requests of the fault's kind run into it.
    void setFault(Fault fault, int count = 1, int milliseconds = 0, const QString& text = QString());

    // SOAP answers go out at this many bytes per second, as over a slow link; 0 sends them at once.
    void setAnswerPace(qint64 bytesPerSecond);

    // Every SOAP request body received so far, oldest first.
    QList<QByteArray> requestBodies() const;
    // Every request for the download folder so far, oldest first: "METHOD path", then " Range: value" when
    // the request asked for a range.
    QList<QByteArray> downloadRequests() const;

    // The installer served at /download/corvanesetup.exe.
    void setInstaller(const QByteArray& content);

    // Ends a session as if it had timed out.
    void expireSession(const QString& sessionId);

    // Test access to the state.
    int vmStatus(const QString& vmId) const;
    QString vmName(const QString& vmId) const;
    QString userPassword(const QString& user) const;
    // A user's VM applications as kept, oldest first; an administrator's approval of one of them.
    QList<QJsonObject> applications(const QString& user) const;
    bool setApplicationApproved(const QString& user, int id, bool approved);

    // Test access: puts a VM record into a user's list, replacing the one with the same id, or takes the
    // VM of an id out of every list.
    void putVm(const QString& user, const QJsonObject& vm);
    void removeVm(const QString& vmId);

private:
    class Server;
    struct State;
    friend class Server;

    bool handle(const class QHttpServerRequest& request, class QTcpSocket* socket);
    QByteArray answerSoap(const class QHttpServerRequest& request, const QByteArray& body);

    std::unique_ptr<State> d;
    std::unique_ptr<Server> m_server;
    std::unique_ptr<QTcpServer> m_console;
    qint64 m_pace = 0;
};
