/*
 * Exercises platform::Registry, a file-backed store of named values under backslash-separated key
 * paths. Most tests write through one instance and save(), then read through a second instance
 * built on the same storeFile() after load(). Only what survives the file format counts. Covered
 * are case-insensitive lookup, typed values (string, DWORD, and unknown types kept as Other),
 * escaping of awkward names and texts, failure on a blocked file, and where the per-user and
 * per-machine stores live and with what permissions.
 */
#include "platform/Registry.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using platform::Registry;
using platform::RegistryValueType;

class TestRegistry : public QObject
{
    Q_OBJECT

private slots:
    void keysAndNamesIgnoreCase();
    void typesSurviveTheFile();
    void awkwardNamesAndTextsRoundTrip();
    void missingFileIsEmptyAndUnreadableFails();
    void userStoreIsPrivate();
    void machineStoreLiesBesideTheProgramAndIsReadable();
};

void TestRegistry::keysAndNamesIgnoreCase()
{
    QTemporaryDir dir;
    Registry registry(dir.filePath(QStringLiteral("store.reg")));
    // The key is written with a trailing backslash and looked up without one, so both spellings
    // are expected to name the same key.
    registry.writeDword(QStringLiteral("SOFTWARE\\Velmar\\velmarDesktopClient\\"), QStringLiteral("isStartup"), 1);

    QVERIFY(registry.keyExists(QStringLiteral("software\\velmar\\VELMARDESKTOPCLIENT")));
    QVERIFY(registry.keyExists(QStringLiteral("Software\\Velmar"))); // parents come with a key
    QCOMPARE(registry.readDword(QStringLiteral("software\\velmar\\velmardesktopclient"), QStringLiteral("ISSTARTUP")),
             std::optional<quint32>(1));

    // A second write under another spelling replaces the value instead of adding one.
    registry.writeDword(QStringLiteral("Software\\VELMAR\\velmarDesktopClient"), QStringLiteral("IsStartup"), 0);
    QVERIFY(registry.save());
    // A fresh instance that loads the saved file shows that the replacement reached the file, not
    // only the first instance.
    Registry reread(registry.storeFile());
    QVERIFY(reread.load());
    QCOMPARE(reread.readDword(QStringLiteral("SOFTWARE\\Velmar\\velmarDesktopClient"), QStringLiteral("isStartup")),
             std::optional<quint32>(0));
    QVERIFY(reread.deleteValue(QStringLiteral("software\\velmar\\velmardesktopclient"), QStringLiteral("ISSTARTUP")));
    QCOMPARE(reread.valueType(QStringLiteral("SOFTWARE\\Velmar\\velmarDesktopClient"), QStringLiteral("isStartup")),
             RegistryValueType::None);
}

void TestRegistry::typesSurviveTheFile()
{
    QTemporaryDir dir;
    const QString key = QStringLiteral("K");
    Registry registry(dir.filePath(QStringLiteral("store.reg")));
    registry.writeString(key, QStringLiteral("asText"), QStringLiteral("1"));
    // 4294967295 is the largest quint32. It is the edge case that a signed or narrower field would
    // lose.
    registry.writeDword(key, QStringLiteral("asNumber"), 4294967295u);
    QVERIFY(registry.save());

    Registry reread(registry.storeFile());
    QVERIFY(reread.load());
    QCOMPARE(reread.valueType(key, QStringLiteral("asText")), RegistryValueType::String);
    QCOMPARE(reread.readDword(key, QStringLiteral("asText")), std::nullopt); // a string is never read as a number
    QCOMPARE(reread.readString(key, QStringLiteral("asText")), std::optional<QString>(QStringLiteral("1")));
    QCOMPARE(reread.valueType(key, QStringLiteral("asNumber")), RegistryValueType::DWord);
    QCOMPARE(reread.readDword(key, QStringLiteral("asNumber")), std::optional<quint32>(4294967295u));
    // Likewise a DWORD is never read back as a string.
    QCOMPARE(reread.readString(key, QStringLiteral("asNumber")), std::nullopt);

    // A value of a type this store does not know is kept and recognisably not a DWORD.
    QFile file(registry.storeFile());
    QVERIFY(file.open(QIODevice::Append));
    // The test expects a line appended at the end of the file to belong to key K, the last key
    // written. The type tag is one that RegistryValueType does not model.
    file.write("odd=binary:00ff\n");
    file.close();
    QVERIFY(reread.load());
    QCOMPARE(reread.valueType(key, QStringLiteral("odd")), RegistryValueType::Other);
    // Saving and loading again checks that the unknown value is written back instead of being
    // dropped.
    QVERIFY(reread.save());
    QVERIFY(reread.load());
    QCOMPARE(reread.valueType(key, QStringLiteral("odd")), RegistryValueType::Other);
}

void TestRegistry::awkwardNamesAndTextsRoundTrip()
{
    QTemporaryDir dir;
    const QString key = QStringLiteral("Software\\Test");
    // The name and text mix brackets, equals signs, semicolons, backslashes, line breaks and
    // non-ASCII characters. Any one left unescaped would come back as a section, an assignment or
    // a comment.
    const QString name = QStringLiteral("[a=b];c\\d");
    const QString text = QStringLiteral("line one\r\nline=two\\ [x]\n;not a comment 中文");
    Registry registry(dir.filePath(QStringLiteral("store.reg")));
    registry.writeString(key, name, text);
    // A second key written after the awkward value checks that reading carries on correctly past
    // it.
    registry.writeDword(QStringLiteral("Other"), QStringLiteral("n"), 7);
    QVERIFY(registry.save());

    Registry reread(registry.storeFile());
    QVERIFY(reread.load());
    QCOMPARE(reread.readString(key, name), std::optional<QString>(text));
    QCOMPARE(reread.readDword(QStringLiteral("Other"), QStringLiteral("n")), std::optional<quint32>(7));
}

void TestRegistry::missingFileIsEmptyAndUnreadableFails()
{
    QTemporaryDir dir;
    Registry missing(dir.filePath(QStringLiteral("none.reg")));
    // A store whose file does not exist loads as empty, and the load still reports success.
    QVERIFY(missing.load());
    QVERIFY(!missing.keyExists(QStringLiteral("Software")));

    // A folder where the file should be cannot be read or replaced.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("blocked.reg")));
    Registry blocked(dir.filePath(QStringLiteral("blocked.reg")));
    QString error;
    QVERIFY(!blocked.load(&error));
    QVERIFY(!error.isEmpty());
    blocked.writeDword(QStringLiteral("K"), QStringLiteral("v"), 1);
    // save() is expected to fail because the store's path is a folder.
    QVERIFY(!blocked.save());
}

void TestRegistry::userStoreIsPrivate()
{
    // The test's own XDG_CONFIG_HOME, never the real one.
    const QString file = Registry::storeFileOf(platform::RegistryHive::CurrentUser);
    // The per-user store is expected under the test's configuration home, inside a corvane folder.
    QVERIFY(file.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/corvane/")));
    // The folder is removed first, so load() and save() have to create it; its permissions are
    // checked below.
    QDir(QFileInfo(file).absolutePath()).removeRecursively();

    Registry registry(platform::RegistryHive::CurrentUser);
    QVERIFY(registry.load());
    registry.writeDword(QStringLiteral("K"), QStringLiteral("v"), 1);
    QVERIFY(registry.save());
    // The mask 0x7077 keeps the owner, group and other bits and drops Qt's user bits, which depend
    // on who runs the test. The file must be owner read/write with nothing for group or others,
    // and the folder must also give the owner execute.
    QCOMPARE(QFileInfo(file).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(QFileInfo(QFileInfo(file).absolutePath()).permissions() & 0x7077,
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestRegistry::machineStoreLiesBesideTheProgramAndIsReadable()
{
    QTemporaryDir programDir;
    // CORVANE_PROGRAM_DIR decides where the machine store goes. It is unset at the end, so later
    // code sees the default again.
    qputenv("CORVANE_PROGRAM_DIR", programDir.path().toUtf8());
    const QString file = Registry::storeFileOf(platform::RegistryHive::LocalMachine);
    QCOMPARE(QFileInfo(file).absolutePath(), programDir.path());

    Registry machine(platform::RegistryHive::LocalMachine);
    QVERIFY(machine.load());
    machine.writeString(QStringLiteral("SOFTWARE\\Uninstall\\Corvane"), QStringLiteral("DisplayVersion"),
                        QStringLiteral("6.0.16.915"));
    QVERIFY(machine.save());
    // Every user reads the installed program's entry; only its owner writes it.
    QVERIFY(QFileInfo(file).permissions().testFlag(QFile::ReadOther));
    QVERIFY(!QFileInfo(file).permissions().testFlag(QFile::WriteOther));
    qunsetenv("CORVANE_PROGRAM_DIR");
}

QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_Registry.moc"
