// Measures how long the client takes from its start to its login window on screen (its first window), and its
// peak memory by then, side by side with an empty Qt Widgets program started the same way, and with the floor:
// the same empty program showing one Chinese label in the client's font setup, which loads a font for Chinese text
// as the client must.
// Usage: bench_startup [runs] [other client...]   (default 10)
// Other clients (an earlier build, say) join the same rotation, so a before and an after come from one run.
//
// The programs draw on a private X display (an Xvfb server of the benchmark's own, no window manager), which this
// benchmark watches: a start ends when the program's first top-level window is mapped (with no window manager,
// that is when it is shown and exposed), and its first picture drawn into that window (the display's DAMAGE report)
// is taken beside it. Nothing the program prints counts; the programs are not changed.
//
// Each round starts every program twice: first in an empty home (the first start of a new user, which makes
// the client's folders and files), then again in that home (a later start, which finds them). Every start
// has a runtime folder of its own, as every login session has; it lies on a memory file system (/dev/shm)
// like a session's /run/user folder, unless none is at hand. The order of the programs turns by one from round
// to round, so that none always runs first or right after the same one.
//
// How to read it: the first lines name the display the programs ran on and the machine's load: the load averages
// at the start and at the end, and how busy the processors were during each round (median and range; the
// programs measured, one at a time, are part of it). Each program's start-up to its window shown, to its first
// picture and its peak memory are given as the median over the rounds with the smallest and the largest beside
// it; each ratio is that of the medians, with the range of the ratios within one round (the programs take turns,
// so one round's figures saw the same machine). The goals hold the client against the empty program; the client
// against the floor is what the client itself adds beyond showing Chinese text at all.

#include "BenchStats.h"
#include "WindowWatch.h"
#include "XvfbDisplay.h"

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

// The client against the empty program, as ratios of the medians.
constexpr double shownGoal = 1.3;
constexpr double peakGoal = 1.5;

struct Program
{
    QString name;
    QString path;
    QStringList arguments;
};

struct Sample
{
    double shownMs = 0;
    double drawnMs = 0;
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

std::optional<Sample> runOnce(const Program& program, const QString& home, const QString& display, WindowWatch& watch)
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
    env.insert(QStringLiteral("DISPLAY"), display);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));

    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    watch.reset();
    const qint64 startNs = WindowWatch::now();
    process.start(program.path, program.arguments);
    if (!process.waitForStarted())
        return std::nullopt;
    while (!watch.drawnAtNs()) {
        if (WindowWatch::now() - startNs > 60'000'000'000LL || process.state() == QProcess::NotRunning)
            return std::nullopt;
        watch.wait(20);
    }
    Sample sample;
    sample.shownMs = double(*watch.mappedAtNs() - startNs) / 1e6;
    sample.drawnMs = double(*watch.drawnAtNs() - startNs) / 1e6;
    sample.peakKb = double(std::max<qint64>(0, statusKb(process.processId(), "VmHWM:")));
    // What it has said by now; the empty program names its platform.
    process.waitForReadyRead(0);
    const QByteArray output = process.readAll();
    process.kill();
    process.waitForFinished();
    static const QRegularExpression platformLine(QStringLiteral("platform (\\S+)"));
    sample.platform = platformLine.match(QString::fromLocal8Bit(output)).captured(1);
    return sample;
}

// The platform the programs ran on, with the display it drew on.
QString platformText(const QString& reported, const QString& display)
{
    return QStringLiteral("%1 on a private Xvfb display %2 (1280x1024x24, no window manager)")
        .arg(reported.isEmpty() ? QStringLiteral("unknown (the empty program did not say)") : reported, display);
}

struct Figures
{
    QList<double> shown;
    QList<double> drawn;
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

double ratioOfMedians(const QList<double>& of, const QList<double>& to)
{
    return median(to) > 0 ? median(of) / median(to) : 0;
}

// The ratio of the medians, and the range of the ratios within one round.
QString ratio(const QList<double>& of, const QList<double>& to)
{
    QList<double> perRound;
    for (qsizetype i = 0; i < of.size() && i < to.size(); ++i)
        perRound.append(to.at(i) > 0 ? of.at(i) / to.at(i) : 0);
    return QStringLiteral("%1x (rounds %2–%3x)")
        .arg(ratioOfMedians(of, to), 0, 'f', 2)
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

    XvfbDisplay display;
    WindowWatch watch;
    if (!display.start() || !watch.open(display.name())) {
        out << "cannot start a private X display (Xvfb, with the DAMAGE extension) to watch the windows on\n";
        return 1;
    }
    const QByteArray loadAtStart = loadAverages();
    QString platform;
    for (qsizetype p = 0; p < programs.size(); ++p) {
        QTemporaryDir warmUpHome;
        // Warms the file cache; not counted.
        const std::optional<Sample> sample = runOnce(programs.at(p), warmUpHome.path(), display.name(), watch);
        if (sample && p == empty)
            platform = sample->platform;
    }
    QList<double> busy;
    // The programs take turns, so a change in the machine's load falls on all alike; the order turns by one each
    // round, so that no program always starts first, or right after the same one.
    for (int i = 0; i < runs; ++i) {
        const ProcessorTimes roundStart = processorTimes();
        for (qsizetype turn = 0; turn < programs.size(); ++turn) {
            const qsizetype p = (turn + i) % programs.size();
            QTemporaryDir home;
            for (qsizetype s = 0; s < starts.size(); ++s) {
                const std::optional<Sample> sample = runOnce(programs.at(p), home.path(), display.name(), watch);
                if (!sample) {
                    out << programs.at(p).name << ": did not show a window\n";
                    return 1;
                }
                figures[s][p].shown.append(sample->shownMs);
                figures[s][p].drawn.append(sample->drawnMs);
                figures[s][p].peaks.append(sample->peakKb);
            }
        }
        busy.append(100 * busyShare(roundStart, processorTimes()));
    }

    out << "Platform: " << platformText(platform, display.name()) << "\n";
    out << "Load averages over 1, 5 and 15 minutes: " << loadAtStart << " at the start, " << loadAverages()
        << " at the end, on " << QThread::idealThreadCount() << " processors; processors busy during a round "
        << QString::number(median(busy), 'f', 0) << "% (" << QString::number(smallest(busy), 'f', 0) << "–"
        << QString::number(largest(busy), 'f', 0) << "%), the programs measured included\n";
    out << "Start-up: from the program's start to its first window (the client: its login window) mapped, that is "
           "shown and exposed; beside it, to its first picture drawn into that window; peak memory by then.\n";
    for (qsizetype s = 0; s < starts.size(); ++s) {
        out << "Start-up and peak memory, " << starts.at(s) << ", " << runs
            << " runs, the order of the programs turning each round: median (smallest–largest)\n";
        for (qsizetype p = 0; p < programs.size(); ++p)
            out << QStringLiteral("  %1: shown %2 drawn %3 peak memory %4\n")
                       .arg(programs.at(p).name, -26)
                       .arg(spread(figures[s][p].shown, 1, "ms") + u',', -25)
                       .arg(spread(figures[s][p].drawn, 1, "ms") + u',', -25)
                       .arg(spread(figures[s][p].peaks, 1024, "MiB"));
        const auto ratios = [&](qsizetype of, qsizetype to) {
            return QStringLiteral("shown %1, drawn %2, peak memory %3")
                .arg(ratio(figures[s][of].shown, figures[s][to].shown),
                     ratio(figures[s][of].drawn, figures[s][to].drawn),
                     ratio(figures[s][of].peaks, figures[s][to].peaks));
        };
        out << "  ratio of the floor to the empty program: " << ratios(floorProgram, empty) << "\n";
        // The goals are judged on the ratio of the medians.
        const auto verdict = [&](qsizetype p, QList<double> Figures::*field, double goal) {
            return ratioOfMedians(figures[s][p].*field, figures[s][empty].*field) <= goal ? "met" : "MISSED";
        };
        for (qsizetype p = floorProgram + 1; p < programs.size(); ++p) {
            out << "  ratio of " << programs.at(p).name << " to the empty program: " << ratios(p, empty)
                << " (goal: shown within " << shownGoal << "x: " << verdict(p, &Figures::shown, shownGoal)
                << ", peak memory within " << peakGoal << "x: " << verdict(p, &Figures::peaks, peakGoal) << ")\n";
            out << "  ratio of " << programs.at(p).name << " to the floor (its own cost): " << ratios(p, floorProgram)
                << "\n";
        }
    }
    return 0;
}
