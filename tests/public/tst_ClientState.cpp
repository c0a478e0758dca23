/*
 * Tests the client's start-up and settings code against private folders named by XDG_DATA_HOME,
 * XDG_CONFIG_HOME and CORVANE_PROGRAM_DIR. init() empties those folders and resets the branding
 * and settings globals. It also replaces the process table and process termination with fakes, so
 * startUpClient() never ends a real process. cleanup() calls shutDownClient() and removes every
 * fake. The tests seed the per-user store, cfg.ini or corvane.ini, then call startUpClient(),
 * readClientSettings(), writeClientSetting() or checkOperatingEnvironment(). They check the
 * globals, files, permissions, log lines and the text of any FileError thrown.
 */
#include "platform/Autostart.h"
#include "platform/Folders.h"
#include "platform/Processes.h"
#include "platform/Registry.h"
#include "platform/Version.h"
#include "public/ClientFolders.h"
#include "public/ClientSettings.h"
#include "public/ClientStartup.h"
#include "public/ClientState.h"
#include "public/Errors.h"
#include "public/IniFile.h"
#include "public/LoginHistory.h"
#include "public/TextFile.h"

#include "support/OwnProcesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <unistd.h>

namespace {

// Key of the client's own settings in the per-user store. storeSettings() writes every seeded
// value under it.
const QString kSettingsKey = QStringLiteral("SOFTWARE\\Velmar\\velmarDesktopClient");
// Name of the autostart entry that writeAutostartEntry() creates and autostartEntryProgram() reads
// back.
const QString kRunEntry = QStringLiteral("velmarDesktopClient");

// One value to seed. When isString is set, dword is stored as its decimal text instead of as a
// DWORD, so reads of a value of the wrong type can be tested.
struct Stored
{
    QString name;
    bool isString;
    quint32 dword;
};

// Loads the per-user store, makes sure kSettingsKey exists even when the list is empty, writes
// each value, then saves. A failing QVERIFY returns early from this helper only.
void storeSettings(const QList<Stored>& values)
{
    platform::Registry registry(platform::RegistryHive::CurrentUser);
    QVERIFY(registry.load());
    registry.createKey(kSettingsKey);
    for (const Stored& v : values) {
        if (v.isString)
            registry.writeString(kSettingsKey, v.name, QString::number(v.dword));
        else
            registry.writeDword(kSettingsKey, v.name, v.dword);
    }
    QVERIFY(registry.save());
}

// Reads one DWORD from a freshly loaded per-user store. It returns nullopt when the store does not
// load, the value is missing, or the value is stored as a string.
std::optional<quint32> storedDword(const QString& key, const QString& name)
{
    platform::Registry registry(platform::RegistryHive::CurrentUser);
    if (!registry.load())
        return std::nullopt;
    return registry.readDword(key, name);
}

// Colour of the centre pixel of the window icon at 16x16. Because the icons are single-coloured,
// this is enough to tell which picture was installed.
QColor iconColour()
{
    return QGuiApplication::windowIcon().pixmap(16, 16).toImage().pixelColor(8, 8);
}

void writeIcon(const QString& path, Qt::GlobalColor colour)
{
    // A 32x32 image of one colour, so every pixel of any scaled copy shows that colour.
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(colour);
    QVERIFY(image.save(path, "PNG"));
}

} // namespace

class TestClientState : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startupWithoutBranding();
    void startupRunsInOrder();
    void brandingAndIconFromCfgIni();
    void iconFileMissingChangesNothing();
    void timeoutsFromIni_data();
    void timeoutsFromIni();
    void unreadableIniStartsWithDefaults_data();
    void unreadableIniStartsWithDefaults();
    void perUserFolderThatCannotBeMadeRaises();

    void readClientSettings_data();
    void readClientSettings();
    void unreadableStoreReadsFalse();
    void writeClientSettingWritesOnlyIt_data();
    void writeClientSettingWritesOnlyIt();
    void writeClientSettingFailures();
    void pinConnectionBarIsZeroed();

    void appVersion();
    void folders();

private:
    // Program folder for the whole run; cfg.ini and the icon files are written into it.
    QTemporaryDir m_programDir;
    QString m_dataHome;
    QString m_configHome;
    // Holds one "kill <pid>" entry per fake termination, in call order.
    QStringList m_terminated;
};

void TestClientState::initTestCase()
{
    // The test environment must provide both homes. They are kept so init() can restore them after
    // tests that point them elsewhere.
    m_dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    m_configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    QVERIFY(!m_dataHome.isEmpty() && !m_configHome.isEmpty());
    qputenv("CORVANE_PROGRAM_DIR", m_programDir.path().toUtf8());
}

void TestClientState::init()
{
    qputenv("XDG_DATA_HOME", m_dataHome.toUtf8());
    qputenv("XDG_CONFIG_HOME", m_configHome.toUtf8());
    // Each test starts without data, settings, autostart files or a cfg.ini left over from an
    // earlier test. The autostart path is also removed as a plain file, because
    // writeClientSettingFailures blocks it with one.
    QDir(m_dataHome + QStringLiteral("/corvane")).removeRecursively();
    QDir(m_configHome + QStringLiteral("/corvane")).removeRecursively();
    QDir(m_configHome + QStringLiteral("/autostart")).removeRecursively();
    QFile::remove(m_configHome + QStringLiteral("/autostart"));
    QFile::remove(m_programDir.filePath(QStringLiteral("cfg.ini")));

    // No real process is ever ended by these tests.
    m_terminated.clear();
    // Pids 100 and 101 are the console helper under two spellings; 102 only looks like it.
    // startupWithoutBranding expects only the first two to be ended.
    platform::setProcessTableForTesting([] {
        return runningForThisUser({{100, 1, QStringLiteral("velmarlink")},
                                   {101, 1, QStringLiteral("VelmarLink.EXE")},
                                   {102, 1, QStringLiteral("velmarlink-helper")}});
    });
    // Fake termination: it records the pid and reports success.
    platform::setTerminateProcessForTesting([this](qint64 pid, int*) {
        m_terminated.append(QStringLiteral("kill %1").arg(pid));
        return true;
    });
    // Reset because brandingAndIconFromCfgIni and startupRunsInOrder change these globals, and
    // they would otherwise carry into the next test.
    branding().corp = QStringLiteral("Velmar");
    branding().appName = QStringLiteral("Velmar云桌面客户端");
    settings().fullScreen = settings().startWithSession = settings().anonymousLogin = settings().autoConnectDefaultVm =
        false;
    // An empty icon, so iconColour() sees only what a test installs.
    QGuiApplication::setWindowIcon(QIcon());
}

void TestClientState::cleanup()
{
    // Releases what startUpClient() created. The log file name is cleared too, so a test that
    // never starts up does not reuse an earlier one.
    shutDownClient();
    clientFiles().logFile.clear();
    platform::setProcessTableForTesting(nullptr);
    platform::setTerminateProcessForTesting(nullptr);
    // Tests that fake the system facts or the program file version do not undo it themselves;
    // clearing here keeps the fakes from leaking.
    platform::setOsVersionFactsForTesting(std::nullopt);
    platform::setProgramFileVersionForTesting(std::nullopt);
}

void TestClientState::startupWithoutBranding()
{
    // Faked system facts, from which the test expects programState() to report WinXP.
    platform::setOsVersionFactsForTesting(platform::OsVersionFacts{true, 2, 5, 1, QString()});
    startUpClient();

    QCOMPARE(branding().corp, QStringLiteral("Velmar"));
    QCOMPARE(branding().appName, QStringLiteral("Velmar云桌面客户端"));
    // Qt would append a display name of the application to every window's title: none is set.
    QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    QCOMPARE(branding().fullCorpName, QStringLiteral("Velmar信息技术有限公司"));
    QVERIFY(branding().corpUrl.startsWith(QStringLiteral("https://")));
    QCOMPARE(programState().windowsVersion, WindowsVersion::WinXP); // from the system's facts
    QVERIFY(settings().allowExternalNetwork);

    const QString folder = m_dataHome + QStringLiteral("/corvane");
    // The per-user data folder must be owner-only. The mask 0x7077 drops Qt's user bits, which
    // depend on who runs the test.
    QCOMPARE(QFileInfo(folder).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(clientFiles().logFile, folder + QStringLiteral("/corvane.log"));
    QCOMPARE(clientFiles().historyFile, folder + QStringLiteral("/LoginServers.txt"));
    QVERIFY(clientIni());
    QCOMPARE(clientIni()->fileName(), folder + QStringLiteral("/corvane.ini"));
    QVERIFY(startedProcessIds() && startedProcessIds()->isEmpty());

    // Both spellings of the console helper are ended, the look-alike is not, and each is logged.
    QCOMPARE(m_terminated, (QStringList{"kill 100", "kill 101"}));
    const QStringList log = textfile::loadLines(clientFiles().logFile);
    // Exactly two log lines, so nothing else is logged during this start-up.
    QCOMPARE(log.size(), 2);
    QVERIFY(log.at(0).contains(QStringLiteral("[-KillProcess-]\t\u3010velmarlink.exe\u3011;")));
    // The log file is also owner read/write only.
    QCOMPARE(QFileInfo(clientFiles().logFile).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner);

    // After shutDownClient() the ini object and the started-process list are gone; cleanup() calls
    // it again with both already gone.
    shutDownClient();
    QVERIFY(!clientIni());
    QVERIFY(!startedProcessIds());
}

void TestClientState::startupRunsInOrder()
{
    // isFullScreenMode stored as DWORD 1, which start-up is expected to read into
    // settings().fullScreen.
    storeSettings({{QStringLiteral("isFullScreenMode"), false, 1}});
    QVERIFY(QDir().mkpath(m_dataHome + QStringLiteral("/corvane")));
    QFile history(m_dataHome + QStringLiteral("/corvane/LoginServers.txt"));
    QVERIFY(history.open(QIODevice::WriteOnly));
    // One history line whose fifth comma-separated field is the user name bob.
    history.write("srv1,,true,false,bob,,,,false,\r\n");
    history.close();
    QStringList steps;
    // Replaces init()'s fake to record which application name was set at each termination.
    platform::setTerminateProcessForTesting([&](qint64, int*) {
        steps.append(QStringLiteral("velmarlink ended, program %1").arg(branding().appName));
        return true;
    });
    // Cleared so the steps show that start-up sets the name again before ending the helper.
    branding().appName.clear();
    startUpClient();
    // The program names itself before the console helper goes; the settings, the history and the
    // connection bar follow.
    QCOMPARE(steps, (QStringList{
                        QStringLiteral("velmarlink ended, program Velmar云桌面客户端"),
                        QStringLiteral("velmarlink ended, program Velmar云桌面客户端"),
                    }));
    QVERIFY(settings().fullScreen);
    QCOMPARE(loginHistory().entries().count(), 1);
    QCOMPARE(loginHistory().entries().at(0)->user, QStringLiteral("bob"));
    // Start-up is expected to zero PinConnectionBar; the key is given here in lower case.
    QCOMPARE(
        storedDword(QStringLiteral("software\\microsoft\\terminal server client"), QStringLiteral("PinConnectionBar")),
        std::optional<quint32>(0));
}

void TestClientState::brandingAndIconFromCfgIni()
{
    writeIcon(m_programDir.filePath(QStringLiteral("org.png")), Qt::green);
    QFile cfg(m_programDir.filePath(QStringLiteral("cfg.ini")));
    QVERIFY(cfg.open(QIODevice::WriteOnly));
    // The Organization section gives the short name, an icon path relative to the program folder,
    // the full name and the web address.
    cfg.write("[Organization]\r\nName=Acme\r\nico=org.png\r\nFullName=Acme Ltd\r\nurl=https://acme.example/\r\n");
    cfg.close();

    startUpClient();
    QCOMPARE(branding().corp, QStringLiteral("Acme"));
    // The application name is expected to be cfg.ini's Name followed by a fixed suffix.
    QCOMPARE(branding().appName, QStringLiteral("Acme云桌面客户端"));
    QCOMPARE(branding().fullCorpName, QStringLiteral("Acme Ltd"));
    QCOMPARE(branding().corpUrl, QStringLiteral("https://acme.example/"));
    QCOMPARE(branding().iconFileName, m_programDir.filePath(QStringLiteral("org.png")));
    QCOMPARE(iconColour(), QColor(Qt::green));
}

void TestClientState::iconFileMissingChangesNothing()
{
    const QString builtIn = m_programDir.filePath(QStringLiteral("builtin.png"));
    writeIcon(builtIn, Qt::red);
    QGuiApplication::setWindowIcon(QIcon(builtIn));
    QFile cfg(m_programDir.filePath(QStringLiteral("cfg.ini")));
    QVERIFY(cfg.open(QIODevice::WriteOnly));
    // A missing file, then a file that is no picture: neither replaces the built-in icon.
    cfg.write("[Organization]\nico=missing.ico\n");
    cfg.close();
    startUpClient();
    QCOMPARE(iconColour(), QColor(Qt::red));
    // Shut down so that the second start-up reads cfg.ini again.
    shutDownClient();

    QFile notAPicture(m_programDir.filePath(QStringLiteral("broken.ico")));
    QVERIFY(notAPicture.open(QIODevice::WriteOnly));
    notAPicture.write("not an icon");
    notAPicture.close();
    // Opening WriteOnly truncates, so only the new line remains.
    QVERIFY(cfg.open(QIODevice::WriteOnly));
    cfg.write("[Organization]\nico=broken.ico\n");
    cfg.close();
    startUpClient();
    QCOMPARE(iconColour(), QColor(Qt::red));
}

void TestClientState::timeoutsFromIni_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QList<int>>("timeouts");
    // Order is send, connect, receive. 600000 is the value each timeout takes when the ini gives
    // none.
    QTest::newRow("no file") << QByteArray() << QList<int>{600000, 600000, 600000};
    QTest::newRow("only ConnectTimeout") << QByteArray("[system]\r\nConnectTimeout=5000\r\n")
                                         << QList<int>{600000, 5000, 600000};
    // Section and key names match regardless of case, and the order in the file does not matter.
    QTest::newRow("all three, other case")
        << QByteArray("[SYSTEM]\nsendtimeout=1\nRECEIVETIMEOUT=3\nConnectTimeout=2\n") << QList<int>{1, 2, 3};
    // A value that is not a number falls back to 600000, not to zero.
    QTest::newRow("not a number") << QByteArray("[system]\nSendTimeout=soon\n") << QList<int>{600000, 600000, 600000};
}

void TestClientState::timeoutsFromIni()
{
    QFETCH(QByteArray, ini);
    QFETCH(QList<int>, timeouts);
    // An empty row writes no file, so the "no file" row checks only the defaults.
    if (!ini.isEmpty()) {
        QVERIFY(QDir().mkpath(m_dataHome + QStringLiteral("/corvane")));
        QFile file(m_dataHome + QStringLiteral("/corvane/corvane.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini);
    }
    // startUpClient() returns the timeouts it read from corvane.ini in the per-user data folder.
    const ServiceTimeouts read = startUpClient();
    QCOMPARE((QList<int>{read.send, read.connect, read.receive}), timeouts);
}

void TestClientState::unreadableIniStartsWithDefaults_data()
{
    QTest::addColumn<bool>("asFolder"); // else a file nobody may read (root reads it all the same)
    QTest::newRow("a folder of that name") << true;
    QTest::newRow("a file without read permission") << false;
}

void TestClientState::unreadableIniStartsWithDefaults()
{
    QFETCH(bool, asFolder);
    const QString path = m_dataHome + QStringLiteral("/corvane/corvane.ini");
    QVERIFY(QDir().mkpath(m_dataHome + QStringLiteral("/corvane")));
    if (asFolder) {
        QVERIFY(QDir().mkdir(path));
    } else {
        if (::geteuid() == 0)
            QSKIP("root reads a file without read permission");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[system]\nSendTimeout=1\n");
        file.close();
        // No permission bits at all, so opening the file for reading fails for anyone but root.
        QVERIFY(file.setPermissions(QFileDevice::Permissions()));
    }
    // Removes the blocker both as a folder and as a file, whichever this row made, even when a
    // check below fails.
    const auto tidy = qScopeGuard([&] {
        QDir(path).removeRecursively();
        QFile::remove(path);
    });
    const ServiceTimeouts read = startUpClient();
    QCOMPARE((QList<int>{read.send, read.connect, read.receive}), (QList<int>{600000, 600000, 600000}));
    // Even with the file unreadable, start-up still creates an ini object for that path.
    QVERIFY(clientIni());
    QCOMPARE(clientIni()->fileName(), path);
    const QStringList log = textfile::loadLines(clientFiles().logFile);
    // The log must have a line naming corvane.ini and its path; on failure the whole log is
    // printed.
    QVERIFY2(std::any_of(log.begin(), log.end(),
                         [&](const QString& line) {
                             return line.contains(QStringLiteral("[corvane.ini]")) && line.contains(path);
                         }),
             qPrintable(log.join(QLatin1Char('\n'))));
}

void TestClientState::perUserFolderThatCannotBeMadeRaises()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a-file"));
    QFile blocker(file);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // XDG_DATA_HOME now points at a plain file, so the corvane folder cannot be made under it. The
    // next init() restores the variable.
    qputenv("XDG_DATA_HOME", file.toUtf8());
    QString message;
    // startUpClient() is expected to throw FileError; if nothing is thrown, message stays empty
    // and the comparison fails.
    try {
        startUpClient();
    } catch (const FileError& e) {
        message = e.message();
    }
    // What the start-up's message box says: which folder, and why, in the user's words.
    QCOMPARE(message,
             QStringLiteral("用户数据文件夹不可用：无法创建文件夹“%1/corvane”：路径中有一级不是文件夹").arg(file));
}

void TestClientState::readClientSettings_data()
{
    QTest::addColumn<QList<Stored>>("stored");
    QTest::addColumn<bool>("result");
    // full screen, startup, anonymous, auto-connect (which starts True and keeps its value unless read)
    QTest::addColumn<QList<bool>>("globals");

    // With no key, the read returns false. The first three globals, set true beforehand, become
    // false.
    QTest::newRow("no key") << QList<Stored>{} << false << QList<bool>{false, false, false, true};
    QTest::newRow("all one") << QList<Stored>{{"isFullScreenMode", false, 1},
                                              {"isStartup", false, 1},
                                              {"isAnonymousLogin", false, 1},
                                              {"isAutoConnDefVM", false, 1}}
                             << true << QList<bool>{true, true, true, true};
    // Only exactly 1 reads as true: a stored 2 gives false, and a stored 0 clears auto-connect.
    // Values not stored become false, except auto-connect.
    QTest::newRow("two is not true") << QList<Stored>{{"isStartup", false, 2}, {"isAutoConnDefVM", false, 0}} << true
                                     << QList<bool>{false, false, false, false};
    QTest::newRow("only some values") << QList<Stored>{{"isAnonymousLogin", false, 1}} << true
                                      << QList<bool>{false, false, true, true};
    // The values are read in a fixed order, and a value stored as text ends the read with false.
    // When the first one is text, every global looks as it does with no key.
    QTest::newRow("string first stops everything") << QList<Stored>{{"isFullScreenMode", true, 1},
                                                                    {"isStartup", false, 1},
                                                                    {"isAnonymousLogin", false, 1},
                                                                    {"isAutoConnDefVM", false, 0}}
                                                   << false << QList<bool>{false, false, false, true};
    // When the third value is text, the two read before it keep the values they read, and the two
    // after it keep their defaults.
    QTest::newRow("string third keeps the two before") << QList<Stored>{{"isFullScreenMode", false, 1},
                                                                        {"isStartup", false, 1},
                                                                        {"isAnonymousLogin", true, 1},
                                                                        {"isAutoConnDefVM", false, 0}}
                                                       << false << QList<bool>{true, true, false, true};
}

void TestClientState::readClientSettings()
{
    QFETCH(QList<Stored>, stored);
    QFETCH(bool, result);
    QFETCH(QList<bool>, globals);
    if (!stored.isEmpty())
        storeSettings(stored);
    // Every global starts true, so each row shows which ones the read changed.
    settings().fullScreen = settings().startWithSession = settings().anonymousLogin = settings().autoConnectDefaultVm =
        true;
    QCOMPARE(::readClientSettings(), result);
    QCOMPARE((QList<bool>{settings().fullScreen, settings().startWithSession, settings().anonymousLogin,
                          settings().autoConnectDefaultVm}),
             globals);
}

void TestClientState::unreadableStoreReadsFalse()
{
    // A folder in the store file's place makes the store fail to load.
    QVERIFY(QDir().mkpath(platform::Registry::storeFileOf(platform::RegistryHive::CurrentUser)));
    settings().fullScreen = true;
    QVERIFY(!::readClientSettings());
    // Even on a failed load the globals are reset, here fullScreen from true to false.
    QVERIFY(!settings().fullScreen);
}

void TestClientState::writeClientSettingWritesOnlyIt_data()
{
    QTest::addColumn<ClientSetting>("setting");
    QTest::addColumn<bool>("value");
    QTest::addColumn<QList<int>>("expected"); // isFullScreenMode, isStartup, isAutoConnDefVM afterwards
    QTest::addColumn<bool>("runEntry");

    // Before each row every value is 1 and the autostart entry exists.
    QTest::newRow("startup off: entry deleted, values kept")
        << ClientSetting::StartWithSession << false << QList<int>{1, 0, 1} << false;
    QTest::newRow("startup on") << ClientSetting::StartWithSession << true << QList<int>{1, 1, 1} << true;
    QTest::newRow("full screen off") << ClientSetting::FullScreen << false << QList<int>{0, 1, 1} << true;
    QTest::newRow("auto-connect off") << ClientSetting::AutoConnectDefaultVm << false << QList<int>{1, 1, 0} << true;
}

void TestClientState::writeClientSettingWritesOnlyIt()
{
    QFETCH(ClientSetting, setting);
    QFETCH(bool, value);
    QFETCH(QList<int>, expected);
    QFETCH(bool, runEntry);
    storeSettings({{"isFullScreenMode", false, 1}, {"isStartup", false, 1}, {"isAutoConnDefVM", false, 1}});
    // The entry points at a different program path, so the check at the end can see whether it was
    // rewritten.
    QVERIFY(platform::writeAutostartEntry(kRunEntry, branding().appName, QStringLiteral("/old/Corvane")));

    QVERIFY(writeClientSetting(setting, value));

    // 99 marks a missing value, so a deleted value cannot pass as 0 or 1.
    const QList<int> after{int(storedDword(kSettingsKey, QStringLiteral("isFullScreenMode")).value_or(99)),
                           int(storedDword(kSettingsKey, QStringLiteral("isStartup")).value_or(99)),
                           int(storedDword(kSettingsKey, QStringLiteral("isAutoConnDefVM")).value_or(99))};
    QCOMPARE(after, expected);
    QCOMPARE(storedDword(kSettingsKey, QStringLiteral("isAnonymousLogin")), std::nullopt); // never written
    const std::optional<QString> program = platform::autostartEntryProgram(kRunEntry);
    QCOMPARE(program.has_value(), runEntry);
    // Turning startup on is expected to rewrite the entry to this program's own file path.
    if (runEntry && setting == ClientSetting::StartWithSession)
        QCOMPARE(*program, platform::programFilePath());
}

void TestClientState::writeClientSettingFailures()
{
    // The store cannot be opened: False, nothing raised.
    const QString store = platform::Registry::storeFileOf(platform::RegistryHive::CurrentUser);
    // A folder where the store file belongs makes the store impossible to open.
    QVERIFY(QDir().mkpath(store));
    QVERIFY(!writeClientSetting(ClientSetting::FullScreen, true));
    QVERIFY(QDir(store).removeRecursively());

    // The autostart folder cannot be had: the settings are written, the result is False.
    QFile blocker(m_configHome + QStringLiteral("/autostart"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(!writeClientSetting(ClientSetting::StartWithSession, true));
    // isStartup is stored even though the autostart entry could not be made.
    QCOMPARE(storedDword(kSettingsKey, QStringLiteral("isStartup")), std::optional<quint32>(1));
    QVERIFY(writeClientSetting(ClientSetting::FullScreen, true)); // the autostart folder is not asked for

    // The store cannot be written: the error reaches the caller.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("a-file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The configuration home lies under a plain file, so the corvane folder cannot be created.
    // writeClientSetting() is expected to throw a FileError naming that path.
    qputenv("XDG_CONFIG_HOME", (dir.filePath(QStringLiteral("a-file")) + QStringLiteral("/config")).toUtf8());
    QString message;
    try {
        writeClientSetting(ClientSetting::FullScreen, true);
    } catch (const FileError& e) {
        message = e.message();
    }
    QCOMPARE(message, QStringLiteral("无法写入设置：无法创建文件夹“%1/config/corvane”：路径中有一级不是文件夹")
                          .arg(dir.filePath(QStringLiteral("a-file"))));
}

void TestClientState::pinConnectionBarIsZeroed()
{
    platform::Registry registry(platform::RegistryHive::CurrentUser);
    QVERIFY(registry.load());
    // A foreign value and one of the client's own are both seeded. checkOperatingEnvironment() is
    // expected to zero only PinConnectionBar.
    registry.writeDword(QStringLiteral("Software\\Microsoft\\Terminal Server Client"),
                        QStringLiteral("PinConnectionBar"), 1);
    registry.writeDword(kSettingsKey, QStringLiteral("isStartup"), 1);
    QVERIFY(registry.save());
    checkOperatingEnvironment();
    QCOMPARE(
        storedDword(QStringLiteral("Software\\Microsoft\\Terminal Server Client"), QStringLiteral("PinConnectionBar")),
        std::optional<quint32>(0));
    QCOMPARE(storedDword(kSettingsKey, QStringLiteral("isStartup")), std::optional<quint32>(1));

    // Errors are swallowed.
    QVERIFY(QFile::remove(platform::Registry::storeFileOf(platform::RegistryHive::CurrentUser)));
    QVERIFY(QDir().mkpath(platform::Registry::storeFileOf(platform::RegistryHive::CurrentUser)));
    checkOperatingEnvironment();
}

void TestClientState::appVersion()
{
    // With no faked file version, the text is built from the four build version numbers, joined by
    // dots.
    QCOMPARE(appVersionText(), QStringLiteral("%1.%2.%3.%4")
                                   .arg(CORVANE_VERSION_MAJOR)
                                   .arg(CORVANE_VERSION_MINOR)
                                   .arg(CORVANE_VERSION_PATCH)
                                   .arg(CORVANE_VERSION_BUILD));
    platform::setProgramFileVersionForTesting(
        std::optional<platform::FileVersion>(platform::FileVersion{6, 0, 16, 915}));
    QCOMPARE(appVersionText(), QStringLiteral("6.0.16.915"));
    // With the version faked as absent, appVersionText() is expected to throw CorvaneError instead
    // of returning a text.
    platform::setProgramFileVersionForTesting(std::optional<platform::FileVersion>());
    QVERIFY_THROWS_EXCEPTION(CorvaneError, appVersionText());
}

void TestClientState::folders()
{
    QCOMPARE(localAppDataPath(), m_dataHome);
    // The dial result folder is CORVANE_TUNNEL_DIR followed by the numeric user id.
    QCOMPARE(dialResultFolder(), qEnvironmentVariable("CORVANE_TUNNEL_DIR") + u'/' + QString::number(::getuid()));
    QCOMPARE(desktopPath(), qEnvironmentVariable("XDG_DESKTOP_DIR"));
    QVERIFY(tempPath().endsWith(QLatin1Char('/')));
    // tempPath() is TMPDIR with one trailing slash added.
    QCOMPARE(tempPath(), qEnvironmentVariable("TMPDIR") + QLatin1Char('/'));
    QVERIFY(readAllowExternalNetwork());
}

QTEST_MAIN(TestClientState)
#include "tst_ClientState.moc"
