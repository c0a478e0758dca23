// corvane-bench-refresh-cycle [vm-count] [rounds] [program]
// The whole periodic refresh cycle of the real client as it runs on a display, beside a 1-VM control.
//
// Two clients (this build's Corvane, or the program given) run side by side, each on a private X display (an Xvfb
// server of its own, no window manager), each logged in on its own to a simulated service of its own (a process
// of its own) through a relay in this process, which passes every byte on and says when a VM-list request begins
// and what its answer was. One holds vm-count VMs (10,000 by default), the control one VM. Each refreshes as it
// does every 3 seconds; nothing in the clients is changed or driven.
//
// A cycle runs from one list request of the client to its next: the fetch, the byte comparison with the last
// answer or the decode, the hand-over, the merge, the repaint, and the idle wait for the refresh timer with all
// that the client does meanwhile. At each request this process reads the kernel's account (in nanoseconds) of
// the client's CPU time (every thread, ended ones included), of its UI thread's, and of the X server's. After two
// cycles of warming up, each client goes through rounds (3 by default) of six cycles: unchanged, unchanged, one VM
// changed, unchanged, 100 VMs changed, unchanged. A change is one VM's power state flipped through the service
// (for 100: every vm-count/100-th VM's) after the previous answer has reached the client; the control flips its
// one VM for both. Every answer is split into its records and compared by id with the one before, so that each
// cycle shows how many records its answer really changed.
//
// The floor: after the run, the answers that started a cycle of each changed kind, split into their records and
// compared by id with the answer before (the least any merge must do to know what changed), timed here on one
// thread, 20 times each. (An unchanged answer needs no split: the same bytes are enough to know it.)
//
// How to read it: every line gives the median over the cycles of its kind with the smallest and the largest
// beside it; "beyond the control" is the client's median less the control's for the same kind, the part that
// grows with the list. The goal holds the median whole cycle of an unchanged refresh to 10 ms of the client's CPU
// at 10,000 VMs (100 ms above). The load averages at the start and the end and the share of the processors busy during
// the cycles (the clients, their servers and the relays included) say how loaded the machine was.

#include "AnswerRecords.h"
#include "ListRelay.h"
#include "RefreshBench.h"

#include "../XvfbDisplay.h"

#include "service/OZDesktopService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace refreshbench;

namespace {

enum class Kind { Unchanged, OneChanged, SomeChanged };
constexpr std::array pattern{Kind::Unchanged, Kind::Unchanged,   Kind::OneChanged,
                             Kind::Unchanged, Kind::SomeChanged, Kind::Unchanged};
constexpr std::array kinds{Kind::Unchanged, Kind::OneChanged, Kind::SomeChanged};
constexpr int warmUpCycles = 2;
constexpr int someVms = 100;
constexpr int floorRounds = 20;
constexpr int runLimitMinutes = 20;
constexpr double unchangedGoalAt10k = 10.0;
constexpr double unchangedGoalAt100k = 100.0;

QString vmId(int index)
{
    return u"00000000-0000-4000-8000-%1"_s.arg(index, 12, 10, QChar(u'0'));
}

// What the kernel says at one list request.
struct Reading
{
    double clientCpuMs = 0;
    double uiThreadCpuMs = 0;
    double xServerCpuMs = 0;
    double wallMs = 0;
    ProcessorTimes processors;
};

struct Cycle
{
    Kind kind = Kind::Unchanged;
    double clientCpuMs = 0;
    double uiThreadCpuMs = 0;
    double xServerCpuMs = 0;
    double wallMs = 0;
    double busyPercent = 0;
    qsizetype changedRecords = -1; // in the answer that began the cycle
};

// One client with its display, its service and its relay, and the cycles measured on it.
class Rig
{
public:
    Rig(int vmCount, int rounds) : m_vmCount(vmCount), m_cycleCount(warmUpCycles + int(pattern.size()) * rounds) {}

    bool start(const QString& program, const QString& seed)
    {
        if (!m_display.start()) {
            std::fprintf(stderr, "Xvfb did not start\n");
            return false;
        }
        if (!m_sim.start(seed)) {
            std::fprintf(stderr, "the simulated service did not start\n");
            return false;
        }
        m_session = logInAsBenchUser(m_sim.url());
        if (m_session.isEmpty())
            return false;
        for (int i = 0; i < m_vmCount; ++i)
            m_status.append(i % 2);
        m_relay = std::make_unique<ListRelay>(m_sim.port());
        m_relay->onListRequest = [this] { listRequested(); };
        m_relay->onListAnswer = [this](const QByteArray& body) { listAnswered(body); };
        if (!m_relay->listen())
            return false;
        m_clock.start();
        return m_client.start(program, m_relay->port(), m_display.name());
    }

    bool isDone() const { return m_requests > m_cycleCount; }
    bool isRunning() const { return m_client.isRunning(); }
    QString display() const { return m_display.name(); }
    const QList<Cycle>& cycles() const { return m_cycles; }
    // Of the answers that began a cycle of each kind, the first, with the answer before it.
    const std::map<Kind, std::pair<AnswerRecords, AnswerRecords>>& answers() const { return m_answers; }

private:
    Reading read() const
    {
        Reading r;
        r.clientCpuMs = processCpuMs(m_client.pid());
        r.uiThreadCpuMs = processThreadCpuMs(m_client.pid(), m_client.pid());
        r.xServerCpuMs = processCpuMs(m_display.pid());
        r.wallMs = double(m_clock.nsecsElapsed()) / 1e6;
        r.processors = processorTimes();
        return r;
    }

    // Request n ends cycle n - 1 and begins cycle n (request 0 is the first load's).
    void listRequested()
    {
        const Reading now = read();
        const int ended = m_requests - 1;
        if (ended >= warmUpCycles && ended < m_cycleCount && m_last) {
            Cycle& c = m_cycles[ended - warmUpCycles];
            c.clientCpuMs = now.clientCpuMs - m_last->clientCpuMs;
            c.uiThreadCpuMs = now.uiThreadCpuMs - m_last->uiThreadCpuMs;
            c.xServerCpuMs = now.xServerCpuMs - m_last->xServerCpuMs;
            c.wallMs = now.wallMs - m_last->wallMs;
            c.busyPercent = 100 * busyShare(m_last->processors, now.processors);
        }
        if (m_requests >= warmUpCycles && m_requests < m_cycleCount)
            m_cycles.append({.kind = kindOf(m_requests)});
        m_last = now;
        ++m_requests;
    }

    static Kind kindOf(int cycle) { return pattern[size_t(cycle - warmUpCycles) % pattern.size()]; }

    // The answer of request n (m_requests - 1) has reached the client.
    void listAnswered(const QByteArray& body)
    {
        const int cycle = m_requests - 1;
        AnswerRecords next = splitAnswer(body, m_previous ? qsizetype(m_previous->records.size()) : 0);
        if (qsizetype(next.records.size()) != m_vmCount)
            std::fprintf(stderr, "an answer held %lld records, not %d\n", qlonglong(next.records.size()), m_vmCount);
        if (m_previous) {
            const RecordChanges changes = compareById(*m_previous, next);
            if (cycle >= warmUpCycles && cycle < m_cycleCount) {
                Cycle& c = m_cycles[cycle - warmUpCycles];
                c.changedRecords = changes.total();
                if (!m_answers.contains(c.kind))
                    m_answers.emplace(c.kind, std::pair{*m_previous, next});
            }
        }
        m_previous = std::move(next);
        // The change that the next cycle's answer is to bring.
        const int coming = cycle + 1;
        if (coming >= warmUpCycles && coming < m_cycleCount && kindOf(coming) != Kind::Unchanged)
            flip(kindOf(coming) == Kind::OneChanged ? 1 : someVms);
    }

    // Flips the power state of count VMs spread over the list (of the one VM it has, for the control) through the
    // service, on a thread of its own, so that the relay is never held up.
    void flip(int count)
    {
        // The one VM lies beside the middle, out of the 100 (every vm-count/100-th, so that their power states
        // stay alike and one call flips them all).
        QList<int> indexes;
        if (m_vmCount < count || m_vmCount == 1) {
            indexes.append(0);
        } else if (count == 1) {
            indexes.append(m_vmCount / 2 + 1);
        } else {
            for (int i = 0; i < count; ++i)
                indexes.append(i * (m_vmCount / count));
        }
        QStringList powerOn;
        QStringList powerOff;
        for (int i : indexes) {
            (m_status[i] == 0 ? powerOn : powerOff).append(vmId(i));
            m_status[i] = 1 - m_status[i];
        }
        QThread* thread = QThread::create([url = m_sim.url(), session = m_session, powerOn, powerOff] {
            try {
                SoapTransport http;
                const auto service = makeServiceProxy(false, url, &http);
                if (!powerOn.isEmpty())
                    service->PowerVM(session, powerOn, 1);
                if (!powerOff.isEmpty())
                    service->PowerVM(session, powerOff, 3);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "PowerVM failed: %s\n", e.what());
            }
        });
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start();
    }

    const int m_vmCount;
    const int m_cycleCount;
    XvfbDisplay m_display;
    Simulator m_sim;
    std::unique_ptr<ListRelay> m_relay;
    ClientProcess m_client;
    QString m_session;
    QList<int> m_status;
    QElapsedTimer m_clock;
    int m_requests = 0;
    std::optional<Reading> m_last;
    QList<Cycle> m_cycles;
    std::optional<AnswerRecords> m_previous;
    std::map<Kind, std::pair<AnswerRecords, AnswerRecords>> m_answers;
};

const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::Unchanged:
        return "unchanged";
    case Kind::OneChanged:
        return "1 VM changed";
    case Kind::SomeChanged:
        return "100 VMs changed (the control: its one VM)";
    }
    return "";
}

template <typename Field> QList<double> figures(const QList<Cycle>& cycles, Kind kind, Field field)
{
    QList<double> values;
    for (const Cycle& c : cycles) {
        if (c.kind == kind && c.wallMs > 0)
            values.append(double(c.*field));
    }
    return values;
}

// "median (smallest–largest)"
QByteArray spread(const QList<double>& values)
{
    return QByteArray::number(median(values), 'f', 2) + " (" + QByteArray::number(smallest(values), 'f', 2) + "–" +
           QByteArray::number(largest(values), 'f', 2) + ")";
}

struct FloorFigures
{
    QList<double> cpuMs;
    qsizetype changed = 0;
    qsizetype records = 0;
};

// The floor, on one thread: the next answer split and compared with the previous one's records.
FloorFigures timeFloor(const AnswerRecords& previous, const AnswerRecords& next)
{
    FloorFigures f;
    for (int i = 0; i < floorRounds; ++i) {
        const double cpu = threadCpuMs();
        const AnswerRecords split = splitAnswer(next.bytes, qsizetype(previous.records.size()));
        const RecordChanges changes = compareById(previous, split);
        f.cpuMs.append(threadCpuMs() - cpu);
        f.changed = changes.total();
        f.records = qsizetype(split.records.size());
    }
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int vmCount = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10000;
    const int rounds = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 3;
    const QString program = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral(CORVANE_PROGRAM);
    const QByteArray loadAtStart = loadAverages();

    QTemporaryDir dir;
    const QString seed = dir.filePath(u"seed.json"_s);
    const QString controlSeed = dir.filePath(u"control.json"_s);
    if (!dir.isValid() || !writeRefreshSeed(seed, vmCount) || !writeRefreshSeed(controlSeed, 1)) {
        std::fprintf(stderr, "cannot write the seed files\n");
        return 1;
    }
    Rig measured(vmCount, rounds);
    Rig control(1, rounds);
    if (!measured.start(program, seed) || !control.start(program, controlSeed))
        return 1;
    QElapsedTimer clock;
    clock.start();
    QTimer watch;
    int status = 0;
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        if (measured.isDone() && control.isDone()) {
            app.quit();
        } else if (!measured.isRunning() || !control.isRunning()) {
            std::fprintf(stderr, "a client ended early\n");
            status = 1;
            app.quit();
        } else if (clock.elapsed() > runLimitMinutes * 60 * 1000) {
            std::fprintf(stderr, "the cycles did not end within %d minutes\n", runLimitMinutes);
            status = 1;
            app.quit();
        }
    });
    watch.start(100);
    app.exec();
    if (status != 0)
        return status;

    std::printf("Whole refresh cycles of the running client (%s) on a display: xcb on a private Xvfb server each "
                "(%s and %s, 1280x1024x24, no window manager); %d VMs beside a 1-VM control, run side by side; %d "
                "rounds of unchanged, unchanged, 1 VM changed, unchanged, 100 VMs changed, unchanged, after %d "
                "cycles of warming up; the client refreshes every 3 s\n",
                qPrintable(program), qPrintable(measured.display()), qPrintable(control.display()), vmCount, rounds,
                warmUpCycles);
    std::printf("A cycle runs from one list request of the client to its next: fetch, byte comparison or decode, "
                "hand-over, merge, repaint, and the idle wait for the timer. Each line: median (smallest–largest) "
                "in ms over the cycles of its kind.\n");
    std::printf("  client CPU: the client process, every thread, user and kernel\n"
                "  UI thread CPU: of it, the client's main thread alone\n"
                "  X server CPU: the client's display server in the same cycle (its drawing of the client's "
                "repaints)\n"
                "  cycle wall: from request to request (3 s of timer and the fetch)\n");
    const auto line = [&](const char* what, Kind kind, auto field) {
        const QList<double> m = figures(measured.cycles(), kind, field);
        const QList<double> c = figures(control.cycles(), kind, field);
        std::printf("  %-14s %7d VMs %-26s 1-VM control %-26s beyond the control %8.2f\n", what, vmCount,
                    spread(m).constData(), spread(c).constData(), median(m) - median(c));
    };
    const auto changedRange = [](const QList<Cycle>& cycles, Kind kind) {
        const QList<double> values = figures(cycles, kind, &Cycle::changedRecords);
        return QByteArray::number(smallest(values), 'f', 0) + "–" + QByteArray::number(largest(values), 'f', 0);
    };
    for (Kind kind : kinds) {
        std::printf("%s: %lld cycles, %lld of the control; records its answers changed: %s, the control's: %s\n",
                    kindName(kind), qlonglong(figures(measured.cycles(), kind, &Cycle::wallMs).size()),
                    qlonglong(figures(control.cycles(), kind, &Cycle::wallMs).size()),
                    changedRange(measured.cycles(), kind).constData(),
                    changedRange(control.cycles(), kind).constData());
        line("client CPU", kind, &Cycle::clientCpuMs);
        line("UI thread CPU", kind, &Cycle::uiThreadCpuMs);
        line("X server CPU", kind, &Cycle::xServerCpuMs);
        line("cycle wall", kind, &Cycle::wallMs);
    }

    for (const auto& [name, rig] : {std::pair{"the client", &measured}, std::pair{"the control", &control}}) {
        QByteArray list;
        for (const Cycle& c : rig->cycles())
            list += ' ' + QByteArray::number(c.changedRecords) + '/' + QByteArray::number(c.clientCpuMs, 'f', 1) + '/' +
                    QByteArray::number(c.uiThreadCpuMs, 'f', 1);
        std::printf("%s, cycle by cycle, records changed/client CPU/UI thread CPU in ms:%s\n", name, list.constData());
    }
    std::printf(
        "floor: the answer that began a changed cycle of the kind, split into its records and compared by id with "
        "the answer before (this process, one thread's CPU, %d times each):\n",
        floorRounds);
    const QList<double> unchangedCpu = figures(measured.cycles(), Kind::Unchanged, &Cycle::clientCpuMs);
    // An answer the same to its last byte as the one before needs no split at all: the unchanged kind has no floor.
    for (Kind kind : {Kind::OneChanged, Kind::SomeChanged}) {
        const auto found = measured.answers().find(kind);
        if (found == measured.answers().end())
            continue;
        const FloorFigures f = timeFloor(found->second.first, found->second.second);
        const QList<double> client = figures(measured.cycles(), kind, &Cycle::clientCpuMs);
        std::printf("  %-16s %7lld records, %4lld changed: floor %s; the client's cycle %.2f, of it beyond its "
                    "unchanged cycle %.2f (medians)\n",
                    kind == Kind::SomeChanged ? "100 VMs changed" : kindName(kind), qlonglong(f.records),
                    qlonglong(f.changed), spread(f.cpuMs).constData(), median(client),
                    median(client) - median(unchangedCpu));
    }
    const double goal = vmCount <= 10000 ? unchangedGoalAt10k : unchangedGoalAt100k;
    const double unchanged = median(unchangedCpu);
    std::printf(
        "goal: an unchanged refresh of %d VMs costs the client at most %.0f ms of CPU, its whole cycle (median): "
        "%.2f ms, %s (beyond the 1-VM control: %.2f ms)\n",
        vmCount, goal, unchanged, unchanged <= goal ? "met" : "MISSED",
        unchanged - median(figures(control.cycles(), Kind::Unchanged, &Cycle::clientCpuMs)));
    const QList<double> busy = figures(measured.cycles(), Kind::Unchanged, &Cycle::busyPercent) +
                               figures(measured.cycles(), Kind::OneChanged, &Cycle::busyPercent) +
                               figures(measured.cycles(), Kind::SomeChanged, &Cycle::busyPercent);
    std::printf("load averages over 1, 5 and 15 minutes: %s at the start, %s at the end; processors busy during a "
                "cycle %s %% (everything on the machine); %d processors\n",
                loadAtStart.constData(), loadAverages().constData(), spread(busy).constData(),
                QThread::idealThreadCount());
    return 0;
}
