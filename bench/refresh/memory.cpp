// corvane-bench-refresh-memory [vm-count] [minutes] [other client program...]
// The client's memory over minutes of periodic refreshes: the real client (this build's Corvane, and the other
// programs given, an earlier build, say, all at the same time) logs in on its own to a simulated service of its
// own (a process of its own) holding vm-count VMs (10,000 by default), and refreshes its list every 3 seconds for
// the given minutes (10 by default). Each program runs twice at the same time, once for each kind:
// - unchanged: the list stays the same, as it is almost always;
// - changed: 100 VMs (every vm-count/100-th) flip their power state through the service right after each sample,
//   so that the first changed refresh comes within seconds of the first list and one in about three after it.
// Its resident memory is taken when the list has first appeared and then every 10 seconds; its CPU time per
// refresh period is taken beside it. The goal, for each kind: memory after the minutes at most 1.2 times memory at
// the first list.

#include "RefreshBench.h"

#include "service/OZDesktopService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace refreshbench;

namespace {

constexpr double growthGoal = 1.2;
constexpr int sampleSeconds = 10;
constexpr double refreshPeriodSeconds = 3.0;
constexpr int someVms = 100;

enum class Kind { Unchanged, Changed };

const char* kindName(Kind kind)
{
    return kind == Kind::Unchanged ? "unchanged" : "changed";
}

// One client with a service of its own.
struct Client
{
    QString program;
    int number = 0; // of the program, from 1
    Kind kind = Kind::Unchanged;
    Simulator sim;
    ClientProcess process;
    QString session;   // this benchmark's own, for changing the VMs
    QList<int> status; // of the VMs it changes, as the seed and the changes so far leave them
    int changes = 0;
    double firstListAtS = -1;
    qint64 firstListKb = 0;
    double firstListCpuMs = 0;
    QList<QPair<double, qint64>> samples; // seconds since the first list, resident KiB
    qint64 peakKb = 0;
    double lastCpuMs = 0;

    bool start(const QString& seed, int vmCount)
    {
        if (!sim.start(seed))
            return false;
        if (kind == Kind::Changed) {
            session = logInAsBenchUser(sim.url());
            if (session.isEmpty())
                return false;
            for (int i = 0; i < vmCount; ++i)
                status.append(i % 2);
        }
        return process.start(program, sim.port());
    }

    // Flips the power state of 100 VMs spread over the list (of every VM, for fewer) through the service.
    bool changeVms()
    {
        const int count = std::min(someVms, int(status.size()));
        QStringList powerOn;
        QStringList powerOff;
        for (int i = 0; i < count; ++i) {
            const int index = i * (int(status.size()) / count);
            (status[index] == 0 ? powerOn : powerOff)
                .append(u"00000000-0000-4000-8000-%1"_s.arg(index, 12, 10, QChar(u'0')));
            status[index] = 1 - status[index];
        }
        try {
            SoapTransport http;
            const auto service = makeServiceProxy(false, sim.url(), &http);
            if (!powerOn.isEmpty())
                service->PowerVM(session, powerOn, 1);
            if (!powerOff.isEmpty())
                service->PowerVM(session, powerOff, 3);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "PowerVM failed: %s\n", e.what());
            return false;
        }
        ++changes;
        return true;
    }

    QString label() const { return u"%1 %2"_s.arg(number).arg(QLatin1StringView(kindName(kind))); }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int vmCount = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10000;
    const double minutes = argc > 2 ? std::max(0.1, QString::fromLocal8Bit(argv[2]).toDouble()) : 10.0;
    QStringList programs{QStringLiteral(CORVANE_PROGRAM)};
    for (int i = 3; i < argc; ++i)
        programs.append(QString::fromLocal8Bit(argv[i]));

    QTemporaryDir dir;
    const QString seed = dir.filePath(u"seed.json"_s);
    if (!dir.isValid() || !writeRefreshSeed(seed, vmCount)) {
        std::fprintf(stderr, "cannot write the seed file\n");
        return 1;
    }
    std::vector<std::unique_ptr<Client>> clients;
    for (qsizetype p = 0; p < programs.size(); ++p) {
        for (Kind kind : {Kind::Unchanged, Kind::Changed}) {
            auto client = std::make_unique<Client>();
            client->program = programs.at(p);
            client->number = int(p) + 1;
            client->kind = kind;
            if (!client->start(seed, vmCount)) {
                std::fprintf(stderr, "%s did not start\n", qPrintable(client->program));
                return 1;
            }
            clients.push_back(std::move(client));
        }
    }
    QElapsedTimer clock;
    clock.start();
    // Each client's clock starts when its list has first appeared.
    const double runS = minutes * 60;
    for (;;) {
        bool allDone = true;
        const double nowS = double(clock.elapsed()) / 1000;
        for (const auto& c : clients) {
            const qint64 pid = c->process.pid();
            if (!c->process.isRunning()) {
                std::fprintf(stderr, "%s ended early\n", qPrintable(c->program));
                return 1;
            }
            if (c->firstListAtS < 0) {
                allDone = false;
                if (nowS > 600) {
                    std::fprintf(stderr, "%s showed no list within 10 minutes\n", qPrintable(c->program));
                    return 1;
                }
                if (c->process.listShown()) {
                    c->firstListAtS = nowS;
                    c->firstListKb = statusKb(pid, "VmRSS:");
                    c->firstListCpuMs = processCpuMs(pid);
                    c->samples.append({0, c->firstListKb});
                    if (c->kind == Kind::Changed && !c->changeVms())
                        return 1;
                }
                continue;
            }
            const double sinceS = nowS - c->firstListAtS;
            if (sinceS >= (c->samples.size()) * sampleSeconds || sinceS >= runS) {
                if (c->samples.last().first < runS) {
                    const qint64 kb = statusKb(pid, "VmRSS:");
                    c->samples.append({std::min(sinceS, runS), kb});
                    c->peakKb = std::max(c->peakKb, statusKb(pid, "VmHWM:"));
                    c->lastCpuMs = processCpuMs(pid);
                    if (c->kind == Kind::Changed && sinceS < runS && !c->changeVms())
                        return 1;
                }
            }
            allDone = allDone && c->samples.last().first >= runS;
        }
        if (allDone)
            break;
        QThread::msleep(100);
    }

    std::printf("Resident memory of the client over %.1f minutes of refreshes of %d VMs (MiB), each program twice at "
                "the same time: its list unchanged, and changed (%d VMs flipped after each sample, every %d s)\n",
                minutes, vmCount, std::min(someVms, vmCount), sampleSeconds);
    std::printf("%8s", "seconds");
    for (const auto& c : clients)
        std::printf("  %12s", qPrintable(c->label()));
    std::printf("\n");
    for (qsizetype i = 0;; ++i) {
        bool any = false;
        for (const auto& c : clients)
            any = any || i < c->samples.size();
        if (!any)
            break;
        std::printf("%8.0f", clients.front()->samples.value(i).first);
        for (const auto& c : clients) {
            if (i < c->samples.size())
                std::printf("  %12.1f", double(c->samples.at(i).second) / 1024);
            else
                std::printf("  %12s", "");
        }
        std::printf("\n");
    }
    const double periods = runS / refreshPeriodSeconds;
    for (qsizetype p = 0; p < programs.size(); ++p) {
        std::printf("client %d: %s\n", int(p) + 1, qPrintable(programs.at(p)));
        for (const auto& c : clients) {
            if (c->number != p + 1)
                continue;
            const double first = double(c->firstListKb) / 1024;
            const double last = double(c->samples.last().second) / 1024;
            const double growth = first > 0 ? last / first : 0;
            const QByteArray changes =
                c->kind == Kind::Changed ? ", " + QByteArray::number(c->changes) + " changes" : QByteArray();
            std::printf("  %-9s at the first list %.1f MiB, after %.1f minutes %.1f MiB (%.2f times), peak %.1f MiB; "
                        "CPU about %.1f ms per refresh period%s\n",
                        kindName(c->kind), first, minutes, last, growth, double(c->peakKb) / 1024,
                        (c->lastCpuMs - c->firstListCpuMs) / periods, changes.constData());
            if (c->number == 1)
                std::printf("  goal, %s: memory after %.1f minutes at most %.1f times memory at the first list: %s\n",
                            kindName(c->kind), minutes, growthGoal, growth <= growthGoal ? "met" : "MISSED");
        }
    }
    return 0;
}
