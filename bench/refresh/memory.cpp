// corvane-bench-refresh-memory [vm-count] [minutes] [other client program...]
// The client's memory over minutes of periodic refreshes: the real client (this build's Corvane, and the other
// programs given, an earlier build, say, all at the same time) logs in on its own to a simulated service of its
// own (a process of its own) holding vm-count VMs (10,000 by default), and refreshes its unchanged list every
// 3 seconds for the given minutes (10 by default). Its resident memory is taken when the list has first
// appeared and then every 10 seconds; its CPU time per refresh period is taken beside it. The goal: memory after
// the minutes at most 1.2 times memory at the first list.

#include "RefreshBench.h"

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

// One client with a service of its own.
struct Client
{
    QString program;
    Simulator sim;
    ClientProcess process;
    double firstListAtS = -1;
    qint64 firstListKb = 0;
    double firstListCpuMs = 0;
    QList<QPair<double, qint64>> samples; // seconds since the first list, resident KiB
    qint64 peakKb = 0;
    double lastCpuMs = 0;

    bool start(const QString& seed) { return sim.start(seed) && process.start(program, sim.port()); }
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
    for (const QString& program : programs) {
        auto client = std::make_unique<Client>();
        client->program = program;
        if (!client->start(seed)) {
            std::fprintf(stderr, "%s did not start\n", qPrintable(program));
            return 1;
        }
        clients.push_back(std::move(client));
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
                }
            }
            allDone = allDone && c->samples.last().first >= runS;
        }
        if (allDone)
            break;
        QThread::msleep(100);
    }

    std::printf("Resident memory of the client over %.1f minutes of refreshes of %d VMs (MiB)\n", minutes, vmCount);
    std::printf("%8s", "seconds");
    for (const auto& c : clients)
        std::printf("  %10s", qPrintable(u"client %1"_s.arg(&c - &clients.front() + 1)));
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
                std::printf("  %10.1f", double(c->samples.at(i).second) / 1024);
            else
                std::printf("  %10s", "");
        }
        std::printf("\n");
    }
    bool met = true;
    for (const auto& c : clients) {
        const double first = double(c->firstListKb) / 1024;
        const double last = double(c->samples.last().second) / 1024;
        const double growth = first > 0 ? last / first : 0;
        const double periods = runS / refreshPeriodSeconds;
        std::printf("client %d: %s\n", int(&c - &clients.front() + 1), qPrintable(c->program));
        std::printf("  at the first list %.1f MiB, after %.1f minutes %.1f MiB (%.2f times), peak %.1f MiB; CPU about "
                    "%.1f ms per refresh period\n",
                    first, minutes, last, growth, double(c->peakKb) / 1024,
                    (c->lastCpuMs - c->firstListCpuMs) / periods);
        if (&c == &clients.front()) {
            met = growth <= growthGoal;
            std::printf("goal: memory after %.1f minutes at most %.1f times memory at the first list: %s\n", minutes,
                        growthGoal, met ? "met" : "MISSED");
        }
    }
    return 0;
}
