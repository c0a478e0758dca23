/*
 * Accepts local connections and relays each one, byte for byte, to a service port on localhost
 * while a MessageReader watches each direction. Only request heads are read: each head's
 * SOAPAction is pushed onto a queue, and each answer head pops the front entry, so answers are
 * paired with requests in the order they were sent. For a list answer, the body is gathered and
 * passed to onListAnswer. Each Connection is a child of its client socket, so it is deleted along
 * with that socket after the socket disconnects.
 */
#include "ListRelay.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <deque>

namespace refreshbench {

namespace {

// A buffer that passes this size without holding a full "\r\n\r\n" head is dropped.
constexpr qsizetype headLimit = 64 * 1024;

// Reads HTTP messages (head and Content-Length body) off one direction of a connection as its bytes pass.
class MessageReader
{
public:
    // Called with each message's head when it is whole, and with the body when it is (only if wanted).
    std::function<bool(const QByteArray& head)> onHead; // returns whether the body is wanted
    std::function<void(QByteArray body)> onBody;

    void add(const QByteArray& bytes)
    {
        m_buffer += bytes;
        for (;;) {
            // m_bodyLeft below zero means the reader is inside a head; a head with no
            // Content-Length line counts as having a zero-byte body.
            if (m_bodyLeft < 0) {
                const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
                if (headEnd < 0) {
                    if (m_buffer.size() > headLimit)
                        m_buffer.clear();
                    return;
                }
                const QByteArray head = m_buffer.left(headEnd);
                m_buffer.remove(0, headEnd + 4);
                m_bodyLeft = 0;
                for (const QByteArray& line : head.split('\n')) {
                    // "content-length:" is 15 characters, so mid(15) is the value:
                    // "Content-Length: 42\r" trims to 42.
                    if (line.toLower().startsWith("content-length:"))
                        m_bodyLeft = line.mid(15).trimmed().toLongLong();
                }
                m_wanted = onHead ? onHead(head) : false;
                m_body.clear();
            }
            // Only what the body still lacks is taken; any bytes beyond it stay buffered as the
            // next message's head, and the loop goes round for them.
            const qsizetype take = std::min<qsizetype>(m_bodyLeft, m_buffer.size());
            if (m_wanted)
                m_body += m_buffer.left(take);
            m_buffer.remove(0, take);
            m_bodyLeft -= take;
            if (m_bodyLeft > 0)
                return;
            m_bodyLeft = -1;
            if (m_wanted && onBody)
                onBody(std::move(m_body));
            m_body.clear();
        }
    }

private:
    QByteArray m_buffer;
    QByteArray m_body;
    qint64 m_bodyLeft = -1; // -1: reading a head
    bool m_wanted = false;
};

bool isListRequest(const QByteArray& head)
{
    for (const QByteArray& line : head.split('\n')) {
        // The action names the method in quotes: "…ListAllVMOfUser", not "…ListAllVMOfUserEx".
        if (line.toLower().startsWith("soapaction:"))
            return line.contains("ListAllVMOfUser\"");
    }
    return false;
}

} // namespace

class ListRelay::Connection : public QObject
{
public:
    Connection(ListRelay& relay, QTcpSocket* client, quint16 servicePort)
        : QObject(client), m_relay(relay), m_client(client), m_service(new QTcpSocket(this))
    {
        m_requests.onHead = [this](const QByteArray& head) {
            const bool list = isListRequest(head);
            // Every request is pushed, list or not, so that the queue stays in step with the
            // answers that will come back.
            m_pending.push_back(list);
            if (list && m_relay.onListRequest)
                m_relay.onListRequest();
            // The relay needs only the head, so request bodies are never gathered.
            return false;
        };
        m_answers.onHead = [this](const QByteArray&) {
            // An answer with no pending request is treated as not a list answer.
            const bool list = !m_pending.empty() && m_pending.front();
            if (!m_pending.empty())
                m_pending.pop_front();
            return list;
        };
        m_answers.onBody = [this](QByteArray body) {
            // The bytes are on their way to the client; they were written before this is called.
            if (m_relay.onListAnswer)
                m_relay.onListAnswer(body);
        };
        connect(m_client, &QTcpSocket::readyRead, this, [this] {
            const QByteArray bytes = m_client->readAll();
            // Held until the service socket connects; if it already has, flushToService writes the
            // bytes at once, and otherwise the connected signal sends them.
            m_toService += bytes;
            m_requests.add(bytes);
            flushToService();
        });
        connect(m_service, &QTcpSocket::connected, this, [this] { flushToService(); });
        connect(m_service, &QTcpSocket::readyRead, this, [this] {
            const QByteArray bytes = m_service->readAll();
            // The bytes go to the client before the reader sees them, so onListAnswer runs only
            // after the whole answer has been written on.
            m_client->write(bytes);
            m_answers.add(bytes);
        });
        connect(m_client, &QTcpSocket::disconnected, this, [this] { m_service->disconnectFromHost(); });
        connect(m_service, &QTcpSocket::disconnected, this, [this] { m_client->disconnectFromHost(); });
        connect(m_client, &QTcpSocket::disconnected, m_client, &QObject::deleteLater);
        m_client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_service->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_service->connectToHost(QHostAddress::LocalHost, servicePort);
    }

private:
    void flushToService()
    {
        if (m_service->state() != QAbstractSocket::ConnectedState || m_toService.isEmpty())
            return;
        m_service->write(m_toService);
        m_toService.clear();
    }

    ListRelay& m_relay;
    QTcpSocket* m_client;
    QTcpSocket* m_service;
    QByteArray m_toService;
    MessageReader m_requests;
    MessageReader m_answers;
    std::deque<bool> m_pending; // per request on the way: whether it asks for the VM list
};

ListRelay::ListRelay(quint16 servicePort) : m_servicePort(servicePort)
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection())
            new Connection(*this, socket, m_servicePort);
    });
}

ListRelay::~ListRelay() = default;

bool ListRelay::listen()
{
    // Port 0 lets the system choose a free port.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

} // namespace refreshbench
