#pragma once

// Figures over the rounds of a benchmark, and the machine's load beside them.

#include <QByteArray>
#include <QFile>
#include <QList>

#include <algorithm>

#include <time.h>

// The middle value; with an even count the mean of the two middle ones. 0 for no values.
inline double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype mid = values.size() / 2;
    return values.size() % 2 ? values.at(mid) : (values.at(mid - 1) + values.at(mid)) / 2;
}

inline double smallest(const QList<double>& values)
{
    return values.isEmpty() ? 0 : *std::min_element(values.begin(), values.end());
}

inline double largest(const QList<double>& values)
{
    return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
}

// A field of /proc/<pid>/status in KiB ("VmRSS:", "VmHWM:"), of this process when pid is 0; -1 when it cannot
// be read (the process has ended, say).
inline qint64 statusKb(qint64 pid, const char* field)
{
    QFile status(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The system's load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them ("1.02 0.87 0.60").
inline QByteArray loadAverages()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    return file.readLine().split(' ').mid(0, 3).join(' ');
}

// The time all processors together have spent busy and in all, in clock ticks since boot (/proc/stat).
struct ProcessorTimes
{
    qint64 busy = 0;
    qint64 total = 0;
};

inline ProcessorTimes processorTimes()
{
    QFile file(QStringLiteral("/proc/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // "cpu user nice system idle iowait irq softirq steal guest guest_nice"
    const QList<QByteArray> fields = file.readLine().simplified().split(' ');
    ProcessorTimes times;
    for (qsizetype i = 1; i < fields.size() && i <= 8; ++i) {
        const qint64 ticks = fields.at(i).toLongLong();
        times.total += ticks;
        if (i != 4 && i != 5) // idle, iowait
            times.busy += ticks;
    }
    return times;
}

// The share of the processors' time spent busy between two readings, from 0 to 1; -1 when unknown.
inline double busyShare(const ProcessorTimes& from, const ProcessorTimes& to)
{
    const qint64 total = to.total - from.total;
    return total > 0 ? double(to.busy - from.busy) / double(total) : -1;
}

// CPU time in milliseconds, in the kernel's own accounting (nanoseconds, not clock ticks).
inline double clockMs(clockid_t clock)
{
    timespec t{};
    if (clock_gettime(clock, &t) != 0)
        return -1;
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The calling thread's own CPU time, user and kernel: what it costs whatever else runs on the machine.
inline double threadCpuMs()
{
    return clockMs(CLOCK_THREAD_CPUTIME_ID);
}

// The CPU time of a process, every thread it has had, ended ones included; of this process when pid is 0.
// -1 when it cannot be read (the process has ended, say).
inline double processCpuMs(qint64 pid = 0)
{
    clockid_t clock = CLOCK_PROCESS_CPUTIME_ID;
    if (pid && clock_getcpuclockid(pid_t(pid), &clock) != 0)
        return -1;
    return clockMs(clock);
}

// The CPU time of one thread of another process (its main thread when tid is pid), from the scheduler's account
// in /proc (nanoseconds); -1 when it cannot be read.
inline double processThreadCpuMs(qint64 pid, qint64 tid)
{
    QFile file(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(tid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const double ns = file.readLine().split(' ').value(0).toDouble(&ok);
    return ok ? ns / 1e6 : -1;
}
