#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Reads OpenVPN's log as it grows and tells from its lines whether the tunnel came up or failed.
class OpenVpnLogClassifier
{
public:
    enum class Verdict { Undecided, Up, Failed };

    // Takes one line; returns the verdict once one is reached.
    Verdict feed(const QString& line);
    Verdict verdict() const { return m_verdict; }
    // The line that explains a failure: the deciding line (for a fatal error the line OpenVPN wrote just
    // before ending), else the last line that reported a problem (never one of OpenVPN's notes), else the
    // last line seen.
    QString failureLine() const;

private:
    Verdict m_verdict = Verdict::Undecided;
    QString m_decidingLine;
    QString m_lastProblem;
    QString m_lastLine;
};

// Hands out the complete lines added to a file since the last call.
class GrowingFileReader
{
public:
    explicit GrowingFileReader(const QString& path) : m_path(path) {}
    QStringList newLines();

private:
    QString m_path;
    qint64 m_offset = 0;
    QByteArray m_partial;
};
