/*
 * Checks writeLog, which appends timestamped lines to the file named by the shared
 * clientFiles().logFile. Each test points that path at a fresh temporary directory in init and
 * clears it in cleanup. Results are read back as raw bytes or through textfile::loadLines. The
 * tests cover the line layout, the 500-line limit that drops the oldest lines, an empty path
 * writing nothing, messages with line breaks, throwing FileError without keeping the lock, and
 * lines from concurrent threads.
 */
#include "public/ClientState.h"
#include "public/Errors.h"
#include "public/Log.h"
#include "public/TextFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <thread>
#include <vector>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Matches one line: bracketed date and time, a tab, the tag in square brackets, a tab, then the
// message between U+3010 and U+3011 and a final semicolon. Capture 1 is the tag and capture 2 the
// message.
const QRegularExpression
    kLine(QStringLiteral("^\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\]\\t\\[([^\\]]*)\\]\\t\u3010(.*)\u3011;$"));

} // namespace

class TestLog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void lineFormat();
    void capKeepsNewest500();
    void noFileNameWritesNothing();
    void messageWithLineBreakMakesSeveralLines();
    void failureRaisesAndReleasesTheLock();
    void threadsLoseNoLineAndTearNone();

private:
    // Replaced in init, so every test gets an empty directory, and the previous directory is
    // deleted with its files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestLog::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    clientFiles().logFile = m_dir->filePath(QStringLiteral("corvane.log"));
}

void TestLog::cleanup()
{
    clientFiles().logFile.clear();
}

void TestLog::lineFormat()
{
    writeLog(QStringLiteral("RunDosMstsc"), QStringLiteral("mstsc started %1"));
    const QByteArray bytes = readAll(clientFiles().logFile);
    QVERIFY(bytes.endsWith("\r\n"));
    // One message gives exactly one line, ended by CR LF.
    QCOMPARE(bytes.count("\r\n"), 1);
    const QString line = QString::fromUtf8(bytes).chopped(2);
    const QRegularExpressionMatch match = kLine.match(line);
    QVERIFY2(match.hasMatch(), qPrintable(line));
    QCOMPARE(match.captured(1), QStringLiteral("RunDosMstsc"));
    QCOMPARE(match.captured(2), QStringLiteral("mstsc started %1")); // written unchanged
    QVERIFY(bytes.contains("\xE3\x80\x90"));                         // U+3010 in UTF-8
}

void TestLog::capKeepsNewest500()
{
    QStringList old;
    for (int i = 0; i < 600; ++i)
        old.append(QStringLiteral("old %1").arg(i));
    textfile::saveLines(clientFiles().logFile, old);

    writeLog(QStringLiteral("tag"), QStringLiteral("newest"));
    const QStringList lines = textfile::loadLines(clientFiles().logFile);
    // The newest 500 are kept: old 101 to old 599 make 499 lines, plus the new one.
    QCOMPARE(lines.size(), 500);
    QCOMPARE(lines.first(), QStringLiteral("old 101"));
    QCOMPARE(lines.at(498), QStringLiteral("old 599"));
    QVERIFY(lines.last().endsWith(QStringLiteral("\u3010newest\u3011;")));

    // Exactly at the cap the oldest line goes too.
    writeLog(QStringLiteral("tag"), QStringLiteral("next"));
    const QStringList again = textfile::loadLines(clientFiles().logFile);
    QCOMPARE(again.size(), 500);
    QCOMPARE(again.first(), QStringLiteral("old 102"));
}

void TestLog::noFileNameWritesNothing()
{
    clientFiles().logFile.clear();
    writeLog(QStringLiteral("tag"), QStringLiteral("message"));
    // With an empty path, writeLog creates no file at all.
    QVERIFY(QDir(m_dir->path()).isEmpty());
}

void TestLog::messageWithLineBreakMakesSeveralLines()
{
    writeLog(QStringLiteral("tag"), QStringLiteral("first\nsecond"));
    const QStringList lines = textfile::loadLines(clientFiles().logFile);
    // The break splits the entry: the first line carries timestamp, tag and opening bracket, the
    // second only the rest and the closing bracket.
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).endsWith(QStringLiteral("\u3010first")));
    QCOMPARE(lines.at(1), QStringLiteral("second\u3011;"));
    QVERIFY(!readAll(clientFiles().logFile).contains("second\u3011;\n")); // CR LF only
}

void TestLog::failureRaisesAndReleasesTheLock()
{
    // A folder in the log's place can be neither read nor replaced.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("corvane.log")));
    // The failure surfaces as a thrown FileError, not a silent return.
    QVERIFY_THROWS_EXCEPTION(FileError, writeLog(QStringLiteral("tag"), QStringLiteral("lost")));

    clientFiles().logFile = m_dir->filePath(QStringLiteral("other.log"));
    writeLog(QStringLiteral("tag"), QStringLiteral("kept")); // would hang if the lock were still held
    QCOMPARE(textfile::loadLines(clientFiles().logFile).size(), 1);
}

void TestLog::threadsLoseNoLineAndTearNone()
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 60; // 480 lines, inside the cap
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i)
                writeLog(QStringLiteral("T%1").arg(t), QStringLiteral("message %1 of thread %2").arg(i).arg(t));
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    const QStringList lines = textfile::loadLines(clientFiles().logFile);
    // 480 lines stay below the 500 cap, so every line written must still be present.
    QCOMPARE(lines.size(), kThreads * kPerThread);
    QSet<QString> seen;
    QList<int> lastOfThread(kThreads, -1);
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = kLine.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        // Tags are T0 to T7; dropping the T leaves the thread number.
        const int t = match.captured(1).mid(1).toInt();
        // A message reads "message i of thread t": five words, with the line number at index 1 and
        // the thread at index 4.
        const QStringList words = match.captured(2).split(QLatin1Char(' '));
        QCOMPARE(words.size(), 5);
        QCOMPARE(words.at(4).toInt(), t);
        const int i = words.at(1).toInt();
        QCOMPARE(i, lastOfThread[t] + 1); // each thread's lines in its own order
        lastOfThread[t] = i;
        // Drops the 21-character bracketed timestamp and its tab, so lines count as distinct by
        // tag and message alone.
        seen.insert(line.mid(22));
    }
    QCOMPARE(seen.size(), kThreads * kPerThread);
}

QTEST_GUILESS_MAIN(TestLog)
#include "tst_Log.moc"
