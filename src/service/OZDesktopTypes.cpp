/*
 * Finds an OS record's display label by its short name, and converts between two names of one
 * string-list type.
 */
#include "service/OZDesktopTypes.h"

QString osDisplayName(const QList<const OZOS*>* list, const QString& shortName)
{
    if (!list)
        return shortName;
    const QString wanted = shortName.trimmed();
    for (const OZOS* os : *list) {
        if (os && os->os().trimmed() == wanted)
            return os->name_label();
    }
    return shortName;
}

QString osDisplayName(const QList<OZOS>& list, const QString& shortName)
{
    // Points into the caller's records, so the pointer overload does the search; the pointers are
    // used only during this call.
    QList<const OZOS*> entries;
    entries.reserve(list.size());
    for (const OZOS& os : list)
        entries.append(&os);
    return osDisplayName(&entries, shortName);
}

QStringList toStringList(const ArrayOfString& array)
{
    return array;
}

ArrayOfString toArrayOfString(const QStringList& list)
{
    return list;
}
