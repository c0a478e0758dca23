// corvane-bench-downloads [--seconds S] [--version-mb N] [--quillet PROGRAM]...
// Runs the version check and the upgrader against hostile servers (bench/downloads/hostileserver.h) and
// prints, per case, the program's peak memory, the most it put into its temporary folder, how long it took
// to end and what it ended with:
//   the version check (this program run again as a child, the check in a dialog as the client shows it)
//   against a version file of N MB (300 by default) sent chunked and with a Content-Length, and against
//   one that comes a byte every 2 s;
//   Quillet against an installer without end, with and without a size named by the HEAD answer, and
//   stopped by SIGTERM, SIGINT and SIGHUP while it downloads (after 3 s or 16 MB on disk).
// A case that has not ended after S seconds (60 by default) is stopped with SIGTERM, then SIGKILL. Other
// Quillet programs (an earlier build, say) join the same cases, so a before and an after come from one run.

#include "../BenchStats.h"
#include "hostileserver.h"

#include "client/VersionCheckDialog.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 MiB = 1024 * 1024;

struct Figures
{
    double peakMb = 0;
    double diskPeakMb = 0;
    double leftMb = 0;          // in the temporary folder after the program ended
    double endSeconds = -1;     // -1: stopped by us
    double failureSeconds = -1; // first error output (Quillet) or the failure shown (version check)
    double servedMb = 0;
    QString outcome;
};

qint64 bytesUnder(const QString& folder)
{
    qint64 total = 0;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext())
        total += files.nextFileInfo().size();
    return total;
}

// Runs the program until it ends or `seconds` pass; then stops it. stopAfterMs >= 0 sends stopSignal then,
// or as soon as 16 MB of the download are on disk, whichever comes first.
Figures watch(const QString& program, const QStringList& arguments, const HostileServer& server, int seconds,
              int stopAfterMs = -1, int stopSignal = SIGTERM)
{
    Figures figures;
    QTemporaryDir temp;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"TMPDIR"_s, temp.path());
    // Its runtime folder beside it, so that nothing but the program's own reports reaches its error output.
    const QString runtime = temp.path() + u"/../"_s + QFileInfo(temp.path()).fileName() + u"-run"_s;
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const auto removeRuntime = qScopeGuard([runtime] { QDir(runtime).removeRecursively(); });
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtime);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    process.setProcessEnvironment(environment);
    // As started from a terminal: a background start must not leave SIGINT ignored.
    process.setChildProcessModifier([] { ::signal(SIGINT, SIG_DFL); });
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        figures.outcome = u"did not start"_s;
        return figures;
    }
    const qint64 pid = process.processId();
    QElapsedTimer clock;
    clock.start();
    bool stopped = false;
    QByteArray errors;
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(50);
        if (const QByteArray more = process.readAllStandardError(); !more.isEmpty()) {
            if (errors.isEmpty() && figures.failureSeconds < 0)
                figures.failureSeconds = clock.elapsed() / 1000.0;
            errors += more;
        }
        const qint64 hwm = statusKb(pid, "VmHWM:");
        if (hwm > 0)
            figures.peakMb = std::max(figures.peakMb, hwm / 1024.0);
        figures.diskPeakMb = std::max(figures.diskPeakMb, bytesUnder(temp.path()) / double(MiB));
        if (!stopped && stopAfterMs >= 0 && (clock.elapsed() >= stopAfterMs || figures.diskPeakMb >= 16)) {
            stopped = true;
            ::kill(pid_t(pid), stopSignal);
        }
        if (!stopped && clock.elapsed() >= seconds * 1000) {
            stopped = true;
            figures.outcome = u"still running after %1 s; "_s.arg(seconds);
            ::kill(pid_t(pid), SIGTERM);
        }
        if (stopped && clock.elapsed() >= seconds * 1000 + 10000)
            process.kill();
    }
    process.waitForFinished();
    if (figures.outcome.isEmpty() || stopAfterMs >= 0)
        figures.endSeconds = clock.elapsed() / 1000.0;
    errors += process.readAllStandardError();
    const QByteArray output = process.readAllStandardOutput().trimmed();
    figures.leftMb = bytesUnder(temp.path()) / double(MiB);
    figures.servedMb = server.bytesSent() / double(MiB);
    if (process.exitStatus() == QProcess::CrashExit)
        figures.outcome += u"ended by a signal"_s;
    else
        figures.outcome += u"exit %1"_s.arg(process.exitCode());
    QString said = QString::fromUtf8(output.isEmpty() ? errors.trimmed() : output);
    said = said.section(u'\n', -1);
    if (said.size() > 90)
        said = said.left(90) + u"..."_s;
    if (!said.isEmpty())
        figures.outcome += u": "_s + said;
    return figures;
}

void print(const QString& name, const Figures& f)
{
    std::printf("  %-44s peak %7.1f MB  disk peak %7.1f MB  left %7.1f MB  served %7.1f MB  failed at %6s  "
                "ended at %6s\n      %s\n",
                qPrintable(name), f.peakMb, f.diskPeakMb, f.leftMb, f.servedMb,
                f.failureSeconds < 0 ? "-" : qPrintable(QString::number(f.failureSeconds, 'f', 1) + u" s"_s),
                f.endSeconds < 0 ? "-" : qPrintable(QString::number(f.endSeconds, 'f', 1) + u" s"_s),
                qPrintable(f.outcome));
    std::fflush(stdout);
}

// The child: one version check as the client runs it; prints how it ended and after how long.
int checkVersion(const QString& host)
{
    VersionCheckDialog dialog(nullptr, host, u"6.0.16.915"_s, u"http://127.0.0.1/OZDesktop/Service.asmx"_s);
    QElapsedTimer clock;
    clock.start();
    QString failure;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
        auto* button = dialog.findChild<QPushButton*>(u"btnClose"_s);
        if (button->text() != u"确定"_s)
            return;
        failure = dialog.findChild<QLabel*>(u"lblMsg"_s)->text().simplified();
        std::fprintf(stderr, "failed\n");
        button->click();
    });
    poll.start(20);
    dialog.exec();
    std::printf("result %d after %.1f s%s%s\n", dialog.resultCode(), clock.elapsed() / 1000.0,
                failure.isEmpty() ? "" : ": ", qPrintable(failure.left(200)));
    return 0;
}

using Answers = QHash<QByteArray, HostileAnswer>;

} // namespace

int main(int argc, char** argv)
{
    // Headless: the dialog is measured, not looked at.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    if (arguments.value(0) == u"--check-version"_s)
        return checkVersion(arguments.value(1));

    int seconds = 60;
    qint64 versionMb = 300;
    QStringList quillets;
    for (qsizetype i = 0; i + 1 < arguments.size(); i += 2) {
        if (arguments.at(i) == u"--seconds"_s)
            seconds = arguments.at(i + 1).toInt();
        else if (arguments.at(i) == u"--version-mb"_s)
            versionMb = arguments.at(i + 1).toLongLong();
        else if (arguments.at(i) == u"--quillet"_s)
            quillets.append(arguments.at(i + 1));
    }
    if (quillets.isEmpty())
        quillets.append(QStringLiteral(QUILLET_PROGRAM));
    using Coding = HostileAnswer::Coding;
    const QString self = QCoreApplication::applicationFilePath();

    std::printf("Version check (this build), cases stopped after %d s:\n", seconds);
    const struct
    {
        QString name;
        Answers answers;
    } versionCases[] = {
        {u"a version file of 6 bytes (control)"_s,
         {{"GET", {HostileServer::sizedHead(6) + "6.0.17", Coding::Raw, 0, 0}}}},
        {u"%1 MB, chunked"_s.arg(versionMb),
         {{"GET", {HostileServer::chunkedHead(), Coding::Chunked, versionMb * MiB}}}},
        {u"%1 MB, with a Content-Length"_s.arg(versionMb),
         {{"GET", {HostileServer::sizedHead(versionMb * MiB), Coding::Raw, versionMb * MiB}}}},
        {u"64 KB of one word (the limit; shown in the error)"_s,
         {{"GET", {HostileServer::sizedHead(64 * 1024) + QByteArray(64 * 1024, 'x'), Coding::Raw, 0, 0}}}},
        {u"one byte every 2 s"_s, {{"GET", {HostileServer::chunkedHead(), Coding::Chunked, -1, 2000}}}},
    };
    for (const auto& c : versionCases) {
        HostileServer server(c.answers);
        print(c.name, watch(self, {u"--check-version"_s, server.host()}, server, seconds));
    }

    const Answers endlessUnsized{{"HEAD", {HostileServer::chunkedHead(), Coding::Raw, 0}},
                                 {"GET", {HostileServer::chunkedHead(), Coding::Chunked, -1}}};
    const Answers endlessSized{{"HEAD", {HostileServer::sizedHead(64 * MiB), Coding::Raw, 0}},
                               {"GET", {HostileServer::chunkedHead(), Coding::Chunked, -1}}};
    for (const QString& quillet : quillets) {
        std::printf("Quillet %s:\n", qPrintable(quillet));
        const auto run = [&](const QString& name, const Answers& answers, int stopAfterMs = -1,
                             int stopSignal = SIGTERM) {
            HostileServer server(answers);
            print(name, watch(quillet, {server.host(), u"6.0.16.915"_s, u"6.0.17.1"_s}, server, seconds, stopAfterMs,
                              stopSignal));
        };
        run(u"a whole installer of 64 MB (control)"_s,
            {{"HEAD", {HostileServer::sizedHead(64 * MiB), Coding::Raw, 0}},
             {"GET", {HostileServer::sizedHead(64 * MiB), Coding::Raw, 64 * MiB}}});
        run(u"no size named, chunked without end"_s, endlessUnsized);
        run(u"64 MB named, chunked without end"_s, endlessSized);
        run(u"SIGTERM during a download without end"_s, endlessUnsized, 3000, SIGTERM);
        run(u"SIGINT during a download without end"_s, endlessUnsized, 3000, SIGINT);
        run(u"SIGHUP during a download without end"_s, endlessUnsized, 3000, SIGHUP);
    }
    return 0;
}
