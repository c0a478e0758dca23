/*
 * Tests for the login history kept in the history file. load parses comma-separated lines into
 * ServerLogin entries and normalizes the server column. save writes the entries back and drops
 * lines that are equal when case is ignored. add and saveDefaultVm update the entry of the server
 * just logged in to, and write the file only when needed. Every test uses the shared
 * loginHistory() object and the paths in clientFiles(), which init points into a fresh temporary
 * folder. After a failed load, later writes throw too until a load succeeds, which is why cleanup
 * loads a missing file.
 */
#include "public/ClientState.h"
#include "public/Errors.h"
#include "public/LoginHistory.h"
#include "public/Scrambler.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using testsupport::readBytes;
using testsupport::writeBytes;

// Each private slot is one test, and init and cleanup run around every one of them. m_server
// stands for the server the client just logged in to, and choice copies it into each LoginChoice.
class TestLoginHistory : public QObject
{
    Q_OBJECT

private:
    // Recreated in init for every test, so the history and log files of one test never reach the
    // next; the old folder and its files go when the pointer is replaced.
    std::unique_ptr<QTemporaryDir> m_dir;

    // Path of a file shipped with the tests under the "public" fixtures, used as input and as
    // expected output of a load and save cycle.
    static QString fixture(const QString& name) { return testsupport::fixturePath(QStringLiteral("public"), name); }

    // The ten fields of every record, joined by "|", one string per record.
    static QStringList historyAsText()
    {
        QStringList records;
        for (const auto& info : loginHistory().entries()) {
            // The order is that of the columns of a history line, so an expected record reads like
            // the saved line with "|" for ",": "first,,false,false,a,,,80,false," becomes
            // "first||false|false|a|||80|false|".
            records += QStringList{info->server,    info->port,       info->rememberPassword, info->throughTunnel,
                                   info->user,      info->password,   info->vpnServer,        info->vpnPort,
                                   info->autoLogin, info->defaultVmId}
                           .join(QLatin1Char('|'));
        }
        return records;
    }

    // Only server and user are set; as saveDropsLinesEqualWithoutRegardToCase shows, such an entry
    // is saved with an empty port, false, false, empty password and VPN server, 80, false and an
    // empty VM id.
    static std::unique_ptr<ServerLogin> record(const QString& server, const QString& user)
    {
        auto info = std::make_unique<ServerLogin>();
        info->server = server;
        info->user = user;
        return info;
    }

    static QString lastLogLine()
    {
        // Each log line ends in a newline, so the last piece of the split is empty and the piece
        // before it is the line written last; with fewer than two pieces there is no complete line
        // and an empty string comes back.
        const QList<QByteArray> lines = readBytes(clientFiles().logFile).split('\n');
        return lines.size() >= 2 ? QString::fromUtf8(lines.at(lines.size() - 2)).trimmed() : QString();
    }

private slots:
    void init()
    {
        // A new folder per test; the history and log paths below must be set before anything loads
        // or writes, since every call reads them from clientFiles().
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        clientFiles().historyFile = m_dir->filePath(QStringLiteral("LoginServers.txt"));
        clientFiles().logFile = m_dir->filePath(QStringLiteral("corvane.log"));
        // loginHistory() is shared by all tests, so entries left by the previous test are cleared
        // here; m_server starts empty so indexOf sees no current server until a test sets one.
        loginHistory().entries().clear();
        m_server.clear();
    }

    void cleanup()
    {
        // A failed read in one test must not keep the next one from writing.
        clientFiles().historyFile = m_dir->filePath(QStringLiteral("none.txt"));
        // Loading a file that does not exist succeeds with an empty list, which lifts the refusal
        // to write that a failed load in the test may have left.
        loginHistory().load();
        loginHistory().entries().clear();
        clientFiles().logFile.clear();
    }

    void load_data()
    {
        // Each row writes content as the raw bytes of the history file and expects one
        // historyAsText string per entry after load.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("default port removed")
            << QByteArray("10.0.0.5:80\r\n") << QStringList{"10.0.0.5||false|false||||80|false|"};
        // Lower-casing happens only when the server holds a colon: "Host:8080" becomes
        // "host:8080", while the next row keeps "Host".
        QTest::newRow("port kept, lower-cased")
            << QByteArray("Host:8080\r\n") << QStringList{"host:8080||false|false||||80|false|"};
        QTest::newRow("no colon keeps case") << QByteArray("Host\r\n") << QStringList{"Host||false|false||||80|false|"};
        QTest::newRow("second field appended")
            << QByteArray("10.0.0.5:8080,9090\r\n") << QStringList{"10.0.0.5:8080:9090|9090|false|false||||80|false|"};
        // The second column " 80 " is trimmed before use; the server gains no ":80" and the port
        // column reads "80".
        QTest::newRow("second field 80") << QByteArray("10.0.0.5:8080, 80 \r\n")
                                         << QStringList{"10.0.0.5:8080|80|false|false||||80|false|"};
        // An empty second column appends nothing, and the third column still lands in
        // rememberPassword.
        QTest::newRow("second field empty")
            << QByteArray("10.0.0.5:8080,,true\r\n") << QStringList{"10.0.0.5:8080||true|false||||80|false|"};
        // A comma at the end leaves an empty second column, handled as in the row before.
        QTest::newRow("trailing comma is no second field")
            << QByteArray("10.0.0.5:8080,\r\n") << QStringList{"10.0.0.5:8080||false|false||||80|false|"};
        // Without a colon in the server the second column is neither appended nor kept as the
        // port.
        QTest::newRow("second field ignored without colon")
            << QByteArray("Host,9090\r\n") << QStringList{"Host||false|false||||80|false|"};
        // ":true" is matched after lower-casing, so ":TRUE" goes as well.
        QTest::newRow(":true removed after lower-casing")
            << QByteArray("Srv:8080:TRUE\r\n") << QStringList{"srv:8080||false|false||||80|false|"};
        QTest::newRow(":false removed") << QByteArray("srv:False\r\n") << QStringList{"srv||false|false||||80|false|"};
        // "Srv:true:80" is lower-cased, loses its trailing ":80" and then its ":true", leaving
        // "srv".
        QTest::newRow(":80 first, then :true")
            << QByteArray("Srv:true:80\r\n") << QStringList{"srv||false|false||||80|false|"};
        // What one pass leaves at the end goes too, so that the server reads the same at the next start.
        QTest::newRow(":true first, then :80")
            << QByteArray("srv:80:true\r\n") << QStringList{"srv||false|false||||80|false|"};
        // The server ends in ":80", and taking ":80" out leaves another ":80" at its end, which
        // goes too, so only "a" remains.
        QTest::newRow(":80 left at the end by removing :80")
            << QByteArray("a:8:800:80\r\n") << QStringList{"a||false|false||||80|false|"};
        // Here "true" stands in the second column: it is appended as ":true" and removed again, so
        // the server stays "srv:8080" while the port column keeps "true".
        QTest::newRow("second field of an older form")
            << QByteArray("srv:8080,true\r\n") << QStringList{"srv:8080|true|false|false||||80|false|"};
        // ":true" goes first, then the ":false" it uncovers, leaving "srv".
        QTest::newRow(":true then :false")
            << QByteArray("srv:false:true\r\n") << QStringList{"srv||false|false||||80|false|"};
        // Only the fourth, fifth and eighth columns are trimmed; "True ", " vpn " and " TRUE "
        // keep their blanks, and columns past the tenth are dropped.
        QTest::newRow("every field") << QByteArray("h,,True , TRUE , bob ,p w, vpn ,  443 , TRUE ,vm-1,alias,more\r\n")
                                     << QStringList{"h||True |TRUE|bob|p w| vpn |443| TRUE |vm-1"};
        // A blank eighth column trims to empty and falls back to 80.
        QTest::newRow("blank eighth field")
            << QByteArray("h,,true,false,u,p,v,   ,true\r\n") << QStringList{"h||true|false|u|p|v|80|true|"};
        // Empty columns that are present stay empty, unlike missing ones: rememberPassword and
        // throughTunnel are "" here, while the absent ninth column becomes "false".
        QTest::newRow("inner empty fields count")
            << QByteArray("h,,,,,,,8443\r\n") << QStringList{"h|||||||8443|false|"};
        // Only the whole line is trimmed, so the server keeps its trailing blank as "h "; with no
        // colon in it, "x" is ignored.
        QTest::newRow("line trimmed first")
            << QByteArray("\t h ,x,y,z, u \r\n") << QStringList{"h ||y|z|u|||80|false|"};
        // Lines that are blank, or whose server column is empty once the line is trimmed, give no
        // entry.
        QTest::newRow("blank lines and no server")
            << QByteArray("\r\n   \r\n,a,true\r\n  ,b\r\nok\r\n") << QStringList{"ok||false|false||||80|false|"};
        // Duplicates are found without regard to case, blanks around the server or a trailing
        // ":80": all three lines name the same server, and only the first is kept, with its own
        // case.
        QTest::newRow("first line of a server wins")
            << QByteArray("Host,,true,false,first\r\n host ,,true,false,second\r\nHOST:80,,true,false,third\r\n")
            << QStringList{"Host||true|false|first|||80|false|"};
        // A UTF-8 byte-order mark is dropped, bare line feeds end lines, and the user's bytes are
        // read as UTF-8.
        QTest::newRow("utf-8 bom and lf")
            << QByteArray("\xEF\xBB\xBFh1\nh2,,true,false,\xE5\xA4\xA7\n")
            << QStringList{"h1||false|false||||80|false|", QStringLiteral("h2||true|false|大|||80|false|")};
        // The length is given because the bytes hold zeros; FF FE marks UTF-16 little-endian, so
        // the file reads "h1" and a line end.
        QTest::newRow("utf-16 bom") << QByteArray("\xFF\xFEh\x00\x31\x00\r\x00\n\x00", 10)
                                    << QStringList{"h1||false|false||||80|false|"};
        // A byte-order mark is never part of a field, wherever a file put together from others carries one.
        QTest::newRow("only a utf-8 bom") << QByteArray("\xEF\xBB\xBF") << QStringList{};
        // Byte-order marks alone make an empty line, which gives no entry.
        QTest::newRow("only utf-8 boms") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF\r\n") << QStringList{};
        QTest::newRow("three utf-8 boms before the server")
            << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBFh1\r\n") << QStringList{"h1||false|false||||80|false|"};
        QTest::newRow("utf-8 bom at the start of a later line")
            << QByteArray("h1\r\n\xEF\xBB\xBFh2\r\n\xEF\xBB\xBF\r\n")
            << QStringList{"h1||false|false||||80|false|", "h2||false|false||||80|false|"};
        // A mark inside a column is removed too, so "tr", mark, "ue" reads "true".
        QTest::newRow("utf-8 bom after blanks and inside a field")
            << QByteArray("\x05\xEF\xBB\xBFh1\r\n \xEF\xBB\xBFh2,,tr\xEF\xBB\xBFue\r\n")
            << QStringList{"h1||false|false||||80|false|", "h2||true|false||||80|false|"};
        // Two marks at the start and one after the last line end are all dropped; twelve bytes are
        // given because of the zeros.
        QTest::newRow("utf-16 bom twice") << QByteArray("\xFF\xFE\xFF\xFEh\x00\r\x00\n\x00\xFF\xFE", 12)
                                          << QStringList{"h||false|false||||80|false|"};
        // The unpaired surrogate after "h" becomes U+FFFD in the server; the other lands in the
        // second column, which a server without a colon ignores.
        QTest::newRow("utf-16 lone surrogate read as a replacement character")
            << QByteArray("\xFF\xFEh\x00\x00\xD8,\x00\x00\xDC", 10)
            << QStringList{u"h\uFFFD||false|false||||80|false|"_s};
    }

    void load()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        writeBytes(clientFiles().historyFile, content);
        // A stale entry before load shows that load replaces the list rather than adding to it.
        loginHistory().entries().append(record(QStringLiteral("stale"), QString()));
        loginHistory().load();
        QCOMPARE(historyAsText(), expected);
    }

    void missingFileGivesAnEmptyHistory()
    {
        loginHistory().entries().append(record(QStringLiteral("stale"), QString()));
        // No history file exists in the fresh folder, so load clears the stale entry and throws
        // nothing.
        loginHistory().load();
        QVERIFY(loginHistory().entries().isEmpty());
    }

    void loadThenSaveMatchesTheFixture()
    {
        // The fixture holds old-style lines; one load and save must turn them into the expected
        // file byte for byte.
        QVERIFY(QFile::copy(fixture(QStringLiteral("LoginServers_old.txt")), clientFiles().historyFile));
        loginHistory().load();
        loginHistory().save();
        const QByteArray expected = readBytes(fixture(QStringLiteral("LoginServers_expected.txt")));
        QCOMPARE(readBytes(clientFiles().historyFile), expected);
        // A second cycle changes nothing: no port is appended twice.
        loginHistory().load();
        loginHistory().save();
        QCOMPARE(readBytes(clientFiles().historyFile), expected);
        // 0x0077 masks the group and other bits of QFileDevice::Permissions, so the saved file
        // grants nothing to group or others.
        QCOMPARE(QFile::permissions(clientFiles().historyFile) & 0x0077, QFileDevice::Permissions());
    }

    void saveDropsLinesEqualWithoutRegardToCase()
    {
        loginHistory().entries().append(record(QStringLiteral("Host"), QStringLiteral("Bob")));
        loginHistory().entries().append(record(QStringLiteral("other"), QStringLiteral("x")));
        loginHistory().entries().append(record(QStringLiteral("host"), QStringLiteral("bob")));
        // The third entry equals the first once case is ignored, so only the "Host" and "other"
        // lines are written, each ending in CR LF.
        loginHistory().save();
        QCOMPARE(readBytes(clientFiles().historyFile),
                 QByteArray("Host,,false,false,Bob,,,80,false,\r\nother,,false,false,x,,,80,false,\r\n"));
    }

    void unreadableFileRaisesAndIsNotOverwritten()
    {
        // A folder at the history path cannot be opened as a file, so load fails.
        QVERIFY(QDir().mkdir(clientFiles().historyFile));
        loginHistory().entries().append(record(QStringLiteral("kept"), QString()));
        QString message;
        try {
            loginHistory().load();
        } catch (const FileError& e) {
            message = e.message();
        }
        // The message starts with the localized text naming the history path.
        QVERIFY2(message.startsWith(u"无法打开文件“%1”："_s.arg(clientFiles().historyFile)), qPrintable(message));
        // The failed load leaves the list as it was, "kept" included.
        QCOMPARE(loginHistory().entries().count(), 1);
        // After a failed load save refuses as well, and the folder is still in place afterwards.
        QVERIFY_THROWS_EXCEPTION(FileError, loginHistory().save());
        QVERIFY(QFileInfo(clientFiles().historyFile).isDir());
        QVERIFY(QDir().rmdir(clientFiles().historyFile));
    }

    void unreadFileIsNeverReplaced()
    {
        // Reading fails, then the file becomes writable again: the list still was never read from it.
        writeBytes(clientFiles().historyFile + QStringLiteral(".real"), "precious\r\n");
        QVERIFY(QDir().mkdir(clientFiles().historyFile));
        QVERIFY_THROWS_EXCEPTION(FileError, loginHistory().load());
        QVERIFY(QDir().rmdir(clientFiles().historyFile));
        // The file that was never read now sits at the history path.
        QVERIFY(QFile::rename(clientFiles().historyFile + QStringLiteral(".real"), clientFiles().historyFile));
        m_server = QStringLiteral("new");
        // add still throws, because the last load failed, and the file keeps its content.
        QVERIFY_THROWS_EXCEPTION(FileError, loginHistory().add(choice(QStringLiteral("u")), QString()));
        QCOMPARE(readBytes(clientFiles().historyFile), QByteArray("precious\r\n"));
        // A successful load clears that state and reads the file.
        loginHistory().load();
        QCOMPARE(historyAsText(), QStringList{"precious||false|false||||80|false|"});
    }

    void writeFailureRaises()
    {
        // No load failed here: add tries to write, the folder at the path makes the write fail,
        // and add throws FileError.
        QVERIFY(QDir().mkdir(clientFiles().historyFile));
        m_server = QStringLiteral("h");
        QVERIFY_THROWS_EXCEPTION(FileError, loginHistory().add(choice(QStringLiteral("u")), QString()));
        QVERIFY(QFileInfo(clientFiles().historyFile).isDir());
        QVERIFY(QDir().rmdir(clientFiles().historyFile));
    }

    void addNewServer()
    {
        loginHistory().entries().append(record(QStringLiteral("first"), QStringLiteral("a")));
        // Blanks and capitals in m_server are kept exactly as given when a new entry is made.
        m_server = QStringLiteral(" New:8080 ");
        LoginChoice login = choice(QStringLiteral("bob"));
        login.autoLogin = true;
        login.throughTunnel = true;
        login.vpnServer = QStringLiteral("vpn.example");
        login.vpnPort = QStringLiteral("1194");
        login.defaultVmId = QStringLiteral("vm-7");
        // "secret" is not stored since rememberPassword is off; the new server is appended after
        // the existing entries and the file is written at once.
        loginHistory().add(login, QStringLiteral("secret"));
        QCOMPARE(historyAsText(), (QStringList{"first||false|false|a|||80|false|",
                                               " New:8080 ||false|true|bob||vpn.example|1194|true|vm-7"}));
        QCOMPARE(readBytes(clientFiles().historyFile),
                 QByteArray("first,,false,false,a,,,80,false,\r\n"
                            " New:8080 ,,false,true,bob,,vpn.example,1194,true,vm-7\r\n"));
        // The log line ends with a tab-separated level and the message.
        QVERIFY(lastLogLine().endsWith(QStringLiteral("\t[MessaGe]\t\u3010  add to history OK \u3011;")));
    }

    void addWithRememberedPasswordScramblesIt()
    {
        m_server = QStringLiteral("h");
        LoginChoice login = choice(QStringLiteral("bob"));
        login.rememberPassword = true;
        loginHistory().add(login, QStringLiteral("s e,cret"));
        const QString stored = loginHistory().entries().at(0)->password;
        // For the eight-character "s e,cret" the scrambled form has 39 + 3 × 8 = 63 characters.
        QCOMPARE(stored.size(), 39 + 3 * 8);
        QCOMPARE(unscramblePassword(stored), QStringLiteral("s e,cret"));
        // The plain text of the password never reaches the file.
        QVERIFY(!readBytes(clientFiles().historyFile).contains("cret"));
    }

    void addWritesOnlyOnChange_data()
    {
        QTest::addColumn<bool>("rememberPwd");
        QTest::addColumn<bool>("writtenAgain");
        QTest::newRow("password not remembered") << false << false;
        QTest::newRow("password remembered") << true << true;
    }

    void addWritesOnlyOnChange()
    {
        QFETCH(bool, rememberPwd);
        QFETCH(bool, writtenAgain);
        m_server = QStringLiteral("h");
        LoginChoice login = choice(QStringLiteral("bob"));
        login.rememberPassword = rememberPwd;
        // The first add for a new server writes the file.
        loginHistory().add(login, QStringLiteral("pw"));
        QVERIFY(QFile::exists(clientFiles().historyFile));
        // Logins in quick succession, often within one tick of the clock that the scrambler reads.
        for (int i = 0; i < 20; ++i) {
            // The marker shows whether the next add wrote the file: without a remembered password
            // the entry is unchanged and the file is left alone; with one, every add writes again,
            // twenty times in a row.
            writeBytes(clientFiles().historyFile, "marker\r\n");
            loginHistory().add(login, QStringLiteral("pw"));
            QCOMPARE(readBytes(clientFiles().historyFile) != QByteArray("marker\r\n"), writtenAgain);
        }
        // The OK line is logged also for adds that write nothing.
        QVERIFY(lastLogLine().endsWith(QStringLiteral("\u3010  add to history OK \u3011;")));
    }

    void addUpdatesTheEntryOfTheCurrentServer()
    {
        writeBytes(clientFiles().historyFile,
                   "other,,true,true,x,,,80,true,\r\nHost:8443,,true,false,old,oldpw,v1,81,false,vm-1\r\n");
        // load lower-cases the server to "host:8443".
        loginHistory().load();
        m_server = QStringLiteral("  HOST:8443 ");
        // indexOf trims and ignores case, so "  HOST:8443 " finds entry 1.
        QCOMPARE(loginHistory().indexOf(m_server), 1);
        LoginChoice login = choice(QStringLiteral("new"));
        login.autoLogin = true;
        login.throughTunnel = true;
        login.vpnServer = QStringLiteral("v2");
        login.vpnPort = QStringLiteral("82");
        login.defaultVmId = QStringLiteral("vm-2");
        // The entry is updated in place: it keeps the stored "host:8443" rather than m_server's
        // spelling, its old password goes since it is not remembered, and the other fields take
        // the new values.
        loginHistory().add(login, QStringLiteral("pw"));
        QCOMPARE(historyAsText(),
                 (QStringList{"other||true|true|x|||80|true|", "host:8443||false|true|new||v2|82|true|vm-2"}));
        QCOMPARE(readBytes(clientFiles().historyFile),
                 QByteArray("other,,true,true,x,,,80,true,\r\nhost:8443,,false,true,new,,v2,82,true,vm-2\r\n"));
    }

    void indexOf()
    {
        loginHistory().entries().append(record(QStringLiteral("a"), QString()));
        loginHistory().entries().append(record(QStringLiteral(" B "), QString()));
        loginHistory().entries().append(record(QStringLiteral("b"), QString()));
        m_server = QStringLiteral("b");
        // " B " matches "b" once trimmed and with case ignored, and the first match wins, so 1
        // comes back rather than 2.
        QCOMPARE(loginHistory().indexOf(m_server), 1);
        m_server = QStringLiteral("c");
        QCOMPARE(loginHistory().indexOf(m_server), -1);
        m_server.clear();
        // An empty server matches nothing.
        QCOMPARE(loginHistory().indexOf(m_server), -1);
    }

    void saveDefaultConnVMDataWritesOnlyForTheCurrentServer()
    {
        loginHistory().entries().append(record(QStringLiteral("h"), QStringLiteral("u")));
        m_server = QStringLiteral("elsewhere");
        // A server that is not in the history changes nothing and writes no file, yet the OK line
        // is still logged.
        loginHistory().saveDefaultVm(m_server, QStringLiteral("vm-9"));
        QVERIFY(!QFile::exists(clientFiles().historyFile));
        QVERIFY(lastLogLine().endsWith(QStringLiteral("\t[MessaGe]\t\u3010saveDefaultConnVMData OK \u3011;")));

        m_server = QStringLiteral("H");
        // "H" matches "h" without regard to case, so vm-9 goes into the last column and the file
        // is written.
        loginHistory().saveDefaultVm(m_server, QStringLiteral("vm-9"));
        QCOMPARE(readBytes(clientFiles().historyFile), QByteArray("h,,false,false,u,,,80,false,vm-9\r\n"));
    }

private:
    // A login to the server just logged in to, by the user, with every option off.
    LoginChoice choice(const QString& user) const
    {
        LoginChoice login;
        login.server = m_server;
        login.user = user;
        return login;
    }

    // The server just logged in to.
    QString m_server;
};

// Runs the tests under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestLoginHistory)
#include "tst_loginhistory.moc"
