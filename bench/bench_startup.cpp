// Measures how long the client takes from its start to its login window on screen (its first window, which
// says "main window shown" as the empty program's window does), and its peak memory by then, side by side
// with an empty Qt Widgets program started the same way.
// Usage: bench_startup [runs] [other client...]   (default 10; headless unless a display is set)
// Other clients (an earlier build, say) join the same rotation, so a before and an after come from one run.
//
// Each round starts every program twice: first in an empty home (the first start of a new user, which makes
// the client's folders and files), then again in that home (a later start, which finds them). Every start
// has a runtime folder of its own, as every login session has; it lies on a memory file system (/dev/shm)
// like a session's /run/user folder, unless none is at hand.

#include "BenchStats.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTextStream>

#include <memory>
#include <optional>

namespace {

struct Sample
{
    double startMs = 0;
    double peakKb = 0;
};

// The process's peak resident memory so far.
double peakResidentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
    }
    return 0;
}

// A session's runtime folder: private, on a memory file system where there is one.
std::unique_ptr<QTemporaryDir> makeRuntimeDir(const QString& home)
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    auto dir = std::make_unique<QTemporaryDir>(shm.isDir() && shm.isWritable()
                                                   ? QStringLiteral("/dev/shm/bench-startup-run-XXXXXX")
                                                   : home + QStringLiteral("/run-XXXXXX"));
    if (!dir->isValid())
        return nullptr;
    QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir;
}

std::optional<Sample> runOnce(const QString& program, const QString& home)
{
    const std::unique_ptr<QTemporaryDir> runtime = makeRuntimeDir(home);
    if (!runtime)
        return std::nullopt;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A home of its own, so the client neither touches the real one nor meets a running client.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime->path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    if (!env.contains(QStringLiteral("DISPLAY")) && !env.contains(QStringLiteral("WAYLAND_DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    if (!process.waitForStarted())
        return std::nullopt;
    QByteArray output;
    while (!output.contains("main window shown")) {
        if (clock.elapsed() > 60000 || process.state() == QProcess::NotRunning)
            return std::nullopt;
        process.waitForReadyRead(5);
        output += process.readAll();
    }
    Sample sample;
    sample.startMs = clock.nsecsElapsed() / 1e6;
    sample.peakKb = peakResidentKb(process.processId());
    process.kill();
    process.waitForFinished();
    return sample;
}

struct Figures
{
    QList<double> times;
    QList<double> peaks;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = qMax(1, argc > 1 ? QByteArray(argv[1]).toInt() : 10);
    QTextStream out(stdout);

    QList<std::pair<QString, QString>> programs{
        {QStringLiteral("empty Qt Widgets program"), QStringLiteral(EMPTY_PROGRAM)},
        {QStringLiteral("Corvane"), QStringLiteral(CORVANE_PROGRAM)}};
    for (int i = 2; i < argc; ++i)
        programs.append({QString::fromLocal8Bit(argv[i]), QString::fromLocal8Bit(argv[i])});
    const QStringList starts{QStringLiteral("first start"), QStringLiteral("later start")};
    // figures[start][program]
    QList<QList<Figures>> figures(starts.size(), QList<Figures>(programs.size()));

    for (const auto& [name, program] : programs) {
        QTemporaryDir warmUpHome;
        runOnce(program, warmUpHome.path()); // warms the file cache; not counted
    }
    // The programs take turns, so a change in the machine's load falls on all alike.
    for (int i = 0; i < runs; ++i) {
        for (qsizetype p = 0; p < programs.size(); ++p) {
            QTemporaryDir home;
            for (qsizetype s = 0; s < starts.size(); ++s) {
                const std::optional<Sample> sample = runOnce(programs.at(p).second, home.path());
                if (!sample) {
                    out << programs.at(p).first << ": did not show a window\n";
                    return 1;
                }
                figures[s][p].times.append(sample->startMs);
                figures[s][p].peaks.append(sample->peakKb);
            }
        }
    }

    for (qsizetype s = 0; s < starts.size(); ++s) {
        out << "Start-up to the first window on screen (the client: its login window) and peak memory, " << starts.at(s)
            << ", median of " << runs << " runs\n";
        const double emptyMs = median(figures[s][0].times);
        const double emptyKb = median(figures[s][0].peaks);
        for (qsizetype p = 0; p < programs.size(); ++p)
            out << QStringLiteral("  %1: %2 ms, %3 MiB\n")
                       .arg(programs.at(p).first, -26)
                       .arg(median(figures[s][p].times), 0, 'f', 1)
                       .arg(median(figures[s][p].peaks) / 1024, 0, 'f', 1);
        for (qsizetype p = 1; p < programs.size(); ++p)
            out << QStringLiteral("  ratio of %1: start-up %2x, peak memory %3x (goal: start-up within 1.3x, "
                                  "peak memory within 1.5x)\n")
                       .arg(programs.at(p).first)
                       .arg(median(figures[s][p].times) / emptyMs, 0, 'f', 2)
                       .arg(median(figures[s][p].peaks) / emptyKb, 0, 'f', 2);
    }
    return 0;
}
