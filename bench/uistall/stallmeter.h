#pragma once

// The user-interface thread's longest stall, and the same measure over idle stretches of the thread, taken right
// before and right after every measured round, as the control for the machine's own noise: on a loaded machine
// an idle thread stalls too.

#include <QElapsedTimer>
#include <QList>
#include <QTimer>

#include <functional>

// Ticks every millisecond and keeps the longest gap between two ticks.
class StallMeter
{
public:
    StallMeter();
    void start();
    // The longest gap in milliseconds, counting the time since the last tick.
    double stop();
    // How long the last measure ran, in milliseconds.
    double spanMs() const { return m_spanMs; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    double m_spanMs = 0;
};

// The longest stall the meter sees over spanMs of an idle user-interface thread.
double idleStall(StallMeter& meter, double spanMs);

// One measured round: the longest stall, how long the round ran, and the CPU time the user-interface thread
// itself spent in the round (CLOCK_THREAD_CPUTIME_ID: its own work, user and kernel, whatever else the machine
// runs), in milliseconds.
struct StallSample
{
    double stallMs = 0;
    double spanMs = 0;
    double cpuMs = 0;
};

// The stalls of a measured step, round by round, each beside the longer of the two idle controls around it and
// the UI thread's CPU time in the round.
struct StallPairs
{
    QList<double> stalls;
    QList<double> controls;
    QList<double> cpu;
    double lastSpanMs = 0;
};

// Runs measured rounds, each between two idle controls: one right before it, as long as the step's previous
// round (a step's first round: the last round of any step, at first leadInSpanMs), and one right after it, as
// long as the round itself. Controls and rounds so alternate and both see the same machine.
class ControlledRounds
{
public:
    ControlledRounds(StallMeter& meter, double leadInSpanMs) : m_meter(meter), m_lastSpanMs(leadInSpanMs) {}
    void run(StallPairs& step, const std::function<StallSample()>& round);

private:
    StallMeter& m_meter;
    double m_lastSpanMs;
};

// How a goal is judged: on the longest stall (wall time, for a thread that waits), or on the UI thread's own CPU
// time (for work that keeps the thread busy from start to end, whose wall time a loaded machine stretches).
enum class JudgedOn { Stall, ThreadCpu };

// Whether a goal is met on the median. On the stall: a median at or above the goal while the controls' median
// stays below it is a miss; with the controls' median at or above the goal too the run cannot tell. On the CPU
// time: a median at or above the goal is a miss.
enum class StallVerdict { Met, Missed, NotDecided };
StallVerdict stallVerdict(const StallPairs& pairs, double goalMs, JudgedOn judgedOn = JudgedOn::Stall);

// Prints the median stall with its range beside those of the idle controls and of the UI thread's CPU time,
// every round's stall/control/CPU, and the verdict on the median of what the goal is judged on (none for a
// goal of 0).
void reportStalls(const char* what, int vmCount, const StallPairs& pairs, double goalMs,
                  JudgedOn judgedOn = JudgedOn::Stall);
