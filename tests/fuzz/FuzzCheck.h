#pragma once

// What the fuzz targets share: a failed check ends the run as a crash, so that libFuzzer keeps the input,
// and a scratch folder of the process for the targets that read files.

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>

namespace fuzzcheck {

[[noreturn]] inline void fail(const char* what, const QString& detail = QString())
{
    qCritical().noquote() << "fuzz check failed:" << what << detail;
    std::abort();
}

inline void check(bool condition, const char* what, const QString& detail = QString())
{
    if (!condition)
        fail(what, detail);
}

// A folder of this process under the temporary folder, removed at its end.
inline const QTemporaryDir& scratch()
{
    static const QTemporaryDir dir;
    if (!dir.isValid())
        fail("no scratch folder", dir.errorString());
    return dir;
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fail("cannot write", path);
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail("cannot read", path);
    return file.readAll();
}

// Pieces of 1 to 64 bytes whose sizes follow from the seed, so that an input splits the same way each run.
class PieceSizes
{
public:
    explicit PieceSizes(quint8 seed) : m_state(seed * 2654435761u + 1) {}
    qsizetype next()
    {
        m_state = m_state * 1103515245u + 12345u;
        return qsizetype((m_state >> 16) % 64) + 1;
    }

private:
    quint32 m_state;
};

} // namespace fuzzcheck
