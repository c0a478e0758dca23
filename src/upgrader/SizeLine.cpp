#include "upgrader/SizeLine.h"

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * 1024;
constexpr qint64 GiB = 1024 * 1024 * 1024;

// numerator / denominator to the nearest whole number, a tie to the even one (both not negative).
qint64 roundedHalfEven(qint64 numerator, qint64 denominator)
{
    if (denominator <= 0)
        return 0;
    const qint64 quotient = numerator / denominator;
    const qint64 twiceRest = 2 * (numerator % denominator);
    if (twiceRest > denominator || (twiceRest == denominator && quotient % 2 != 0))
        return quotient + 1;
    return quotient;
}

// "12.34" from 1234 hundredths.
QString twoDecimals(qint64 hundredths, const QLocale& locale)
{
    return QString::number(hundredths / 100) + locale.decimalPoint() +
           QStringLiteral("%1").arg(hundredths % 100, 2, 10, QLatin1Char('0'));
}

QString scaledLine(qint64 value, qint64 maximum, qint64 unit, const QString& unitName, const QLocale& locale)
{
    // Both figures are rounded to two decimals first; the percent comes from the rounded figures.
    const qint64 received = roundedHalfEven(value * 100, unit);
    const qint64 total = roundedHalfEven(maximum * 100, unit);
    return QStringLiteral(" %1 %3/%2 %3 - %4% ")
        .arg(twoDecimals(received, locale), twoDecimals(total, locale), unitName)
        .arg(roundedHalfEven(received * 100, total));
}

} // namespace

QString sizeLineText(qint64 value, qint64 maximum, const QLocale& locale)
{
    if (maximum > KiB && maximum < MiB)
        return scaledLine(value, maximum, KiB, QStringLiteral("KB"), locale);
    if (maximum > MiB && maximum < GiB)
        return scaledLine(value, maximum, MiB, QStringLiteral("MB"), locale);
    return QStringLiteral(" %1 B/%2 B - %3% ").arg(value).arg(maximum).arg(roundedHalfEven(value * 100, maximum));
}
