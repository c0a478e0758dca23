/*
 * Tests the process helpers: splitting a command line into arguments and quoting one argument so
 * it splits back unchanged, comparing program names, deciding whether a process entry belongs to a
 * wanted program, reading the live process table, ending a process, starting command lines and
 * argument lists with no shell, and seeing a child blocked on its standard input. The pure
 * functions are driven by data rows. The other tests start real children with QProcess or fork and
 * poll with timeouts, because a new child's entry only settles once it has started its program.
 * Scope guards stop or reap most children and undo the test table hook, even when a check fails.
 */
#include "platform/Processes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

class TestProcesses : public QObject
{
    Q_OBJECT

private slots:
    void splitCommandLine_data();
    void splitCommandLine();
    void quotedArgumentReadsBack_data();
    void quotedArgumentReadsBack();
    void sameProgramName_data();
    void sameProgramName();
    void isProcessOf_data();
    void isProcessOf();
    void processesOfFiltersATestTableAsItStands();
    void scriptIsKnownByTheNameItWasStartedUnder_data();
    void scriptIsKnownByTheNameItWasStartedUnder();
    void tableSeesChildAndTerminateEndsIt();
    void endedProcessIsNotLookedFor();
    void startCommandLineRunsWithoutShell();
    void runCommandLineAndWaitGivesExitCode();
    void emptyCommandLineFails();
    void startProgramPassesArgumentsAsTheyStand();
    void readingStandardInputIsSeen();
};

// Rows expect the quoting rules of Windows command lines. Backslashes are literal unless they come
// right before a quote. 2n backslashes before a quote give n backslashes, and the quote opens or
// closes. 2n+1 backslashes give n backslashes and a literal quote.
void TestProcesses::splitCommandLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("blanks and tabs") << QStringLiteral("  a  b\tc ") << QStringList{"a", "b", "c"};
    QTest::newRow("quotes group") << QStringLiteral("\"C:\\Program Files\\x.exe\" /v:host")
                                  << QStringList{"C:\\Program Files\\x.exe", "/v:host"};
    QTest::newRow("quote inside argument") << QStringLiteral("a\"b c\"d") << QStringList{"ab cd"};
    QTest::newRow("empty quoted argument") << QStringLiteral("a \"\" b") << QStringList{"a", "", "b"};
    QTest::newRow("backslashes not before a quote are literal")
        << QStringLiteral("a\\\\b c\\d") << QStringList{"a\\\\b", "c\\d"};
    QTest::newRow("2n backslashes then quote") << QStringLiteral("\"a\\\\\" b") << QStringList{"a\\", "b"};
    // The text "a\" b": one backslash before the quote makes the quote literal, so the blank stays
    // inside and one argument a" b results.
    QTest::newRow("2n+1 backslashes then quote") << QStringLiteral("\"a\\\" b\"") << QStringList{"a\" b"};
    // Inside quotes, "" yields one literal quote, so "a""b" reads as a"b.
    QTest::newRow("doubled quote inside quotes") << QStringLiteral("\"a\"\"b\"") << QStringList{"a\"b"};
    QTest::newRow("unclosed quote runs to the end") << QStringLiteral("a \"b c") << QStringList{"a", "b c"};
    // Only blanks split. $( ), ;, backticks and | pass through as plain text, since no shell reads
    // the line.
    QTest::newRow("shell characters are plain text")
        << QStringLiteral("x $(id) ;rm -rf `y` | z") << QStringList{"x", "$(id)", ";rm", "-rf", "`y`", "|", "z"};
    // An empty line yields no arguments, not one empty argument.
    QTest::newRow("empty") << QString() << QStringList{};
}

void TestProcesses::splitCommandLine()
{
    QFETCH(QString, line);
    QFETCH(QStringList, arguments);
    QCOMPARE(platform::splitCommandLine(line), arguments);
}

void TestProcesses::quotedArgumentReadsBack_data()
{
    QTest::addColumn<QString>("argument");
    QTest::newRow("plain") << QStringLiteral("v6.0.16");
    QTest::newRow("empty") << QString();
    QTest::newRow("blank") << QStringLiteral("/opt/my apps/Quillet");
    QTest::newRow("tab") << QStringLiteral("a\tb");
    QTest::newRow("quote") << QStringLiteral("say \"hi\"");
    QTest::newRow("backslash before a quote") << QStringLiteral("a\\\"b");
    // The trailing backslash must survive quoting without escaping the closing quote that the
    // blank forces.
    QTest::newRow("trailing backslash in a quoted argument") << QStringLiteral("C:\\my dir\\");
    QTest::newRow("backslashes elsewhere") << QStringLiteral("a\\\\b");
    QTest::newRow("shell characters") << QStringLiteral("$(id) ;rm -rf `y` | z");
}

// The neighbours "prog" and "next" show the quoted argument neither spills into them nor takes
// them in; an empty argument must read back as one empty argument.
void TestProcesses::quotedArgumentReadsBack()
{
    QFETCH(QString, argument);
    const QString line =
        QStringLiteral("prog ") + platform::quoteCommandLineArgument(argument) + QStringLiteral(" next");
    QCOMPARE(platform::splitCommandLine(line), (QStringList{QStringLiteral("prog"), argument, QStringLiteral("next")}));
}

// Rows expect names to match ignoring case and a ".exe" suffix on either side. mstsc.exe against
// mstscx shows that stripping the suffix is no prefix match.
void TestProcesses::sameProgramName_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("suffix and case") << "openvpn"
                                     << "OPENVPN.EXE" << true;
    QTest::newRow("both suffixed") << "velmarlink.exe"
                                   << "VelmarLink.exe" << true;
    QTest::newRow("different") << "openvpn"
                               << "openvpn2" << false;
    QTest::newRow("suffix only on one side, different stem") << "mstsc.exe"
                                                             << "mstscx" << false;
}

void TestProcesses::sameProgramName()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(platform::sameProgramName(a, b), same);
}

// A process matches by its program file, its command name, the file name of argv[0], or a script
// path that comes right after an interpreter or env. That script path must follow no options and
// no variables.
void TestProcesses::isProcessOf_data()
{
    QTest::addColumn<QString>("programFile");
    QTest::addColumn<QString>("commandName");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<bool>("matches");

    // The program itself, under any of its names.
    QTest::newRow("executable") << "velmarviewer"
                                << "velmarviewer" << QStringList{"/opt/v/velmarviewer", "host:5900"}
                                << "velmarviewer.exe" << true;
    QTest::newRow("executable started through a link of another name")
        << "velmarlink"
        << "vlink" << QStringList{"vlink"} << "velmarlink.exe" << true;
    QTest::newRow("name in capitals") << "openvpn"
                                      << "openvpn" << QStringList{"openvpn"} << "OPENVPN.EXE" << true;
    QTest::newRow("argv[0] only") << "sleep"
                                  << "sleep" << QStringList{"velmarlink", "60"} << "velmarlink.exe" << true;
    QTest::newRow("script started itself, by its command name")
        << "python3.11"
        << "velmarviewer" << QStringList{"/usr/bin/python3", "/opt/v/velmarviewer"} << "velmarviewer.exe" << true;
    // The kernel keeps 15 characters of a command name. "velmarviewer-ex" is the first 15 of
    // "velmarviewer-extra", so a 15-character name matches any wanted name it begins.
    QTest::newRow("long command name, shortened by the kernel")
        << "dash"
        << "velmarviewer-ex" << QStringList{"/bin/sh", "/opt/v/velmarviewer-extra"} << "velmarviewer-extra" << true;
    // The ".exe" suffix is dropped before the 15-character comparison.
    QTest::newRow("long name with suffix") << "dash"
                                           << "velmarviewer-ex" << QStringList{} << "velmarviewer-extra.exe" << true;

    // A script handed to its interpreter, which shows as program file and command name.
    QTest::newRow("script handed to its interpreter")
        << "python3.11"
        << "python3" << QStringList{"python3", "/opt/v/velmarviewer", "host:5900"} << "velmarviewer.exe" << true;
    QTest::newRow("script in the working folder") << "dash"
                                                  << "sh" << QStringList{"sh", "velmarlink"} << "velmarlink" << true;
    QTest::newRow("env on its way to the interpreter")
        << "env"
        << "env" << QStringList{"/usr/bin/env", "sh", "/opt/v/velmarviewer"} << "velmarviewer" << true;
    QTest::newRow("env starting the program") << "env"
                                              << "env" << QStringList{"env", "velmarlink"} << "velmarlink" << true;

    // Bystanders: a file of that name among the arguments does not make a process the program.
    QTest::newRow("reader of a pipe of that name")
        << "cat"
        << "cat" << QStringList{"cat", "/tmp/x/velmarlink.exe"} << "velmarlink.exe" << false;
    QTest::newRow("pager on a log of that name")
        << "less"
        << "less" << QStringList{"less", "/var/log/openvpn"} << "openvpn.exe" << false;
    QTest::newRow("editor on a file of that name")
        << "vim.basic"
        << "vim" << QStringList{"vim", "-O", "openvpn", "/etc/openvpn"} << "openvpn" << false;
    QTest::newRow("env running another program on the file")
        << "env"
        << "env" << QStringList{"env", "LANG=C", "cat", "/x/openvpn"} << "openvpn" << false;
    // After -c the next argument is command text and later ones fill $0 and up, so none is a
    // script.
    QTest::newRow("shell given a command text")
        << "dash"
        << "sh" << QStringList{"sh", "-c", "cat /x/openvpn", "/x/openvpn"} << "openvpn" << false;
    // "-ec" bundles c, so it counts as -c.
    QTest::newRow("bundled command option") << "bash"
                                            << "bash" << QStringList{"bash", "-ec", "/x/openvpn"} << "openvpn" << false;
    // -m names a module, not a script file.
    QTest::newRow("interpreter given a module")
        << "python3.11"
        << "python3" << QStringList{"python3", "-m", "openvpn"} << "openvpn" << false;
    // "-" makes the interpreter read its script from standard input, so what follows is only an
    // argument.
    QTest::newRow("interpreter reading standard input")
        << "dash"
        << "sh" << QStringList{"sh", "-", "/x/openvpn"} << "openvpn" << false;
    // Something before the name: an option may take it as its argument, so it is no script there.
    QTest::newRow("folder given by an option")
        << "perl5.36.0"
        << "perl" << QStringList{"perl", "-I", "/home/u/velmarlink", "tool.pl"} << "velmarlink" << false;
    QTest::newRow("interpreter options before the name")
        << "perl5.36.0"
        << "perl" << QStringList{"perl", "-w", "-T", "/opt/v/velmarlink.exe"} << "velmarlink" << false;
    // Even "--" counts as something before the name, so the name after it is not taken as the
    // script.
    QTest::newRow("name after the end of options")
        << "bash"
        << "bash" << QStringList{"bash", "--", "/opt/v/velmarlink"} << "velmarlink" << false;
    QTest::newRow("env with variables before the name")
        << "env"
        << "env" << QStringList{"env", "LANG=C", "velmarlink"} << "velmarlink" << false;
    QTest::newRow("interpreter options after env")
        << "env"
        << "env" << QStringList{"env", "python3", "-u", "/opt/v/velmarviewer"} << "velmarviewer" << false;
    // Only the first argument after the interpreter can be the script; later ones are its
    // arguments.
    QTest::newRow("argument of a script")
        << "python3.11"
        << "python3" << QStringList{"python3", "/opt/v/tool", "/x/openvpn"} << "openvpn" << false;
    QTest::newRow("the interpreter alone") << "python3.11"
                                           << "python3" << QStringList{"python3"} << "velmarviewer" << false;
    // "velmar" is shorter than 15 characters, so it is a whole name and is never used as a prefix.
    QTest::newRow("short command name is no prefix") << "dash"
                                                     << "velmar" << QStringList{} << "velmarviewer" << false;
    // Also 15 characters, but it differs from the first 15 of the wanted name.
    QTest::newRow("shortened name of another program")
        << "dash"
        << "velmarviewer-ab" << QStringList{} << "velmarviewer-extra" << false;
}

void TestProcesses::isProcessOf()
{
    QFETCH(QString, programFile);
    QFETCH(QString, commandName);
    QFETCH(QStringList, arguments);
    QFETCH(QString, wanted);
    QFETCH(bool, matches);
    platform::ProcessEntry process{7, 1, programFile, commandName, arguments};
    QCOMPARE(platform::isProcessOf(process, wanted), matches);
}

void TestProcesses::processesOfFiltersATestTableAsItStands()
{
    // Tables of other tests give only the program file; nothing of the cheap look may drop them.
    platform::setProcessTableForTesting([] {
        return QList<platform::ProcessEntry>{{10, 1, QStringLiteral("openvpn")},
                                             {11, 1, QStringLiteral("cat"), QStringLiteral("cat"),
                                              QStringList{QStringLiteral("cat"), QStringLiteral("/x/openvpn")}},
                                             {12, 1, QStringLiteral("OpenVPN")}};
    });
    // Resets the hook so later tests read the real table even if a check fails.
    const auto restore = qScopeGuard([] { platform::setProcessTableForTesting({}); });
    QList<qint64> pids;
    for (const platform::ProcessEntry& process : platform::processesOf(QStringLiteral("openvpn.exe")))
        pids.append(process.pid);
    // Entry 12 matches despite its capitals. Entry 11, cat reading /x/openvpn, is a bystander. The
    // order follows the table.
    QCOMPARE(pids, (QList<qint64>{10, 12}));
}

void TestProcesses::scriptIsKnownByTheNameItWasStartedUnder_data()
{
    QTest::addColumn<QString>("interpreter");
    QTest::newRow("named interpreter") << QStringLiteral("#!/bin/sh");
    // env starts the interpreter anew: the command name is the interpreter's, the script follows it.
    QTest::newRow("interpreter found by env") << QStringLiteral("#!/usr/bin/env sh");
}

void TestProcesses::scriptIsKnownByTheNameItWasStartedUnder()
{
    QFETCH(QString, interpreter);
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("velmarviewer-standin"));
    {
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Ends its own child when it is ended.
        file.write(interpreter.toUtf8() + "\ntrap 'kill $! 2>/dev/null; exit 0' TERM\nsleep 60 &\nwait\n");
    }
    // Owner execute lets QProcess start the file directly, so the kernel runs the interpreter
    // named in its first line.
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcess child;
    child.start(script, {QStringLiteral("host:5900")});
    QVERIFY(child.waitForStarted());
    // terminate lets the script's trap end its sleep; kill follows only after 10 seconds without
    // exit.
    const auto end = qScopeGuard([&] {
        child.terminate();
        if (!child.waitForFinished(10000))
            child.kill();
    });

    // Reads a fresh table on each call; an empty entry stands for a pid not (yet) listed.
    const auto entry = [&] {
        const QList<platform::ProcessEntry> table = platform::processTable();
        const auto it =
            std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.pid == child.processId(); });
        return it == table.end() ? platform::ProcessEntry{} : *it;
    };
    // Until the new process has started its interpreter, the table shows this test's own name, then env's, and
    // for a moment during each start an empty command line: wait for one settled view of the interpreter.
    platform::ProcessEntry found;
    // The comma operator stores the entry and then tests it. Excluding env waits until env has
    // handed over to sh in the second row.
    QTRY_VERIFY_WITH_TIMEOUT(
        (found = entry(), platform::isProcessOf(found, QStringLiteral("velmarviewer-standin.exe")) &&
                              !platform::sameProgramName(found.name, QStringLiteral("env"))),
        10000);
    // The program file is the interpreter's, so the match must come from the script path in the
    // arguments.
    QVERIFY2(!platform::sameProgramName(found.name, QStringLiteral("velmarviewer-standin")), qPrintable(found.name));
    QVERIFY(platform::isProcessOf(found, QStringLiteral("velmarviewer-standin.exe")));
    // The command name is cut to 15 characters, but "velmarviewer" is only 12. It is a whole name
    // and must not match as a prefix.
    QVERIFY(!platform::isProcessOf(found, QStringLiteral("velmarviewer")));
    // The script's argument is no name of the process.
    QVERIFY(!platform::isProcessOf(found, QStringLiteral("host:5900")));

    // The look that reads only command names first still takes the interpreter for a closer look.
    const QList<platform::ProcessEntry> named = platform::processesOf(QStringLiteral("velmarviewer-standin.exe"));
    QVERIFY(std::any_of(named.begin(), named.end(), [&](const auto& e) { return e.pid == child.processId(); }));
}

void TestProcesses::tableSeesChildAndTerminateEndsIt()
{
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(child.waitForStarted());

    const QList<platform::ProcessEntry> table = platform::processTable();
    const auto it = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.pid == child.processId(); });
    QVERIFY(it != table.end());
    // The child's parent is this test process, and its real uid is ours.
    QCOMPARE(it->parentPid, QCoreApplication::applicationPid());
    QCOMPARE(it->realUid, qint64(::getuid()));
    QCOMPARE(it->name, QStringLiteral("sleep"));
    QCOMPARE(it->commandName, QStringLiteral("sleep"));
    QCOMPARE(it->arguments.size(), 2);
    QVERIFY(it->arguments.at(0).endsWith(QStringLiteral("sleep")));
    QCOMPARE(it->arguments.at(1), QStringLiteral("60"));
    // The table comes sorted by pid.
    QVERIFY(std::is_sorted(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; }));

    QVERIFY(platform::terminateProcess(child.processId()));
    QVERIFY(child.waitForFinished(10000));
    // QProcess reports CrashExit for a child ended by a signal.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit); // ended by the signal

    int error = 0;
    // Pid 0 is refused, and a nonzero error code is reported through the pointer.
    QVERIFY(!platform::terminateProcess(0, &error));
    QVERIFY(error != 0);
}

// A process that has ended and waits for its parent runs no program any more: ending it by name finds
// nothing, though its command name still reads as the program's.
void TestProcesses::endedProcessIsNotLookedFor()
{
    const QString name = QStringLiteral("ended-standin");
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::prctl(PR_SET_NAME, "ended-standin");
        ::_exit(0);
    }
    // Reaping only at scope end keeps the ended child visible while the test looks.
    const auto reap = qScopeGuard([&] { ::waitpid(child, nullptr, 0); });
    const auto ended = [&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        // In /proc/<pid>/stat the state follows the parenthesised name; "Z" marks a process that
        // has ended and awaits its parent.
        return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
    };
    QTRY_VERIFY_WITH_TIMEOUT(ended(), 10000);

    const QList<platform::ProcessEntry> table = platform::processTable();
    const auto it = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.pid == child; });
    QVERIFY(it != table.end());
    // The table still lists it under its name, yet processesOf must leave it out.
    QCOMPARE(it->commandName, name);
    const QList<platform::ProcessEntry> named = platform::processesOf(name);
    QVERIFY(std::none_of(named.begin(), named.end(), [&](const auto& e) { return e.pid == child; }));
}

void TestProcesses::startCommandLineRunsWithoutShell()
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    // The shell sees only what its own arguments ask; a ';' of the command line reaches it as plain text.
    const QString line =
        QStringLiteral("/bin/sh -c \"printf '%s|' \\\"$0\\\" \\\"$1\\\" > '%1'\" \"a b\" \";x\"").arg(out);
    QString error;
    const qint64 pid = platform::startCommandLine(line, dir.path(), &error);
    QVERIFY2(pid > 0, qPrintable(error));
    QDeadlineTimer deadline(10000);
    // startCommandLine returns once the child has started, so the test polls for the output file.
    while (!QFile::exists(out) || QFile(out).size() == 0) {
        QVERIFY(!deadline.hasExpired());
        QThread::msleep(20);
    }
    // A short pause lets printf finish after the first bytes appear.
    QThread::msleep(50);
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("a b|;x|"));
}

void TestProcesses::runCommandLineAndWaitGivesExitCode()
{
    // The child's exit code 7 comes back as is; a program that cannot start gives -1 and an error
    // text.
    QCOMPARE(platform::runCommandLineAndWait(QStringLiteral("/bin/sh -c \"exit 7\"")), 7);
    QString error;
    QCOMPARE(platform::runCommandLineAndWait(QStringLiteral("/no/such/program"), QString(), &error), -1);
    QVERIFY(!error.isEmpty());
}

void TestProcesses::emptyCommandLineFails()
{
    QString error;
    // A line of blanks only counts as empty, like no line at all below.
    QCOMPARE(platform::startCommandLine(QStringLiteral("   "), QString(), &error), -1);
    QCOMPARE(error, QStringLiteral("命令行为空"));
    error.clear();
    QCOMPARE(platform::runCommandLineAndWait(QString(), QString(), &error), -1);
    QCOMPARE(error, QStringLiteral("命令行为空"));
}

void TestProcesses::startProgramPassesArgumentsAsTheyStand()
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    // No quoting rules and no shell between the list and the program: quotes, blanks and '$' arrive as given.
    const QString script = QStringLiteral("printf '%s|' \"$0\" \"$1\" > '%1'").arg(out);
    QString error;
    const qint64 pid = platform::startProgram(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("a \"b\""), QStringLiteral("$(x);y")},
        dir.path(), &error);
    QVERIFY2(pid > 0, qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(QFile(out).size() > 0, 10000);
    QThread::msleep(50);
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("a \"b\"|$(x);y|"));

    // A program that cannot start gives -1 and a message naming it.
    QCOMPARE(platform::startProgram(QStringLiteral("/no/such/program"), {}, QString(), &error), -1);
    QCOMPARE(error, QStringLiteral("无法启动程序“/no/such/program”"));
}

// A child that waits on its input is seen waiting; one that waits otherwise, or that got its input, is not.
void TestProcesses::readingStandardInputIsSeen()
{
    QProcess reader;
    // The shell blocks in read until a line arrives, then sleeps, which is no wait on input.
    reader.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("read -r line; sleep 30")});
    QVERIFY(reader.waitForStarted());
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(sleeper.waitForStarted());
    const auto stop = qScopeGuard([&] {
        reader.kill();
        sleeper.kill();
        reader.waitForFinished();
        sleeper.waitForFinished();
    });
    // Polled, because the shell needs time to start and reach read.
    QTRY_VERIFY_WITH_TIMEOUT(platform::isReadingStandardInput(reader.processId()), 10000);
    // The pause gives the sleeper time to settle, so its false result cannot come from checking
    // too soon.
    QTest::qWait(200);
    QVERIFY(!platform::isReadingStandardInput(sleeper.processId()));
    // Once read gets the line, the shell moves on to sleep and must stop counting as reading.
    reader.write("line\n");
    QTRY_VERIFY_WITH_TIMEOUT(!platform::isReadingStandardInput(reader.processId()), 10000);
    // An invalid pid gives false.
    QVERIFY(!platform::isReadingStandardInput(-1));
}

QTEST_GUILESS_MAIN(TestProcesses)
#include "tst_Processes.moc"
