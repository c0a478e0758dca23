// A child the client talks with: what it is given arrives on its input, what it writes (output and errors) comes
// back as it arrives, its end comes after its last words with its code or its signal; it leads a session of its
// own, a program that cannot be started is named, a child that stopped reading does not end the client, and a
// child still running when its object goes is ended and reaped.

#include "platform/ChildProcess.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

using platform::ChildProcess;

namespace {

constexpr int endWaitMs = 10000;

// The child's whole output and how it ended.
struct Run
{
    QByteArray output;
    int exitCode = -2;
    bool crashed = false;
    bool ended = false;
};

void follow(ChildProcess& child, Run& run)
{
    QObject::connect(&child, &ChildProcess::readyRead, &child, [&] { run.output += child.readAll(); });
    QObject::connect(&child, &ChildProcess::finished, &child, [&](int code, bool crashed) {
        run.exitCode = code;
        run.crashed = crashed;
        run.ended = true;
    });
}

} // namespace

class TestChildProcess : public QObject
{
    Q_OBJECT

private slots:
    void talksAndEnds_data();
    void talksAndEnds();
    void leadsASessionOfItsOwn();
    void missingProgramIsNamed();
    void childThatStoppedReadingDoesNotEndTheClient();
    void childStillRunningIsEndedAndReaped();
    void heldOutputHasACeiling();
};

void TestChildProcess::talksAndEnds_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("closeInput");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("crashed");
    QTest::newRow("answers what it is given, errors in the same stream")
        << "read line; echo \"got $line\"; echo oops >&2; exit 3" << QByteArray("hello\n") << false
        << QByteArray("got hello\noops\n") << 3 << false;
    QTest::newRow("reads to the end of its input")
        << "cat; echo end" << QByteArray("a\nb\n") << true << QByteArray("a\nb\nend\n") << 0 << false;
    QTest::newRow("ended by a signal") << "echo bye; kill -KILL $$" << QByteArray() << false << QByteArray("bye\n")
                                       << -1 << true;
}

void TestChildProcess::talksAndEnds()
{
    QFETCH(QString, script);
    QFETCH(QByteArray, input);
    QFETCH(bool, closeInput);
    QFETCH(QByteArray, output);
    QFETCH(int, exitCode);
    QFETCH(bool, crashed);
    ChildProcess child;
    Run run;
    follow(child, run);
    QVERIFY(child.start(QStringLiteral("sh"), {QStringLiteral("-c"), script}));
    QVERIFY(child.processId() > 0);
    QVERIFY(child.isRunning());
    child.write(input);
    if (closeInput)
        child.closeWriteChannel();
    QTRY_VERIFY_WITH_TIMEOUT(run.ended, endWaitMs);
    QCOMPARE(run.output, output);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.crashed, crashed);
    QVERIFY(!child.isRunning());
}

// No terminal of the client's reaches it: a program that asks, asks on its input.
void TestChildProcess::leadsASessionOfItsOwn()
{
    ChildProcess child;
    Run run;
    follow(child, run);
    QVERIFY(
        child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("cut -d' ' -f6 /proc/$$/stat")}));
    QTRY_VERIFY_WITH_TIMEOUT(run.ended, endWaitMs);
    QCOMPARE(run.output.trimmed().toLongLong(), child.processId());
}

void TestChildProcess::missingProgramIsNamed()
{
    ChildProcess child;
    QString error;
    QVERIFY(!child.start(QStringLiteral("/nonexistent/velmar-rdp"), {}, &error));
    QVERIFY2(error.startsWith(QStringLiteral("无法启动程序“/nonexistent/velmar-rdp”")), qPrintable(error));
    QVERIFY(!child.isRunning());
}

// Writing to a child that closed its input raises SIGPIPE, which would end the client: it is held back.
void TestChildProcess::childThatStoppedReadingDoesNotEndTheClient()
{
    ChildProcess child;
    Run run;
    follow(child, run);
    QVERIFY(
        child.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec 0<&-; echo closed; sleep 5")}));
    QTRY_COMPARE_WITH_TIMEOUT(run.output, QByteArray("closed\n"), endWaitMs);
    child.write("Y\n");
    child.write("Y\n");
    sigset_t pending;
    sigpending(&pending);
    QVERIFY(!sigismember(&pending, SIGPIPE));
    child.kill();
    QTRY_VERIFY_WITH_TIMEOUT(run.ended, endWaitMs);
    QVERIFY(run.crashed);
}

void TestChildProcess::childStillRunningIsEndedAndReaped()
{
    qint64 pid = -1;
    {
        ChildProcess child;
        QVERIFY(child.start(QStringLiteral("sleep"), {QStringLiteral("30")}));
        pid = child.processId();
    }
    // Reaped: not even a zombie is left.
    QCOMPARE(::waitpid(pid_t(pid), nullptr, WNOHANG), -1);
    QCOMPARE(::kill(pid_t(pid), 0), -1);
}

// A reader that does not take the output holds at most 64 KiB of it: the child waits, nothing is lost.
void TestChildProcess::heldOutputHasACeiling()
{
    constexpr qsizetype written = 1024 * 1024;
    ChildProcess child;
    bool ended = false;
    connect(&child, &ChildProcess::finished, &child, [&] { ended = true; });
    QVERIFY(child.start(QStringLiteral("head"),
                        {QStringLiteral("-c"), QString::number(written), QStringLiteral("/dev/zero")}));
    QTest::qWait(300);
    QVERIFY(!ended);
    QByteArray all = child.readAll();
    QVERIFY2(all.size() > 0 && all.size() <= 64 * 1024, qPrintable(QString::number(all.size())));
    connect(&child, &ChildProcess::readyRead, &child, [&] { all += child.readAll(); });
    QTRY_VERIFY_WITH_TIMEOUT(ended, endWaitMs);
    QCOMPARE(all.size(), written);
}

QTEST_GUILESS_MAIN(TestChildProcess)
#include "tst_ChildProcess.moc"
