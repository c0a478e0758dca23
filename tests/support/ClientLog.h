#pragma once

// The client's log read back entry by entry, for tests that check what was logged.

#include "public/ClientState.h"
#include "public/TextFile.h"

#include <QList>
#include <QRegularExpression>
#include <QString>

namespace testsupport {

struct LogLine
{
    QString tag;
    QString message;
};

// The entries "[time]\t[tag]\t【message】;" of the client log, in order; the lines that continue a
// message with line breaks are skipped.
inline QList<LogLine> clientLogLines()
{
    static const QRegularExpression pattern(QStringLiteral("^\\[[^\\]]*\\]\\t\\[(.*)\\]\\t\u3010(.*)\u3011;$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    QList<LogLine> lines;
    for (const QString& line : textfile::loadLines(clientFiles().logFile)) {
        const QRegularExpressionMatch match = pattern.match(line);
        if (match.hasMatch())
            lines.append({match.captured(1), match.captured(2)});
    }
    return lines;
}

} // namespace testsupport
