#pragma once

#include <QLocale>
#include <QString>

// The upgrader's size line for a progress bar at value of maximum: "received/total - percent" in bytes,
// KB or MB by the size of the total, two decimals with the locale's decimal separator, the percent
// rounded half to even.
QString sizeLineText(qint64 value, qint64 maximum, const QLocale& locale = QLocale());
