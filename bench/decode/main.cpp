// corvane-bench-decode [vm-count] [rounds] [paced-bytes-per-second]
// Times, interleaved round by round, on one ListAllVMOfUser answer of vm-count VMs (10,000 by default):
//   (a) a bare QXmlStreamReader pass over the answer's bytes, both in one buffer and fed in the pieces in which
//       the binding's decode takes them,
//   (b) the binding's decode of the same bytes,
//   (c) a bare libcurl POST of the same request (the library under the client's transport, without its clocks,
//       ceilings and slices), its answer fed to a bare reader as the bytes arrive, in the reads the library makes,
//   (d) the binding's call,
//   (e) (c) and (d) once more over a slowed link (4 MB/s by default),
//   and the floor: the bare POST with the answer compared byte for byte, as it arrives, with a kept copy of the
//   previous answer (what a client pays at least to learn that nothing changed), on both links.
// The answer is the simulated service's, fetched once; the calls then go to a plain loopback server (a process
// of its own) that sends those bytes back, so that no figure holds any work of a service.
//
// How to read it: each line gives the smallest, the median and the largest wall time over the rounds, the same
// for the CPU time of this process in the step (every thread: the caller's and the network's; the server's is
// not in it), and the peak memory the step added (median and largest). The ratios and the goals are taken on
// the medians: the binding's decode against the faster way of the bare reader (b/a), the call against the bare
// POST (d/c) and against the byte-comparison floor, the call's peak memory in answer sizes, and what the slowed
// link costs the call in CPU time against the unthrottled link. Over the slowed link the wall time is the
// transfer's (the answer takes its size over the pace to arrive, shown beside it), whatever the client does: there
// only the CPU time tells one client from another. The load averages at the start and the end say how busy the
// machine was.

#include "../BenchSeed.h"
#include "../BenchStats.h"
#include "platform/HttpClient.h"
#include "service/OZDesktopService.h"
#include "service/ResponseDecoder.h"
#include "service/SoapWire.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>

#include <curl/curl.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// A server as a process of its own, so that its work and memory stay out of the figures: the simulated service
// or the plain server of a prepared answer. It prints its port on its first line.
class Server
{
public:
    bool start(const QString& program, const QStringList& arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, arguments);
        if (!m_process.waitForReadyRead(60000))
            return false;
        m_port = quint16(m_process.readLine().trimmed().toUInt());
        return m_port != 0;
    }
    ~Server()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    QString url() const { return u"http://127.0.0.1:%1/OZDesktop/Service.asmx"_s.arg(m_port); }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// Runs one step and returns its wall time and the CPU time of this process (every thread: the caller's and the
// network's) in milliseconds, and the peak resident memory it added in KiB.
struct Sample
{
    double ms = 0;
    double cpuMs = 0;
    qint64 addedKb = 0;
};

Sample measure(const std::function<void()>& step)
{
    malloc_trim(0);
    // Resets the peak resident size to the current one.
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    const qint64 before = statusKb(0, "VmRSS:");
    QElapsedTimer clock;
    const double cpu = processCpuMs();
    clock.start();
    step();
    Sample s;
    s.ms = double(clock.nsecsElapsed()) / 1e6;
    s.cpuMs = processCpuMs() - cpu;
    s.addedKb = std::max<qint64>(0, statusKb(0, "VmHWM:") - before);
    return s;
}

// The two ways a bare reader can take the answer.
enum class Feed { Whole, Pieces };

// The pieces in which the binding's decode of a whole answer takes it.
constexpr qsizetype pieceBytes = 32 * 1024;
// As the client's transport takes an answer from the network: reads of at most 64 KiB, each handed on in slices
// of 4 KiB.
constexpr qint64 readBytes = 64 * 1024;
constexpr qsizetype sliceBytes = 4 * 1024;

void readTokens(QXmlStreamReader& r, qint64& elements)
{
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement)
            ++elements;
    }
}

qint64 readerPass(const QByteArray& bytes, Feed feed)
{
    qint64 elements = 0;
    QXmlStreamReader r(feed == Feed::Whole ? bytes : QByteArray());
    if (feed == Feed::Whole) {
        readTokens(r, elements);
    } else {
        for (qsizetype at = 0; at < bytes.size(); at += pieceBytes) {
            // A copy of each piece, as the binding's reader takes it.
            r.addData(bytes.mid(at, pieceBytes));
            readTokens(r, elements);
            if (r.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                break;
        }
    }
    if (r.hasError())
        qFatal("the answer is not well-formed: %s", qPrintable(r.errorString()));
    return elements;
}

// A bare reader fed as the client's transport feeds the binding: each read in slices, a copy of each slice.
class ArrivingReader
{
public:
    void add(QByteArrayView read)
    {
        for (qsizetype at = 0; at < read.size(); at += sliceBytes) {
            m_reader.addData(read.sliced(at, std::min(sliceBytes, read.size() - at)).toByteArray());
            readTokens(m_reader, m_elements);
            if (m_reader.hasError() && m_reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                qFatal("the answer is not well-formed: %s", qPrintable(m_reader.errorString()));
        }
    }
    void finish() const
    {
        if (m_reader.hasError() || m_elements == 0)
            qFatal("the answer ended early: %s", qPrintable(m_reader.errorString()));
    }

private:
    QXmlStreamReader m_reader;
    qint64 m_elements = 0;
};

// The floor: the arriving bytes compared with a kept copy of the previous answer.
class ByteComparison
{
public:
    explicit ByteComparison(const QByteArray& previous) : m_previous(previous) {}
    void add(QByteArrayView read)
    {
        m_same = m_same && m_at + read.size() <= m_previous.size() &&
                 std::memcmp(m_previous.constData() + m_at, read.constData(), size_t(read.size())) == 0;
        m_at += read.size();
    }
    void finish() const
    {
        if (!m_same || m_at != m_previous.size())
            qFatal("the answer differs from the previous one");
    }

private:
    const QByteArray& m_previous;
    qsizetype m_at = 0;
    bool m_same = true;
};

// Posts the request with bare libcurl, the library under the client's transport, and hands the answer's body to
// take() as it arrives, in the reads the library makes: no clocks, no ceiling, no slices.
void barePost(const QString& url, const QByteArray& request, const std::function<void(QByteArrayView)>& take)
{
    CURL* curl = curl_easy_init();
    const QByteArray address = url.toUtf8();
    const QByteArray action = "SOAPAction: \"" + soapwire::serviceNamespaceString().toUtf8() + "ListAllVMOfUser\"";
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8");
    headers = curl_slist_append(headers, action.constData());
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.constData());
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, long(readBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &take);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) {
            (*static_cast<const std::function<void(QByteArrayView)>*>(user))(
                QByteArrayView(data, qsizetype(size * count)));
            return size * count;
        });
    const CURLcode result = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK)
        qFatal("the bare POST failed: %s", curl_easy_strerror(result));
}

// The same POST through the client's own HTTP client (its clocks, ceiling and slices), the answer fed to the bare
// reader: what the transport adds to the bare POST, apart from the binding's decode.
void clientPostRead(const QString& url, const QByteArray& request)
{
    class Reader : public platform::HttpReceiver
    {
    public:
        bool takeHead(const platform::HttpAnswerHead& head) override { return head.status == 200; }
        void takeBody(QByteArrayView bytes) override { reader.add(bytes); }
        ArrivingReader reader;
    };
    platform::HttpRequest post;
    post.method = "POST";
    post.url = QUrl(url);
    post.headers = {{"Content-Type", "text/xml; charset=utf-8"},
                    {"SOAPAction", '"' + soapwire::serviceNamespaceString().toUtf8() + "ListAllVMOfUser\""}};
    post.body = request;
    post.timeouts = {600000, 600000, 600000};
    Reader answer;
    const platform::HttpOutcome outcome = platform::HttpConnection().exchange(post, answer);
    if (!outcome.succeeded())
        qFatal("the client's POST failed: %s", qPrintable(outcome.logText()));
    answer.reader.finish();
}

QByteArray barePostWhole(const QString& url, const QByteArray& request)
{
    QByteArray answer;
    barePost(url, request, [&answer](QByteArrayView read) { answer += read; });
    return answer;
}

void barePostRead(const QString& url, const QByteArray& request)
{
    ArrivingReader reader;
    barePost(url, request, [&reader](QByteArrayView read) { reader.add(read); });
    reader.finish();
}

void barePostCompare(const QString& url, const QByteArray& request, const QByteArray& previous)
{
    ByteComparison comparison(previous);
    barePost(url, request, [&comparison](QByteArrayView read) { comparison.add(read); });
    comparison.finish();
}

struct Series
{
    QList<Sample> samples;
    QList<double> ms() const
    {
        QList<double> list;
        for (const Sample& s : samples)
            list.append(s.ms);
        return list;
    }
    QList<double> cpu() const
    {
        QList<double> list;
        for (const Sample& s : samples)
            list.append(s.cpuMs);
        return list;
    }
    QList<double> kb() const
    {
        QList<double> list;
        for (const Sample& s : samples)
            list.append(double(s.addedKb));
        return list;
    }
    double median() const { return ::median(ms()); }
    double cpuMedian() const { return ::median(cpu()); }
    // The median over the rounds of the peak memory each added.
    double peakKb() const { return ::median(kb()); }
    double maxPeakKb() const { return largest(kb()); }
};

// A bare step measured both ways of feeding its reader; the binding is held against the faster one.
struct BothWays
{
    Series whole;
    Series pieces;
    const Series& faster() const { return pieces.median() < whole.median() ? pieces : whole; }
    const char* fasterName() const { return &faster() == &pieces ? "in pieces" : "in one buffer"; }
    // One sample of each way, their order swapped every round, so that neither always follows the same step.
    void measureRound(int round, const std::function<Sample(Feed)>& step)
    {
        if (round % 2) {
            pieces.samples.append(step(Feed::Pieces));
            whole.samples.append(step(Feed::Whole));
        } else {
            whole.samples.append(step(Feed::Whole));
            pieces.samples.append(step(Feed::Pieces));
        }
    }
};

void print(const char* name, const Series& series)
{
    const QList<double> ms = series.ms();
    const QList<double> cpu = series.cpu();
    std::printf("%-58s wall min %8.2f  median %8.2f  max %8.2f ms; CPU min %7.2f  median %7.2f  max %7.2f ms; "
                "peak memory added: median %7.0f KiB, max %7.0f KiB\n",
                name, smallest(ms), series.median(), largest(ms), smallest(cpu), series.cpuMedian(), largest(cpu),
                series.peakKb(), series.maxPeakKb());
}

void goal(const char* what, double value, double limit, const char* unit)
{
    std::printf("goal %-58s %8.2f%s (at most %.2f%s): %s\n", what, value, unit, limit, unit,
                value <= limit ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int vmCount = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10000;
    const int rounds = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 7;
    const qint64 pace = argc > 3 ? std::max(1LL, QString::fromLocal8Bit(argv[3]).toLongLong()) : 4000000;
    const QByteArray loadAtStart = loadAverages();

    QTemporaryDir dir;
    const QString seed = dir.filePath(u"seed.json"_s);
    if (!dir.isValid() || !writeSeed(seed, vmCount)) {
        std::fprintf(stderr, "cannot write the seed file\n");
        return 1;
    }
    const OperationInfo* op = nullptr;
    for (const OperationInfo& candidate : serviceOperations()) {
        if (candidate.name == "ListAllVMOfUser"_L1)
            op = &candidate;
    }
    const QString user = u"bench"_s;

    SoapTransport transport({.receiveTimeout = 120000, .utf8InHeader = true});
    // The simulated service's answer, once; its session stays in the request, as in the client's.
    QString session;
    QByteArray request;
    QByteArray answer;
    {
        Server simulator;
        if (!simulator.start(QStringLiteral(CORVANE_SIMULATOR_PROGRAM), {u"--seed"_s, seed})) {
            std::fprintf(stderr, "the simulated service did not start\n");
            return 1;
        }
        try {
            session = makeServiceProxy(false, simulator.url(), &transport)->Login(user, u"bench"_s, false);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "login failed: %s\n", e.what());
            return 1;
        }
        request = soapwire::encodeRequest(*op, {session, user});
        answer = barePostWhole(simulator.url(), request);
    }
    const QString answerFile = dir.filePath(u"answer.xml"_s);
    QFile file(answerFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(answer) != answer.size()) {
        std::fprintf(stderr, "cannot write the answer file\n");
        return 1;
    }
    file.close();
    Server fast;
    Server slow;
    const QString server = QStringLiteral(ANSWER_SERVER_PROGRAM);
    if (!fast.start(server, {answerFile}) || !slow.start(server, {answerFile, QString::number(pace)})) {
        std::fprintf(stderr, "the answer server did not start\n");
        return 1;
    }
    std::printf("answer: %d VMs, %lld bytes, from a plain loopback server; %d rounds, interleaved; slowed link "
                "paced at %lld bytes/s\n",
                vmCount, qlonglong(answer.size()), rounds, qlonglong(pace));
    std::printf("each line: wall time, and the CPU time of this process in the step (every thread: the caller's and "
                "the network's; the server's, a process of its own, not included), min, median and max over the "
                "rounds; the peak resident memory the step added\n");

    const auto check = [vmCount](const ArrayOfOZVM& vms) {
        if (vms.size() != vmCount)
            qFatal("the answer holds %lld VMs, not %d", qlonglong(vms.size()), vmCount);
    };
    const auto call = [&](const Server& server) {
        check(makeServiceProxy(false, server.url(), &transport)->ListAllVMOfUser(session, user));
    };
    BothWays a;
    Series b, c, client, d, compared, cSlow, dSlow, comparedSlow;
    for (int round = 0; round < rounds; ++round) {
        a.measureRound(round, [&](Feed feed) { return measure([&] { readerPass(answer, feed); }); });
        b.samples.append(measure([&] {
            ArrayOfOZVM vms;
            WireSlot slot(vms);
            soapwire::decodeResponse(*op, answer, &slot);
            check(vms);
        }));
        c.samples.append(measure([&] { barePostRead(fast.url(), request); }));
        client.samples.append(measure([&] { clientPostRead(fast.url(), request); }));
        compared.samples.append(measure([&] { barePostCompare(fast.url(), request, answer); }));
        d.samples.append(measure([&] { call(fast); }));
        cSlow.samples.append(measure([&] { barePostRead(slow.url(), request); }));
        comparedSlow.samples.append(measure([&] { barePostCompare(slow.url(), request, answer); }));
        dSlow.samples.append(measure([&] { call(slow); }));
    }

    print("(a) bare QXmlStreamReader pass, in one buffer", a.whole);
    print("(a) bare QXmlStreamReader pass, in pieces", a.pieces);
    print("(b) binding's decode", b);
    print("(c) bare POST, reader fed as the bytes arrive", c);
    print("(c) the client's HTTP client, the same reader", client);
    print("(d) binding's call", d);
    print("floor: bare POST, bytes compared with the previous answer", compared);
    print("(e) bare POST, reader fed as the bytes arrive, slowed link", cSlow);
    print("(e) binding's call, slowed link", dSlow);
    print("floor: bare POST, bytes compared, slowed link", comparedSlow);
    const double transferMs = 1000.0 * double(answer.size()) / double(pace);
    std::printf("transfer time alone over the slowed link: %.2f ms\n", transferMs);
    std::printf("bare reader in pieces against in one buffer (medians): (a) %.2f\n",
                a.pieces.median() / a.whole.median());
    std::printf("against the bare reader (medians of wall time): b/a %.2f (the faster: %s), d/c %.2f; of CPU time: "
                "b/a %.2f, d/c %.2f, slowed d/c %.2f\n",
                b.median() / a.faster().median(), a.fasterName(), d.median() / c.median(),
                b.cpuMedian() / a.faster().cpuMedian(), d.cpuMedian() / c.cpuMedian(),
                dSlow.cpuMedian() / cSlow.cpuMedian());
    std::printf("against the byte-comparison floor (medians of wall time): c %.2f, d %.2f; of CPU time: c %.2f, "
                "d %.2f; slowed c %.2f, d %.2f\n",
                c.median() / compared.median(), d.median() / compared.median(), c.cpuMedian() / compared.cpuMedian(),
                d.cpuMedian() / compared.cpuMedian(), cSlow.cpuMedian() / comparedSlow.cpuMedian(),
                dSlow.cpuMedian() / comparedSlow.cpuMedian());
    std::printf("the slowed link against the unthrottled one (medians of CPU time; the same bytes arrive): bare "
                "POST %.2f, call %.2f, floor %.2f\n",
                cSlow.cpuMedian() / c.cpuMedian(), dSlow.cpuMedian() / d.cpuMedian(),
                comparedSlow.cpuMedian() / compared.cpuMedian());
    goal("b/a", b.median() / a.faster().median(), 2.0, "");
    goal("d/c", d.median() / c.median(), 1.2, "");
    goal("peak memory the call adds, in answer sizes", d.peakKb() * 1024.0 / double(answer.size()), 2.5, "x");
    // The same answer over a slower link is the same work: what the call spends beyond it is spent waiting.
    goal("slowed link: the call's CPU time against the unthrottled", dSlow.cpuMedian() / d.cpuMedian(), 1.25, "x");
    std::printf("load averages over 1, 5 and 15 minutes: %s at the start, %s at the end; %d processors\n",
                loadAtStart.constData(), loadAverages().constData(), QThread::idealThreadCount());
    return 0;
}
