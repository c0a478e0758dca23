#include "platform/Processes.h"
#include "public/ClientState.h"
#include "public/Routines.h"
#include "public/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include <sys/stat.h>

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
    // wrong pick harms nobody.
    struct RecordedEnds
    {
        RecordedEnds()
        {
            platform::setTerminateProcessForTesting([this](qint64 pid, int*) {
                pids.append(pid);
                return true;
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
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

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
    // The file bearing the name, the program started ("%1" is that file, "%2" a link to it) and its arguments.
    QTest::addColumn<QString>("namedFile");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("ended");
    QTest::newRow("the program") << "program"
                                 << "%1" << QStringList{} << true;
    QTest::newRow("program started through a link of another name") << "program behind a link"
                                                                    << "%2" << QStringList{} << true;
    QTest::newRow("script started itself") << "script"
                                           << "%1" << QStringList{QStringLiteral("host:5900")} << true;
    QTest::newRow("script handed to its shell") << "script"
                                                << "/bin/sh" << QStringList{QStringLiteral("%1")} << true;
    // cat waits to open the pipe, as a reader of a pipe of that name does.
    QTest::newRow("reader of a pipe of that name") << "fifo"
                                                   << "cat" << QStringList{QStringLiteral("%1")} << false;
    QTest::newRow("shell given a command text and the name")
        << "script"
        << "/bin/sh" << QStringList{QStringLiteral("-c"), QStringLiteral("read -r line"), QStringLiteral("%1")}
        << false;
}

void TestEndProcesses::endsTheProgramButNotItsBystanders()
{
    QFETCH(QString, namedFile);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, ended);

    QTemporaryDir dir;
    clientFiles().logFile = dir.filePath(QStringLiteral("corvane.log"));
    const auto forgetLog = qScopeGuard([] { clientFiles().logFile.clear(); });
    const QString path = dir.filePath(kName);
    QVERIFY(makeNamedFile(namedFile, path));
    for (QString& argument : arguments)
        argument.replace(QStringLiteral("%1"), path);

    QProcess process;
    program.replace(QStringLiteral("%1"), path)
        .replace(QStringLiteral("%2"), dir.filePath(QStringLiteral("other-name")));
    process.start(program, arguments);
    // Started means its program runs: what the table shows of it from now on is settled.
    QVERIFY(process.waitForStarted());
    const auto stop = qScopeGuard([&] {
        process.kill();
        process.waitForFinished();
    });

    RecordedEnds recorded;
    endProcessesNamed(kName.toUpper() + QStringLiteral(".exe"));
    QCOMPARE(recorded.pids.contains(process.processId()), ended);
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
