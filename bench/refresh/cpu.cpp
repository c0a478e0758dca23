// corvane-bench-refresh [vm-count] [rounds] [other-build's corvane-bench-refresh...]
// The CPU time that one periodic refresh of the VM list costs the client, as the main window runs it: the
// window's own refresh cycle fetches the list of vm-count VMs (10,000 by default) from the simulated service
// (a process of its own, whose work is not counted) and merges it, and the whole client process's CPU time
// (every thread: the window's, the fetch's, the network's) is taken before and after, with getrusage. Kinds:
// - unchanged: the list is the same as at the last refresh, as it is almost always;
// - one VM changed in the middle, one VM changed at the end: one VM's power state flips between two
//   refreshes (switched through the service before the measured refresh starts).
// Each round runs in a process of its own; other builds of this program (an earlier build, say) join the same
// rotation, round by round, so that a before and an after come from one run. Prints min, median and max of
// each kind, the part of it in the kernel, the window's thread alone and the wall time beside it, and the goals.

#include "RefreshBench.h"

#include "CorvaneResources.h"
#include "client/MainWindow.h"
#include "client/VmListModel.h"
#include "platform/BackgroundWork.h"
#include "platform/Processes.h"
#include "public/ClientStartup.h"
#include "public/ClientState.h"
#include "public/Session.h"
#include "service/OZDesktopService.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <cstring>
#include <map>
#include <optional>

using namespace Qt::StringLiterals;
using namespace refreshbench;

namespace {

const char roundArgument[] = "--round";
constexpr int unchangedPerRound = 8;
constexpr int changedPerRound = 4;
constexpr double unchangedGoalAt10k = 10.0;
constexpr double unchangedGoalAt100k = 100.0;

// The process's CPU time, all threads, in milliseconds: in all, and of it in the kernel (system calls, and
// the page faults of memory taken anew).
std::pair<double, double> processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return {ms(usage.ru_utime) + ms(usage.ru_stime), ms(usage.ru_stime)};
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Sample
{
    double cpuMs = 0;
    double kernelMs = 0;
    double uiThreadMs = 0;
    double wallMs = 0;
};

// One refresh of the window's own cycle: its timer is made to fire now, and the refresh has ended when the
// merge has started the timer again (its interval is an hour, so that it never fires by itself).
Sample refreshOnce(QTimer& cycle)
{
    Sample s;
    QElapsedTimer wall;
    const auto [cpu0, kernel0] = processCpuMs();
    const double ui0 = threadCpuMs();
    wall.start();
    cycle.start(0);
    while (cycle.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    cycle.setInterval(3600 * 1000);
    while (!cycle.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    s.wallMs = double(wall.nsecsElapsed()) / 1e6;
    s.uiThreadMs = threadCpuMs() - ui0;
    const auto [cpu1, kernel1] = processCpuMs();
    s.cpuMs = cpu1 - cpu0;
    s.kernelMs = kernel1 - kernel0;
    return s;
}

void printSample(const char* kind, const Sample& s)
{
    std::printf("sample\t%s\t%.3f\t%.3f\t%.3f\t%.3f\n", kind, s.cpuMs, s.kernelMs, s.uiThreadMs, s.wallMs);
}

// One round in this process: a client with a private home, logged in to a service of its own.
int runRound(int argc, char** argv, int vmCount)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    // A home of its own, so that the client neither touches the real one nor meets a running client.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString folder = home.filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(name, folder.toLocal8Bit());
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    initCorvaneResources();
    // The window ends helper programs by name; none of this machine's are its business.
    platform::setProcessTableForTesting([] { return QList<platform::ProcessEntry>(); });

    const QString seed = home.filePath(u"seed.json"_s);
    Simulator sim;
    if (!writeRefreshSeed(seed, vmCount) || !sim.start(seed)) {
        std::fprintf(stderr, "the simulated service did not start\n");
        return 1;
    }
    startUpService();
    const TransportOptions transport = serviceTransportOptions(startUpClient(), clientIni());
    settings().autoConnectDefaultVm = false;

    Session session;
    session.serviceUrl = sim.url();
    session.server = u"127.0.0.1:%1"_s.arg(sim.port());
    session.user = u"bench"_s;
    session.password = u"bench"_s;
    {
        auto window = std::make_unique<MainWindow>(transport);
        window->setLoginPrompt([&session](const LoginRequest&) -> LoginOutcome {
            try {
                SoapTransport http;
                session.id = makeServiceProxy(false, session.serviceUrl, &http)->Login(u"bench"_s, u"bench"_s, false);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "login failed: %s\n", e.what());
                return {};
            }
            return {session, false};
        });
        window->showAfterLogin();
        // The first load, behind its dialog.
        while (!(window->vmModel()->rowCount() == vmCount && window->isRefreshTimerActive()))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        auto* cycle = window->findChild<QTimer*>(u"tmRefresh"_s);
        cycle->setInterval(3600 * 1000);
        VmListModel& model = *window->vmModel();

        // The first periodic refresh after the first load.
        refreshOnce(*cycle);
        for (int i = 0; i < unchangedPerRound; ++i) {
            const Sample s = refreshOnce(*cycle);
            if (model.rowCount() != vmCount || window->refreshFailures() != 0) {
                std::fprintf(stderr, "an unchanged refresh changed the list or failed\n");
                return 1;
            }
            printSample("unchanged", s);
        }
        // The service flips one VM's power state before each measured refresh; the refresh must show it.
        const auto flipAndRefresh = [&](int index, const char* kind) {
            const QString id = u"00000000-0000-4000-8000-%1"_s.arg(index, 12, 10, QChar(u'0'));
            const int row = model.rowOfId(id);
            const int status = model.row(row).vm.status;
            try {
                SoapTransport http;
                makeServiceProxy(false, session.serviceUrl, &http)->PowerVM(session.id, {id}, status == 0 ? 1 : 3);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "PowerVM failed: %s\n", e.what());
                return false;
            }
            // The service switches it at its next turn.
            QThread::msleep(30);
            const Sample s = refreshOnce(*cycle);
            if (model.row(model.rowOfId(id)).vm.status == status || window->refreshFailures() != 0) {
                std::fprintf(stderr, "the refresh did not show the changed VM\n");
                return false;
            }
            printSample(kind, s);
            return true;
        };
        for (int i = 0; i < changedPerRound; ++i) {
            if (!flipAndRefresh(vmCount / 2, "one VM changed in the middle") ||
                !flipAndRefresh(vmCount - 1, "one VM changed at the end"))
                return 1;
        }
        window->endSession(true);
    }
    platform::BackgroundWork::stopAll(std::chrono::seconds(10));
    shutDownClient();
    return 0;
}

// kind -> figures of each program, in the order of the rotation.
struct Figures
{
    QList<double> cpu;
    QList<double> kernel;
    QList<double> ui;
    QList<double> wall;
};

void printSeries(const char* what, const QList<double>& values)
{
    std::printf("    %-22s min %9.2f  median %9.2f  max %9.2f ms\n", what, smallest(values), median(values),
                largest(values));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[1], roundArgument) == 0)
        return runRound(argc, argv, std::max(1, QString::fromLocal8Bit(argv[2]).toInt()));

    QCoreApplication app(argc, argv);
    const int vmCount = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10000;
    const int rounds = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 3;
    QStringList programs{QCoreApplication::applicationFilePath()};
    for (int i = 3; i < argc; ++i)
        programs.append(QString::fromLocal8Bit(argv[i]));

    std::map<QString, std::map<QByteArray, Figures>> figures;
    QList<QByteArray> kinds;
    for (int round = 0; round < rounds; ++round) {
        for (const QString& program : programs) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(program, {QString::fromLatin1(roundArgument), QString::number(vmCount)});
            if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
                std::fprintf(stderr, "round %d of %s failed\n", round + 1, qPrintable(program));
                return 1;
            }
            for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
                const QList<QByteArray> f = line.split('\t');
                if (f.size() != 6 || f[0] != "sample")
                    continue;
                if (!kinds.contains(f[1]))
                    kinds.append(f[1]);
                Figures& into = figures[program][f[1]];
                into.cpu.append(f[2].toDouble());
                into.kernel.append(f[3].toDouble());
                into.ui.append(f[4].toDouble());
                into.wall.append(f[5].toDouble());
            }
        }
    }
    std::printf("One refresh of %d VMs, %d rounds of %d unchanged and %d changed refreshes each\n", vmCount, rounds,
                unchangedPerRound, changedPerRound * 2);
    for (const QByteArray& kind : kinds) {
        std::printf("%s:\n", kind.constData());
        for (const QString& program : programs) {
            const Figures& f = figures[program][kind];
            std::printf("  %s (%lld refreshes)\n", qPrintable(program), qlonglong(f.cpu.size()));
            printSeries("client CPU", f.cpu);
            printSeries("of it in the kernel", f.kernel);
            printSeries("its window's thread", f.ui);
            printSeries("wall", f.wall);
        }
    }
    const double goal = vmCount <= 10000 ? unchangedGoalAt10k : unchangedGoalAt100k;
    const double unchanged = median(figures[programs.first()]["unchanged"].cpu);
    std::printf("goal: an unchanged refresh of %d VMs costs at most %.0f ms of CPU: %.2f ms, %s\n", vmCount, goal,
                unchanged, unchanged <= goal ? "met" : "MISSED");
    return 0;
}
