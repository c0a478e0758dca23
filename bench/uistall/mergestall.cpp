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
#include <cstdio>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

constexpr double stallGoalMs = 16.0;
constexpr double growthGoal = 12.0;
constexpr int minimumRounds = 5;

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

// Every hundredth VM gets another name and power state.
void changeOnePercent(ArrayOfOZVM& vms, int round)
{
    for (qsizetype i = round % 100; i < vms.size(); i += 100) {
        vms[i].Setname_(u"桌面 %1 r%2"_s.arg(i).arg(round));
        vms[i].status = vms[i].status ? 0 : 1;
    }
}

// One refresh hand-over to the window, as a finished worker makes it; returns the milliseconds the UI
// thread was busy with it, including the repaint it caused.
double deliver(MainWindow& window, const ArrayOfOZVM& vms)
{
    RefreshVmListEvent handOver(RefreshResult{vms, QString()});
    QElapsedTimer clock;
    clock.start();
    QCoreApplication::sendEvent(&window, &handOver);
    // The bench makes every hand-over itself. The window's own refresh cycle, which a hand-over restarts, would
    // fetch from the simulated service in between, and after the session's log-out run into its fault.
    if (auto* cycle = window.findChild<QTimer*>(u"tmRefresh"_s))
        cycle->stop();
    QCoreApplication::processEvents();
    return double(clock.nsecsElapsed()) / 1e6;
}

// The least a merge must do: look at every field of every VM once against the row's copy.
double bareLoop(const ArrayOfOZVM& fetched, const ArrayOfOZVM& rows)
{
    QElapsedTimer clock;
    clock.start();
    qsizetype same = 0;
    for (qsizetype i = 0; i < fetched.size(); ++i) {
        const OZVM& a = fetched.at(i);
        const OZVM& b = rows.at(i);
        same += (a.id().trimmed() == b.id().trimmed()) + (a.name_().trimmed() == b.name_().trimmed()) +
                (a.ip().trimmed() == b.ip().trimmed()) + (a.os().trimmed() == b.os().trimmed()) +
                (a.vmsip().trimmed() == b.vmsip().trimmed()) + (a.status == b.status);
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (same < 0)
        std::puts("");
    return ms;
}

struct Measured
{
    StallPairs unchanged;
    StallPairs changed;
    QList<double> bare;
};

Measured measure(int vmCount, int rounds)
{
    StallMeter meter;
    MainWindow window;
    window.show();
    QCoreApplication::processEvents();
    // The first load appends every row; its repaint is not part of a later merge.
    const ArrayOfOZVM rows = makeVms(vmCount);
    deliver(window, rows);
    // As after a login: the rows sorted by name, no longer in the service's order.
    window.vmList()->sortByName();
    deliver(window, makeVms(vmCount));
    Measured result;
    for (int round = 0; round < rounds; ++round) {
        // Every fetch brings freshly read texts, as the worker's parse of a new answer does.
        const ArrayOfOZVM fetched = makeVms(vmCount);
        result.bare.append(bareLoop(fetched, rows));
        const double stall = deliver(window, makeVms(vmCount));
        result.unchanged.add(stall, idleStall(meter, stall));
    }
    for (int round = 0; round < rounds; ++round) {
        ArrayOfOZVM fetched = makeVms(vmCount);
        changeOnePercent(fetched, round);
        const double stall = deliver(window, fetched);
        result.changed.add(stall, idleStall(meter, stall));
    }
    if (window.vmModel()->rowCount() != vmCount)
        std::fprintf(stderr, "the merge kept %d rows of %d\n", window.vmModel()->rowCount(), vmCount);
    window.endSession(true);
    window.hide();
    return result;
}

} // namespace

bool measureMainWindowMerge(int vmCount, int rounds)
{
    programState().exitRequested = false;
    programState().refreshFailures = 0;
    const int sizeRounds = std::max(minimumRounds, rounds);
    const Measured small = measure(vmCount, sizeRounds);
    const Measured large = measure(vmCount * 10, sizeRounds);
    reportStalls("main window merge, nothing changed", vmCount, small.unchanged, stallGoalMs);
    reportStalls("main window merge, 1% changed", vmCount, small.changed, stallGoalMs);
    const auto againstBare = [](int count, const Measured& m) {
        const double merge = median(m.unchanged.stalls);
        const double bare = median(m.bare);
        std::printf("%-38s %7d VMs: merge %7.2f ms beside a bare loop of %7.2f ms (ratio %.1f; medians of %lld "
                    "rounds)\n",
                    "main window merge against a bare loop", count, merge, bare, bare > 0 ? merge / bare : 0.0,
                    qlonglong(m.bare.size()));
    };
    againstBare(vmCount, small);
    againstBare(vmCount * 10, large);
    const double smallMedian = median(small.unchanged.stalls);
    const double growth = smallMedian > 0 ? median(large.unchanged.stalls) / smallMedian : 0;
    std::printf("%-38s %7d VMs cost %.1f times %d; goal at most %.0f: %s\n", "main window merge growth", vmCount * 10,
                growth, vmCount, growthGoal, growth <= growthGoal ? "met" : "MISSED");
    return stallVerdict(small.unchanged, stallGoalMs) != StallVerdict::Missed &&
           stallVerdict(small.changed, stallGoalMs) != StallVerdict::Missed && growth <= growthGoal;
}
