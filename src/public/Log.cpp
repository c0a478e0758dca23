#include "public/CommonUnit.h"
#include "public/TextFile.h"

#include <QDateTime>

namespace {
constexpr int kMaxLogLines = 500;
}

void PrintLogEx(const QString& tag, const QString& message)
{
    std::lock_guard<std::mutex> lock(CS_log);
    if (gMyLogFileName.isEmpty())
        return;
    QStringList lines = textfile::loadLines(gMyLogFileName);
    if (lines.size() >= kMaxLogLines)
        lines.erase(lines.begin(), lines.begin() + (lines.size() - kMaxLogLines + 1));
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // A message with line breaks makes an entry of several lines, as the file is read back by lines.
    lines += textfile::decodeLines(LOG_FORMAT.arg(now, tag, message).toUtf8());
    textfile::saveLines(gMyLogFileName, lines);
}
