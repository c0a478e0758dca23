/*
 * Checks SavedLogins, the store behind the alias file, with no widgets. Each test writes bytes to
 * a file in a fresh temporary folder, builds a store on that path, loads it, and compares either
 * the records (joined with '|' in file order) or the bytes written back. Construction does not
 * read the file; loadData, or a later call that re-reads it, does. A store whose load failed
 * refuses to write. The global login history supplies default VMs when records are added or
 * changed, and the global store from createSavedLogins logs an unreadable file to
 * clientFiles().logFile, so init and cleanup reset both.
 */
#include "client/SavedLogins.h"
#include "public/ClientState.h"
#include "public/Errors.h"
#include "public/Scrambler.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using testsupport::readBytes;
using testsupport::writeBytes;

using namespace Qt::StringLiterals;

// Each test gets its own folder and path from init, and cleanup empties the shared globals so
// nothing leaks into the next test.
class TestSavedLogins : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_programDir;
    // Replaced in init, so each test's temporary folder is deleted when the next test starts.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;

    static QString fixture(const QString& name) { return testsupport::fixturePath(QStringLiteral("client"), name); }

    // Returns false for empty text. withPasswordsReadBack uses it to take an all-digit password
    // field as scrambled and anything else as clear text.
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
        // Lines are split on '\n', so each keeps its trailing '\r'. The password field is never
        // the last one, so the '\r' survives the rejoin and the byte comparison still holds.
        QList<QByteArray> lines = bytes.split('\n');
        for (QByteArray& line : lines) {
            QStringList fields = QString::fromUtf8(line).split(QLatin1Char(','));
            // Short lines, a blank password and the empty piece after the final '\n' are passed
            // through unchanged.
            if (fields.size() < 6 || fields.at(5).trimmed().isEmpty())
                continue;
            fields[5] = isDigits(fields.at(5)) ? unscramblePassword(fields.at(5)) : QStringLiteral("!clear!");
            line = fields.join(QLatin1Char(',')).toUtf8();
        }
        return lines.join('\n');
    }

    // The fields follow their order in the file (server, port, remember, tunnel, user, password,
    // VPN server, VPN port, auto-login, VM, alias), so an expected string reads like a file line
    // with '|' for ','.
    static QString recordText(const ServerLogin* info)
    {
        if (!info)
            return QStringLiteral("<none>");
        return QStringList{
            info->server,    info->port,    info->rememberPassword, info->throughTunnel, info->user, info->password,
            info->vpnServer, info->vpnPort, info->autoLogin,        info->defaultVmId,   info->alias}
            .join(QLatin1Char('|'));
    }

    static QStringList storeText(const SavedLogins& store)
    {
        QStringList records;
        for (const auto& info : store.records())
            records += recordText(info.get());
        return records;
    }

    // Sets only server, user and VM: the fields a lookup matches on and the value it returns.
    static std::unique_ptr<ServerLogin> historyRecord(const QString& server, const QString& user, const QString& vm)
    {
        auto info = std::make_unique<ServerLogin>();
        info->server = server;
        info->user = user;
        info->defaultVmId = vm;
        return info;
    }

    void writeStore(const QByteArray& bytes) { writeBytes(m_path, bytes); }

private slots:
    void initTestCase()
    {
        // No "cfg.ini" beside the program: the scrambler's default keys, which the fixture was made with.
        QVERIFY(m_programDir.isValid());
        // This has to be set before any password is scrambled, so it is done once, before the
        // first test.
        qputenv("CORVANE_PROGRAM_DIR", m_programDir.path().toLocal8Bit());
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // The store is always given this explicit path, except where a test checks the default
        // location.
        m_path = m_dir->filePath(QStringLiteral("LoginServers_ex.txt"));
        loginHistory().entries().clear();
    }

    void cleanup()
    {
        loginHistory().entries().clear();
        // A test that sets the log file points it into its own temporary folder, so the path is
        // cleared before that folder goes.
        clientFiles().logFile.clear();
        releaseSavedLogins();
    }

    void fileLiesInThePerUserFolderAndIsNotReadByTheConstructor()
    {
        const QString dir = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/corvane");
        QVERIFY(QDir().mkpath(dir));
        writeBytes(dir + QStringLiteral("/LoginServers_ex.txt"), "h,,,,,,,,,,a\r\n");
        SavedLogins store;
        // Without a path the store uses XDG_DATA_HOME/corvane/LoginServers_ex.txt; it holds no
        // records until loadData runs.
        QCOMPARE(store.whereToSave(), dir + QStringLiteral("/LoginServers_ex.txt"));
        QVERIFY(store.records().isEmpty());
        store.loadData();
        QCOMPARE(store.records().count(), 1);
        // The file is removed so startUpAndShutDown and other tests find that folder as they
        // expect.
        QVERIFY(QFile::remove(store.whereToSave()));
    }

    void load_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("expected");

        // A line needs eleven fields. The empty VPN port (field 8) is loaded as 80, and the other
        // empty fields stay empty.
        QTest::newRow("defaults") << QByteArray("h,,,,,,,,,,a\r\n") << QStringList{"h|||||||80|||a"};
        QTest::newRow("only server and alias fields missing") << QByteArray("h\r\n") << QStringList{};
        // A ten-field line is dropped, and the line after it is still read.
        QTest::newRow("ten fields: no alias")
            << QByteArray("h,,true,false,u,p,v,1,false,vm\r\nok,,,,,,,,,,b\r\n") << QStringList{"ok|||||||80|||b"};
        QTest::newRow("blank alias") << QByteArray("h,,,,,,,,,,   \r\n") << QStringList{};
        // A trailing comma or anything after the eleventh field is ignored.
        QTest::newRow("trailing comma after the alias")
            << QByteArray("h,,,,,,,,,,a,\r\n") << QStringList{"h|||||||80|||a"};
        // Values keep their case and blanks, "TRUE " and the alias "a " included. Only the VPN
        // port is trimmed, " 8 " to "8".
        QTest::newRow("fields after the eleventh") << QByteArray("h,,True, TRUE , u ,p, v , 8 ,TRUE ,vm,a ,x,y\r\n")
                                                   << QStringList{"h||True|TRUE|u|p| v |8|TRUE |vm|a "};
        // A second line whose alias matches apart from case and blanks is dropped; the first line
        // wins.
        QTest::newRow("first line of an alias wins")
            << QByteArray("a,,,,,,,,,,Office\r\nb,,,,,,,,,,  office\r\n") << QStringList{"a|||||||80|||Office"};
        // A server with a colon is lower-cased, and ":80" or ":true" are dropped. With a port
        // field, "Host:443" and " 8443 " become "host:443:8443", with the port trimmed to "8443".
        // Without a colon the server is kept as written and the port field is emptied: "Host" with
        // 8443 loads as "Host" with no port.
        QTest::newRow("Host:80") << QByteArray("Host:80,,,,,,,,,,a\r\n") << QStringList{"host|||||||80|||a"};
        QTest::newRow("Host") << QByteArray("Host,8443,,,,,,,,,a\r\n") << QStringList{"Host|||||||80|||a"};
        QTest::newRow("Host:8080") << QByteArray("Host:8080,,,,,,,,,,a\r\n") << QStringList{"host:8080|||||||80|||a"};
        QTest::newRow("Host:443 and 8443")
            << QByteArray("Host:443, 8443 ,,,,,,,,,a\r\n") << QStringList{"host:443:8443|8443||||||80|||a"};
        QTest::newRow("Host:true") << QByteArray("Host:true,,,,,,,,,,a\r\n") << QStringList{"host|||||||80|||a"};
        // A VPN port of blanks counts as empty and becomes 80.
        QTest::newRow("blank field 8") << QByteArray("h,,,,,,,   ,,,a\r\n") << QStringList{"h|||||||80|||a"};
        // A password that is not all digits is taken as clear text from an older file and loaded
        // unchanged; a blank one keeps its blanks.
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
        SavedLogins store(m_path);
        store.loadData();
        QCOMPARE(storeText(store), expected);
    }

    void writtenAndReadBack_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("expected");
        // The loader tells aliases apart by the letters A to Z only, so the writer must keep both lines.
        QTest::newRow("aliases that differ in case beyond A to Z")
            << QByteArray("a,,,,,,,,,,\xC3\x84\r\na,,,,,,,,,,\xC3\xA4\r\n")
            << QStringList{u"a|||||||80|||Ä"_s, u"a|||||||80|||ä"_s};
        // The leading form feed and every byte-order mark, including the one inside the user
        // field, are gone after loading and stay gone after saving.
        QTest::newRow("byte-order marks inside lines")
            << QByteArray("\x0C\xEF\xBB\xBFh,,True,,u\xEF\xBB\xBF,,,80,,,a\r\n") << QStringList{"h||True||u|||80|||a"};
    }

    void writtenAndReadBack()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        writeStore(content);
        SavedLogins store(m_path);
        store.loadData();
        QCOMPARE(storeText(store), expected);
        // The reloaded list must match the first load's list exactly, so saving keeps everything
        // that loading produced.
        store.saveData();
        SavedLogins again(m_path);
        again.loadData();
        QCOMPARE(storeText(again), expected);
    }

    void loadChangeSaveMatchesTheFixture()
    {
        QVERIFY(QFile::copy(fixture(QStringLiteral("LoginServers_ex_old.txt")), m_path));
        // Permissions start as owner read/write only. The mask 0x0077 below covers the group and
        // other bits, which must stay clear after saving.
        QVERIFY(QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // The server and user of this history entry differ from those of the added " New" record
        // only in case and blanks.
        loginHistory().entries().append(
            historyRecord(QStringLiteral("SRV"), QStringLiteral(" Frank "), QStringLiteral("vm-h")));
        SavedLogins store(m_path);
        store.loadData();
        // The fixture's password field is unscrambled on load, spaces and non-ASCII characters
        // included.
        QCOMPARE(store.find(QStringLiteral("home"))->password, QStringLiteral("pa ss 密"));
        QVERIFY(store.add(QStringLiteral(" New"), QStringLiteral("srv "), QStringLiteral("frank"),
                          QStringLiteral("p,w 2"), true, false, false, QStringLiteral("v"), QStringLiteral("1194")));
        // add writes the file at once. It is written with no byte-order mark at the start, and the
        // text "plainpw" does not appear in it.
        const QByteArray written = readBytes(m_path);
        QVERIFY(!written.startsWith("\xEF\xBB\xBF"));
        QVERIFY(!written.contains("plainpw"));
        // withPasswordsReadBack turns each scrambled field back into text, so any password written
        // in the clear would show as "!clear!" and fail the comparison.
        QCOMPARE(withPasswordsReadBack(written), readBytes(fixture(QStringLiteral("LoginServers_ex_expected.txt"))));
        QCOMPARE(QFile::permissions(m_path) & 0x0077, QFileDevice::Permissions());

        // A second load and save cycle changes nothing: no port is appended twice, no password lost.
        SavedLogins again(m_path);
        again.loadData();
        // A password with a comma survives the scramble, the save and the reload.
        QCOMPARE(again.find(QStringLiteral("new"))->password, QStringLiteral("p,w 2"));
        again.saveData();
        QCOMPARE(withPasswordsReadBack(readBytes(m_path)),
                 readBytes(fixture(QStringLiteral("LoginServers_ex_expected.txt"))));
    }

    void findComparesByLocale()
    {
        writeStore("a,,,,,,,,,,Office\r\nb,,,,,,,,,,Ärger\r\n");
        SavedLogins store(m_path);
        store.loadData();
        // find trims the alias and ignores case, including for Ä against ä. A blank or unknown
        // alias gives nullptr.
        QCOMPARE(store.find(QStringLiteral(" OFFICE "))->server, QStringLiteral("a"));
        QCOMPARE(store.find(QStringLiteral("ärger"))->server, QStringLiteral("b"));
        QCOMPARE(store.find(QStringLiteral("home")), nullptr);
        QCOMPARE(store.find(QStringLiteral("  ")), nullptr);
    }

    void aliases()
    {
        writeStore("a,,,,,,,,,,Office\r\n");
        SavedLogins store(m_path);
        // A null list is refused with CorvaneError. The second call reads the message "out param
        // is null".
        QVERIFY_THROWS_EXCEPTION(CorvaneError, store.aliases(nullptr));
        try {
            store.aliases(nullptr);
        } catch (const CorvaneError& error) {
            QCOMPARE(error.message(), QStringLiteral("out param is null"));
        }

        // It re-reads the file, keeps what the list holds and adds no alias twice.
        writeStore("a,,,,,,,,,,Office\r\nb,,,,,,,,,, Home \r\n");
        QStringList aliases{QStringLiteral("kept"), QStringLiteral("OFFICE")};
        store.aliases(&aliases);
        // "OFFICE" already matches Office regardless of case, so it is not added. " Home " is
        // added as " Home": its leading blank is kept and its trailing one dropped. The second
        // call adds nothing.
        QCOMPARE(aliases, (QStringList{"kept", "OFFICE", " Home"}));
        store.aliases(&aliases);
        QCOMPARE(aliases, (QStringList{"kept", "OFFICE", " Home"}));
    }

    void addRefusesAnAliasInUse()
    {
        writeStore("a,,,,,,,,,,Office\r\n");
        SavedLogins store(m_path);
        store.loadData();
        QString message;
        try {
            // The refusal keeps the alias as typed, "office ", in its message. Neither the records
            // nor the file change.
            store.add(QStringLiteral("office "), QStringLiteral("s"), QStringLiteral("u"), QStringLiteral("p"), false,
                      false, false, QString(), QString());
        } catch (const CorvaneError& error) {
            message = error.message();
        }
        QCOMPARE(message, QStringLiteral("别名:office 已经存在"));
        QCOMPARE(store.records().count(), 1);
        QCOMPARE(readBytes(m_path), QByteArray("a,,,,,,,,,,Office\r\n"));
    }

    void addCreatesTheFile()
    {
        // Loading a missing file succeeds with no records, and the first add creates the file.
        SavedLogins store(m_path);
        store.loadData();
        loginHistory().entries().append(
            historyRecord(QStringLiteral("s"), QStringLiteral("other"), QStringLiteral("vm-x")));
        // The history user "other" does not match "u", so no VM is written. An added empty VPN
        // port stays empty, unlike a loaded one. The flags are written as True/False.
        QVERIFY(store.add(QStringLiteral("a"), QStringLiteral("s"), QStringLiteral("u"), QString(), false, true, true,
                          QStringLiteral("v"), QStringLiteral("")));
        QCOMPARE(readBytes(m_path), QByteArray("s,,False,True,u,,v,,True,,a\r\n"));
    }

    void change()
    {
        writeStore("old:8443,,true,true,x,secret,v,1,true,vm-old,Office\r\n");
        SavedLogins store(m_path);
        store.loadData();
        QString message;
        try {
            // An unknown alias is refused with the message shown, and the file keeps its bytes.
            store.change(QStringLiteral("home"), QStringLiteral("s"), QStringLiteral("u"), QString(), false, false,
                         false, QString(), QString());
        } catch (const CorvaneError& error) {
            message = error.message();
        }
        QCOMPARE(message, QStringLiteral("别名:home不存在"));
        QCOMPARE(readBytes(m_path), QByteArray("old:8443,,true,true,x,secret,v,1,true,vm-old,Office\r\n"));

        // Every field but the alias is replaced; a server and user not in the history lose the default VM.
        QVERIFY(store.change(QStringLiteral(" OFFICE"), QStringLiteral("new"), QStringLiteral(" u "), QString(), false,
                             false, true, QStringLiteral("v2"), QStringLiteral("2")));
        // The stored server was "old:8443". Every field is replaced as given, " u " keeps its
        // blanks, and the loaded VPN port 1 gives way to "2".
        QCOMPARE(storeText(store), QStringList{"new||False|True| u ||v2|2|False||Office"});
        QCOMPARE(readBytes(m_path), QByteArray("new,,False,True, u ,,v2,2,False,,Office\r\n"));
    }

    void changeTakesTheDefaultVMFromTheHistory()
    {
        writeStore("s,,,,u,,,,,,a\r\n");
        // Two history entries match "s"/"u" apart from case and blanks; the first one, vm-1, is
        // taken.
        loginHistory().entries().append(
            historyRecord(QStringLiteral("S "), QStringLiteral("U"), QStringLiteral("vm-1")));
        loginHistory().entries().append(
            historyRecord(QStringLiteral("s"), QStringLiteral("u"), QStringLiteral("vm-2")));
        SavedLogins store(m_path);
        store.loadData();
        store.change(QStringLiteral("a"), QStringLiteral("s"), QStringLiteral("u"), QString(), false, false, false,
                     QString(), QString());
        QCOMPARE(store.find(QStringLiteral("a"))->defaultVmId, QStringLiteral("vm-1"));
    }

    void removeComparesLettersAToZ()
    {
        writeStore("a,,,,,,,,,,Office\r\nb,,,,,,,,,,Ärger\r\nc,,,,,,,,,,x\r\n");
        SavedLogins store(m_path);
        store.loadData();
        // The file is overwritten behind the store's back, so any write from a failed remove would
        // show up as a change to "marker".
        writeStore("marker\r\n");
        QVERIFY(!store.remove(QStringLiteral("home")));
        // Removal compares only the letters A to Z regardless of case, so "ärger" does not remove
        // "Ärger", though find matches it.
        QVERIFY(!store.remove(QStringLiteral("ärger")));
        QCOMPARE(readBytes(m_path), QByteArray("marker\r\n"));
        QVERIFY(store.remove(QStringLiteral(" OFFICE ")));
        // A successful remove rewrites the whole file from memory, so the loaded empty VPN ports
        // come out as 80.
        QCOMPARE(readBytes(m_path), QByteArray("b,,,,,,,80,,,Ärger\r\nc,,,,,,,80,,,x\r\n"));
    }

    void saveDefaultVm()
    {
        writeStore("s,,,,u,,,,,vm-0,a\r\nS,,,,U,,,,,vm-0,b\r\n");
        SavedLogins store(m_path);
        store.loadData();
        writeStore("marker\r\n");
        // No record matches "other"/"u", so nothing is written.
        store.saveDefaultVm(QStringLiteral("other"), QStringLiteral("u"), QStringLiteral("vm-9"));
        QCOMPARE(readBytes(m_path), QByteArray("marker\r\n"));

        // Both records match " S"/"U " apart from case and blanks, but only the first, a, gets
        // vm-9; b keeps vm-0.
        store.saveDefaultVm(QStringLiteral(" S"), QStringLiteral("U "), QStringLiteral("vm-9"));
        QCOMPARE(readBytes(m_path), QByteArray("s,,,,u,,,80,,vm-9,a\r\nS,,,,U,,,80,,vm-0,b\r\n"));
    }

    void unreadableFileRaisesAndIsNeverReplaced()
    {
        // A folder at the file's path makes every read fail with FileError.
        QVERIFY(QDir().mkdir(m_path));
        SavedLogins store(m_path);
        QVERIFY_THROWS_EXCEPTION(FileError, store.loadData());
        QStringList aliases;
        QVERIFY_THROWS_EXCEPTION(FileError, store.aliases(&aliases));

        // The file becomes readable again, but this store never read it: it must not write over it.
        QVERIFY(QDir().rmdir(m_path));
        writeStore("a,,,,,,,,,,Office\r\n");
        // The file is readable again, but this store's load failed, so add refuses with FileError
        // and leaves the file's bytes alone.
        QVERIFY_THROWS_EXCEPTION(FileError, store.add(QStringLiteral("b"), QStringLiteral("s"), QStringLiteral("u"),
                                                      QStringLiteral("p"), false, false, false, QString(), QString()));
        QCOMPARE(readBytes(m_path), QByteArray("a,,,,,,,,,,Office\r\n"));
        // A later successful loadData clears that state and reads the file normally.
        store.loadData();
        QCOMPARE(storeText(store), QStringList{"a|||||||80|||Office"});
    }

    void writeFailureRaisesAndKeepsTheChangeInMemory()
    {
        // The parent folder does not exist. Loading finds no file and succeeds; the write inside
        // add then fails.
        SavedLogins store(m_dir->filePath(QStringLiteral("missing/LoginServers_ex.txt")));
        store.loadData();
        QVERIFY_THROWS_EXCEPTION(FileError, store.add(QStringLiteral("a"), QStringLiteral("s"), QStringLiteral("u"),
                                                      QStringLiteral("p"), false, false, false, QString(), QString()));
        // The added record stays in memory even though the write failed.
        QCOMPARE(store.records().count(), 1);
    }

    void startUpAndShutDown()
    {
        const QString dir = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/corvane");
        const QString path = dir + QStringLiteral("/LoginServers_ex.txt");
        QVERIFY(QDir().mkpath(dir));
        writeBytes(path, "h,,,,,,,,,,a\r\n");
        // createSavedLogins builds the global store and loads the default file; releaseSavedLogins
        // sets it back to nullptr.
        createSavedLogins();
        QVERIFY(savedLogins());
        QCOMPARE(savedLogins()->records().count(), 1);
        releaseSavedLogins();
        QCOMPARE(savedLogins(), nullptr);

        // An unreadable file does not stop the start; it is logged and left alone.
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path));
        clientFiles().logFile = m_dir->filePath(QStringLiteral("corvane.log"));
        createSavedLogins();
        QVERIFY(savedLogins());
        QVERIFY(savedLogins()->records().isEmpty());
        // The failed load is written to the log under the tag "[LoginSavedInfoes]" instead of
        // being thrown. The store starts empty and refuses to write, and the folder at the path is
        // left in place.
        QVERIFY(readBytes(clientFiles().logFile).contains("[LoginSavedInfoes]"));
        QVERIFY_THROWS_EXCEPTION(FileError,
                                 savedLogins()->add(QStringLiteral("b"), QStringLiteral("s"), QStringLiteral("u"),
                                                    QString(), false, false, false, QString(), QString()));
        QVERIFY(QFileInfo(path).isDir());
        QVERIFY(QDir().rmdir(path));
    }
};

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestSavedLogins)
#include "tst_SavedLogins.moc"
