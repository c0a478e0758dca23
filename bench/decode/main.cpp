// corvane-bench-decode [vm-count] [rounds] [paced-bytes-per-second]
// Times, interleaved round by round, on one ListAllVMOfUser answer of vm-count VMs (10,000 by default):
//   (a) a bare QXmlStreamReader pass over the answer's bytes, both in one buffer and fed in the pieces the
//       transport hands the binding,
//   (b) the binding's decode of the same bytes,
//   (c) a bare QNetworkAccessManager POST of the same request to the simulated service, then (a) on its answer,
//       both ways,
//   (d) the binding's call,
//   (e) (c) and (d) once more against a simulated service that paces its answers (4 MB/s by default).
// Prints min/median/max of each, the ratios b/a and d/c against the faster way of the bare reader, the peak
// memory each adds, and the goals.

#include "../BenchSeed.h"
#include "../BenchStats.h"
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
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// A simulated service as a process of its own, so that its work and memory stay out of the figures.
class Simulator
{
public:
    bool start(const QString& seed, const QStringList& more = {})
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(CORVANE_SIMULATOR_PROGRAM), QStringList{u"--seed"_s, seed} + more);
        if (!m_process.waitForReadyRead(60000))
            return false;
        m_port = quint16(m_process.readLine().trimmed().toUInt());
        return m_port != 0;
    }
    ~Simulator()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    QString url() const { return u"http://127.0.0.1:%1/OZDesktop/Service.asmx"_s.arg(m_port); }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

qint64 statusKb(const char* field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Runs one step and returns its time in milliseconds and the peak resident memory it added in KiB.
struct Sample
{
    double ms = 0;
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
    const qint64 before = statusKb("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    step();
    Sample s;
    s.ms = double(clock.nsecsElapsed()) / 1e6;
    s.addedKb = std::max<qint64>(0, statusKb("VmHWM:") - before);
    return s;
}

// The two ways a bare reader can take the answer.
enum class Feed { Whole, Pieces };

// The size of the pieces in which the transport hands an answer to the binding.
constexpr qsizetype pieceBytes = 32 * 1024;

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

QByteArray barePost(QNetworkAccessManager& nam, const QString& url, const QByteArray& request)
{
    QNetworkRequest post{QUrl(url)};
    post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/xml; charset=utf-8"));
    post.setRawHeader("SOAPAction", '"' + soapwire::serviceNamespaceString().toUtf8() + "ListAllVMOfUser\"");
    std::unique_ptr<QNetworkReply> reply(nam.post(post, request));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    if (reply->error() != QNetworkReply::NoError)
        qFatal("the bare POST failed: %s", qPrintable(reply->errorString()));
    return reply->readAll();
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
    QList<double> kb() const
    {
        QList<double> list;
        for (const Sample& s : samples)
            list.append(double(s.addedKb));
        return list;
    }
    double median() const { return ::median(ms()); }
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
    std::printf("%-50s min %8.2f  median %8.2f  max %8.2f ms   peak memory added: median %7.0f KiB, max %7.0f KiB\n",
                name, *std::min_element(ms.begin(), ms.end()), series.median(), largest(ms), series.peakKb(),
                series.maxPeakKb());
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

    QTemporaryDir dir;
    const QString seed = dir.filePath(u"seed.json"_s);
    if (!dir.isValid() || !writeSeed(seed, vmCount)) {
        std::fprintf(stderr, "cannot write the seed file\n");
        return 1;
    }
    Simulator fast;
    Simulator slow;
    if (!fast.start(seed) || !slow.start(seed, {u"--pace"_s, QString::number(pace)})) {
        std::fprintf(stderr, "the simulated service did not start\n");
        return 1;
    }

    SoapTransport transport;
    transport.setReceiveTimeout(120000);
    transport.setUseUtf8InHeader(true);
    QString fastSession;
    QString slowSession;
    try {
        fastSession = makeServiceProxy(false, fast.url(), &transport)->Login(u"bench"_s, u"bench"_s, false);
        slowSession = makeServiceProxy(false, slow.url(), &transport)->Login(u"bench"_s, u"bench"_s, false);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "login failed: %s\n", e.what());
        return 1;
    }
    const OperationInfo* op = nullptr;
    for (const OperationInfo& candidate : serviceOperations()) {
        if (candidate.name == "ListAllVMOfUser"_L1)
            op = &candidate;
    }
    const QString user = u"bench"_s;
    const QByteArray fastRequest = soapwire::encodeRequest(*op, {fastSession, user});
    const QByteArray slowRequest = soapwire::encodeRequest(*op, {slowSession, user});

    QNetworkAccessManager nam;
    const QByteArray answer = barePost(nam, fast.url(), fastRequest);
    std::printf("answer: %d VMs, %lld bytes; %d rounds, interleaved; slowed link paced at %lld bytes/s\n", vmCount,
                qlonglong(answer.size()), rounds, qlonglong(pace));

    const auto check = [vmCount](const ArrayOfOZVM& vms) {
        if (vms.size() != vmCount)
            qFatal("the answer holds %lld VMs, not %d", qlonglong(vms.size()), vmCount);
    };
    BothWays a, c, cSlow;
    Series b, d, dSlow;
    for (int round = 0; round < rounds; ++round) {
        a.measureRound(round, [&](Feed feed) { return measure([&] { readerPass(answer, feed); }); });
        b.samples.append(measure([&] {
            ArrayOfOZVM vms;
            WireSlot slot(vms);
            soapwire::decodeResponse(*op, answer, &slot);
            check(vms);
        }));
        c.measureRound(round, [&](Feed feed) {
            return measure([&] { readerPass(barePost(nam, fast.url(), fastRequest), feed); });
        });
        d.samples.append(measure(
            [&] { check(makeServiceProxy(false, fast.url(), &transport)->ListAllVMOfUser(fastSession, user)); }));
        cSlow.measureRound(round, [&](Feed feed) {
            return measure([&] { readerPass(barePost(nam, slow.url(), slowRequest), feed); });
        });
        dSlow.samples.append(measure(
            [&] { check(makeServiceProxy(false, slow.url(), &transport)->ListAllVMOfUser(slowSession, user)); }));
    }

    print("(a) bare QXmlStreamReader pass, in one buffer", a.whole);
    print("(a) bare QXmlStreamReader pass, in pieces", a.pieces);
    print("(b) binding's decode", b);
    print("(c) bare POST + reader pass in one buffer", c.whole);
    print("(c) bare POST + reader pass in pieces", c.pieces);
    print("(d) binding's call", d);
    print("(e) bare POST + reader in one buffer, slowed link", cSlow.whole);
    print("(e) bare POST + reader in pieces, slowed link", cSlow.pieces);
    print("(e) binding's call, slowed link", dSlow);
    const double transferMs = 1000.0 * double(answer.size()) / double(pace);
    std::printf("transfer time alone over the slowed link: %.2f ms\n", transferMs);
    std::printf("bare reader in pieces against in one buffer (medians): (a) %.2f, (c) %.2f, slowed (c) %.2f\n",
                a.pieces.median() / a.whole.median(), c.pieces.median() / c.whole.median(),
                cSlow.pieces.median() / cSlow.whole.median());
    std::printf("against the faster bare reader (medians): b/a %.2f (%s), d/c %.2f (%s), slowed d/c %.2f (%s)\n",
                b.median() / a.faster().median(), a.fasterName(), d.median() / c.faster().median(), c.fasterName(),
                dSlow.median() / cSlow.faster().median(), cSlow.fasterName());
    goal("b/a", b.median() / a.faster().median(), 2.0, "");
    goal("d/c", d.median() / c.faster().median(), 1.2, "");
    goal("peak memory the call adds, in answer sizes", d.peakKb() * 1024.0 / double(answer.size()), 2.5, "x");
    goal("slowed link: the call against the bare POST", dSlow.median() / cSlow.faster().median(), 1.1, "x");
    return 0;
}
