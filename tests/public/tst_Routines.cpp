/*
 * Checks the public layer's free routines with Qt Test: splitting a server address, the OS image
 * index table, splitting text, spotting a session timeout, and ending processes by name. Most
 * checks are data-driven: each *_data slot adds named rows, and the matching slot fetches one row
 * and compares the result of one call. The process test replaces the process table and the
 * terminate routine through the platform testing setters, and points the client log at a temporary
 * file. cleanup clears all three after every test, so nothing installed by one test reaches the
 * next.
 */
#include "platform/ErrorTexts.h"
#include "platform/Processes.h"
#include "public/ClientState.h"
#include "public/Errors.h"
#include "public/Routines.h"
#include "public/TextFile.h"

#include "support/OwnProcesses.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

// Qt Test runs each private slot in turn and calls cleanup after each one.
class TestRoutines : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void splitServerAddress_data();
    void splitServerAddress();
    void osImageIndex_data();
    void osImageIndex();
    void splitText_data();
    void splitText();
    void splitTextNeedsAList();
    void isSessionTimeout_data();
    void isSessionTimeout();
    void endsThisUsersProgramsWithoutCaseOrSuffixAndLogsEachOutcome();
};

// Resets the log path and drops both process hooks that
// endsThisUsersProgramsWithoutCaseOrSuffixAndLogsEachOutcome installs.
void TestRoutines::cleanup()
{
    clientFiles().logFile.clear();
    platform::setProcessTableForTesting(nullptr);
    platform::setTerminateProcessForTesting(nullptr);
}

// The address is split at its first colon only, and neither part is trimmed. Port 80 is supplied
// only when there is no colon at all. Blank or empty input clears both outputs: " \t " yields an
// empty host, not the whitespace.
void TestRoutines::splitServerAddress_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::newRow("no port") << "10.1.2.3"
                             << "10.1.2.3"
                             << "80";
    QTest::newRow("port") << "10.1.2.3:8080"
                          << "10.1.2.3"
                          << "8080";
    QTest::newRow("colon without port") << "desk.example.org:"
                                        << "desk.example.org"
                                        << "";
    QTest::newRow("blank") << " \t "
                           << ""
                           << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
    QTest::newRow("parts not trimmed") << " host : 443"
                                       << " host "
                                       << " 443";
    // Only the first colon counts, so "fe80::1" yields host "fe80" and port ":1".
    QTest::newRow("first colon splits") << "fe80::1"
                                        << "fe80"
                                        << ":1";
}

void TestRoutines::splitServerAddress()
{
    QFETCH(QString, server);
    QFETCH(QString, host);
    QFETCH(QString, port);
    // Both outputs start as "stale", so each row proves the routine overwrites them, even with an
    // empty string.
    QString gotHost = QStringLiteral("stale");
    QString gotPort = QStringLiteral("stale");
    ::splitServerAddress(server, gotHost, gotPort);
    QCOMPARE(gotHost, host);
    QCOMPARE(gotPort, port);
}

// The rows pin the table: Windows 0, Ubuntu 1, CentOS 2, SUSE 3, Debian 4, Red Hat 5, FreeBSD 6,
// CoreOS 7, Gentoo 8. No match gives 9, and powered off adds 10, so Windows 7 goes from 0 to 10
// and an unknown name from 9 to 19.
void TestRoutines::osImageIndex_data()
{
    QTest::addColumn<QString>("os");
    QTest::addColumn<bool>("poweredOff");
    QTest::addColumn<int>("index");
    QTest::newRow("Windows 7") << "Windows 7" << false << 0;
    QTest::newRow("Windows 7 off") << "Windows 7" << true << 10;
    QTest::newRow("Ubuntu at start") << "Ubuntu 20.04" << false << 1;
    // Matching is case-sensitive, so "ubuntu" finds nothing and gives 9.
    QTest::newRow("lower-case ubuntu") << "ubuntu" << false << 9;
    // CentOS at the very start gives 9, although "Linux CentOS 7" gives 2; Windows and Ubuntu at
    // the start still match.
    QTest::newRow("CentOS at start") << "CentOS 7 (64-bit)" << false << 9;
    QTest::newRow("CentOS later") << "Linux CentOS 7" << false << 2;
    QTest::newRow("SUSE later") << "Linux SUSE 12" << false << 3;
    QTest::newRow("Debian later") << "Linux Debian 12" << true << 14;
    QTest::newRow("Red Hat later") << "Linux Red Hat 8" << false << 5;
    QTest::newRow("FreeBSD later") << "x FreeBSD" << false << 6;
    QTest::newRow("CoreOS later") << "x CoreOS" << false << 7;
    QTest::newRow("Gentoo later") << "x Gentoo" << false << 8;
    // Names are tried in table order, not text order. Windows (0) is checked before Debian, so it
    // wins although it comes later in the text.
    QTest::newRow("first word in table order wins") << "Debian with Windows" << false << 0;
    // Only the first occurrence is looked at: it sits at the start, so the later CentOS does not
    // rescue the match.
    QTest::newRow("only the first occurrence counts") << "CentOS and CentOS" << false << 9;
    QTest::newRow("unknown") << "Plan 9" << true << 19;
    QTest::newRow("empty") << "" << false << 9;
}

void TestRoutines::osImageIndex()
{
    QFETCH(QString, os);
    QFETCH(bool, poweredOff);
    QFETCH(int, index);
    QCOMPARE(::osImageIndex(os, poweredOff), index);
}

// One trailing empty item is dropped even when empty items are allowed: "120,80,," gives three
// items, not four. Empty text gives no items. The separator may be longer than one character, is
// matched case-sensitively, and when empty it leaves the text whole.
void TestRoutines::splitText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<bool>("allowEmpty");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("empty items allowed") << "120,80,,"
                                         << "," << true << QStringList{"120", "80", ""};
    QTest::newRow("empty items left out") << "120,80,,"
                                          << "," << false << QStringList{"120", "80"};
    QTest::newRow("empty text") << ""
                                << "," << true << QStringList{};
    QTest::newRow("leading separator") << ",a"
                                       << "," << true << QStringList{"", "a"};
    QTest::newRow("no separator in text") << "abc"
                                          << "," << true << QStringList{"abc"};
    QTest::newRow("long separator") << "a<>b<>c"
                                    << "<>" << false << QStringList{"a", "b", "c"};
    QTest::newRow("case-sensitive separator") << "aXbxc"
                                              << "x" << false << QStringList{"aXb", "c"};
    QTest::newRow("empty separator") << "a,b"
                                     << "" << true << QStringList{"a,b"};
}

void TestRoutines::splitText()
{
    QFETCH(QString, text);
    QFETCH(QString, separator);
    QFETCH(bool, allowEmpty);
    QFETCH(QStringList, items);
    // The list starts with a "stale" item to prove splitText replaces its contents rather than
    // appending to them.
    QStringList list{QStringLiteral("stale")};
    ::splitText(text, separator, &list, allowEmpty);
    QCOMPARE(list, items);
}

void TestRoutines::splitTextNeedsAList()
{
    // A null list pointer raises CorvaneError; it is not ignored.
    QVERIFY_THROWS_EXCEPTION(CorvaneError, ::splitText(QStringLiteral("a"), QStringLiteral(","), nullptr, true));
}

// A timeout needs the word session, the word timeout and the session id all in the error text,
// compared without case. A blank id never matches, "time out" as two words does not count, and the
// id is not trimmed. Only ASCII letters are folded, so "ÄBC" misses "äbc".
void TestRoutines::isSessionTimeout_data()
{
    QTest::addColumn<QString>("sessionId");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("timedOut");
    QTest::newRow("all words, any case") << "ABC"
                                         << "Session abc ended: TIMEOUT" << true;
    QTest::newRow("blank session id") << "  "
                                      << "session timeout  " << false;
    QTest::newRow("no timeout word") << "ABC"
                                     << "session abc expired" << false;
    QTest::newRow("time out in two words") << "ABC"
                                           << "session abc time out" << false;
    QTest::newRow("no session word") << "ABC"
                                     << "abc timeout" << false;
    QTest::newRow("other session id") << "ABC"
                                      << "session xyz timeout" << false;
    QTest::newRow("session id not trimmed") << " ABC"
                                            << "session:abc timeout" << false;
    QTest::newRow("only ASCII letters lowered") << "ÄBC"
                                                << "session äbc timeout" << false;
}

void TestRoutines::isSessionTimeout()
{
    QFETCH(QString, sessionId);
    QFETCH(QString, error);
    QFETCH(bool, timedOut);
    QCOMPARE(::isSessionTimeout(sessionId, error), timedOut);
}

void TestRoutines::endsThisUsersProgramsWithoutCaseOrSuffixAndLogsEachOutcome()
{
    QTemporaryDir dir;
    clientFiles().logFile = dir.filePath(QStringLiteral("corvane.log"));
    // Chooses a uid that differs from the real one: 0 normally, or 65534 when the test runs as
    // root. Either way pid 17 belongs to another user.
    const qint64 otherUser = platform::realUserId() == 0 ? 65534 : 0;
    platform::setProcessTableForTesting([otherUser] {
        // Names are tested from several sides. Pids 10 to 12 differ from the sought name only in
        // case or the .exe suffix and must match. Pids 13 and 14 merely contain the name and must
        // not. Pids 15 and 16 carry it only in the second field or in the argument list and must
        // match.
        QList<platform::ProcessEntry> table =
            runningForThisUser({{10, 1, QStringLiteral("openvpn")},
                                {11, 10, QStringLiteral("OpenVPN")},
                                {12, 1, QStringLiteral("openvpn.exe")},
                                {13, 1, QStringLiteral("openvpn-helper")},
                                {14, 1, QStringLiteral("xopenvpn")},
                                // a script shows its interpreter as program file
                                {15, 1, QStringLiteral("python3.11"), QStringLiteral("openvpn")},
                                {16, 1, QStringLiteral("python3.11"), QStringLiteral("python3"),
                                 QStringList{QStringLiteral("python3"), QStringLiteral("openvpn")}},
                                {17, 1, QStringLiteral("openvpn")}});
        table.last().realUid = otherUser;
        return table;
    });
    QList<qint64> ended;
    // Records every pid tried. Pid 11 fails with EPERM and pid 12 with ESRCH, both returning
    // false; every other pid succeeds.
    platform::setTerminateProcessForTesting([&](qint64 pid, int* errorCode) {
        ended.append(pid);
        if (errorCode && (pid == 11 || pid == 12))
            *errorCode = pid == 11 ? EPERM : ESRCH;
        return pid != 11 && pid != 12;
    });
    // The name is upper case with a .exe suffix, so matching has to ignore both.
    endProcessesNamed(QStringLiteral("OPENVPN.EXE"));
    // Another user's process is not tried.
    QCOMPARE(ended, (QList<qint64>{10, 11, 12, 15, 16}));
    // A refused or failed signal is no end.
    QStringList messages;
    // Keeps only the text after the "[-KillProcess-]\t" marker of each log line.
    for (const QString& line : textfile::loadLines(clientFiles().logFile))
        messages.append(line.section(QStringLiteral("[-KillProcess-]\t"), 1));
    // One line is expected per attempt, in the order tried. Pids 10, 15 and 16 get the success
    // line. EPERM on 11 and ESRCH on 12 get two different wordings, each carrying the system's
    // error text.
    const QString endedLine = QStringLiteral("\u3010OPENVPN.EXE\u3011;");
    QCOMPARE(
        messages,
        (QStringList{
            endedLine,
            QStringLiteral("\u3010OPENVPN.EXE：系统拒绝结束进程 11（%1）\u3011;").arg(platform::systemErrorText(EPERM)),
            QStringLiteral("\u3010OPENVPN.EXE：结束进程 12 失败（%1）\u3011;").arg(platform::systemErrorText(ESRCH)),
            endedLine, endedLine}));
}

QTEST_MAIN(TestRoutines)
#include "tst_Routines.moc"
