#pragma once

// The one HTTP client of the programs: the service calls, the version file and the installer download all go
// through it. It is built for what a client of an outside service needs and HTTP libraries often do not give:
// - a request is sent once: nothing here repeats a request by itself, and a connection serves one exchange
//   unless its owner keeps it for the next (only for requests that change nothing);
// - every byte of an answer reaches the receiver as it arrives, nothing is buffered beyond one read, and an
//   answer that goes past its ceiling, a time-out, a stop or a receiver that refuses ends the exchange and
//   closes its connection at once;
// - every failure has a text in the user's language; the details stay for the log.
// An exchange is synchronous on the calling thread. On the UI thread the window goes on painting meanwhile
// (user input waits); on any other thread the exchange ends early when the thread is asked to stop.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <utility>

namespace platform {

// The time limits of one exchange, in milliseconds; 0 leaves one without a limit, but for the connection, which
// always has one.
struct HttpTimeouts
{
    // The connection's limit when none is set: the HTTP library's own, named so that a text can say it.
    static constexpr int kDefaultConnectMs = 300000;

    int connectMs = 0; // name lookup, connection and secure channel; 0: kDefaultConnectMs
    int sendMs = 0;    // the request going out
    int receiveMs = 0; // the whole answer, from the moment the request has gone out
    int idleMs = 0;    // no byte moved either way for this long
    // The whole exchange; -1 takes the sum of the three phase limits that are set (none set: no limit).
    int overallMs = -1;

    int connectLimitMs() const { return connectMs > 0 ? connectMs : kDefaultConnectMs; }
    int overallLimitMs() const;
};

struct HttpRequest
{
    QByteArray method = "GET"; // GET, HEAD or POST
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body; // sent with a POST
    // The request changes something on the server: a failure after it went out says the server may have acted.
    bool changesState = false;
    HttpTimeouts timeouts;
    // A certificate or CA file (PEM or DER) trusted on https besides the system's store; empty: none.
    QString trustedCertificateFile;
    // The most bytes the answer's body may have, however it comes (a length, chunks, or until the connection
    // closes).
    qint64 bodyLimit = 64 * 1024 * 1024;
    // Asks the exchange to end early (looked at between waits of at most 50 ms); empty: only the thread's
    // interruption request.
    std::function<bool()> stopRequested;
    // Called on the exchange's thread as the request starts to go out: from then on the server may act on it,
    // whatever becomes of the answer.
    std::function<void()> requestGoingOut;
};

// The status line and headers of an answer.
struct HttpAnswerHead
{
    int status = 0;
    QByteArray reason;
    QList<std::pair<QByteArray, QByteArray>> headers;

    // The first header of that name, compared without regard to case; empty when there is none.
    QByteArray header(QByteArrayView name) const;
    // The Content-Length the answer announces; -1 when it announces none or one that is no number.
    qint64 contentLength() const;
};

// Takes one answer as it arrives. Whatever a method throws ends the exchange at once and reaches the caller of
// HttpConnection::exchange() as it was thrown.
class HttpReceiver
{
public:
    virtual ~HttpReceiver() = default;
    // The answer's status and headers, before its body. Returns whether the body is wanted: an answer whose body
    // is not wanted ends here (HttpFailure::Status) and its connection is closed unread.
    virtual bool takeHead(const HttpAnswerHead& head) = 0;
    // The next bytes of the body, a few KB at a time.
    virtual void takeBody(QByteArrayView bytes) = 0;
    // The bytes of one read from the network have all been handed over: a block of the body has arrived.
    virtual void blockEnded() {}
    // Work that the receiver put off, one slice at a time: called after each piece and after the body's end
    // until it returns false, with the exchange's clocks looked at in between, so that the work counts against
    // the time limits as if the bytes had just arrived.
    virtual bool catchUp() { return false; }
    // The exchange is about to wait for the network, with nothing to hand over: the receiver may do work that has
    // come due meanwhile. Returns the most milliseconds the wait may last before this is called again; -1 when the
    // receiver has nothing due.
    virtual int beforeWait() { return -1; }
    // Every byte of the body has arrived; catchUp() runs after it.
    virtual void bodyEnded() {}
};

enum class HttpPhase { Connect, Send, Receive };

enum class HttpFailure {
    None,
    Library,             // the HTTP library is missing, too old or refused a setting (HttpOutcome::problem)
    BadAddress,          // not an http or https URL with a host
    CertificateFile,     // the trusted certificate file cannot be used
    NotResolved,         // the host name does not resolve
    Refused,             // nobody listens there
    ConnectFailed,       // no connection for another reason (unreachable network, reset)
    NotTrusted,          // the server's certificate broke a rule of trust
    SecureChannelFailed, // the secure channel could not be set up for another reason
    TimedOut,            // the limit of a phase (HttpOutcome::phase) passed
    Idle,                // nothing moved for the idle limit
    DeadlinePassed,      // the limit of the whole exchange passed
    ClosedWithoutAnswer, // the connection closed after the request went out, before any answer
    BrokenAnswer,        // what came back is no HTTP answer
    CutOff,              // the answer ended before it was complete, in its head or its body
    TooLarge,            // the answer went beyond the body limit (or announced more), or its head beyond its own
    Status,              // the receiver did not want the body of this status
    Stopped,             // the caller asked the exchange to end
    Failed,              // anything else; HttpOutcome::detail says what
};

// How one exchange ended.
struct HttpOutcome
{
    HttpFailure failure = HttpFailure::None;
    HttpPhase phase = HttpPhase::Connect; // where the exchange was when it ended
    QByteArray method;
    QUrl url;
    bool changesState = false; // as the request said
    int status = 0;            // 0 until the answer's whole head arrived
    QByteArray reason;
    qint64 received = 0;   // bytes of the body handed to the receiver
    qint64 announced = -1; // the Content-Length of the answer, -1 when none
    qint64 sizeLimit = 0;  // the limit that was passed, for an answer too large
    int limitMs = 0;       // the limit that passed, for the time-outs; 0 when not known
    // Some of the request went out: the server may have acted on it.
    bool requestStarted = false;
    // Why the HTTP library, the server's certificate or the certificate file cannot be used (user's words).
    QString problem;
    // What went wrong in the library's own words, for the log.
    QString detail;

    bool succeeded() const { return failure == HttpFailure::None; }
    // The failure in the user's words; empty on success. A request that changes something and went out says
    // that the server may have carried it out, whatever ended the exchange after that.
    QString message() const;
    // The message and the detail, for the log.
    QString logText() const;
};

// A connection to one server and the exchanges on it, one at a time. By default every exchange goes on a fresh
// connection that is closed after it. A kept connection stays open for the next exchange; when it proves closed
// before a single byte of the answer, the request is asked once more on a new one, so it is only for requests
// that change nothing. Use from one thread at a time.
class HttpConnection
{
public:
    enum class Use { Once, Keep };
    explicit HttpConnection(Use use = Use::Once);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // Runs one exchange to its end on the calling thread. What the receiver throws is thrown on after the
    // connection is closed; every other end is in the outcome.
    HttpOutcome exchange(const HttpRequest& request, HttpReceiver& receiver);

    struct Handles;

private:
    Use m_use;
    std::unique_ptr<Handles> m_handles;
};

// The answer's body, whole, for small answers.
class HttpBodyBuffer : public HttpReceiver
{
public:
    bool takeHead(const HttpAnswerHead& head) override;
    void takeBody(QByteArrayView bytes) override { body.append(bytes); }
    HttpAnswerHead head;
    QByteArray body;
};

} // namespace platform
