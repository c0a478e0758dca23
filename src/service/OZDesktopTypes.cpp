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

QStringList toStringList(const ArrayOfString& array)
{
    return array;
}

ArrayOfString toArrayOfString(const QStringList& list)
{
    return list;
}
