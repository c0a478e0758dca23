/*
 * Writes a JSON seed file with one user, "bench" with the password "bench", holding vmCount VMs
 * whose names, addresses and ids are built from each VM's index. Returns false when the file
 * cannot be opened or nothing gets written.
 */
#pragma once

// The simulated service's seed that the benchmarks share: one user "bench" with vmCount VMs.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

using namespace Qt::StringLiterals;

inline bool writeSeed(const QString& fileName, int vmCount)
{
    QJsonArray vms;
    for (int i = 0; i < vmCount; ++i) {
        // The address spreads i over three octets: i = 70000 gives 10.1.17.112. Status alternates
        // 0 and 1, and the id ends in i padded to 12 digits.
        vms.append(QJsonObject{{u"name"_s, u"桌面 %1"_s.arg(i)},
                               {u"ip"_s, u"10.%1.%2.%3"_s.arg(i / 65536).arg(i / 256 % 256).arg(i % 256)},
                               {u"status"_s, i % 2},
                               {u"id"_s, u"00000000-0000-4000-8000-%1"_s.arg(i, 12, 10, QChar(u'0'))},
                               {u"os"_s, u"Windows 7"_s},
                               {u"vmsip"_s, u"10.0.0.1"_s},
                               {u"resident_on_ip"_s, u"10.0.0.1"_s}});
    }
    const QJsonObject seed{
        {u"users"_s, QJsonArray{QJsonObject{{u"user"_s, u"bench"_s}, {u"passwd"_s, u"bench"_s}, {u"vms"_s, vms}}}}};
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(seed).toJson()) > 0;
}
