/*
 * Qt Test cases for shared client routines: splitting a server address into host and port, picking
 * an image index from an OS name and power state, splitting text on a separator, spotting a
 * session-timeout error and telling the main window, and ending processes by name. Each data
 * function supplies rows that the matching test fetches by column name. The tests share global
 * state: session id, application main window, log file name, and the process-table and terminate
 * hooks. Qt calls cleanup after each test function and row, so nothing carries into the next one.
 */
#include "platform/Processes.h"
#include "public/CommonUnit.h"
#include "public/Errors.h"
#include "public/TextFile.h"

#include <QApplication>
#include <QEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

namespace {

// Counts the session-out messages it receives, and whether they came while the sender waited.
class MainWindow : public QWidget
{
public:
    // Number of session-out events handled; each test row expects 0 or 1.
    int sessionOut = 0;

protected:
    // Consumes the custom session-out event by returning true, so QWidget's default handling never
    // sees it; every other event passes through unchanged.
    bool event(QEvent* event) override
    {
        if (event->type() == static_cast<QEvent::Type>(SESSION_OUT_MESSAGE)) {
            ++sessionOut;
            return true;
        }
        return QWidget::event(event);
    }
};

} // namespace

class TestCommonRoutines : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void decodeServerAddr_data();
    void decodeServerAddr();
    void imageIndexWithOS_data();
    void imageIndexWithOS();
    void strToStrings_data();
    void strToStrings();
    void strToStringsNeedsAList();
    void checkSessionTimeOut_data();
    void checkSessionTimeOut();
    void killProcessMatchesNamesWithoutCaseOrSuffix();
};

// Clears every global a test sets, so the next row starts with no session id, no main window, no
// log file and no process hooks.
void TestCommonRoutines::cleanup()
{
    sessionId.clear();
    setApplicationMainWindow(nullptr);
    gMyLogFileName.clear();
    platform::setProcessTableForTesting(nullptr);
    platform::setTerminateProcessForTesting(nullptr);
}

void TestCommonRoutines::decodeServerAddr_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    // With no colon at all the port falls back to "80".
    QTest::newRow("no port") << "10.1.2.3"
                             << "10.1.2.3"
                             << "80";
    QTest::newRow("port") << "10.1.2.3:8080"
                          << "10.1.2.3"
                          << "8080";
    // A colon with nothing after it gives an empty port, not the "80" default.
    QTest::newRow("colon without port") << "desk.example.org:"
                                        << "desk.example.org"
                                        << "";
    // Whitespace-only input gives an empty host and port, yet the next-but-one row shows that
    // parts of a real address keep their spaces.
    QTest::newRow("blank") << " \t "
                           << ""
                           << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
    QTest::newRow("parts not trimmed") << " host : 443"
                                       << " host "
                                       << " 443";
    // The split is at the first colon, so "fe80::1" becomes host "fe80" and port ":1".
    QTest::newRow("first colon splits") << "fe80::1"
                                        << "fe80"
                                        << ":1";
}

void TestCommonRoutines::decodeServerAddr()
{
    QFETCH(QString, server);
    QFETCH(QString, host);
    QFETCH(QString, port);
    // Both outputs start non-empty, so rows expecting "" prove the routine overwrites them.
    QString gotHost = QStringLiteral("stale");
    QString gotPort = QStringLiteral("stale");
    ::decodeServerAddr(server, gotHost, gotPort);
    QCOMPARE(gotHost, host);
    QCOMPARE(gotPort, port);
}

void TestCommonRoutines::imageIndexWithOS_data()
{
    QTest::addColumn<QString>("os");
    QTest::addColumn<bool>("poweredOff");
    QTest::addColumn<int>("index");
    // The powered-off flag adds 10: Windows 7 is 0 running and 10 off, and Debian at 4 becomes 14,
    // matching the rows below.
    QTest::newRow("Windows 7") << "Windows 7" << false << 0;
    QTest::newRow("Windows 7 off") << "Windows 7" << true << 10;
    QTest::newRow("Ubuntu at start") << "Ubuntu 20.04" << false << 1;
    // Matching is case-sensitive, so "ubuntu" falls to the unknown index 9.
    QTest::newRow("lower-case ubuntu") << "ubuntu" << false << 9;
    // A name found at the very start is not counted for CentOS, though it is for Ubuntu; only the
    // later "CentOS" in "Linux CentOS 7" gives 2.
    QTest::newRow("CentOS at start") << "CentOS 7 (64-bit)" << false << 9;
    QTest::newRow("CentOS later") << "Linux CentOS 7" << false << 2;
    QTest::newRow("SUSE later") << "Linux SUSE 12" << false << 3;
    QTest::newRow("Debian later") << "Linux Debian 12" << true << 14;
    QTest::newRow("Red Hat later") << "Linux Red Hat 8" << false << 5;
    QTest::newRow("FreeBSD later") << "x FreeBSD" << false << 6;
    QTest::newRow("CoreOS later") << "x CoreOS" << false << 7;
    QTest::newRow("Gentoo later") << "x Gentoo" << false << 8;
    // Windows is checked before Debian, so it wins even though Debian comes first in the text.
    QTest::newRow("first word in table order wins") << "Debian with Windows" << false << 0;
    // Only the first occurrence is looked at; the second "CentOS" does not rescue the
    // start-of-text miss.
    QTest::newRow("only the first occurrence counts") << "CentOS and CentOS" << false << 9;
    QTest::newRow("unknown") << "Plan 9" << true << 19;
    QTest::newRow("empty") << "" << false << 9;
}

void TestCommonRoutines::imageIndexWithOS()
{
    QFETCH(QString, os);
    QFETCH(bool, poweredOff);
    QFETCH(int, index);
    QCOMPARE(ImageIndexWithOS(os, poweredOff), index);
}

void TestCommonRoutines::strToStrings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<bool>("allowEmpty");
    QTest::addColumn<QStringList>("items");
    // "120,80,," gives one empty item, not two: nothing after the final separator is kept.
    QTest::newRow("empty items allowed") << "120,80,,"
                                         << "," << true << QStringList{"120", "80", ""};
    QTest::newRow("empty items left out") << "120,80,,"
                                          << "," << false << QStringList{"120", "80"};
    // Empty text gives an empty list even when empty items are allowed.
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
    // An empty separator leaves the whole text as one item.
    QTest::newRow("empty separator") << "a,b"
                                     << "" << true << QStringList{"a,b"};
}

void TestCommonRoutines::strToStrings()
{
    QFETCH(QString, text);
    QFETCH(QString, separator);
    QFETCH(bool, allowEmpty);
    QFETCH(QStringList, items);
    // The list starts non-empty, so each row shows it is replaced, not appended to.
    QStringList list{QStringLiteral("stale")};
    StrToStrings(text, separator, &list, allowEmpty);
    QCOMPARE(list, items);
}

void TestCommonRoutines::strToStringsNeedsAList()
{
    // A null output list is rejected with CorvaneError rather than ignored.
    QVERIFY_THROWS_EXCEPTION(CorvaneError, StrToStrings(QStringLiteral("a"), QStringLiteral(","), nullptr, true));
}

void TestCommonRoutines::checkSessionTimeOut_data()
{
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("sent");
    // The message needs the word "session", the session id and "timeout" as one word, all matched
    // without regard to case.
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
    // The stored id keeps its leading space, so " abc" is not found in "session:abc".
    QTest::newRow("session id not trimmed") << " ABC"
                                            << "session:abc timeout" << false;
    // Only ASCII letters are lowered, so "Ä" does not match "ä".
    QTest::newRow("only ASCII letters lowered") << "ÄBC"
                                                << "session äbc timeout" << false;
}

void TestCommonRoutines::checkSessionTimeOut()
{
    QFETCH(QString, session);
    QFETCH(QString, error);
    QFETCH(bool, sent);
    // The window is registered as the application's main window so CheckSessionTimeOut has
    // somewhere to deliver its event.
    MainWindow mainWindow;
    setApplicationMainWindow(&mainWindow);
    sessionId = session;
    QWidget sender;
    QCOMPARE(CheckSessionTimeOut(&sender, error), sent);
    // Sent, not posted: handled before the call returns.
    QCOMPARE(mainWindow.sessionOut, sent ? 1 : 0);
}

void TestCommonRoutines::killProcessMatchesNamesWithoutCaseOrSuffix()
{
    // The temporary folder holds the log KillProcess writes, and is removed when the test ends.
    QTemporaryDir dir;
    gMyLogFileName = dir.filePath(QStringLiteral("corvane.log"));
    // The asked name "OPENVPN.EXE" should match the first three entries, ignoring case and the
    // ".exe" suffix, but not "openvpn-helper" or "xopenvpn", which only contain the name.
    platform::setProcessTableForTesting([] {
        return QList<platform::ProcessEntry>{{10, 1, QStringLiteral("openvpn")},
                                             {11, 10, QStringLiteral("OpenVPN")},
                                             {12, 1, QStringLiteral("openvpn.exe")},
                                             {13, 1, QStringLiteral("openvpn-helper")},
                                             {14, 1, QStringLiteral("xopenvpn")}};
    });
    QList<qint64> ended;
    // Records each pid it is asked to end and reports failure for pid 11.
    platform::setTerminateProcessForTesting([&](qint64 pid, int*) {
        ended.append(pid);
        return pid != 11; // a process that cannot be ended is passed over
    });
    KillProcess(QStringLiteral("OPENVPN.EXE"));
    // Pid 11 is still tried, and the attempts follow table order.
    QCOMPARE(ended, (QList<qint64>{10, 11, 12}));
    const QStringList log = textfile::loadLines(gMyLogFileName);
    // Three log lines for three attempts, pid 11 included, each ending with the routine tag and
    // the name exactly as asked.
    QCOMPARE(log.size(), 3);
    for (const QString& line : log)
        QVERIFY(line.endsWith(QStringLiteral("[-KillProcess-]\t\u3010OPENVPN.EXE\u3011;")));
}

QTEST_MAIN(TestCommonRoutines)
#include "tst_CommonRoutines.moc"
