/*
 * Both routines compare each UTF-16 unit's code with 32. trimmedText moves two indexes inward and
 * copies the span between them, so an all-blank text gives an empty one.
 */
#include "platform/Text.h"

namespace platform {

QString trimmedText(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start).unicode() <= 32)
        ++start;
    while (end > start && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(start, end - start);
}

bool isBlank(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() > 32)
            return false;
    }
    return true;
}

} // namespace platform
