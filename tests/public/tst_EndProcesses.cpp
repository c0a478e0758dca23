#include "platform/Processes.h"
#include "public/ClientState.h"
#include "public/Routines.h"
#include "public/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

class TestEndProcesses : public QObject
{
    Q_OBJECT

private slots:
    void endsRealProcessesByNameWithoutCase();
    void endsTheProgramButNotItsBystanders_data();
    void endsTheProgramButNotItsBystanders();
    void laterEndSeesAProgramStartedAfterTheEarlierOne();

private:
    // Records, instead of ending them, the processes that an end by name picks from the real table, so that a
    // wrong pick harms nobody. When told to, the system refuses each signal as it does for another user's
    // process.
    struct RecordedEnds
    {
        explicit RecordedEnds(bool refused = false)
        {
            platform::setTerminateProcessForTesting([this, refused](qint64 pid, int* errorCode) {
                pids.append(pid);
                if (refused && errorCode)
                    *errorCode = EPERM;
                return !refused;
            });
        }
        ~RecordedEnds() { platform::setTerminateProcessForTesting({}); }
        QList<qint64> pids;
    };
};

namespace {

// The name the tests end; a copy of the stand-in, a script or a pipe bears it.
const QString kName = QStringLiteral("CorvaneStandIn");

bool makeScript(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Waits on its input without a child of its own.
    file.write("#!/bin/sh\nread -r line\n");
    file.close();
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool makeNamedFile(const QString& kind, const QString& path)
{
    // Started through a link of another name, the program shows that name as its command name.
    if (kind == QStringLiteral("program behind a link"))
        return makeNamedFile(QStringLiteral("program"), path) &&
               QFile::link(path, QFileInfo(path).dir().filePath(QStringLiteral("other-name")));
    if (kind == QStringLiteral("program"))
        return QFile::copy(QStringLiteral(CORVANE_STANDIN), path) &&
               QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (kind == QStringLiteral("script"))
        return makeScript(path);
    if (kind == QStringLiteral("folder"))
        return QDir().mkdir(path);
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// A perl script of no particular name that waits on its input.
bool makePerlTool(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("my $line = <STDIN>;\n") > 0;
}

// The arguments the kernel shows for the process, NUL-separated; empty while its new program is still loading.
QByteArray commandLineOf(qint64 pid)
{
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return commandLine.open(QIODevice::ReadOnly) ? commandLine.readAll() : QByteArray();
}

constexpr uid_t kNobody = 65534;

// The real user id of a running process, from its status; -1 when it cannot be read.
qint64 realUidOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Uid:"))
            return line.mid(4).simplified().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Makes the process run its program as the user nobody. The test's folder is closed to nobody, so the program
// is opened while the child is still root and run from that descriptor. What the child uses is made here,
// before the fork.
struct RunAsNobody
{
    RunAsNobody(const QString& program, const QStringList& arguments)
        : path(QFile::encodeName(program)), words{QFile::encodeName(program)}
    {
        for (const QString& argument : arguments)
            words.append(argument.toLocal8Bit());
        for (QByteArray& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
    }

    void applyTo(QProcess& process)
    {
        process.setChildProcessModifier([this] {
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                ::setresuid(kNobody, kNobody, kNobody) != 0)
                ::_exit(120);
            ::fexecve(fd, argv.data(), environ);
            ::_exit(121);
        });
    }

    QByteArray path;
    QList<QByteArray> words;
    std::vector<char*> argv;
};

} // namespace

void TestEndProcesses::endsRealProcessesByNameWithoutCase()
{
    QTemporaryDir dir;
    clientFiles().logFile = dir.filePath(QStringLiteral("corvane.log"));
    // Names of our own, so no other test's or user's process can match.
    const QStringList names{QStringLiteral("CorvaneStandIn"), QStringLiteral("corvanestandin"),
                            QStringLiteral("CorvaneStandInKeep")};
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < names.size(); ++i) {
        QDir(dir.path()).mkdir(QString::number(i));
        const QString copy = dir.filePath(QStringLiteral("%1/%2").arg(i).arg(names.at(i)));
        QVERIFY(QFile::copy(QStringLiteral(CORVANE_STANDIN), copy));
        QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        auto process = std::make_unique<QProcess>();
        process->start(copy, {});
        QVERIFY(process->waitForStarted());
        processes.push_back(std::move(process));
    }

    endProcessesNamed(QStringLiteral("CORVANESTANDIN.exe"));

    QVERIFY(processes.at(0)->waitForFinished(10000));
    QVERIFY(processes.at(1)->waitForFinished(10000));
    QCOMPARE(processes.at(2)->state(), QProcess::Running);
    QVERIFY(!processes.at(2)->waitForFinished(200));
    QCOMPARE(textfile::loadLines(clientFiles().logFile).size(), 2);

    processes.at(2)->kill();
    processes.at(2)->waitForFinished();
    clientFiles().logFile.clear();
}

void TestEndProcesses::endsTheProgramButNotItsBystanders_data()
{
    // The file bearing the name, the program started ("%1" is that file, "%2" a link to it, "%3" a perl tool of
    // another name) and its arguments; whether it runs as this user or as nobody; whether the system refuses
    // the signal; whether the end picks the process, and so signals it.
    QTest::addColumn<QString>("namedFile");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("signalled");
    QTest::newRow("the program") << "program"
                                 << "%1" << QStringList{} << false << false << true;
    QTest::newRow("program started through a link of another name") << "program behind a link"
                                                                    << "%2" << QStringList{} << false << false << true;
    QTest::newRow("script started itself")
        << "script"
        << "%1" << QStringList{QStringLiteral("host:5900")} << false << false << true;
    QTest::newRow("script handed to its shell")
        << "script"
        << "/bin/sh" << QStringList{QStringLiteral("%1")} << false << false << true;
    // The signal is sent; that it was refused is what the log says.
    QTest::newRow("program whose end the system refuses") << "program"
                                                          << "%1" << QStringList{} << false << true << true;
    // cat waits to open the pipe, as a reader of a pipe of that name does.
    QTest::newRow("reader of a pipe of that name")
        << "fifo"
        << "cat" << QStringList{QStringLiteral("%1")} << false << false << false;
    QTest::newRow("shell given a command text and the name")
        << "script"
        << "/bin/sh" << QStringList{QStringLiteral("-c"), QStringLiteral("read -r line"), QStringLiteral("%1")} << false
        << false << false;
    // The folder of that name is the option's argument; the script is the tool.
    QTest::newRow("interpreter given a folder of that name by an option")
        << "folder"
        << "perl" << QStringList{QStringLiteral("-I"), QStringLiteral("%1"), QStringLiteral("%3")} << false << false
        << false;
    // Also when the client runs as root, another user's program is theirs.
    QTest::newRow("the program run by another user") << "program"
                                                     << "%1" << QStringList{} << true << false << false;
}

void TestEndProcesses::endsTheProgramButNotItsBystanders()
{
    QFETCH(QString, namedFile);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, asNobody);
    QFETCH(bool, refused);
    QFETCH(bool, signalled);

    QTemporaryDir dir;
    clientFiles().logFile = dir.filePath(QStringLiteral("corvane.log"));
    const auto forgetLog = qScopeGuard([] { clientFiles().logFile.clear(); });
    const QString path = dir.filePath(kName);
    QVERIFY(makeNamedFile(namedFile, path));
    const QString tool = dir.filePath(QStringLiteral("tool.pl"));
    QVERIFY(makePerlTool(tool));
    for (QString& argument : arguments)
        argument.replace(QStringLiteral("%1"), path).replace(QStringLiteral("%3"), tool);

    QProcess process;
    program.replace(QStringLiteral("%1"), path)
        .replace(QStringLiteral("%2"), dir.filePath(QStringLiteral("other-name")));
    std::unique_ptr<RunAsNobody> nobody;
    if (asNobody) {
        if (::geteuid() != 0)
            QSKIP("only root starts a program as another user");
        QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFile::ReadOther | QFile::ExeOther));
        nobody = std::make_unique<RunAsNobody>(program, arguments);
        nobody->applyTo(process);
    }
    process.start(program, arguments);
    QVERIFY(process.waitForStarted());
    // Started means the new program was taken on, not that it is loaded: its arguments show a moment later, and
    // until then nobody can tell which script a shell runs. Only from then on is what the table shows settled.
    QTRY_VERIFY_WITH_TIMEOUT(!commandLineOf(process.processId()).isEmpty(), 10000);
    const auto stop = qScopeGuard([&] {
        process.kill();
        process.waitForFinished();
    });
    if (asNobody) {
        // Runs, as nobody: a child that failed on its way would prove nothing.
        QTRY_COMPARE_WITH_TIMEOUT(realUidOf(process.processId()), qint64(kNobody), 10000);
        QVERIFY(!process.waitForFinished(100));
    }

    RecordedEnds recorded(refused);
    const QString asked = kName.toUpper() + QStringLiteral(".exe");
    endProcessesNamed(asked);
    QCOMPARE(recorded.pids.contains(process.processId()), signalled);

    // The log says what happened: an end where the signal went out, a refusal where the system refused it.
    const QStringList log = textfile::loadLines(clientFiles().logFile);
    const bool loggedAsEnded = std::any_of(log.begin(), log.end(), [&](const QString& line) {
        return line.endsWith(QStringLiteral("[-KillProcess-]\t\u3010") + asked + QStringLiteral("\u3011;"));
    });
    const QRegularExpression pid(QStringLiteral("\\b%1\\b").arg(process.processId()));
    const bool loggedAsRefused = std::any_of(log.begin(), log.end(), [&](const QString& line) {
        const QString message = line.section(QStringLiteral("[-KillProcess-]"), 1);
        return message.contains(QStringLiteral("拒绝")) && message.contains(pid);
    });
    if (signalled)
        QCOMPARE(loggedAsEnded, !refused);
    QCOMPARE(loggedAsRefused, signalled && refused);
}

void TestEndProcesses::laterEndSeesAProgramStartedAfterTheEarlierOne()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(kName);
    QVERIFY(makeNamedFile(QStringLiteral("program"), path));
    RecordedEnds recorded;
    endProcessesNamed(kName);

    QProcess process;
    process.start(path, {});
    QVERIFY(process.waitForStarted());
    const auto stop = qScopeGuard([&] {
        process.kill();
        process.waitForFinished();
    });
    QVERIFY(!recorded.pids.contains(process.processId()));
    endProcessesNamed(kName);
    QVERIFY(recorded.pids.contains(process.processId()));
}

QTEST_GUILESS_MAIN(TestEndProcesses)
#include "tst_EndProcesses.moc"
