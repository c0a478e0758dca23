#pragma once

// Shared by the tests that run calls against the simulated service in-process.

#include "SimulatedService.h"

#include "service/OZDesktopService.h"
#include "service/VmListRefresher.h"

#include "public/Session.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QXmlStreamReader>

#include <memory>

#if defined(__SANITIZE_THREAD__)
// Qt itself is not built with ThreadSanitizer: only races in our own code's accesses count.
extern "C" const char* __tsan_default_options()
{
    return "ignore_noninstrumented_modules=1";
}
#endif

namespace servicetest {

inline QString seedFile()
{
    return qEnvironmentVariable("CORVANE_SOURCE_DIR") + QStringLiteral("/tools/demo-seed.json");
}

inline QString endpoint(quint16 port)
{
    return QStringLiteral("http://127.0.0.1:%1/OZDesktop/Service.asmx").arg(port);
}

// A loopback port on which nothing listens.
inline quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// The operation and its leaf elements ("name=text", in document order) of one SOAP request.
struct Request
{
    QString operation;
    QStringList leaves;
};

inline Request parseRequest(const QByteArray& body)
{
    Request request;
    QXmlStreamReader r(body);
    int depth = 0;
    QString leafName;
    QString text;
    bool leaf = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            ++depth;
            if (depth == 3)
                request.operation = r.name().toString();
            leafName = r.name().toString();
            text.clear();
            leaf = true;
        } else if (r.isCharacters()) {
            text += r.text();
        } else if (r.isEndElement()) {
            if (leaf && depth > 3)
                request.leaves.append(leafName + QLatin1Char('=') + text);
            leaf = false;
            --depth;
        }
    }
    return request;
}

// The session the tests' calls are made for.
inline Session& testSession()
{
    static Session session;
    return session;
}

// Logs the user in through a proxy of its own and makes it the test session.
inline bool logIn(quint16 port, const QString& user, const QString& password)
{
    try {
        SoapTransport http;
        testSession().id = makeServiceProxy(false, endpoint(port), &http)->Login(user, password, false);
    } catch (const std::exception& e) {
        qWarning("login failed: %s", e.what());
        return false;
    }
    testSession().serviceUrl = endpoint(port);
    testSession().user = user;
    return true;
}

// What a fetch for the test session asks for.
inline VmListRequest testRequest()
{
    return {testSession().id, testSession().user, testSession().serviceUrl, testSession().transport};
}

// A fresh simulated service with the demo data on a loopback port, the demo user logged in.
inline void startLoggedIn(std::unique_ptr<SimulatedService>& sim)
{
    sim = std::make_unique<SimulatedService>();
    QString error;
    QVERIFY2(sim->loadSeed(seedFile(), &error), qPrintable(error));
    QVERIFY(sim->listen() != 0);
    QVERIFY(logIn(sim->port(), QStringLiteral("demo"), QStringLiteral("demo123")));
}

// Answers every POST with one canned HTTP 200 SOAP body; for answers the simulated service never gives.
class CannedService : public QObject
{
public:
    explicit CannedService(QByteArray soapBody) : m_body(std::move(soapBody))
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    // The body of the answers from now on.
    void setBody(QByteArray soapBody) { m_body = std::move(soapBody); }

private:
    void serve(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        qsizetype length = 0;
        for (const QByteArray& line : buffer.left(headerEnd).split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        if (buffer.size() < headerEnd + 4 + length)
            return;
        m_buffers.remove(socket);
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                      QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QByteArray m_body;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

// The envelope of an operation's answer whose result is an array of strings.
inline QByteArray stringArrayAnswer(const QString& operation, const QStringList& items)
{
    QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                      "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><" +
                      operation.toUtf8() + "Response xmlns=\"" + serviceNamespace().toUtf8() + "\"><" +
                      operation.toUtf8() + "Result>";
    for (const QString& item : items)
        body += "<string>" + item.toHtmlEscaped().toUtf8() + "</string>";
    body += "</" + operation.toUtf8() + "Result></" + operation.toUtf8() + "Response></soap:Body></soap:Envelope>";
    return body;
}

} // namespace servicetest
