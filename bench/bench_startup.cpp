// Measures how long the client takes from its start to its login window on screen (its first window, which
// says "main window shown" as the empty program's window does), and its peak memory by then, side by side
// with an empty Qt Widgets program started the same way, and with the floor: the same empty program showing
// one Chinese label in the client's font setup, which loads a font for Chinese text as the client must.
// Usage: bench_startup [runs] [other client...]   (default 10; offscreen unless a display is set)
// Other clients (an earlier build, say) join the same rotation, so a before and an after come from one run.
//
// Each round starts every program twice: first in an empty home (the first start of a new user, which makes
// the client's folders and files), then again in that home (a later start, which finds them). Every start
// has a runtime folder of its own, as every login session has; it lies on a memory file system (/dev/shm)
// like a session's /run/user folder, unless none is at hand.
//
// How to read it: the first lines name the platform plug-in the programs ran on (offscreen when no display is
// set; the ratios there differ from those on a screen) and the machine's load: the load averages at the start
// and at the end, and how busy the processors were during each round (median and range; the programs measured,
// one at a time, are part of it). Each program's start-up and peak memory are given as the median over the
// rounds with the smallest and the largest beside it; each ratio is that of the medians, with the range of the
// ratios within one round (the programs take turns, so one round's figures saw the same machine). The goals
// hold the client against the empty program; the client against the floor is what the client itself adds
// beyond showing Chinese text at all.

#include "BenchStats.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <memory>
#include <optional>

namespace {

struct Program
{
    QString name;
    QString path;
    QStringList arguments;
};

struct Sample
{
    double startMs = 0;
    double peakKb = 0;
    QString platform; // as the program reports it; empty when it does not
};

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

bool hasDisplay(const QProcessEnvironment& env)
{
    return !env.value(QStringLiteral("DISPLAY")).isEmpty() || !env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

std::optional<Sample> runOnce(const Program& program, const QString& home)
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
    if (!hasDisplay(env))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program.path, program.arguments);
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
    sample.peakKb = double(std::max<qint64>(0, statusKb(process.processId(), "VmHWM:")));
    process.kill();
    process.waitForFinished();
    static const QRegularExpression platformLine(QStringLiteral("platform (\\S+)"));
    sample.platform = platformLine.match(QString::fromLocal8Bit(output)).captured(1);
    return sample;
}

// The platform the programs ran on, with the display it drew on.
QString platformText(const QString& reported)
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!hasDisplay(env))
        return QStringLiteral("offscreen (no display: DISPLAY and WAYLAND_DISPLAY are not set; on a display the "
                              "ratios differ)");
    if (reported == QStringLiteral("xcb"))
        return QStringLiteral("xcb on display %1").arg(env.value(QStringLiteral("DISPLAY")));
    if (reported.startsWith(QStringLiteral("wayland")))
        return QStringLiteral("%1 on display %2").arg(reported, env.value(QStringLiteral("WAYLAND_DISPLAY")));
    return reported.isEmpty() ? QStringLiteral("unknown (the empty program did not say)") : reported;
}

struct Figures
{
    QList<double> times;
    QList<double> peaks;
};

// "median unit (smallest–largest)"
QString spread(const QList<double>& values, double scale, const char* unit)
{
    return QStringLiteral("%1 %2 (%3–%4)")
        .arg(median(values) / scale, 6, 'f', 1)
        .arg(QLatin1StringView(unit))
        .arg(smallest(values) / scale, 0, 'f', 1)
        .arg(largest(values) / scale, 0, 'f', 1);
}

// The ratio of the medians, and the range of the ratios within one round.
QString ratio(const QList<double>& of, const QList<double>& to)
{
    QList<double> perRound;
    for (qsizetype i = 0; i < of.size() && i < to.size(); ++i)
        perRound.append(to.at(i) > 0 ? of.at(i) / to.at(i) : 0);
    return QStringLiteral("%1x (rounds %2–%3x)")
        .arg(median(to) > 0 ? median(of) / median(to) : 0, 0, 'f', 2)
        .arg(smallest(perRound), 0, 'f', 2)
        .arg(largest(perRound), 0, 'f', 2);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = qMax(1, argc > 1 ? QByteArray(argv[1]).toInt() : 10);
    QTextStream out(stdout);

    const QString emptyProgram = QStringLiteral(EMPTY_PROGRAM);
    QList<Program> programs{
        {QStringLiteral("empty Qt Widgets program"), emptyProgram, {}},
        {QStringLiteral("floor: one Chinese label"), emptyProgram, {QStringLiteral("--chinese-label")}},
        {QStringLiteral("Corvane"), QStringLiteral(CORVANE_PROGRAM), {}}};
    constexpr qsizetype empty = 0;
    constexpr qsizetype floorProgram = 1;
    for (int i = 2; i < argc; ++i)
        programs.append({QString::fromLocal8Bit(argv[i]), QString::fromLocal8Bit(argv[i]), {}});
    const QStringList starts{QStringLiteral("first start"), QStringLiteral("later start")};
    // figures[start][program]
    QList<QList<Figures>> figures(starts.size(), QList<Figures>(programs.size()));

    const QByteArray loadAtStart = loadAverages();
    QString platform;
    for (qsizetype p = 0; p < programs.size(); ++p) {
        QTemporaryDir warmUpHome;
        // Warms the file cache; not counted.
        const std::optional<Sample> sample = runOnce(programs.at(p), warmUpHome.path());
        if (sample && p == empty)
            platform = sample->platform;
    }
    QList<double> busy;
    // The programs take turns, so a change in the machine's load falls on all alike.
    for (int i = 0; i < runs; ++i) {
        const ProcessorTimes roundStart = processorTimes();
        for (qsizetype p = 0; p < programs.size(); ++p) {
            QTemporaryDir home;
            for (qsizetype s = 0; s < starts.size(); ++s) {
                const std::optional<Sample> sample = runOnce(programs.at(p), home.path());
                if (!sample) {
                    out << programs.at(p).name << ": did not show a window\n";
                    return 1;
                }
                figures[s][p].times.append(sample->startMs);
                figures[s][p].peaks.append(sample->peakKb);
            }
        }
        busy.append(100 * busyShare(roundStart, processorTimes()));
    }

    out << "Platform: " << platformText(platform) << "\n";
    out << "Load averages over 1, 5 and 15 minutes: " << loadAtStart << " at the start, " << loadAverages()
        << " at the end, on " << QThread::idealThreadCount() << " processors; processors busy during a round "
        << QString::number(median(busy), 'f', 0) << "% (" << QString::number(smallest(busy), 'f', 0) << "–"
        << QString::number(largest(busy), 'f', 0) << "%), the programs measured included\n";
    for (qsizetype s = 0; s < starts.size(); ++s) {
        out << "Start-up to the first window on screen (the client: its login window) and peak memory, " << starts.at(s)
            << ", " << runs << " runs: median (smallest–largest)\n";
        for (qsizetype p = 0; p < programs.size(); ++p)
            out << QStringLiteral("  %1: start-up %2 peak memory %3\n")
                       .arg(programs.at(p).name, -26)
                       .arg(spread(figures[s][p].times, 1, "ms") + u',', -25)
                       .arg(spread(figures[s][p].peaks, 1024, "MiB"));
        const auto ratios = [&](qsizetype of, qsizetype to) {
            return QStringLiteral("start-up %1, peak memory %2")
                .arg(ratio(figures[s][of].times, figures[s][to].times),
                     ratio(figures[s][of].peaks, figures[s][to].peaks));
        };
        out << "  ratio of the floor to the empty program: " << ratios(floorProgram, empty) << "\n";
        for (qsizetype p = floorProgram + 1; p < programs.size(); ++p) {
            out << "  ratio of " << programs.at(p).name << " to the empty program: " << ratios(p, empty)
                << " (goal: start-up within 1.3x, peak memory within 1.5x)\n";
            out << "  ratio of " << programs.at(p).name << " to the floor (its own cost): " << ratios(p, floorProgram)
                << "\n";
        }
    }
    return 0;
}
