/*
 * Measures how long the user-interface thread goes without serving its event loop, by timing the
 * gaps between 1 ms timer ticks, and places each measured round between two idle stretches
 * measured the same way. StallMeter::start and stop bracket one measure. idleStall runs a local
 * event loop for a given span so that the ticks can fire. ControlledRounds::run puts one idle
 * control before and one after each round and records the longer control beside the round's stall
 * and CPU time. stallVerdict and reportStalls then judge and print those lists on their medians.
 */
#include "stallmeter.h"

#include "../BenchStats.h"

#include <QByteArray>
#include <QEventLoop>

#include <algorithm>
#include <cmath>
#include <cstdio>

StallMeter::StallMeter()
{
    // A precise timer keeps the 1 ms interval from being coarsened, so a gap well above 1 ms means
    // the thread was busy elsewhere.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    // Each tick takes the time since the previous tick, or since start, and keeps the largest gap;
    // ticks fire only while an event loop runs on this thread.
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    });
}

void StallMeter::start()
{
    // These are reset before every measure, and m_last of 0 matches the freshly started clock, so
    // the first gap counts from start.
    m_longest = 0;
    m_clock.start();
    m_last = 0;
    m_timer.start();
}

double StallMeter::stop()
{
    // The time since the last tick counts as a gap too. For example, with ticks at 1 and 2 ms and
    // the thread then busy until stop at 42 ms, the result is 40 ms rather than 1 ms.
    const qint64 now = m_clock.nsecsElapsed();
    m_longest = std::max(m_longest, now - m_last);
    m_timer.stop();
    // The span covers the whole measure from start to stop; run uses it to size the idle control
    // that follows.
    m_spanMs = double(now) / 1e6;
    return double(m_longest) / 1e6;
}

double idleStall(StallMeter& meter, double spanMs)
{
    QEventLoop loop;
    QTimer end;
    end.setSingleShot(true);
    end.setTimerType(Qt::PreciseTimer);
    QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    meter.start();
    // The span is rounded to whole milliseconds with a floor of 1, so a span of 0.4 ms still runs
    // the loop for 1 ms instead of firing at once.
    end.start(std::max(1, int(std::lround(spanMs))));
    // The call blocks here while the meter's ticks are served, until the single-shot timer quits
    // the loop.
    loop.exec();
    return meter.stop();
}

void ControlledRounds::run(StallPairs& step, const std::function<StallSample()>& round)
{
    // A step's first round has no previous round of its own, so its leading control borrows the
    // last span of any step, or the lead-in span before any round has run.
    const double before = idleStall(m_meter, step.stalls.isEmpty() ? m_lastSpanMs : step.lastSpanMs);
    const StallSample sample = round();
    const double after = idleStall(m_meter, sample.spanMs);
    step.stalls.append(sample.stallMs);
    // Of the two idle stretches around the round, the longer stall is the one kept beside it.
    step.controls.append(std::max(before, after));
    step.cpu.append(sample.cpuMs);
    step.lastSpanMs = sample.spanMs;
    // This is remembered across steps, so the next step's first control has a length.
    m_lastSpanMs = sample.spanMs;
}

StallVerdict stallVerdict(const StallPairs& pairs, double goalMs, JudgedOn judgedOn)
{
    // On CPU time the controls play no part, and a median equal to the goal is a miss.
    if (judgedOn == JudgedOn::ThreadCpu)
        return median(pairs.cpu) < goalMs ? StallVerdict::Met : StallVerdict::Missed;
    if (median(pairs.stalls) < goalMs)
        return StallVerdict::Met;
    // The stall median is at or above the goal at this point. With goal 16, a stall median of 20
    // and a controls median of 5, the verdict is Missed; with a controls median of 18 it is
    // NotDecided.
    return median(pairs.controls) < goalMs ? StallVerdict::Missed : StallVerdict::NotDecided;
}

void reportStalls(const char* what, int vmCount, const StallPairs& pairs, double goalMs, JudgedOn judgedOn)
{
    const StallVerdict v = stallVerdict(pairs, goalMs, judgedOn);
    const char* verdict = v == StallVerdict::Met      ? "met"
                          : v == StallVerdict::Missed ? "MISSED"
                                                      : "not decided (the idle controls reach it too)";
    // A goal of 0 or below prints no goal or verdict text, although the verdict is still computed.
    const QByteArray goal = goalMs > 0 ? QByteArray("; goal median ") +
                                             (judgedOn == JudgedOn::Stall ? "stall" : "UI-thread CPU") + " < " +
                                             QByteArray::number(goalMs, 'f', 0) + " ms: " + verdict
                                       : QByteArray();
    std::printf("%-38s %7d VMs: UI-thread stall median %7.2f ms (%.2f–%.2f over %lld rounds); idle control "
                "median %5.2f ms (%.2f–%.2f); UI-thread CPU median %7.2f ms (%.2f–%.2f)%s\n",
                what, vmCount, median(pairs.stalls), smallest(pairs.stalls), largest(pairs.stalls),
                qlonglong(pairs.stalls.size()), median(pairs.controls), smallest(pairs.controls),
                largest(pairs.controls), median(pairs.cpu), smallest(pairs.cpu), largest(pairs.cpu), goal.constData());
    QByteArray rounds;
    // run appends one value to each of the three lists per round, so index i names the same round
    // in all of them.
    for (qsizetype i = 0; i < pairs.stalls.size(); ++i)
        rounds += QByteArray(" ") + QByteArray::number(pairs.stalls.at(i), 'f', 2) + '/' +
                  QByteArray::number(pairs.controls.at(i), 'f', 2) + '/' + QByteArray::number(pairs.cpu.at(i), 'f', 2);
    std::printf("%-38s rounds, stall/idle control/UI-thread CPU in ms:%s\n", "", rounds.constData());
}
