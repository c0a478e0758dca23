#pragma once

// The login files' fuzz targets compare records as the file carries them; a line's first and last field as
// the reader's trimming leaves them.

#include "public/LoginHistory.h"
#include "public/Routines.h"

#include <QStringList>

template <typename Logins> QStringList comparableLoginRecords(const Logins& logins, bool withAlias)
{
    QStringList out;
    for (const auto& info : logins) {
        QStringList fields = joinServerLoginFields(*info, withAlias).split(u',');
        fields.first() = trimmedText(fields.first());
        fields.last() = trimmedText(fields.last());
        out += fields.join(u'|');
    }
    return out;
}
