#pragma once

// Tests run side by side, and the client ends programs by name ("openvpn", the viewers): a test that lets it
// do so on the real process table would end another test's programs. These helpers keep it among the
// programs this test started.

#include "platform/Processes.h"
#include "platform/RunIdentity.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <unistd.h>

// Marks the programs this test starts (they inherit the environment), so that ending programs by name stays
// among them.
inline void markOwnProcesses()
{
    qputenv("CORVANE_TEST_OWNER", QByteArray::number(qint64(::getpid())));
}

// The running programs this test started, read from /proc.
inline QList<platform::ProcessEntry> ownProcesses()
{
    const QByteArray marker = "CORVANE_TEST_OWNER=" + QByteArray::number(qint64(::getpid()));
    QList<platform::ProcessEntry> own;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid == qint64(::getpid()))
            continue;
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environment.open(QIODevice::ReadOnly) || !environment.readAll().split('\0').contains(marker))
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype open = text.indexOf('(');
        const qsizetype close = text.lastIndexOf(')');
        if (open < 0 || close < 0)
            continue;
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() < 2 || fields.at(0) == "Z")
            continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        const QByteArray statusText = status.readAll();
        const qsizetype uidAt = statusText.indexOf("\nUid:");
        if (uidAt < 0)
            continue;
        platform::ProcessEntry process{pid, fields.at(1).toLongLong(),
                                       QString::fromUtf8(text.mid(open + 1, close - open - 1))};
        process.realUid = statusText.mid(uidAt + 5).simplified().split(' ').value(0).toLongLong();
        own.append(process);
    }
    return own;
}

// A made-up process table whose processes run for this user, as the programs the client may end do.
inline QList<platform::ProcessEntry> runningForThisUser(QList<platform::ProcessEntry> table)
{
    for (platform::ProcessEntry& process : table)
        process.realUid = platform::realUserId();
    return table;
}

// Marks what this test starts and lets ending programs by name see only those.
inline void confineProcessEndingToThisTest()
{
    markOwnProcesses();
    platform::setProcessTableForTesting(ownProcesses);
}
