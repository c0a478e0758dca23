#include "mergestall.h"

#include "client/MainWindow.h"
#include "client/VmListModel.h"
#include "client/VmListView.h"

#include "service/VmListRefresher.h"

#include "public/ClientState.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

constexpr double stallGoalMs = 16.0;
constexpr double growthGoal = 12.0;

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
    {
        const std::lock_guard lock(refreshLock());
        refreshResult().vms = vms;
        refreshResult().errorText.clear();
    }
    QElapsedTimer clock;
    clock.start();
    QEvent handOver(static_cast<QEvent::Type>(ClientEvent::RefreshVmList));
    QCoreApplication::sendEvent(&window, &handOver);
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
    double unchanged = 0; // longest of the rounds
    double changed = 0;
    double bare = 0;
    double unchangedMedian = 0;
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

Measured measure(int vmCount, int rounds)
{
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
    QList<double> unchanged;
    QList<double> bare;
    for (int round = 0; round < rounds; ++round) {
        // Every fetch brings freshly read texts, as the worker's parse of a new answer does.
        const ArrayOfOZVM fetched = makeVms(vmCount);
        bare.append(bareLoop(fetched, rows));
        unchanged.append(deliver(window, makeVms(vmCount)));
    }
    for (int round = 0; round < rounds; ++round) {
        ArrayOfOZVM fetched = makeVms(vmCount);
        changeOnePercent(fetched, round);
        result.changed = std::max(result.changed, deliver(window, fetched));
    }
    if (window.vmModel()->rowCount() != vmCount)
        std::fprintf(stderr, "the merge kept %d rows of %d\n", window.vmModel()->rowCount(), vmCount);
    result.unchanged = *std::max_element(unchanged.begin(), unchanged.end());
    result.unchangedMedian = median(unchanged);
    result.bare = median(bare);
    window.endSession(true);
    window.hide();
    return result;
}

} // namespace

bool measureMainWindowMerge(int vmCount, int rounds)
{
    programState().exitRequested = false;
    programState().refreshFailures = 0;
    const Measured small = measure(vmCount, rounds);
    const Measured large = measure(vmCount * 10, std::max(2, rounds / 2));
    const auto line = [](const char* what, int count, double ms, double goal) {
        std::printf("%-38s %7d VMs: longest UI-thread stall %7.2f ms; goal < %.0f ms: %s\n", what, count, ms, goal,
                    ms < goal ? "met" : "MISSED");
    };
    line("main window merge, nothing changed", vmCount, small.unchanged, stallGoalMs);
    line("main window merge, 1% changed", vmCount, small.changed, stallGoalMs);
    std::printf("%-38s %7d VMs: merge %7.2f ms beside a bare loop of %7.2f ms (ratio %.1f)\n",
                "main window merge against a bare loop", vmCount, small.unchangedMedian, small.bare,
                small.bare > 0 ? small.unchangedMedian / small.bare : 0.0);
    std::printf("%-38s %7d VMs: merge %7.2f ms beside a bare loop of %7.2f ms (ratio %.1f)\n",
                "main window merge against a bare loop", vmCount * 10, large.unchangedMedian, large.bare,
                large.bare > 0 ? large.unchangedMedian / large.bare : 0.0);
    const double growth = small.unchangedMedian > 0 ? large.unchangedMedian / small.unchangedMedian : 0;
    std::printf("%-38s %7d VMs cost %.1f times %d; goal at most %.0f: %s\n", "main window merge growth", vmCount * 10,
                growth, vmCount, growthGoal, growth <= growthGoal ? "met" : "MISSED");
    return small.unchanged < stallGoalMs && small.changed < stallGoalMs && growth <= growthGoal;
}
