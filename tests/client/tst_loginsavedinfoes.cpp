/*
 * Tests TLoginSavedInfoes, the store of saved server logins kept as comma-separated lines of
 * eleven fields. Each test writes a file into a fresh temporary folder, builds a store on that
 * path, calls loadData, and then checks the records through recordText and storeText or the bytes
 * written back. init and cleanup clear the global history, server, user, default-VM and log values
 * the store consults, and release the global store, so no test sees another's state. Passwords are
 * scrambled on save; withPasswordsReadBack unscrambles them so a written file can be compared byte
 * for byte with the expected fixture.
 */
#include "client/LoginInfoSavedUnit.h"
#include "public/CommonUnit.h"
#include "public/Errors.h"
#include "public/Scrambler.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using testsupport::readBytes;
using testsupport::writeBytes;

class TestLoginSavedInfoes : public QObject
{
    Q_OBJECT

private:
    // Empty folder named as the program folder for the whole run, so no "cfg.ini" is found beside
    // the program.
    QTemporaryDir m_programDir;
    // Replaced in init for each test; the unique_ptr lets the previous folder and its files be
    // deleted at that moment.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;

    static QString fixture(const QString& name) { return testsupport::fixturePath(QStringLiteral("client"), name); }

    // True only for a non-empty run of ASCII digits. withPasswordsReadBack treats such a field as
    // scrambled and anything else as a clear password.
    static bool isDigits(const QString& text)
    {
        for (const QChar c : text) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        return !text.isEmpty();
    }

    // The written file with every scrambled password read back; a password left in the clear shows as "!clear!".
    static QByteArray withPasswordsReadBack(const QByteArray& bytes)
    {
        QList<QByteArray> lines = bytes.split('\n');
        for (QByteArray& line : lines) {
            QStringList fields = QString::fromUtf8(line).split(QLatin1Char(','));
            // Lines with fewer than six fields or a blank password field are kept unchanged; this
            // includes the empty piece after the final newline.
            if (fields.size() < 6 || fields.at(5).trimmed().isEmpty())
                continue;
            // A digit-only field is replaced by BSCry_Decrypt of it; a field such as "plainpw"
            // becomes "!clear!", so the comparison with the fixture fails.
            fields[5] = isDigits(fields.at(5)) ? BSCry_Decrypt(fields.at(5)) : QStringLiteral("!clear!");
            line = fields.join(QLatin1Char(',')).toUtf8();
        }
        return lines.join('\n');
    }

    static QString recordText(const TMyServerInfo* info)
    {
        if (!info)
            return QStringLiteral("<none>");
        // The eleven fields in file order, joined by "|". vpnPort is the eighth, so "h,,,,,,,,,,a"
        // read back shows as "h|||||||80|||a".
        return QStringList{info->sSrvName, info->sPort,    info->bRemeberPwd, info->bOutLogin,  info->sUser,
                           info->sPwd,     info->vpnSrvIP, info->vpnPort,     info->bAutoLogin, info->sDefaultConnVMID,
                           info->alias}
            .join(QLatin1Char('|'));
    }

    static QStringList storeText(const TLoginSavedInfoes& store)
    {
        QStringList records;
        for (const auto& info : store.records())
            records += recordText(info.get());
        return records;
    }

    // Only server, user and default VM are filled; these are the fields the store's history
    // lookups compare and copy.
    static std::unique_ptr<TMyServerInfo> historyRecord(const QString& server, const QString& user, const QString& vm)
    {
        auto info = std::make_unique<TMyServerInfo>();
        info->sSrvName = server;
        info->sUser = user;
        info->sDefaultConnVMID = vm;
        return info;
    }

    void writeStore(const QByteArray& bytes) { writeBytes(m_path, bytes); }

private slots:
    void initTestCase()
    {
        // No "cfg.ini" beside the program: the scrambler's default keys, which the fixture was made with.
        QVERIFY(m_programDir.isValid());
        // Set before any store exists, so every test reads the scrambler's default keys.
        qputenv("CORVANE_PROGRAM_DIR", m_programDir.path().toLocal8Bit());
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_path = m_dir->filePath(QStringLiteral("LoginServers_ex.txt"));
        // The store reads these globals when adding, modifying and saving the default VM; clearing
        // them keeps each test's expectations independent.
        gHistoryServerInfos.clear();
        gServerIp.clear();
        sLoginUserName.clear();
        gDefaultConnVMID.clear();
    }

    void cleanup()
    {
        gHistoryServerInfos.clear();
        gMyLogFileName.clear();
        // Drops the global store made by startUpAndShutDown, or left behind by a failing test,
        // before the next test.
        releaseLoginSavedInfoes();
    }

    void fileLiesInThePerUserFolderAndIsNotReadByTheConstructor()
    {
        // The store's default path is "corvane/LoginServers_ex.txt" under XDG_DATA_HOME, which the
        // test environment sets.
        const QString dir = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/corvane");
        QVERIFY(QDir().mkpath(dir));
        writeBytes(dir + QStringLiteral("/LoginServers_ex.txt"), "h,,,,,,,,,,a\r\n");
        TLoginSavedInfoes store;
        QCOMPARE(store.whereToSave(), dir + QStringLiteral("/LoginServers_ex.txt"));
        // The constructor leaves the records empty even though the file exists; only loadData
        // reads it.
        QVERIFY(store.records().isEmpty());
        store.loadData();
        QCOMPARE(store.records().count(), 1);
        // Removes the per-user file so that later tests start without it.
        QVERIFY(QFile::remove(store.whereToSave()));
    }

    void load_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("expected");

        // Each row is one file and the records loadData keeps; an empty list means every line was
        // dropped. As these rows show, an empty eighth field loads as "80".
        QTest::newRow("defaults") << QByteArray("h,,,,,,,,,,a\r\n") << QStringList{"h|||||||80|||a"};
        // A line without all eleven fields is dropped, as is the ten-field first line of the next
        // row.
        QTest::newRow("only server and alias fields missing") << QByteArray("h\r\n") << QStringList{};
        QTest::newRow("ten fields: no alias")
            << QByteArray("h,,true,false,u,p,v,1,false,vm\r\nok,,,,,,,,,,b\r\n") << QStringList{"ok|||||||80|||b"};
        // A blank alias drops the line.
        QTest::newRow("blank alias") << QByteArray("h,,,,,,,,,,   \r\n") << QStringList{};
        QTest::newRow("trailing comma after the alias")
            << QByteArray("h,,,,,,,,,,a,\r\n") << QStringList{"h|||||||80|||a"};
        // Fields after the eleventh are ignored. The expectation shows that the out-login flag,
        // user and VPN port come back trimmed, while the VPN address, the auto-login flag and the
        // alias keep their blanks.
        QTest::newRow("fields after the eleventh") << QByteArray("h,,True, TRUE , u ,p, v , 8 ,TRUE ,vm,a ,x,y\r\n")
                                                   << QStringList{"h||True|TRUE|u|p| v |8|TRUE |vm|a "};
        // Aliases match regardless of case and surrounding blanks, so "  office" repeats "Office"
        // and its line is dropped.
        QTest::newRow("first line of an alias wins")
            << QByteArray("a,,,,,,,,,,Office\r\nb,,,,,,,,,,  office\r\n") << QStringList{"a|||||||80|||Office"};
        // ":80" is dropped from the server and the name is lowered.
        QTest::newRow("Host:80") << QByteArray("Host:80,,,,,,,,,,a\r\n") << QStringList{"host|||||||80|||a"};
        // A port given only in the second field leaves the server as written and an empty port.
        QTest::newRow("Host") << QByteArray("Host,8443,,,,,,,,,a\r\n") << QStringList{"Host|||||||80|||a"};
        // Other ports after a colon stay, lowered with the name.
        QTest::newRow("Host:8080") << QByteArray("Host:8080,,,,,,,,,,a\r\n") << QStringList{"host:8080|||||||80|||a"};
        QTest::newRow("Host:443 and 8443")
            << QByteArray("Host:443, 8443 ,,,,,,,,,a\r\n") << QStringList{"host:443:8443|8443||||||80|||a"};
        // A non-numeric suffix after the colon is dropped like ":80".
        QTest::newRow("Host:true") << QByteArray("Host:true,,,,,,,,,,a\r\n") << QStringList{"host|||||||80|||a"};
        QTest::newRow("blank field 8") << QByteArray("h,,,,,,,   ,,,a\r\n") << QStringList{"h|||||||80|||a"};
        // A password that is not all digits is kept as it is, as an older file holds it in the
        // clear.
        QTest::newRow("clear password of an older file")
            << QByteArray("h,,true,,u,secret,,,,,a\r\n") << QStringList{"h||true||u|secret||80|||a"};
        QTest::newRow("blank password kept")
            << QByteArray("h,,true,,u,  ,,,,,a\r\n") << QStringList{"h||true||u|  ||80|||a"};
    }

    void load()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        writeStore(content);
        TLoginSavedInfoes store(m_path);
        store.loadData();
        QCOMPARE(storeText(store), expected);
    }

    // Full cycle against the fixtures: load an older file, add a record, then compare the saved
    // bytes, passwords read back, with the expected fixture.
    void loadChangeSaveMatchesTheFixture()
    {
        QVERIFY(QFile::copy(fixture(QStringLiteral("LoginServers_ex_old.txt")), m_path));
        // Owner-only permissions from the start, so the check below shows that the save keeps
        // group and other bits off.
        QVERIFY(QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // A history entry whose server and user differ from the added ones only in case and
        // blanks; the expected fixture holds what addOne makes of it.
        gHistoryServerInfos.append(
            historyRecord(QStringLiteral("SRV"), QStringLiteral(" Frank "), QStringLiteral("vm-h")));
        TLoginSavedInfoes store(m_path);
        store.loadData();
        // The older file's clear password, with blanks, a comma-free space and a non-ASCII
        // character, is loaded unchanged.
        QCOMPARE(store.getDataByAlias(QStringLiteral("home"))->sPwd, QStringLiteral("pa ss 密"));
        QVERIFY(store.addOne(QStringLiteral(" New"), QStringLiteral("srv "), QStringLiteral("frank"),
                             QStringLiteral("p,w 2"), true, false, false, QStringLiteral("v"), QStringLiteral("1194")));
        const QByteArray written = readBytes(m_path);
        // The written file starts without a UTF-8 byte-order mark.
        QVERIFY(!written.startsWith("\xEF\xBB\xBF"));
        QVERIFY(!written.contains("plainpw"));
        QCOMPARE(withPasswordsReadBack(written), readBytes(fixture(QStringLiteral("LoginServers_ex_expected.txt"))));
        // 0x0077 covers the group and other bits of QFileDevice::Permissions; none may be set.
        QCOMPARE(QFile::permissions(m_path) & 0x0077, QFileDevice::Permissions());

        // A second load and save cycle changes nothing: no port is appended twice, no password lost.
        TLoginSavedInfoes again(m_path);
        again.loadData();
        // A password holding a comma survives scrambling, saving and loading.
        QCOMPARE(again.getDataByAlias(QStringLiteral("new"))->sPwd, QStringLiteral("p,w 2"));
        again.saveData();
        QCOMPARE(withPasswordsReadBack(readBytes(m_path)),
                 readBytes(fixture(QStringLiteral("LoginServers_ex_expected.txt"))));
    }

    void getDataByAliasComparesByLocale()
    {
        writeStore("a,,,,,,,,,,Office\r\nb,,,,,,,,,,Ärger\r\n");
        TLoginSavedInfoes store(m_path);
        store.loadData();
        // The query is trimmed and compared without case, and that holds for non-ASCII letters too
        // ("ärger" finds "Ärger").
        QCOMPARE(store.getDataByAlias(QStringLiteral(" OFFICE "))->sSrvName, QStringLiteral("a"));
        QCOMPARE(store.getDataByAlias(QStringLiteral("ärger"))->sSrvName, QStringLiteral("b"));
        QCOMPARE(store.getDataByAlias(QStringLiteral("home")), nullptr);
        // A blank alias finds nothing rather than an empty one.
        QCOMPARE(store.getDataByAlias(QStringLiteral("  ")), nullptr);
    }

    void getAliasList()
    {
        writeStore("a,,,,,,,,,,Office\r\n");
        TLoginSavedInfoes store(m_path);
        // The message can only be read in the try block below, because the macro checks just the
        // type.
        QVERIFY_THROWS_EXCEPTION(CorvaneError, store.getAliasList(nullptr));
        try {
            store.getAliasList(nullptr);
        } catch (const CorvaneError& error) {
            QCOMPARE(error.message(), QStringLiteral("out param is null"));
        }

        // It re-reads the file, keeps what the list holds and adds no alias twice.
        writeStore("a,,,,,,,,,,Office\r\nb,,,,,,,,,, Home \r\n");
        // The list is not cleared. "OFFICE" already stands for "Office", so only " Home" is added,
        // with its trailing blank gone and the leading one kept.
        QStringList aliases{QStringLiteral("kept"), QStringLiteral("OFFICE")};
        store.getAliasList(&aliases);
        QCOMPARE(aliases, (QStringList{"kept", "OFFICE", " Home"}));
        // A second call re-reads the same file and adds nothing.
        store.getAliasList(&aliases);
        QCOMPARE(aliases, (QStringList{"kept", "OFFICE", " Home"}));
    }

    void addOneRefusesAnAliasInUse()
    {
        writeStore("a,,,,,,,,,,Office\r\n");
        TLoginSavedInfoes store(m_path);
        store.loadData();
        QString message;
        try {
            store.addOne(QStringLiteral("office "), QStringLiteral("s"), QStringLiteral("u"), QStringLiteral("p"),
                         false, false, false, QString(), QString());
        } catch (const CorvaneError& error) {
            message = error.message();
        }
        // The alias in the message is the argument trimmed, not the stored one.
        QCOMPARE(message, QStringLiteral("别名:office 已经存在"));
        QCOMPARE(store.records().count(), 1);
        // The refusal leaves the records and the file untouched.
        QCOMPARE(readBytes(m_path), QByteArray("a,,,,,,,,,,Office\r\n"));
    }

    void addOneCreatesTheFile()
    {
        // No file exists yet; loadData leaves the store empty and the first addOne creates the
        // file.
        TLoginSavedInfoes store(m_path);
        store.loadData();
        gHistoryServerInfos.append(historyRecord(QStringLiteral("s"), QStringLiteral("other"), QStringLiteral("vm-x")));
        QVERIFY(store.addOne(QStringLiteral("a"), QStringLiteral("s"), QStringLiteral("u"), QString(), false, true,
                             true, QStringLiteral("v"), QStringLiteral("")));
        // The flags are written as "False"/"True" in the order remember, out-login, auto-login.
        // The history user "other" does not match "u", so the default-VM field stays empty, as
        // does the empty VPN port.
        QCOMPARE(readBytes(m_path), QByteArray("s,,False,True,u,,v,,True,,a\r\n"));
    }

    void modOne()
    {
        writeStore("old:8443,,true,true,x,secret,v,1,true,vm-old,Office\r\n");
        TLoginSavedInfoes store(m_path);
        store.loadData();
        QString message;
        try {
            store.modOne(QStringLiteral("home"), QStringLiteral("s"), QStringLiteral("u"), QString(), false, false,
                         false, QString(), QString());
        } catch (const CorvaneError& error) {
            message = error.message();
        }
        QCOMPARE(message, QStringLiteral("别名:home不存在"));
        // A missing alias raises before anything is written.
        QCOMPARE(readBytes(m_path), QByteArray("old:8443,,true,true,x,secret,v,1,true,vm-old,Office\r\n"));

        // Every field but the alias is replaced; a server and user not in the history lose the default VM.
        QVERIFY(store.modOne(QStringLiteral(" OFFICE"), QStringLiteral("new"), QStringLiteral(" u "), QString(), false,
                             false, true, QStringLiteral("v2"), QStringLiteral("2")));
        // The old port and password are gone. Because no history entry exists for "new"/" u ", the
        // default VM "vm-old" is cleared too.
        QCOMPARE(storeText(store), QStringList{"new||False|True| u ||v2|2|False||Office"});
        QCOMPARE(readBytes(m_path), QByteArray("new,,False,True, u ,,v2,2,False,,Office\r\n"));
    }

    // Two history entries match "s"/"u" regardless of case and blanks; the earlier one ("S "/"U")
    // supplies the VM.
    void modOneTakesTheDefaultVMFromTheHistory()
    {
        writeStore("s,,,,u,,,,,,a\r\n");
        gHistoryServerInfos.append(historyRecord(QStringLiteral("S "), QStringLiteral("U"), QStringLiteral("vm-1")));
        gHistoryServerInfos.append(historyRecord(QStringLiteral("s"), QStringLiteral("u"), QStringLiteral("vm-2")));
        TLoginSavedInfoes store(m_path);
        store.loadData();
        store.modOne(QStringLiteral("a"), QStringLiteral("s"), QStringLiteral("u"), QString(), false, false, false,
                     QString(), QString());
        QCOMPARE(store.getDataByAlias(QStringLiteral("a"))->sDefaultConnVMID, QStringLiteral("vm-1"));
    }

    void delOneComparesLettersAToZ()
    {
        writeStore("a,,,,,,,,,,Office\r\nb,,,,,,,,,,Ärger\r\nc,,,,,,,,,,x\r\n");
        TLoginSavedInfoes store(m_path);
        store.loadData();
        // Overwriting the file after loading shows whether a later call saved: "marker" survives
        // only if nothing was written.
        writeStore("marker\r\n");
        QVERIFY(!store.delOne(QStringLiteral("home")));
        // Unlike getDataByAlias, deletion folds only A to Z, so "ärger" does not find "Ärger" and
        // nothing is saved.
        QVERIFY(!store.delOne(QStringLiteral("ärger")));
        QCOMPARE(readBytes(m_path), QByteArray("marker\r\n"));
        QVERIFY(store.delOne(QStringLiteral(" OFFICE ")));
        // The save writes the remaining records from memory, with the defaulted "80" now in their
        // eighth field.
        QCOMPARE(readBytes(m_path), QByteArray("b,,,,,,,80,,,Ärger\r\nc,,,,,,,80,,,x\r\n"));
    }

    void saveDefaultConnVMDataToAliasList()
    {
        writeStore("s,,,,u,,,,,vm-0,a\r\nS,,,,U,,,,,vm-0,b\r\n");
        TLoginSavedInfoes store(m_path);
        store.loadData();
        writeStore("marker\r\n");
        gDefaultConnVMID = QStringLiteral("vm-9");
        gServerIp = QStringLiteral("other");
        sLoginUserName = QStringLiteral("u");
        store.saveDefaultConnVMDataToAliasList();
        // No record matches server "other", so nothing is saved.
        QCOMPARE(readBytes(m_path), QByteArray("marker\r\n"));

        gServerIp = QStringLiteral(" S");
        sLoginUserName = QStringLiteral("U ");
        store.saveDefaultConnVMDataToAliasList();
        // Server and user match regardless of case and blanks, yet only the first matching record
        // takes "vm-9"; the second keeps "vm-0".
        QCOMPARE(readBytes(m_path), QByteArray("s,,,,u,,,80,,vm-9,a\r\nS,,,,U,,,80,,vm-0,b\r\n"));
    }

    void unreadableFileRaisesAndIsNeverReplaced()
    {
        // A folder at the file's path makes reading fail.
        QVERIFY(QDir().mkdir(m_path));
        TLoginSavedInfoes store(m_path);
        QVERIFY_THROWS_EXCEPTION(FileError, store.loadData());
        QStringList aliases;
        QVERIFY_THROWS_EXCEPTION(FileError, store.getAliasList(&aliases));

        // The file becomes readable again, but this store never read it: it must not write over it.
        QVERIFY(QDir().rmdir(m_path));
        writeStore("a,,,,,,,,,,Office\r\n");
        // This store never read the file successfully, so it refuses to save over it even now that
        // the file is readable.
        QVERIFY_THROWS_EXCEPTION(FileError,
                                 store.addOne(QStringLiteral("b"), QStringLiteral("s"), QStringLiteral("u"),
                                              QStringLiteral("p"), false, false, false, QString(), QString()));
        QCOMPARE(readBytes(m_path), QByteArray("a,,,,,,,,,,Office\r\n"));
        // A successful load lifts the refusal.
        store.loadData();
        QCOMPARE(storeText(store), QStringList{"a|||||||80|||Office"});
    }

    void writeFailureRaisesAndKeepsTheChangeInMemory()
    {
        // The parent folder does not exist: loadData finds no file and leaves the store empty, and
        // the save fails.
        TLoginSavedInfoes store(m_dir->filePath(QStringLiteral("missing/LoginServers_ex.txt")));
        store.loadData();
        QVERIFY_THROWS_EXCEPTION(FileError,
                                 store.addOne(QStringLiteral("a"), QStringLiteral("s"), QStringLiteral("u"),
                                              QStringLiteral("p"), false, false, false, QString(), QString()));
        // The added record stays in memory although writing it failed.
        QCOMPARE(store.records().count(), 1);
    }

    void startUpAndShutDown()
    {
        const QString dir = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/corvane");
        const QString path = dir + QStringLiteral("/LoginServers_ex.txt");
        QVERIFY(QDir().mkpath(dir));
        writeBytes(path, "h,,,,,,,,,,a\r\n");
        // createLoginSavedInfoes fills the global loginSavedInfoes from the per-user file;
        // releaseLoginSavedInfoes resets it to null.
        createLoginSavedInfoes();
        QVERIFY(loginSavedInfoes);
        QCOMPARE(loginSavedInfoes->records().count(), 1);
        releaseLoginSavedInfoes();
        QCOMPARE(loginSavedInfoes, nullptr);

        // An unreadable file does not stop the start; it is logged and left alone.
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path));
        // Gives the failed load a log file to write to, checked below.
        gMyLogFileName = m_dir->filePath(QStringLiteral("corvane.log"));
        createLoginSavedInfoes();
        QVERIFY(loginSavedInfoes);
        QVERIFY(loginSavedInfoes->records().isEmpty());
        QVERIFY(readBytes(gMyLogFileName).contains("[LoginSavedInfoes]"));
        // The store that failed to load still refuses to save, so the folder is left in place.
        QVERIFY_THROWS_EXCEPTION(FileError,
                                 loginSavedInfoes->addOne(QStringLiteral("b"), QStringLiteral("s"), QStringLiteral("u"),
                                                          QString(), false, false, false, QString(), QString()));
        QVERIFY(QFileInfo(path).isDir());
        QVERIFY(QDir().rmdir(path));
    }
};

// The store needs no widgets, so a core application suffices.
QTEST_GUILESS_MAIN(TestLoginSavedInfoes)
#include "tst_loginsavedinfoes.moc"
