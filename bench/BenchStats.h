#pragma once

// Figures over the rounds of a benchmark, and the machine's load beside them.

#include <QByteArray>
#include <QFile>
#include <QList>

#include <algorithm>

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

// The system's load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them ("1.02 0.87 0.60").
inline QByteArray loadAverages()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    return file.readLine().split(' ').mid(0, 3).join(' ');
}

// The load average over the last minute; -1 when unknown.
inline double loadOverOneMinute()
{
    bool ok = false;
    const double load = loadAverages().split(' ').value(0).toDouble(&ok);
    return ok ? load : -1;
}
