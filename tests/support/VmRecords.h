#pragma once

// VM records written the short way in test tables.

#include "service/OZDesktopTypes.h"

#include <QString>
#include <QStringList>

// "id|name|status|ip|os|vmsip" records joined by ";"; missing fields stay empty (status 0). Blanks are kept.
inline ArrayOfOZVM vmsFrom(const QString& text)
{
    ArrayOfOZVM vms;
    if (text.isEmpty())
        return vms;
    for (const QString& record : text.split(u';')) {
        const QStringList f = record.split(u'|');
        OZVM vm;
        vm.Setid(f.value(0));
        vm.Setname_(f.value(1));
        vm.status = f.value(2).toInt();
        vm.Setip(f.value(3));
        vm.Setos(f.value(4));
        vm.Setvmsip(f.value(5));
        vms.append(vm);
    }
    return vms;
}
