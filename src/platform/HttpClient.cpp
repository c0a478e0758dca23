#include "platform/HttpClient.h"

#include "platform/CurlLibrary.h"
#include "platform/TrustedCertificates.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <mutex>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The receiver gets the body in slices of at most this size, with the clocks looked at in between, so that a
// receiver slow to read a large piece does not keep the exchange past its limits.
constexpr qsizetype kSliceBytes = 4 * 1024;
// What the library reads from the connection at once, and so the most of an answer held here at a time.
constexpr long kReadBufferBytes = 64 * 1024;
// The status line and headers together; a real answer's are well under 1 KB.
constexpr qint64 kHeadLimitBytes = 64 * 1024;
// How long one wait lasts before the exchange looks at its stop request again; on the UI thread, before the
// window's own events run.
constexpr int kWorkerWaitMs = 50;
constexpr int kUiWaitMs = 10;

// The verification results of OpenSSL that a user can act on.
enum CertificateRule : long {
    NameUnchecked = 1,
    IssuerUnknown = 2,
    SignatureFailed = 7,
    NotYetValid = 9,
    Expired = 10,
    SelfSigned = 18,
    SelfSignedInChain = 19,
    IssuerNotLocal = 20,
    LeafNotVerifiable = 21,
    Revoked = 23,
    WrongPurpose = 26,
    Untrusted = 27,
    NameMismatch = 62,
};

QString certificateRuleText(long rule)
{
    switch (rule) {
    // The library checks the name itself, before it takes the chain's verification result, and leaves the
    // result unset (0) or "not verified" (1) when the name is wrong.
    case 0:
    case NameUnchecked:
    case NameMismatch:
        return QStringLiteral("证书上的名称与服务器名称不符");
    case NotYetValid:
        return QStringLiteral("证书尚未生效");
    case Expired:
        return QStringLiteral("证书已过期");
    case SelfSigned:
    case SelfSignedInChain:
        return QStringLiteral("证书是自签名的，且不在信任的证书中");
    case IssuerUnknown:
    case IssuerNotLocal:
    case LeafNotVerifiable:
    case Untrusted:
        return QStringLiteral("证书的签发者不在信任的证书中");
    case SignatureFailed:
        return QStringLiteral("证书的签名无效");
    case Revoked:
        return QStringLiteral("证书已被吊销");
    case WrongPurpose:
        return QStringLiteral("证书不能用于服务器");
    default:
        return QStringLiteral("证书验证失败（错误 %1）").arg(rule);
    }
}

// What an HTTP status means, in the user's words; the server's own reason phrase stays for the log.
QString statusMeaning(int status)
{
    switch (status) {
    case 400:
        return QStringLiteral("（请求无效）");
    case 401:
        return QStringLiteral("（需要身份验证）");
    case 403:
        return QStringLiteral("（禁止访问）");
    case 404:
        return QStringLiteral("（找不到请求的地址）");
    case 405:
        return QStringLiteral("（不允许的请求方法）");
    case 407:
        return QStringLiteral("（需要代理身份验证）");
    case 408:
        return QStringLiteral("（请求超时）");
    case 413:
        return QStringLiteral("（请求过大）");
    case 500:
        return QStringLiteral("（服务器内部错误）");
    case 502:
        return QStringLiteral("（网关错误）");
    case 503:
        return QStringLiteral("（服务不可用）");
    case 504:
        return QStringLiteral("（网关超时）");
    default:
        return {};
    }
}

bool onUiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && static_cast<unsigned char>(text.front()) <= ' ')
        text = text.sliced(1);
    while (!text.isEmpty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.chop(1);
    return text;
}

// One exchange in progress: the library's callbacks land here.
class Exchange
{
public:
    Exchange(const HttpRequest& request, HttpReceiver& receiver, HttpOutcome& outcome)
        : m_request(request), m_receiver(receiver), m_outcome(outcome), m_overallMs(request.timeouts.overallLimitMs())
    {}

    static int onPrerequest(void* self, char*, char*, int, int)
    {
        auto* exchange = static_cast<Exchange*>(self);
        exchange->m_outcome.requestStarted = true;
        if (exchange->m_request.requestGoingOut)
            exchange->m_request.requestGoingOut();
        exchange->noteActivity();
        exchange->enter(HttpPhase::Send);
        if (exchange->m_request.body.isEmpty())
            exchange->enter(HttpPhase::Receive);
        return CURL_PREREQFUNC_OK;
    }

    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded)
    {
        auto* exchange = static_cast<Exchange*>(self);
        exchange->noteUploaded(uploaded);
        return exchange->shouldEnd() ? 1 : 0;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* self)
    {
        auto* exchange = static_cast<Exchange*>(self);
        const size_t length = size * count;
        return exchange->takeHeaderLine(QByteArrayView(data, qsizetype(length))) ? length : 0;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self)
    {
        auto* exchange = static_cast<Exchange*>(self);
        const size_t length = size * count;
        return exchange->takeBody(QByteArrayView(data, qsizetype(length))) ? length : 0;
    }

    // Looks at the clocks and the stop request; true when the exchange is to end (why: ended()).
    bool shouldEnd()
    {
        if (m_ended != HttpFailure::None || m_receiverError)
            return true;
        const Clock::time_point now = Clock::now();
        Clock::time_point earliest = Clock::time_point::max();
        HttpFailure why = HttpFailure::None;
        int limit = 0;
        const auto consider = [&](Clock::time_point end, HttpFailure failure, int ms) {
            if (end <= now && end < earliest) {
                earliest = end;
                why = failure;
                limit = ms;
            }
        };
        if (const int phaseMs = phaseLimitMs(); phaseMs > 0)
            consider(m_phaseStart + milliseconds(phaseMs), HttpFailure::TimedOut, phaseMs);
        if (m_overallMs > 0)
            consider(m_start + milliseconds(m_overallMs), HttpFailure::DeadlinePassed, m_overallMs);
        if (m_request.timeouts.idleMs > 0)
            consider(m_lastActivity + milliseconds(m_request.timeouts.idleMs), HttpFailure::Idle,
                     m_request.timeouts.idleMs);
        if (why != HttpFailure::None) {
            m_outcome.limitMs = limit;
            end(why);
            return true;
        }
        if (stopRequested()) {
            end(HttpFailure::Stopped);
            return true;
        }
        return false;
    }

    // How long the exchange may wait for the network before it must look at its clocks again.
    int waitMs(int most) const
    {
        const Clock::time_point now = Clock::now();
        Clock::time_point next = now + milliseconds(most);
        if (const int phaseMs = phaseLimitMs(); phaseMs > 0)
            next = std::min(next, m_phaseStart + milliseconds(phaseMs));
        if (m_overallMs > 0)
            next = std::min(next, m_start + milliseconds(m_overallMs));
        if (m_request.timeouts.idleMs > 0)
            next = std::min(next, m_lastActivity + milliseconds(m_request.timeouts.idleMs));
        const auto left = std::chrono::duration_cast<milliseconds>(next - now).count();
        return int(std::clamp<qint64>(left + 1, 0, most));
    }

    // The receiver's turn before a wait of at most most ms; returns how long the wait may last.
    int receiverWaitMs(int most)
    {
        try {
            const int wanted = m_receiver.beforeWait();
            return wanted >= 0 ? std::min(wanted, most) : most;
        } catch (...) {
            m_receiverError = std::current_exception();
            return 0;
        }
    }

    void noteUploaded(curl_off_t uploaded)
    {
        if (uploaded != m_uploaded) {
            m_uploaded = uploaded;
            noteActivity();
        }
        if (m_phase == HttpPhase::Send && uploaded >= m_request.body.size())
            enter(HttpPhase::Receive);
    }

    // The answer is all here: the receiver finishes its work under the same clocks.
    void finishBody()
    {
        if (!m_headComplete || m_ended != HttpFailure::None)
            return;
        try {
            m_receiver.bodyEnded();
        } catch (...) {
            m_receiverError = std::current_exception();
            return;
        }
        catchUp();
    }

    HttpFailure ended() const { return m_ended; }
    std::exception_ptr receiverError() const { return m_receiverError; }
    bool headComplete() const { return m_headComplete; }
    bool answerStarted() const { return m_headBytes > 0; }
    HttpPhase phase() const { return m_phase; }

private:
    bool stopRequested() const
    {
        if (m_request.stopRequested && m_request.stopRequested())
            return true;
        return QThread::currentThread()->isInterruptionRequested();
    }

    int phaseLimitMs() const
    {
        switch (m_phase) {
        case HttpPhase::Connect:
            return m_request.timeouts.connectLimitMs();
        case HttpPhase::Send:
            return m_request.timeouts.sendMs;
        case HttpPhase::Receive:
            return m_request.timeouts.receiveMs;
        }
        return 0;
    }

    // Phases only go forward; each starts its own clock once.
    void enter(HttpPhase next)
    {
        if (next <= m_phase)
            return;
        m_phase = next;
        m_phaseStart = Clock::now();
    }

    void noteActivity() { m_lastActivity = Clock::now(); }

    void end(HttpFailure why)
    {
        if (m_ended == HttpFailure::None)
            m_ended = why;
    }

    bool takeHeaderLine(QByteArrayView line)
    {
        noteActivity();
        enter(HttpPhase::Receive);
        m_headBytes += line.size();
        if (m_headBytes > kHeadLimitBytes) {
            m_outcome.sizeLimit = kHeadLimitBytes;
            end(HttpFailure::TooLarge);
            return false;
        }
        if (m_headComplete)
            return !shouldEnd(); // trailers after a chunked body: not read
        const QByteArrayView text = trimmed(line);
        if (line.startsWith("HTTP/")) {
            // A status line starts a new head: the one before it was an interim answer.
            m_head = HttpAnswerHead();
            const qsizetype space = text.indexOf(' ');
            const QByteArrayView rest = space < 0 ? QByteArrayView() : trimmed(text.sliced(space + 1));
            const qsizetype codeEnd = rest.indexOf(' ');
            m_head.status = (codeEnd < 0 ? rest : rest.first(codeEnd)).toInt();
            m_head.reason = codeEnd < 0 ? QByteArray() : trimmed(rest.sliced(codeEnd + 1)).toByteArray();
        } else if (text.isEmpty()) {
            if (m_head.status >= 100 && m_head.status < 200)
                return !shouldEnd();
            return headEnded();
        } else if (const qsizetype colon = text.indexOf(':'); colon > 0) {
            m_head.headers.append(
                {trimmed(text.first(colon)).toByteArray(), trimmed(text.sliced(colon + 1)).toByteArray()});
        }
        return !shouldEnd();
    }

    bool headEnded()
    {
        m_headComplete = true;
        m_outcome.status = m_head.status;
        m_outcome.reason = m_head.reason;
        m_outcome.announced = m_head.contentLength();
        // Refused before the receiver hears of it, which may size what it fills by the length.
        if (m_request.method != "HEAD" && m_outcome.announced > m_request.bodyLimit) {
            end(HttpFailure::TooLarge);
            return false;
        }
        bool wanted = false;
        try {
            wanted = m_receiver.takeHead(m_head);
        } catch (...) {
            m_receiverError = std::current_exception();
            return false;
        }
        if (!wanted) {
            end(HttpFailure::Status);
            return false;
        }
        return !shouldEnd();
    }

    bool takeBody(QByteArrayView bytes)
    {
        noteActivity();
        enter(HttpPhase::Receive);
        if (shouldEnd())
            return false;
        if (!m_headComplete) {
            end(HttpFailure::Failed);
            return false;
        }
        if (bytes.size() > m_request.bodyLimit - m_outcome.received) {
            end(HttpFailure::TooLarge);
            return false;
        }
        for (qsizetype at = 0; at < bytes.size(); at += kSliceBytes) {
            const QByteArrayView slice = bytes.sliced(at, std::min(kSliceBytes, bytes.size() - at));
            try {
                m_receiver.takeBody(slice);
            } catch (...) {
                m_receiverError = std::current_exception();
                return false;
            }
            m_outcome.received += slice.size();
            if (shouldEnd() || !catchUp())
                return false;
        }
        try {
            m_receiver.blockEnded();
        } catch (...) {
            m_receiverError = std::current_exception();
            return false;
        }
        return true;
    }

    // Runs the receiver's put-off work; false when the exchange is to end.
    bool catchUp()
    {
        try {
            while (m_receiver.catchUp()) {
                if (shouldEnd())
                    return false;
            }
        } catch (...) {
            m_receiverError = std::current_exception();
            return false;
        }
        return !shouldEnd();
    }

    const HttpRequest& m_request;
    HttpReceiver& m_receiver;
    HttpOutcome& m_outcome;
    const int m_overallMs;
    const Clock::time_point m_start = Clock::now();
    Clock::time_point m_phaseStart = m_start;
    Clock::time_point m_lastActivity = m_start;
    HttpPhase m_phase = HttpPhase::Connect;
    HttpFailure m_ended = HttpFailure::None;
    std::exception_ptr m_receiverError;
    HttpAnswerHead m_head;
    qint64 m_headBytes = 0;
    bool m_headComplete = false;
    curl_off_t m_uploaded = 0;
};

// What the library's result code says, for an exchange that the client did not end itself.
HttpFailure failureOf(const CurlLibrary& curl, CURLcode code, CURL* easy, const HttpRequest& request,
                      const Exchange& exchange, HttpOutcome& outcome)
{
    switch (code) {
    case CURLE_OK:
        if (exchange.headComplete())
            return HttpFailure::None;
        return exchange.answerStarted() ? HttpFailure::CutOff : HttpFailure::ClosedWithoutAnswer;
    case CURLE_URL_MALFORMAT:
        return HttpFailure::BadAddress;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // Once the request went out, the library says so of an answer that is no HTTP (a line of HTML, bytes).
        return outcome.requestStarted ? HttpFailure::BrokenAnswer : HttpFailure::BadAddress;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return HttpFailure::BrokenAnswer;
    case CURLE_OUT_OF_MEMORY:
        // The library refuses a single header line longer than its own ceiling (100 KiB), which is above ours.
        if (outcome.requestStarted && !exchange.headComplete()) {
            outcome.sizeLimit = kHeadLimitBytes;
            return HttpFailure::TooLarge;
        }
        return HttpFailure::Failed;
    case CURLE_COULDNT_RESOLVE_HOST:
        return HttpFailure::NotResolved;
    case CURLE_COULDNT_CONNECT: {
        long osError = 0;
        curl.easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
        return osError == ECONNREFUSED ? HttpFailure::Refused : HttpFailure::ConnectFailed;
    }
    case CURLE_OPERATION_TIMEDOUT:
        // The library keeps only the connection's limit, the same as the exchange's own.
        outcome.limitMs = request.timeouts.connectLimitMs();
        return HttpFailure::TimedOut;
    case CURLE_PEER_FAILED_VERIFICATION: {
        long rule = 0;
        curl.easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &rule);
        outcome.problem = certificateRuleText(rule);
        return HttpFailure::NotTrusted;
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
        return HttpFailure::SecureChannelFailed;
    case CURLE_GOT_NOTHING:
        return HttpFailure::ClosedWithoutAnswer;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        if (exchange.answerStarted())
            return HttpFailure::CutOff;
        return outcome.requestStarted ? HttpFailure::ClosedWithoutAnswer : HttpFailure::ConnectFailed;
    default:
        return exchange.answerStarted() ? HttpFailure::CutOff : HttpFailure::Failed;
    }
}

// The request's headers as the library takes them, for as long as the exchange runs.
class RequestHeaders
{
public:
    RequestHeaders(const CurlLibrary& curl, const QList<std::pair<QByteArray, QByteArray>>& headers) : m_curl(curl)
    {
        for (const auto& [name, value] : headers)
            add(name + ": " + value);
        // The request goes out whole at once: no waiting for a go-ahead that some servers never send.
        add("Expect:");
    }
    ~RequestHeaders() { m_curl.slist_free_all(m_list); }
    RequestHeaders(const RequestHeaders&) = delete;
    RequestHeaders& operator=(const RequestHeaders&) = delete;
    curl_slist* list() const { return m_list; }

private:
    void add(const QByteArray& line)
    {
        if (curl_slist* longer = m_curl.slist_append(m_list, line.constData()))
            m_list = longer;
    }

    const CurlLibrary& m_curl;
    curl_slist* m_list = nullptr;
};

// Sets a transfer's options one by one. Every one of them matters: without it the transfer would do something
// else than asked (follow a redirect, trust without the user's certificate, lose the mark of a request gone out),
// so the first the library refuses stops the setting, and the exchange fails before anything is sent.
class TransferOptions
{
public:
    TransferOptions(const CurlLibrary& curl, CURL* easy) : m_curl(curl), m_easy(easy) {}

    template <typename Value> void set(CURLoption option, Value value)
    {
        if (m_refusal != CURLE_OK)
            return;
        if (const CURLcode code = m_curl.easy_setopt(m_easy, option, value); code != CURLE_OK) {
            m_refusal = code;
            m_refused = option;
        }
    }

    bool allTaken() const { return m_refusal == CURLE_OK; }

    // Which option was refused and why, in the library's own words.
    QString refusal() const
    {
        const curl_easyoption* known = m_curl.easy_option_by_id(m_refused);
        const QString name = known && known->name ? QString::fromLatin1(known->name) : QString::number(m_refused);
        return QStringLiteral("the HTTP library refused the option %1: %2")
            .arg(name, QString::fromUtf8(m_curl.easy_strerror(m_refusal)));
    }

private:
    const CurlLibrary& m_curl;
    CURL* m_easy;
    CURLcode m_refusal = CURLE_OK;
    CURLoption m_refused = CURLOPT_URL;
};

// Sets the transfer up: what it sends, where its bytes go, and what it never does (follow a redirect, use a proxy
// or a connection kept from before when it is to use one of its own).
void configure(TransferOptions& options, const HttpRequest& request, bool freshConnection, const QByteArray& trustedPem,
               curl_slist* headers, Exchange& exchange, char* errorText)
{
    options.set(CURLOPT_ERRORBUFFER, errorText);
    options.set(CURLOPT_URL, request.url.toEncoded().constData());
    options.set(CURLOPT_PROTOCOLS_STR, "http,https");
    options.set(CURLOPT_FOLLOWLOCATION, 0L);
    options.set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // No proxy from the environment: the service is reached directly, as it always was.
    options.set(CURLOPT_PROXY, "");
    options.set(CURLOPT_NOSIGNAL, 1L);
    // A stopped exchange does not wait for a name lookup still running.
    options.set(CURLOPT_QUICK_EXIT, 1L);
    options.set(CURLOPT_BUFFERSIZE, kReadBufferBytes);
    // The exchange keeps the same limit on its own clock; the library's is set so that both say the same.
    options.set(CURLOPT_CONNECTTIMEOUT_MS, long(request.timeouts.connectLimitMs()));
    if (freshConnection) {
        options.set(CURLOPT_FRESH_CONNECT, 1L);
        options.set(CURLOPT_FORBID_REUSE, 1L);
    }
    options.set(CURLOPT_SSL_VERIFYPEER, 1L);
    options.set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!trustedPem.isEmpty()) {
        // Beside the system's store, which the library still reads from its folder of certificates.
        curl_blob blob{const_cast<char*>(trustedPem.constData()), size_t(trustedPem.size()), CURL_BLOB_COPY};
        options.set(CURLOPT_CAINFO_BLOB, &blob);
    }
    options.set(CURLOPT_HTTPHEADER, headers);
    if (request.method == "POST") {
        options.set(CURLOPT_POST, 1L);
        options.set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        options.set(CURLOPT_POSTFIELDS, request.body.constData());
    } else if (request.method == "HEAD") {
        options.set(CURLOPT_NOBODY, 1L);
    } else {
        options.set(CURLOPT_HTTPGET, 1L);
    }
    options.set(CURLOPT_PREREQFUNCTION, &Exchange::onPrerequest);
    options.set(CURLOPT_PREREQDATA, &exchange);
    options.set(CURLOPT_HEADERFUNCTION, &Exchange::onHeader);
    options.set(CURLOPT_HEADERDATA, &exchange);
    options.set(CURLOPT_WRITEFUNCTION, &Exchange::onBody);
    options.set(CURLOPT_WRITEDATA, &exchange);
    options.set(CURLOPT_XFERINFOFUNCTION, &Exchange::onProgress);
    options.set(CURLOPT_XFERINFODATA, &exchange);
    options.set(CURLOPT_NOPROGRESS, 0L);
}

struct TransferEnd
{
    bool done = false; // the library ended the transfer, with result
    CURLcode result = CURLE_OK;
};

// Runs the transfer until the library ends it or the exchange is to end (a time limit, a stop, a refusal). Waits
// for the network at most a moment at a time; on the UI thread the window's own events run in between.
TransferEnd runTransfer(const CurlLibrary& curl, CURLM* multi, CURL* easy, Exchange& exchange)
{
    const bool uiThread = onUiThread();
    const int mostWaitMs = uiThread ? kUiWaitMs : kWorkerWaitMs;
    TransferEnd end;
    while (true) {
        int running = 0;
        if (curl.multi_perform(multi, &running) != CURLM_OK) {
            end.result = CURLE_FAILED_INIT;
            return end;
        }
        int queued = 0;
        while (CURLMsg* message = curl.multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                end.result = message->data.result;
                end.done = true;
            }
        }
        if (end.done)
            return end;
        curl_off_t uploaded = 0;
        curl.easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
        exchange.noteUploaded(uploaded);
        if (exchange.shouldEnd())
            return end;
        const int waitMs = exchange.receiverWaitMs(exchange.waitMs(mostWaitMs));
        if (exchange.shouldEnd())
            return end;
        curl.multi_poll(multi, nullptr, 0, waitMs, nullptr);
        if (uiThread)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

// A time limit as a text names it ("连接超时 300 毫秒"), or nothing when it is not known.
QString limitText(const QString& kind, int limitMs)
{
    return limitMs > 0 ? QStringLiteral("%1 %2 毫秒").arg(kind).arg(limitMs) : QString();
}

QString inParentheses(const QStringList& parts)
{
    QStringList present = parts;
    present.removeAll(QString());
    return present.isEmpty() ? QString() : QStringLiteral("（%1）").arg(present.join(QStringLiteral("，")));
}

// The failure in the user's words, without what the request may have done on the server.
QString failureText(const HttpOutcome& outcome)
{
    const QString where = outcome.url.toDisplayString(QUrl::RemoveUserInfo);
    // The answer's head never ended: the status is only known with the whole head.
    const bool inHead = outcome.status == 0;
    switch (outcome.failure) {
    case HttpFailure::None:
        return {};
    case HttpFailure::Library:
    case HttpFailure::CertificateFile:
        return outcome.problem;
    case HttpFailure::BadAddress:
        return QStringLiteral("“%1”不是有效的 http 或 https 地址").arg(outcome.url.toString());
    case HttpFailure::NotResolved:
        return QStringLiteral("无法解析服务器名称“%1”").arg(outcome.url.host());
    case HttpFailure::Refused:
        return QStringLiteral("服务器 %1 拒绝了连接").arg(where);
    case HttpFailure::ConnectFailed:
        return QStringLiteral("无法连接到服务器 %1").arg(where);
    case HttpFailure::NotTrusted:
        return QStringLiteral("服务器 %1 的证书不受信任：%2").arg(where, outcome.problem);
    case HttpFailure::SecureChannelFailed:
        return QStringLiteral("无法与服务器 %1 建立安全连接").arg(where);
    case HttpFailure::TimedOut:
        switch (outcome.phase) {
        case HttpPhase::Connect:
            return QStringLiteral("连接服务器 %1 超时%2")
                .arg(where, inParentheses({limitText(QStringLiteral("连接超时"), outcome.limitMs)}));
        case HttpPhase::Send:
            return QStringLiteral("向服务器 %1 发送请求超时%2")
                .arg(where, inParentheses({limitText(QStringLiteral("发送超时"), outcome.limitMs)}));
        case HttpPhase::Receive:
            if (outcome.received > 0)
                return QStringLiteral("服务器 %1 的应答没有在规定时间内收完%2")
                    .arg(where, inParentheses({limitText(QStringLiteral("接收超时"), outcome.limitMs),
                                               QStringLiteral("已收到 %1 字节").arg(outcome.received)}));
            return QStringLiteral("服务器 %1 没有在规定时间内应答%2")
                .arg(where, inParentheses({limitText(QStringLiteral("接收超时"), outcome.limitMs)}));
        }
        return {};
    case HttpFailure::Idle:
        if (outcome.limitMs <= 0)
            return QStringLiteral("服务器 %1 在规定时间内没有传来数据").arg(where);
        return QStringLiteral("服务器 %1 在 %2 秒内没有传来数据").arg(where).arg(double(outcome.limitMs) / 1000);
    case HttpFailure::DeadlinePassed:
        if (outcome.limitMs <= 0)
            return QStringLiteral("对服务器 %1 的请求没有在规定时间内完成").arg(where);
        return QStringLiteral("对服务器 %1 的请求没有在 %2 毫秒内完成（连接、发送和接收超时之和）")
            .arg(where)
            .arg(outcome.limitMs);
    case HttpFailure::ClosedWithoutAnswer:
        return QStringLiteral("服务器 %1 没有应答就关闭了连接").arg(where);
    case HttpFailure::BrokenAnswer:
        return QStringLiteral("服务器 %1 的应答不是有效的 HTTP 应答").arg(where);
    case HttpFailure::CutOff:
        if (inHead)
            return QStringLiteral("服务器 %1 的应答在应答头收完之前中断").arg(where);
        if (outcome.announced >= 0)
            return QStringLiteral("服务器 %1 的应答在收到 %2 字节后中断（应有 %3 字节）")
                .arg(where)
                .arg(outcome.received)
                .arg(outcome.announced);
        return QStringLiteral("服务器 %1 的应答在收到 %2 字节后中断").arg(where).arg(outcome.received);
    case HttpFailure::TooLarge:
        if (inHead)
            return QStringLiteral("服务器 %1 的应答头大于 %2 字节，已停止接收").arg(where).arg(outcome.sizeLimit);
        return QStringLiteral("服务器 %1 的应答大于 %2 字节，已停止接收").arg(where).arg(outcome.sizeLimit);
    case HttpFailure::Status:
        return QStringLiteral("服务器 %1 返回了错误：HTTP %2%3")
            .arg(where)
            .arg(outcome.status)
            .arg(statusMeaning(outcome.status));
    case HttpFailure::Stopped:
        return QStringLiteral("请求已停止");
    case HttpFailure::Failed:
        return QStringLiteral("与服务器 %1 通信失败").arg(where);
    }
    return {};
}

} // namespace

int HttpTimeouts::overallLimitMs() const
{
    if (overallMs >= 0)
        return overallMs;
    const qint64 sum = qint64(connectMs) + sendMs + receiveMs;
    return int(std::min<qint64>(sum, std::numeric_limits<int>::max()));
}

QByteArray HttpAnswerHead::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

qint64 HttpAnswerHead::contentLength() const
{
    const QByteArray value = header("Content-Length");
    if (value.isEmpty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    bool ok = false;
    const qint64 length = value.toLongLong(&ok);
    return ok ? length : -1;
}

bool HttpBodyBuffer::takeHead(const HttpAnswerHead& answerHead)
{
    head = answerHead;
    return head.status >= 200 && head.status < 300;
}

struct HttpConnection::Handles
{
    const CurlLibrary& curl;
    CURLM* multi;
    CURL* easy;

    explicit Handles(const CurlLibrary& library) : curl(library), multi(library.multi_init()), easy(library.easy_init())
    {}
    ~Handles()
    {
        curl.easy_cleanup(easy);
        curl.multi_cleanup(multi);
    }
    Handles(const Handles&) = delete;
    Handles& operator=(const Handles&) = delete;
};

HttpConnection::HttpConnection(Use use) : m_use(use)
{}

HttpConnection::~HttpConnection() = default;

HttpOutcome HttpConnection::exchange(const HttpRequest& request, HttpReceiver& receiver)
{
    HttpOutcome outcome;
    outcome.method = request.method;
    outcome.url = request.url;
    outcome.changesState = request.changesState;
    outcome.sizeLimit = request.bodyLimit;

    const QUrl& url = request.url;
    const bool secure = url.scheme() == QLatin1String("https");
    if (!url.isValid() || (!secure && url.scheme() != QLatin1String("http")) || url.host().isEmpty()) {
        outcome.failure = HttpFailure::BadAddress;
        return outcome;
    }
    TrustedCertificates trusted;
    if (secure && !request.trustedCertificateFile.isEmpty()) {
        trusted = readTrustedCertificates(request.trustedCertificateFile);
        if (!trusted.usable()) {
            outcome.failure = HttpFailure::CertificateFile;
            outcome.problem = trusted.problem;
            return outcome;
        }
    }

    const CurlLibrary* library = curlLibrary();
    if (!library) {
        const CurlLibraryProblem problem = curlLibraryProblem();
        outcome.failure = HttpFailure::Library;
        outcome.problem = problem.text;
        outcome.detail = problem.detail;
        return outcome;
    }
    const CurlLibrary& curl = *library;
    const auto libraryFails = [&outcome](const QString& text, const QString& detail) {
        outcome.failure = HttpFailure::Library;
        outcome.problem = text;
        outcome.detail = detail;
        return outcome;
    };
    if (!m_handles)
        m_handles = std::make_unique<Handles>(curl);
    CURL* easy = m_handles->easy;
    CURLM* multi = m_handles->multi;
    if (!easy || !multi)
        return libraryFails(curl.cannotSetUpText(), QStringLiteral("the HTTP library could not make a transfer"));
    if (const CURLMcode code = curl.multi_setopt(multi, CURLMOPT_MAXCONNECTS, 1L); code != CURLM_OK)
        return libraryFails(curl.lacksFeatureText(),
                            QStringLiteral("the HTTP library refused the most connections kept (error %1)").arg(code));

    Exchange exchange(request, receiver, outcome);
    char errorText[CURL_ERROR_SIZE] = {};
    const RequestHeaders headers(curl, request.headers);
    curl.easy_reset(easy);
    TransferOptions options(curl, easy);
    configure(options, request, m_use == Use::Once, trusted.pem, headers.list(), exchange, errorText);
    if (!options.allTaken()) {
        curl.easy_reset(easy);
        return libraryFails(curl.lacksFeatureText(), options.refusal());
    }
    if (const CURLMcode code = curl.multi_add_handle(multi, easy); code != CURLM_OK) {
        curl.easy_reset(easy);
        return libraryFails(curl.cannotSetUpText(),
                            QStringLiteral("the HTTP library could not start the transfer (error %1)").arg(code));
    }
    const TransferEnd end = runTransfer(curl, multi, easy, exchange);
    // Taken off before its end, the transfer's connection is closed unread.
    curl.multi_remove_handle(multi, easy);
    curl.easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    outcome.detail = QString::fromUtf8(errorText);
    if (outcome.detail.isEmpty() && end.result != CURLE_OK)
        outcome.detail = QString::fromUtf8(curl.easy_strerror(end.result));

    if (end.done && exchange.ended() == HttpFailure::None && !exchange.receiverError()) {
        outcome.failure = failureOf(curl, end.result, easy, request, exchange, outcome);
        if (outcome.failure == HttpFailure::None)
            exchange.finishBody();
    }
    if (exchange.ended() != HttpFailure::None)
        outcome.failure = exchange.ended();
    outcome.phase = exchange.phase();
    if (const std::exception_ptr error = exchange.receiverError())
        std::rethrow_exception(error);
    if (outcome.failure == HttpFailure::None && !end.done)
        outcome.failure = HttpFailure::Failed;
    return outcome;
}

QString HttpOutcome::message() const
{
    QString text = failureText(*this);
    // A request that changes something is never sent again by itself: the user has to know that it may have
    // been carried out, however the exchange ended after it went out.
    if (!text.isEmpty() && changesState && requestStarted)
        text += QStringLiteral("（请求已经发出，服务器可能已执行了它）");
    return text;
}

QString HttpOutcome::logText() const
{
    if (succeeded())
        return {};
    QString text = message();
    QString details = detail;
    if (failure == HttpFailure::Status && !reason.isEmpty())
        details = QString::fromLatin1(reason);
    if (!details.isEmpty())
        text += QStringLiteral(" [%1 %2: %3]")
                    .arg(QString::fromLatin1(method), url.toDisplayString(QUrl::RemoveUserInfo), details);
    return text;
}

} // namespace platform
