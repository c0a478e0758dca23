#pragma once

// The client's log "corvane.log" in the per-user folder.

#include <QString>

#include <mutex>

// One log line: time, tag, message.
inline const QString logLineFormat = QStringLiteral("[%1]\t[%2]\t\u3010%3\u3011;");

// Every log write, from any thread, runs under this lock.
std::mutex& logLock();

// Appends one line to the client log, keeping the newest 500 lines. Any thread. Raises FileError when the
// log cannot be read or written.
void writeLog(const QString& tag, const QString& message);
