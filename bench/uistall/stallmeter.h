#pragma once

// The user-interface thread's longest stall, and the same measure over an idle stretch of the thread as the
// control for the machine's own noise: on a loaded machine an idle thread stalls too.

#include <QElapsedTimer>
#include <QList>
#include <QTimer>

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

// The stalls of a measured step, round by round, each beside the idle control taken right after it over the
// same span.
struct StallPairs
{
    QList<double> stalls;
    QList<double> controls;
    void add(double stall, double control)
    {
        stalls.append(stall);
        controls.append(control);
    }
};

// Whether the stalls meet a goal on their longest: a longest stall at or above the goal while the idle control
// stays below it is a miss; with the control at or above the goal too the run cannot tell.
enum class StallVerdict { Met, Missed, NotDecided };
StallVerdict stallVerdict(const StallPairs& pairs, double goalMs);

// Prints the longest and the median stall beside those of the idle control, every round's pair, and the verdict
// (none for a goal of 0).
void reportStalls(const char* what, int vmCount, const StallPairs& pairs, double goalMs);
