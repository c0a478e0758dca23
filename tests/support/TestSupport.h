#pragma once

// Small helpers several test files need alike.

#include <QFile>
#include <QMultiMap>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <csignal>

namespace testsupport {

// A file under tests/<folder>/data of the source tree.
inline QString fixturePath(const QString& folder, const QString& name)
{
    return qEnvironmentVariable("CORVANE_SOURCE_DIR") + QStringLiteral("/tests/") + folder + QStringLiteral("/data/") +
           name;
}

inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The "key=value" lines a stand-in wrote about itself.
inline QMultiMap<QString, QString> readRecord(const QString& path)
{
    QMultiMap<QString, QString> record;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return record;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines)
        record.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    return record;
}

// The "arg" values of a record in the order they were written.
inline QStringList recordedArguments(const QMultiMap<QString, QString>& record)
{
    QStringList arguments = record.values(QStringLiteral("arg"));
    std::reverse(arguments.begin(), arguments.end()); // QMultiMap hands back the newest first
    return arguments;
}

inline QStringList recordedArguments(const QString& path)
{
    return recordedArguments(readRecord(path));
}

// Ends a stand-in a test left running; a pid not above zero names no single process.
inline void endProcess(qint64 pid)
{
    if (pid > 0)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
}

} // namespace testsupport
