#include "public/CommonUnit.h"
#include "public/Errors.h"
#include "public/LoginHistory.h"
#include "public/Scrambler.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using testsupport::readBytes;
using testsupport::writeBytes;

class TestLoginHistory : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;

    static QString fixture(const QString& name) { return testsupport::fixturePath(QStringLiteral("public"), name); }

    // The ten fields of every record, joined by "|", one string per record.
    static QStringList historyAsText()
    {
        QStringList records;
        for (const auto& info : gHistoryServerInfos) {
            records +=
                QStringList{info->sSrvName, info->sPort,    info->bRemeberPwd, info->bOutLogin,  info->sUser,
                            info->sPwd,     info->vpnSrvIP, info->vpnPort,     info->bAutoLogin, info->sDefaultConnVMID}
                    .join(QLatin1Char('|'));
        }
        return records;
    }

    static std::unique_ptr<TMyServerInfo> record(const QString& server, const QString& user)
    {
        auto info = std::make_unique<TMyServerInfo>();
        info->sSrvName = server;
        info->sUser = user;
        return info;
    }

    static QString lastLogLine()
    {
        const QList<QByteArray> lines = readBytes(gMyLogFileName).split('\n');
        return lines.size() >= 2 ? QString::fromUtf8(lines.at(lines.size() - 2)).trimmed() : QString();
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        FN_History_Login_Servers = m_dir->filePath(QStringLiteral("LoginServers.txt"));
        gMyLogFileName = m_dir->filePath(QStringLiteral("corvane.log"));
        gHistoryServerInfos.clear();
        gServerIp.clear();
        gvpnIp.clear();
        gvpnPort.clear();
        gDefaultConnVMID.clear();
    }

    void cleanup()
    {
        // A failed read in one test must not keep the next one from writing.
        FN_History_Login_Servers = m_dir->filePath(QStringLiteral("none.txt"));
        loadHistory();
        gHistoryServerInfos.clear();
        gMyLogFileName.clear();
    }

    void load_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("default port removed")
            << QByteArray("10.0.0.5:80\r\n") << QStringList{"10.0.0.5||false|false||||80|false|"};
        QTest::newRow("port kept, lower-cased")
            << QByteArray("Host:8080\r\n") << QStringList{"host:8080||false|false||||80|false|"};
        QTest::newRow("no colon keeps case") << QByteArray("Host\r\n") << QStringList{"Host||false|false||||80|false|"};
        QTest::newRow("second field appended")
            << QByteArray("10.0.0.5:8080,9090\r\n") << QStringList{"10.0.0.5:8080:9090|9090|false|false||||80|false|"};
        QTest::newRow("second field 80") << QByteArray("10.0.0.5:8080, 80 \r\n")
                                         << QStringList{"10.0.0.5:8080|80|false|false||||80|false|"};
        QTest::newRow("second field empty")
            << QByteArray("10.0.0.5:8080,,true\r\n") << QStringList{"10.0.0.5:8080||true|false||||80|false|"};
        QTest::newRow("trailing comma is no second field")
            << QByteArray("10.0.0.5:8080,\r\n") << QStringList{"10.0.0.5:8080||false|false||||80|false|"};
        QTest::newRow("second field ignored without colon")
            << QByteArray("Host,9090\r\n") << QStringList{"Host||false|false||||80|false|"};
        QTest::newRow(":true removed after lower-casing")
            << QByteArray("Srv:8080:TRUE\r\n") << QStringList{"srv:8080||false|false||||80|false|"};
        QTest::newRow(":false removed") << QByteArray("srv:False\r\n") << QStringList{"srv||false|false||||80|false|"};
        QTest::newRow(":80 first, then :true")
            << QByteArray("Srv:true:80\r\n") << QStringList{"srv||false|false||||80|false|"};
        QTest::newRow(":80 not at the end stays")
            << QByteArray("srv:80:true\r\n") << QStringList{"srv:80||false|false||||80|false|"};
        QTest::newRow(":true then :false")
            << QByteArray("srv:false:true\r\n") << QStringList{"srv||false|false||||80|false|"};
        QTest::newRow("every field") << QByteArray("h,,True , TRUE , bob ,p w, vpn ,  443 , TRUE ,vm-1,alias,more\r\n")
                                     << QStringList{"h||True |TRUE|bob|p w| vpn |443| TRUE |vm-1"};
        QTest::newRow("blank eighth field")
            << QByteArray("h,,true,false,u,p,v,   ,true\r\n") << QStringList{"h||true|false|u|p|v|80|true|"};
        QTest::newRow("inner empty fields count")
            << QByteArray("h,,,,,,,8443\r\n") << QStringList{"h|||||||8443|false|"};
        QTest::newRow("line trimmed first")
            << QByteArray("\t h ,x,y,z, u \r\n") << QStringList{"h ||y|z|u|||80|false|"};
        QTest::newRow("blank lines and no server")
            << QByteArray("\r\n   \r\n,a,true\r\n  ,b\r\nok\r\n") << QStringList{"ok||false|false||||80|false|"};
        QTest::newRow("first line of a server wins")
            << QByteArray("Host,,true,false,first\r\n host ,,true,false,second\r\nHOST:80,,true,false,third\r\n")
            << QStringList{"Host||true|false|first|||80|false|"};
        QTest::newRow("utf-8 bom and lf")
            << QByteArray("\xEF\xBB\xBFh1\nh2,,true,false,\xE5\xA4\xA7\n")
            << QStringList{"h1||false|false||||80|false|", QStringLiteral("h2||true|false|大|||80|false|")};
        QTest::newRow("utf-16 bom") << QByteArray("\xFF\xFEh\x00\x31\x00\r\x00\n\x00", 10)
                                    << QStringList{"h1||false|false||||80|false|"};
    }

    void load()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        writeBytes(FN_History_Login_Servers, content);
        gHistoryServerInfos.append(record(QStringLiteral("stale"), QString()));
        loadHistory();
        QCOMPARE(historyAsText(), expected);
    }

    void missingFileGivesAnEmptyHistory()
    {
        gHistoryServerInfos.append(record(QStringLiteral("stale"), QString()));
        loadHistory();
        QVERIFY(gHistoryServerInfos.isEmpty());
    }

    void loadThenSaveMatchesTheFixture()
    {
        QVERIFY(QFile::copy(fixture(QStringLiteral("LoginServers_old.txt")), FN_History_Login_Servers));
        loadHistory();
        savehistoryToFN();
        const QByteArray expected = readBytes(fixture(QStringLiteral("LoginServers_expected.txt")));
        QCOMPARE(readBytes(FN_History_Login_Servers), expected);
        // A second cycle changes nothing: no port is appended twice.
        loadHistory();
        savehistoryToFN();
        QCOMPARE(readBytes(FN_History_Login_Servers), expected);
        QCOMPARE(QFile::permissions(FN_History_Login_Servers) & 0x0077, QFileDevice::Permissions());
    }

    void saveDropsLinesEqualWithoutRegardToCase()
    {
        gHistoryServerInfos.append(record(QStringLiteral("Host"), QStringLiteral("Bob")));
        gHistoryServerInfos.append(record(QStringLiteral("other"), QStringLiteral("x")));
        gHistoryServerInfos.append(record(QStringLiteral("host"), QStringLiteral("bob")));
        savehistoryToFN();
        QCOMPARE(readBytes(FN_History_Login_Servers),
                 QByteArray("Host,,false,false,Bob,,,80,false,\r\nother,,false,false,x,,,80,false,\r\n"));
    }

    void unreadableFileRaisesAndIsNotOverwritten()
    {
        QVERIFY(QDir().mkdir(FN_History_Login_Servers));
        gHistoryServerInfos.append(record(QStringLiteral("kept"), QString()));
        QVERIFY_THROWS_EXCEPTION(FileError, loadHistory());
        QCOMPARE(gHistoryServerInfos.count(), 1);
        QVERIFY_THROWS_EXCEPTION(FileError, savehistoryToFN());
        QVERIFY(QFileInfo(FN_History_Login_Servers).isDir());
        QVERIFY(QDir().rmdir(FN_History_Login_Servers));
    }

    void unreadFileIsNeverReplaced()
    {
        // Reading fails, then the file becomes writable again: the list still was never read from it.
        writeBytes(FN_History_Login_Servers + QStringLiteral(".real"), "precious\r\n");
        QVERIFY(QDir().mkdir(FN_History_Login_Servers));
        QVERIFY_THROWS_EXCEPTION(FileError, loadHistory());
        QVERIFY(QDir().rmdir(FN_History_Login_Servers));
        QVERIFY(QFile::rename(FN_History_Login_Servers + QStringLiteral(".real"), FN_History_Login_Servers));
        gServerIp = QStringLiteral("new");
        QVERIFY_THROWS_EXCEPTION(FileError, addtohistroy(QStringLiteral("u"), false, false, false, QString()));
        QCOMPARE(readBytes(FN_History_Login_Servers), QByteArray("precious\r\n"));
        loadHistory();
        QCOMPARE(historyAsText(), QStringList{"precious||false|false||||80|false|"});
    }

    void writeFailureRaises()
    {
        QVERIFY(QDir().mkdir(FN_History_Login_Servers));
        gServerIp = QStringLiteral("h");
        QVERIFY_THROWS_EXCEPTION(FileError, addtohistroy(QStringLiteral("u"), false, false, false, QString()));
        QVERIFY(QFileInfo(FN_History_Login_Servers).isDir());
        QVERIFY(QDir().rmdir(FN_History_Login_Servers));
    }

    void addNewServer()
    {
        gHistoryServerInfos.append(record(QStringLiteral("first"), QStringLiteral("a")));
        gServerIp = QStringLiteral(" New:8080 ");
        gvpnIp = QStringLiteral("vpn.example");
        gvpnPort = QStringLiteral("1194");
        gDefaultConnVMID = QStringLiteral("vm-7");
        addtohistroy(QStringLiteral("bob"), false, true, true, QStringLiteral("secret"));
        QCOMPARE(historyAsText(), (QStringList{"first||false|false|a|||80|false|",
                                               " New:8080 ||false|true|bob||vpn.example|1194|true|vm-7"}));
        QCOMPARE(readBytes(FN_History_Login_Servers),
                 QByteArray("first,,false,false,a,,,80,false,\r\n"
                            " New:8080 ,,false,true,bob,,vpn.example,1194,true,vm-7\r\n"));
        QVERIFY(lastLogLine().endsWith(QStringLiteral("\t[MessaGe]\t\u3010  add to history OK \u3011;")));
    }

    void addWithRememberedPasswordScramblesIt()
    {
        gServerIp = QStringLiteral("h");
        addtohistroy(QStringLiteral("bob"), true, false, false, QStringLiteral("s e,cret"));
        const QString stored = gHistoryServerInfos.at(0)->sPwd;
        QCOMPARE(stored.size(), 39 + 3 * 8);
        QCOMPARE(BSCry_Decrypt(stored), QStringLiteral("s e,cret"));
        QVERIFY(!readBytes(FN_History_Login_Servers).contains("cret"));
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
        gServerIp = QStringLiteral("h");
        addtohistroy(QStringLiteral("bob"), rememberPwd, false, false, QStringLiteral("pw"));
        QVERIFY(QFile::exists(FN_History_Login_Servers));
        // Logins in quick succession, often within one tick of the clock that the scrambler reads.
        for (int i = 0; i < 20; ++i) {
            writeBytes(FN_History_Login_Servers, "marker\r\n");
            addtohistroy(QStringLiteral("bob"), rememberPwd, false, false, QStringLiteral("pw"));
            QCOMPARE(readBytes(FN_History_Login_Servers) != QByteArray("marker\r\n"), writtenAgain);
        }
        QVERIFY(lastLogLine().endsWith(QStringLiteral("\u3010  add to history OK \u3011;")));
    }

    void addUpdatesTheEntryOfTheCurrentServer()
    {
        writeBytes(FN_History_Login_Servers,
                   "other,,true,true,x,,,80,true,\r\nHost:8443,,true,false,old,oldpw,v1,81,false,vm-1\r\n");
        loadHistory();
        gServerIp = QStringLiteral("  HOST:8443 ");
        gvpnIp = QStringLiteral("v2");
        gvpnPort = QStringLiteral("82");
        gDefaultConnVMID = QStringLiteral("vm-2");
        QCOMPARE(getCurrentUsingHistroyIndex(), 1);
        addtohistroy(QStringLiteral("new"), false, true, true, QStringLiteral("pw"));
        QCOMPARE(historyAsText(),
                 (QStringList{"other||true|true|x|||80|true|", "host:8443||false|true|new||v2|82|true|vm-2"}));
        QCOMPARE(readBytes(FN_History_Login_Servers),
                 QByteArray("other,,true,true,x,,,80,true,\r\nhost:8443,,false,true,new,,v2,82,true,vm-2\r\n"));
    }

    void currentIndex()
    {
        gHistoryServerInfos.append(record(QStringLiteral("a"), QString()));
        gHistoryServerInfos.append(record(QStringLiteral(" B "), QString()));
        gHistoryServerInfos.append(record(QStringLiteral("b"), QString()));
        gServerIp = QStringLiteral("b");
        QCOMPARE(getCurrentUsingHistroyIndex(), 1);
        gServerIp = QStringLiteral("c");
        QCOMPARE(getCurrentUsingHistroyIndex(), -1);
        gServerIp.clear();
        QCOMPARE(getCurrentUsingHistroyIndex(), -1);
    }

    void saveDefaultConnVMDataWritesOnlyForTheCurrentServer()
    {
        gHistoryServerInfos.append(record(QStringLiteral("h"), QStringLiteral("u")));
        gDefaultConnVMID = QStringLiteral("vm-9");
        gServerIp = QStringLiteral("elsewhere");
        saveDefaultConnVMData();
        QVERIFY(!QFile::exists(FN_History_Login_Servers));
        QVERIFY(lastLogLine().endsWith(QStringLiteral("\t[MessaGe]\t\u3010saveDefaultConnVMData OK \u3011;")));

        gServerIp = QStringLiteral("H");
        saveDefaultConnVMData();
        QCOMPARE(readBytes(FN_History_Login_Servers), QByteArray("h,,false,false,u,,,80,false,vm-9\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestLoginHistory)
#include "tst_loginhistory.moc"
