#include "client/VersionComparison.h"

#include "public/Errors.h"

namespace {

// A 32-bit decimal integer with an optional sign and nothing else around it.
int toInteger(const QString& text)
{
    const qsizetype start = text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+')) ? 1 : 0;
    bool ok = text.size() > start;
    for (qsizetype i = start; ok && i < text.size(); ++i)
        ok = text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9');
    const int value = ok ? text.toInt(&ok, 10) : 0;
    if (!ok)
        throw notAnIntegerError(text);
    return value;
}

// The next part of the text, which loses it; -1 once the text is used up.
int takeNumber(QString& text)
{
    if (text.isEmpty())
        return -1;
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    const QString part = dot < 0 ? text : text.left(dot);
    text = dot < 0 ? QString() : text.mid(dot + 1);
    return toInteger(part);
}

} // namespace

int compareVersions(const QString& a, const QString& b)
{
    QString restA = a;
    QString restB = b;
    for (;;) {
        const int numberA = takeNumber(restA);
        const int numberB = takeNumber(restB);
        if (numberA == -1 || numberB == -1)
            return 0;
        if (numberA != numberB)
            return numberA > numberB ? 1 : -1;
    }
}
