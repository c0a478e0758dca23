#include "public/Log.h"

#include "public/ClientState.h"
#include "public/TextFile.h"

#include <QDateTime>

namespace {
constexpr int kMaxLogLines = 500;
}

std::mutex& logLock()
{
    static std::mutex lock;
    return lock;
}

void writeLog(const QString& tag, const QString& message)
{
    std::lock_guard<std::mutex> lock(logLock());
    if (clientFiles().logFile.isEmpty())
        return;
    QStringList lines = textfile::loadLines(clientFiles().logFile);
    if (lines.size() >= kMaxLogLines)
        lines.erase(lines.begin(), lines.begin() + (lines.size() - kMaxLogLines + 1));
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // A message with line breaks makes an entry of several lines, as the file is read back by lines.
    lines += textfile::decodeLines(logLineFormat.arg(now, tag, message).toUtf8());
    textfile::saveLines(clientFiles().logFile, lines);
}
