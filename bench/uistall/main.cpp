// corvane-bench-uistall [vm-count] [rounds]
// Measures the longest gap between ticks of a 1 ms timer on the user-interface thread while (a) the modal
// call runner fetches the user's VM list and (b) the session's refresh worker fetches it, each answer holding
// vm-count VMs (10,000 by default), and (c) how long the main window holds that thread when it takes refreshed
// lists of vm-count and ten times as many VMs, as a refresh hands them over.
// Beside each round, the CPU time the UI thread itself spent in it (CLOCK_THREAD_CPUTIME_ID: its own work, user
// and kernel; for (a) and (b) the meter's own ticks are part of it). Idle controls alternate with the measured
// rounds: the same meter over an idle stretch right before and right after every round, so that the machine's
// own noise at that moment is seen beside each round.
//
// How to read it: each line gives the median stall over the rounds with the smallest and the largest beside it,
// the same for the idle controls (per round the longer of its two), and the same for the UI thread's CPU time.
// A goal is judged on the median. (a) and (b) wait on the network and are judged on the stall: met below the
// goal; MISSED when the median reaches it while the controls' median stays below it; not decided when the
// controls' median reaches it too (the machine was too busy to tell). The merge (c) keeps the thread busy from
// start to end: it is judged on the thread's CPU time, which a loaded machine does not stretch, with its wall
// time beside it. The goals: under 16 ms (one frame at 60 Hz) for (a), (b) and a merge of 100 rows; a merge that
// changes every row of 100,000 VMs under 100 ms, and growing at most 12 times from vm-count to ten times as
// many. The rounds follow, each as stall/control/CPU. The load averages at the start and the end say how busy
// the machine was.

#include "../BenchSeed.h"
#include "../BenchStats.h"
#include "mergestall.h"
#include "stallmeter.h"

#include "client/ServiceCallDialog.h"
#include "service/OZDesktopService.h"
#include "service/VmListRefresher.h"

#include "platform/BackgroundWork.h"
#include "public/Session.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr double goalMs = 16.0;

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(busy);
    const int vmCount = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10000;
    const int rounds = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 5;
    const QByteArray loadAtStart = loadAverages();

    QTemporaryDir dir;
    const QString seed = dir.filePath(u"seed.json"_s);
    if (!dir.isValid() || !writeSeed(seed, vmCount)) {
        std::fprintf(stderr, "cannot write the seed file\n");
        return 1;
    }
    QProcess simulator;
    simulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    simulator.start(QStringLiteral(CORVANE_SIMULATOR_PROGRAM), {u"--seed"_s, seed});
    if (!simulator.waitForReadyRead(60000)) {
        std::fprintf(stderr, "the simulated service did not start\n");
        return 1;
    }
    const quint16 port = quint16(simulator.readLine().trimmed().toUInt());
    Session session;
    session.serviceUrl = u"http://127.0.0.1:%1/OZDesktop/Service.asmx"_s.arg(port);
    session.transport.receiveTimeout = 120000;
    try {
        SoapTransport http;
        session.id = makeServiceProxy(false, session.serviceUrl, &http)->Login(u"bench"_s, u"bench"_s, false);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "login failed: %s\n", e.what());
        return 1;
    }
    session.user = u"bench"_s;

    StallMeter meter;
    // The process's first dialog pays once for fonts and styles, as the client's first window does. How long
    // it takes is the span of the first idle control.
    meter.start();
    runServiceCall(session, {.method = u"GetVersion"_s});
    meter.stop();

    ControlledRounds controlled(meter, meter.spanMs());
    StallPairs runnerStalls;
    StallPairs refreshStalls;
    // One session's worker for every round, as the main window's refresh runs it. The list stays empty, so that it
    // never holds the rows of the kept answer: every answer is read in full and prepared against the empty list.
    VmListRefresher::SessionWorker refresher;
    for (int round = 0; round < rounds; ++round) {
        // (a) The modal runner: dialog, worker, and the hand-over of every record to the caller.
        CallValues output;
        QString error;
        controlled.run(runnerStalls, [&] {
            const double cpu = threadCpuMs();
            meter.start();
            ServiceCallOutcome call = runServiceCall(session, {.method = u"ListVMOfUser"_s});
            const double stall = meter.stop();
            error = call.errorMessage;
            output = std::move(call.output);
            return StallSample{stall, meter.spanMs(), threadCpuMs() - cpu};
        });
        if (!error.isEmpty() || output.count() != vmCount) {
            std::fprintf(stderr, "runner call failed: %s (%d records)\n", qPrintable(error), output.count());
            return 1;
        }

        // (b) The session's refresh worker, until its result has reached the UI thread.
        std::optional<RefreshResult> taken;
        QObject receiver;
        controlled.run(refreshStalls, [&] {
            const double cpu = threadCpuMs();
            meter.start();
            refresher.start(&receiver, {session.id, session.user, session.serviceUrl, session.transport},
                            VmListSnapshot(), [&taken](RefreshResult result) { taken = std::move(result); });
            while (!taken)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const double stall = meter.stop();
            return StallSample{stall, meter.spanMs(), threadCpuMs() - cpu};
        });
        if (!taken->errorText.isEmpty() || taken->packed.size() != vmCount) {
            std::fprintf(stderr, "refresh failed: %s (%lld records)\n", qPrintable(taken->errorText),
                         qlonglong(taken->packed.size()));
            return 1;
        }
    }
    std::printf("each line: the longest stall of the UI thread (wall time between two ticks of a 1 ms timer; for the "
                "merge, the wall time it held the thread), the longer of the idle controls right before and after "
                "each round, and the CPU time of the UI thread itself in the round (CLOCK_THREAD_CPUTIME_ID); median "
                "(smallest–largest) over the rounds\n");
    reportStalls("runner dialog (ListVMOfUser)", vmCount, runnerStalls, goalMs);
    reportStalls("refresh worker", vmCount, refreshStalls, goalMs);

    // (c) The main window's merge on the user-interface thread.
    measureMainWindowMerge(vmCount, rounds);

    std::printf("load averages over 1, 5 and 15 minutes: %s at the start, %s at the end; %d processors\n",
                loadAtStart.constData(), loadAverages().constData(), QThread::idealThreadCount());

    platform::BackgroundWork::stopAll(std::chrono::seconds(10));
    simulator.kill();
    simulator.waitForFinished();
    return 0;
}
