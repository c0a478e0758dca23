/*
 * Finds out from OpenVPN's log whether the tunnel came up or failed. GrowingFileReader reopens the
 * log on each call, reads on from the byte offset it remembers and hands out only complete lines,
 * keeping an unfinished tail for the next call. The classifier takes those lines one at a time and
 * settles its verdict once. Along the way it keeps the last line, the last problem line and the
 * line that decided the verdict, so that failureLine() can explain a failure.
 */
#include "dialler/OpenVpnLog.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// OpenVPN's lines begin with the local time; the words that matter follow it.
QString withoutTime(const QString& line)
{
    // The stamp is exactly 20 characters, so a line "YYYY-MM-DD hh:mm:ss Options error: x" yields
    // "Options error: x"; a line without the stamp is returned whole.
    static const QRegularExpression time(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} "));
    const QRegularExpressionMatch match = time.match(line);
    return match.hasMatch() ? line.mid(match.capturedLength()) : line;
}

bool reportsProblem(const QString& line)
{
    // A note explains an option ("... when cipher negotiation failed ..."); it never reports what went wrong.
    if (withoutTime(line).startsWith(QStringLiteral("Note:")))
        return false;
    // Checked on the whole line and in any case, so "TLS Error" or "Connection FAILED" both count.
    return line.contains(QStringLiteral("error"), Qt::CaseInsensitive) ||
           line.contains(QStringLiteral("failed"), Qt::CaseInsensitive) ||
           line.contains(QStringLiteral("fatal"), Qt::CaseInsensitive);
}

} // namespace

OpenVpnLogClassifier::Verdict OpenVpnLogClassifier::feed(const QString& rawLine)
{
    // The verdict is final: lines after it change neither the verdict nor the lines kept for
    // failureLine().
    if (m_verdict != Verdict::Undecided)
        return m_verdict;
    const QString line = rawLine.trimmed();
    if (line.isEmpty())
        return m_verdict;
    // Taken before m_lastLine is overwritten, because the fatal-error case below needs the line
    // that came before this one.
    const QString previousLine = m_lastLine;
    m_lastLine = line;
    const QString words = withoutTime(line);
    static const QRegularExpression connectFailed(QStringLiteral("connect to \\[AF_INET6?\\].*failed"));

    if (line.contains(QStringLiteral("Initialization Sequence Completed"))) {
        if (line.contains(QStringLiteral("With Errors"))) {
            m_verdict = Verdict::Failed;
            // The summary line only says that something went wrong; an earlier problem line, when
            // there is one, names what.
            m_decidingLine = m_lastProblem.isEmpty() ? line : m_lastProblem;
        } else {
            m_verdict = Verdict::Up;
        }
    } else if (line.contains(QStringLiteral("AUTH_FAILED")) || line.contains(QStringLiteral("auth-failure"))) {
        m_verdict = Verdict::Failed;
        m_decidingLine = line;
    } else if (connectFailed.match(line).hasMatch()) {
        m_verdict = Verdict::Failed;
        m_decidingLine = line;
    } else if (line.contains(QStringLiteral("Exiting due to fatal error"))) {
        // OpenVPN writes the fatal message itself right before this line.
        m_verdict = Verdict::Failed;
        m_decidingLine = previousLine.isEmpty() ? line : previousLine;
    } else if (words.startsWith(QStringLiteral("Options error:"))) {
        // OpenVPN names every faulty option, then sums up and ends; the first named one is the reason.
        m_verdict = Verdict::Failed;
        m_decidingLine = line;
    } else if (reportsProblem(line)) {
        m_lastProblem = line;
    }
    return m_verdict;
}

QString OpenVpnLogClassifier::failureLine() const
{
    if (!m_decidingLine.isEmpty())
        return m_decidingLine;
    // With no deciding line (still undecided, or up), the last problem line explains best, else
    // whatever was seen last.
    return m_lastProblem.isEmpty() ? m_lastLine : m_lastProblem;
}

QStringList GrowingFileReader::newLines()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A log shorter than what was already read has been rewritten from the start, so both the
    // offset and the kept tail belong to the old content.
    if (file.size() < m_offset) { // started anew
        m_offset = 0;
        m_partial.clear();
    }
    // A failed seek leaves the offset unchanged, so the next call tries the same bytes again.
    if (!file.seek(m_offset))
        return {};
    const QByteArray data = file.readAll();
    // A line split across two reads is joined here: a read of "ab\ncd" yields "ab" and keeps "cd",
    // and a later "e\n" yields "cde".
    m_offset += data.size();
    m_partial += data;
    QStringList lines;
    qsizetype end = 0;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        // Only whole lines are decoded, so a UTF-8 character split between two reads is never
        // garbled; trimming also drops a trailing "\r".
        lines.append(QString::fromUtf8(m_partial.left(end)).trimmed());
        m_partial.remove(0, end + 1);
    }
    return lines;
}
