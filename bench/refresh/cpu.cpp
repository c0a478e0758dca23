// corvane-bench-refresh [vm-count] [rounds] [other-build's corvane-bench-refresh...]
// The CPU time that one periodic refresh of the VM list costs the client, split: the main window's own refresh
// cycle, run in this process on a private X display (an Xvfb server of its own), fetches the list of vm-count VMs
// (10,000 by default) from the simulated service (a process of its own, whose work is not counted) and merges
// it. A refresh is timed from its timer firing to the timer started again by the merge: the fetch, the byte
// comparison or the decode, the hand-over and the merge. What follows the merge (the repaint, and whatever runs
// until the next timer) is not in it: corvane-bench-refresh-cycle measures the whole cycle of the running client,
// beside a 1-VM control. Kinds:
// - unchanged: the list is the same as at the last refresh, as it is almost always;
// - one VM changed in the middle, one VM changed at the end, 100 VMs changed (every vm-count/100-th): power
//   states flipped through the service before the measured refresh starts.
// Each round runs in a process of its own; other builds of this program (an earlier build, say) join the same
// rotation, round by round, so that a before and an after come from one run. Prints min, median and max of
// each kind: the whole process's CPU time (every thread, getrusage), the part of it in the kernel, the window's
// thread alone (CLOCK_THREAD_CPUTIME_ID), and the wall time, and the machine's load.

#include "RefreshBench.h"

#include "../XvfbDisplay.h"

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

#include <cstring>
#include <map>
#include <optional>

using namespace Qt::StringLiterals;
using namespace refreshbench;

namespace {

const char roundArgument[] = "--round";
constexpr int unchangedPerRound = 8;
constexpr int changedPerRound = 4;
constexpr int someVms = 100;

// The process's CPU time, all threads, in milliseconds: in all, and of it in the kernel (system calls, and
// the page faults of memory taken anew).
std::pair<double, double> processAndKernelCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return {ms(usage.ru_utime) + ms(usage.ru_stime), ms(usage.ru_stime)};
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
    const auto [cpu0, kernel0] = processAndKernelCpuMs();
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
    const auto [cpu1, kernel1] = processAndKernelCpuMs();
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
        // The service flips the power state of the VMs before each measured refresh; the refresh must show it.
        const auto flipAndRefresh = [&](const QList<int>& indexes, const char* kind) {
            QStringList powerOn;
            QStringList powerOff;
            QList<QPair<QString, int>> before;
            for (int index : indexes) {
                const QString id = u"00000000-0000-4000-8000-%1"_s.arg(index, 12, 10, QChar(u'0'));
                const int status = model.row(model.rowOfId(id)).vm.status;
                (status == 0 ? powerOn : powerOff).append(id);
                before.append({id, status});
            }
            try {
                SoapTransport http;
                const auto service = makeServiceProxy(false, session.serviceUrl, &http);
                if (!powerOn.isEmpty())
                    service->PowerVM(session.id, powerOn, 1);
                if (!powerOff.isEmpty())
                    service->PowerVM(session.id, powerOff, 3);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "PowerVM failed: %s\n", e.what());
                return false;
            }
            // The service switches them at its next turn.
            QThread::msleep(30);
            const Sample s = refreshOnce(*cycle);
            for (const auto& [id, status] : before) {
                if (model.row(model.rowOfId(id)).vm.status == status || window->refreshFailures() != 0) {
                    std::fprintf(stderr, "the refresh did not show the changed VMs\n");
                    return false;
                }
            }
            printSample(kind, s);
            return true;
        };
        QList<int> spread;
        for (int i = 0; i < std::min(someVms, vmCount); ++i)
            spread.append(i * (vmCount / std::min(someVms, vmCount)));
        for (int i = 0; i < changedPerRound; ++i) {
            if (!flipAndRefresh({vmCount / 2}, "one VM changed in the middle") ||
                !flipAndRefresh({vmCount - 1}, "one VM changed at the end") ||
                !flipAndRefresh(spread, "100 VMs changed (every vm-count/100-th)"))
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
    const QByteArray loadAtStart = loadAverages();
    const ProcessorTimes processorsAtStart = processorTimes();
    // Every round draws on the same private display.
    XvfbDisplay display;
    if (!display.start()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    qputenv("DISPLAY", display.name().toLocal8Bit());
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("QT_QPA_PLATFORM");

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
    std::printf("One refresh of %d VMs, from its timer firing to the timer started again by the merge (fetch, byte "
                "comparison or decode, hand-over, merge; not the repaint after it nor anything between refreshes), "
                "in the main window in this program on a private Xvfb display %s; %d rounds of %d unchanged and %d "
                "changed refreshes each\n",
                vmCount, qPrintable(display.name()), rounds, unchangedPerRound, changedPerRound * 3);
    std::printf("  client CPU: the whole process, every thread, user and kernel (getrusage)\n"
                "  of it in the kernel: system calls, and page faults of memory taken anew\n"
                "  its window's thread: the UI thread alone (CLOCK_THREAD_CPUTIME_ID)\n"
                "  wall: from the timer firing to the timer started again\n");
    for (const QByteArray& kind : kinds) {
        std::printf("%s:\n", kind.constData());
        for (const QString& program : programs) {
            // A program that does not know the kind (an earlier build, say) has no figures for it, not zeros.
            const Figures& f = figures[program][kind];
            if (f.cpu.isEmpty()) {
                std::printf("  %s: not run\n", qPrintable(program));
                continue;
            }
            std::printf("  %s (%lld refreshes)\n", qPrintable(program), qlonglong(f.cpu.size()));
            printSeries("client CPU", f.cpu);
            printSeries("of it in the kernel", f.kernel);
            printSeries("its window's thread", f.ui);
            printSeries("wall", f.wall);
        }
    }
    std::printf("load averages over 1, 5 and 15 minutes: %s at the start, %s at the end; processors busy during the "
                "run %.0f %% (everything on the machine); %d processors\n",
                loadAtStart.constData(), loadAverages().constData(),
                100 * busyShare(processorsAtStart, processorTimes()), QThread::idealThreadCount());
    return 0;
}
