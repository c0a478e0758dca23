#include "dialler/OpenVpnLog.h"

#include <QFile>
#include <QRegularExpression>

namespace {

bool reportsProblem(const QString& line)
{
    return line.contains(QStringLiteral("error"), Qt::CaseInsensitive) ||
           line.contains(QStringLiteral("failed"), Qt::CaseInsensitive) ||
           line.contains(QStringLiteral("fatal"), Qt::CaseInsensitive);
}

} // namespace

OpenVpnLogClassifier::Verdict OpenVpnLogClassifier::feed(const QString& rawLine)
{
    if (m_verdict != Verdict::Undecided)
        return m_verdict;
    const QString line = rawLine.trimmed();
    if (line.isEmpty())
        return m_verdict;
    m_lastLine = line;
    static const QRegularExpression connectFailed(QStringLiteral("connect to \\[AF_INET6?\\].*failed"));

    if (line.contains(QStringLiteral("Initialization Sequence Completed"))) {
        if (line.contains(QStringLiteral("With Errors"))) {
            m_verdict = Verdict::Failed;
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
        m_verdict = Verdict::Failed;
        m_decidingLine = m_lastProblem.isEmpty() ? line : m_lastProblem;
    } else if (reportsProblem(line)) {
        m_lastProblem = line;
    }
    return m_verdict;
}

QString OpenVpnLogClassifier::failureLine() const
{
    if (!m_decidingLine.isEmpty())
        return m_decidingLine;
    return m_lastProblem.isEmpty() ? m_lastLine : m_lastProblem;
}

QStringList GrowingFileReader::newLines()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (file.size() < m_offset) { // started anew
        m_offset = 0;
        m_partial.clear();
    }
    if (!file.seek(m_offset))
        return {};
    const QByteArray data = file.readAll();
    m_offset += data.size();
    m_partial += data;
    QStringList lines;
    qsizetype end = 0;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        lines.append(QString::fromUtf8(m_partial.left(end)).trimmed());
        m_partial.remove(0, end + 1);
    }
    return lines;
}
