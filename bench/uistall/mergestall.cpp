#include "mergestall.h"
#include "stallmeter.h"

#include "../BenchStats.h"

#include "client/MainWindow.h"
#include "client/VmListModel.h"
#include "client/VmListView.h"

#include "client/ClientEvents.h"

#include "public/ClientState.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

constexpr double stallGoalMs = 16.0;
constexpr double growthGoal = 12.0;
// A refresh that changes every row of 100,000 holds the UI thread for at most this long.
constexpr int fullChangeGoalVms = 100000;
constexpr double fullChangeGoalMs = 100.0;
constexpr int minimumRounds = 5;
constexpr int someRows = 100;

ArrayOfOZVM makeVms(int count)
{
    ArrayOfOZVM vms;
    vms.reserve(count);
    for (int i = 0; i < count; ++i) {
        OZVM vm;
        vm.Setname_(u"桌面 %1"_s.arg(i));
        vm.Setip(u"10.%1.%2.%3"_s.arg(i / 65536).arg(i / 256 % 256).arg(i % 256));
        vm.status = i % 2;
        vm.Setid(u"00000000-0000-4000-8000-%1"_s.arg(i, 12, 10, QChar(u'0')));
        vm.Setos(u"Windows 7"_s);
        vm.Setvmsip(u"10.0.0.1"_s);
        vms.append(vm);
    }
    return vms;
}

// Gives every step-th VM a name of this round and the power state opposite to the last round's.
void changeEvery(ArrayOfOZVM& vms, qsizetype step, int round)
{
    for (qsizetype i = 0; i < vms.size(); i += step) {
        vms[i].Setname_(u"桌面 %1 r%2"_s.arg(i).arg(round));
        vms[i].status = (i % 2) ^ (round % 2 ? 0 : 1);
    }
}

// One long-lived thread that makes and prepares every fetch, as the session's worker does in the client: the
// fetched records are made there, as the worker's decode makes them, and let go of there. Made on the UI thread
// they would leave the UI thread's own memory pool with some hundred thousand free blocks, which the repaint's
// allocations then search round after round: a cost the client never pays, growing and shrinking with the pool.
class FetchThread
{
public:
    FetchThread() : m_thread([this] { loop(); }) {}
    ~FetchThread()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    // Runs job on the thread and waits for its end.
    void run(std::function<void()> job)
    {
        std::unique_lock lock(m_mutex);
        m_job = std::move(job);
        m_wake.notify_all();
        m_wake.wait(lock, [this] { return !m_job; });
    }

private:
    void loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_quit || m_job; });
            if (m_quit)
                return;
            m_job();
            m_job = nullptr;
            m_wake.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::function<void()> m_job;
    bool m_quit = false;
    std::thread m_thread;
};

// One refresh, as the window starts it and a finished worker hands it over; returns how long the UI thread was
// busy with it, as wall time and as its own CPU time over the same stretches: taking the snapshot, the merge,
// letting go of what the worker handed over, and the repaint it caused. The fetch (fetched() makes its records)
// and what the worker does with them run on the fetch thread, as in the client.
StallSample deliver(MainWindow& window, FetchThread& fetch, const std::function<ArrayOfOZVM()>& fetched)
{
    QElapsedTimer clock;
    double cpu = threadCpuMs();
    clock.start();
    VmListSnapshot base = window.vmModel()->snapshot();
    qint64 uiThreadNs = clock.nsecsElapsed();
    double uiThreadCpuMs = threadCpuMs() - cpu;
    RefreshResult result;
    fetch.run([&] {
        result.vms = fetched();
        VmListRefresher::prepare(result, base);
        base = VmListSnapshot();
    });
    cpu = threadCpuMs();
    clock.start();
    {
        RefreshVmListEvent handOver(std::move(result));
        QCoreApplication::sendEvent(&window, &handOver);
    }
    // The bench makes every hand-over itself. The window's own refresh cycle, which a hand-over restarts, would
    // fetch from the simulated service in between, and after the session's log-out run into its fault.
    if (auto* cycle = window.findChild<QTimer*>(u"tmRefresh"_s))
        cycle->stop();
    QCoreApplication::processEvents();
    uiThreadNs += clock.nsecsElapsed();
    uiThreadCpuMs += threadCpuMs() - cpu;
    const double ms = double(uiThreadNs) / 1e6;
    return StallSample{ms, ms, uiThreadCpuMs};
}

// The least a merge on the user-interface thread must do: look at every field of every VM once against the
// row's copy.
// In the UI thread's CPU time, as the merge.
double bareLoop(const ArrayOfOZVM& fetched, const ArrayOfOZVM& rows)
{
    const double cpu = threadCpuMs();
    qsizetype same = 0;
    for (qsizetype i = 0; i < fetched.size(); ++i) {
        const OZVM& a = fetched.at(i);
        const OZVM& b = rows.at(i);
        same += (a.id().trimmed() == b.id().trimmed()) + (a.name_().trimmed() == b.name_().trimmed()) +
                (a.ip().trimmed() == b.ip().trimmed()) + (a.os().trimmed() == b.os().trimmed()) +
                (a.vmsip().trimmed() == b.vmsip().trimmed()) + (a.status == b.status);
    }
    const double ms = threadCpuMs() - cpu;
    if (same < 0)
        std::puts("");
    return ms;
}

struct Measured
{
    StallPairs unchanged;
    StallPairs someChanged;
    StallPairs someReplaced;
    StallPairs allChanged;
    QList<double> bare;
};

Measured measure(int vmCount, int rounds)
{
    StallMeter meter;
    FetchThread fetch;
    MainWindow window(TransportOptions{});
    window.show();
    QCoreApplication::processEvents();
    // The first load appends every row; its repaint is not part of a later merge.
    ArrayOfOZVM rows;
    fetch.run([&] { rows = makeVms(vmCount); });
    deliver(window, fetch, [&] { return rows; });
    // As after a login: the rows sorted by name, no longer in the service's order.
    window.vmList()->sortByName();
    ControlledRounds controlled(meter, deliver(window, fetch, [&] { return makeVms(vmCount); }).spanMs);
    const auto handOver = [&](std::function<ArrayOfOZVM()> fetched) {
        return [&window, &fetch, fetched = std::move(fetched)] { return deliver(window, fetch, fetched); };
    };
    Measured result;
    // Every fetch brings freshly read texts, as the worker's decode of a new answer does.
    for (int round = 0; round < rounds; ++round) {
        ArrayOfOZVM fresh;
        fetch.run([&] { fresh = makeVms(vmCount); });
        result.bare.append(bareLoop(fresh, rows));
        fetch.run([&] { fresh = ArrayOfOZVM(); });
        controlled.run(result.unchanged, handOver([vmCount] { return makeVms(vmCount); }));
    }
    // The same rows change in every round, so that each refresh changes exactly these.
    const qsizetype step = std::max<qsizetype>(1, vmCount / someRows);
    for (int round = 0; round < rounds; ++round) {
        controlled.run(result.someChanged, handOver([vmCount, step, round] {
                           ArrayOfOZVM fetched = makeVms(vmCount);
                           changeEvery(fetched, step, round);
                           return fetched;
                       }));
    }
    // As many VMs go and as many new ones come, in other places in every round.
    for (int round = 0; round < rounds; ++round) {
        controlled.run(result.someReplaced, handOver([vmCount, step, round] {
                           ArrayOfOZVM fetched = makeVms(vmCount);
                           for (qsizetype i = round % step; i < fetched.size(); i += step)
                               fetched[i].Setid(u"new-%1-%2"_s.arg(round).arg(i));
                           return fetched;
                       }));
    }
    for (int round = 0; round < rounds; ++round) {
        controlled.run(result.allChanged, handOver([vmCount, round] {
                           ArrayOfOZVM fetched = makeVms(vmCount);
                           changeEvery(fetched, 1, round);
                           return fetched;
                       }));
    }
    if (window.vmModel()->rowCount() != vmCount)
        std::fprintf(stderr, "the merge kept %d rows of %d\n", window.vmModel()->rowCount(), vmCount);
    window.endSession(true);
    window.hide();
    fetch.run([&] { rows = ArrayOfOZVM(); });
    return result;
}

} // namespace

bool measureMainWindowMerge(int vmCount, int rounds)
{
    const int sizeRounds = std::max(minimumRounds, rounds);
    const Measured small = measure(vmCount, sizeRounds);
    const Measured large = measure(vmCount * 10, sizeRounds);
    const QByteArray some = "main window merge, " + QByteArray::number(someRows) + " rows changed";
    const QByteArray replaced = "main window merge, " + QByteArray::number(someRows) + " rows replaced";
    // The merge keeps the UI thread busy from its start to its end: its goals are judged on the thread's own CPU
    // time, which a loaded machine does not stretch as it stretches the wall time beside it.
    constexpr JudgedOn onCpu = JudgedOn::ThreadCpu;
    const auto missed = [](const StallPairs& pairs, double goalMs) {
        return stallVerdict(pairs, goalMs, onCpu) == StallVerdict::Missed;
    };
    bool met = true;
    for (const auto& [count, m] : {std::pair{vmCount, &small}, std::pair{vmCount * 10, &large}}) {
        reportStalls("main window merge, nothing changed", count, m->unchanged, stallGoalMs, onCpu);
        reportStalls(some.constData(), count, m->someChanged, stallGoalMs, onCpu);
        reportStalls(replaced.constData(), count, m->someReplaced, stallGoalMs, onCpu);
        // Changing every row has a goal of its own at 100,000 VMs; at every size it is held to how it grows,
        // below.
        const double allGoalMs = count == fullChangeGoalVms ? fullChangeGoalMs : 0;
        reportStalls("main window merge, every row changed", count, m->allChanged, allGoalMs, onCpu);
        met = met && !missed(m->someChanged, stallGoalMs) && !missed(m->someReplaced, stallGoalMs) &&
              (allGoalMs == 0 || !missed(m->allChanged, allGoalMs));
    }
    const auto againstBare = [](int count, const Measured& m) {
        const double merge = median(m.unchanged.cpu);
        const double bare = median(m.bare);
        std::printf("%-38s %7d VMs: merge %7.2f ms beside a bare loop of %7.2f ms (%.2f–%.2f; ratio of the "
                    "medians %.1f; %lld rounds; UI-thread CPU)\n",
                    "main window merge against a bare loop", count, merge, bare, smallest(m.bare), largest(m.bare),
                    bare > 0 ? merge / bare : 0.0, qlonglong(m.bare.size()));
    };
    againstBare(vmCount, small);
    againstBare(vmCount * 10, large);
    const double smallMedian = median(small.allChanged.cpu);
    const double growth = smallMedian > 0 ? median(large.allChanged.cpu) / smallMedian : 0;
    std::printf("%-38s %7d VMs cost %.1f times %d (medians of the UI thread's CPU); goal at most %.0f: %s\n",
                "main window merge growth, every row", vmCount * 10, growth, vmCount, growthGoal,
                growth <= growthGoal ? "met" : "MISSED");
    return met && growth <= growthGoal;
}
