#include "public/CommonUnit.h"

#include "platform/Autostart.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Registry.h"
#include "platform/Version.h"
#include "public/Errors.h"
#include "public/IniFile.h"
#include "public/LoginHistory.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QPointer>
#include <QWidget>

#include <memory>

QString gCorp = QStringLiteral("Velmar");
QString AppName = QStringLiteral("Velmar云桌面客户端");
QString selfdefineIconFileName;
QString gFullCorpName;
QString gCorpUrl;

QString sessionId;
QString sServerURL;
QString gServerIp;
QString sLoginUserName;
QString gPwd;
QString gCurrentVersion;
QString gCurrClientVersion;

QString gvpnIp;
QString gvpnPort;
bool bByInternetConnect = false;
int iTryConnOpenVPNTimeout = 0;
bool bAllowConnFromExternalNetWork = false;

QString gDefaultConnVMID;
bool gAutoLogin = false;
bool gAnonymousLogin = false;
bool gIsFullScreenShow = false;
bool gIsStartup = false;
bool gAutoConnDefaultSettingVM = false;

bool bExitApplication = false;
bool isLogined = false;
bool isSwithUsr = false;
bool isApplcaitonFirstRunLogin = false;
int iTimesOfRefreshErr = 0;
int PowerOnComputerNumOneTime = 0;
int PowerOnComputerWaitSeconeds = 0;
bool bDialogMessage = false;

QString gMyLogFileName;
QString FN_History_Login_Servers;
IniFile* iniFile = nullptr;
QStringList* slNeedTerminteProcess = nullptr;

std::mutex CS_log;
TWinVersion gWinVersion = wvUnknown;

namespace {

const QString kSettingsKey = QStringLiteral("SOFTWARE\\Velmar\\velmarDesktopClient\\");
const QString kTerminalServerClientKey = QStringLiteral("Software\\Microsoft\\Terminal Server Client\\");
const QString kRunValueName = QStringLiteral("velmarDesktopClient");
constexpr int kDefaultTimeoutMs = 600000;

QString appDataDir;
SharedTransportCreator g_transportCreator;
std::function<void()> g_historyLoader;
QPointer<QWidget> g_mainWindow;

// Step 9: the organisation's branding beside the program; a missing or unreadable file gives the defaults.
void readBranding()
{
    const QString folder = platform::programDir();
    std::unique_ptr<IniFile> cfg;
    try {
        cfg = std::make_unique<IniFile>(folder + QStringLiteral("/cfg.ini"));
    } catch (const FileError&) {
        cfg = std::make_unique<IniFile>(QString());
    }
    const QString section = QStringLiteral("Organization");
    gCorp = cfg->readString(section, QStringLiteral("Name"), QStringLiteral("Velmar"));
    selfdefineIconFileName = folder + QLatin1Char('/') + cfg->readString(section, QStringLiteral("ico"), QString());
    gFullCorpName = cfg->readString(section, QStringLiteral("FullName"), QStringLiteral("Velmar信息技术有限公司"));
    gCorpUrl = cfg->readString(section, QStringLiteral("url"), QStringLiteral("https://www.velmar.example/"));
}

// Step 11: the organisation's icon replaces the built-in one when it can be read; otherwise nothing happens.
void loadOrganisationIcon()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    if (trimmedText(selfdefineIconFileName).isEmpty() || !QFileInfo(selfdefineIconFileName).isFile())
        return;
    QImageReader reader(selfdefineIconFileName);
    if (!reader.canRead())
        return;
    const QIcon icon(selfdefineIconFileName);
    if (!icon.isNull())
        QGuiApplication::setWindowIcon(icon);
}

} // namespace

QString trimmedText(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start).unicode() <= 32)
        ++start;
    while (end > start && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(start, end - start);
}

QString asciiLower(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return out;
}

void setSharedTransportCreator(SharedTransportCreator creator)
{
    g_transportCreator = std::move(creator);
}

void setHistoryLoader(std::function<void()> loader)
{
    g_historyLoader = std::move(loader);
}

void setApplicationMainWindow(QWidget* window)
{
    g_mainWindow = window;
}

QWidget* applicationMainWindow()
{
    return g_mainWindow.data();
}

void commonUnitStartup()
{
    // 1. The per-user folder, readable by its owner only.
    const QString localAppData = YzLocalAppDataPath();
    if (localAppData.isEmpty())
        throw FileError(QStringLiteral("The local application-data folder cannot be found."));
    appDataDir = localAppData + QStringLiteral("/corvane");
    QString error;
    if (!platform::ensurePrivateDir(appDataDir, &error))
        throw FileError(QStringLiteral("I/O error: %1").arg(error));

    // 2. The log and the login history files.
    gMyLogFileName = appDataDir + QStringLiteral("/corvane.log");
    FN_History_Login_Servers = appDataDir + QStringLiteral("/LoginServers.txt");

    // 3. The per-user settings, open for the whole run.
    delete iniFile;
    iniFile = nullptr;
    iniFile = new IniFile(appDataDir + QStringLiteral("/corvane.ini"));

    // 4. The socket library needs no start-up here.

    // 5. The processes started for the user.
    delete slNeedTerminteProcess;
    slNeedTerminteProcess = new QStringList;

    // 6. The log lock exists from the program's start; log writes are allowed from here on.

    // 7. The system's version class.
    gWinVersion = GetWinVersion();

    // 8. The login history starts empty.
    gHistoryServerInfos.clear();

    // 9. and 10. Branding and the program title.
    readBranding();
    AppName = gCorp + QStringLiteral("云桌面客户端");

    // 11. The organisation's icon.
    loadOrganisationIcon();

    // 12. The external network is always offered; the console helper of an earlier run is ended.
    bAllowConnFromExternalNetWork = readAllowConnRegVal();
    KillProcess(QStringLiteral("velmarlink.exe"));

    // 13. The application's title.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setApplicationDisplayName(AppName);

    // 14. The shared SOAP transport with the time-outs of "corvane.ini", read in this order.
    const QString system = QStringLiteral("system");
    const int sendTimeout = iniFile->readInteger(system, QStringLiteral("SendTimeout"), kDefaultTimeoutMs);
    const int connectTimeout = iniFile->readInteger(system, QStringLiteral("ConnectTimeout"), kDefaultTimeoutMs);
    const int receiveTimeout = iniFile->readInteger(system, QStringLiteral("ReceiveTimeout"), kDefaultTimeoutMs);
    if (g_transportCreator)
        g_transportCreator(sendTimeout, connectTimeout, receiveTimeout);

    // 15. The registry settings.
    readCommonSettings();

    // 16. The login history.
    if (g_historyLoader)
        g_historyLoader();
    else
        loadHistory();

    // 17. and 18.
    isApplcaitonFirstRunLogin = true;
    CheckCurrentOperatingEnvironment();
}

void commonUnitShutdown()
{
    // The reverse of the start-up. The login history's list goes with its own unit; the socket library
    // needs no clean-up; the log lock lives as long as the program. Nothing is written back.
    gHistoryServerInfos.clear();
    delete slNeedTerminteProcess;
    slNeedTerminteProcess = nullptr;
    delete iniFile;
    iniFile = nullptr;
}

bool readCommonSettings()
{
    gIsFullScreenShow = false;
    gIsStartup = false;
    gAnonymousLogin = false;
    try {
        platform::Registry registry(platform::RegistryHive::CurrentUser);
        if (!registry.load() || !registry.keyExists(kSettingsKey))
            return false;
        const std::pair<QString, bool*> values[] = {
            {QStringLiteral("isFullScreenMode"), &gIsFullScreenShow},
            {QStringLiteral("isStartup"), &gIsStartup},
            {QStringLiteral("isAnonymousLogin"), &gAnonymousLogin},
            {QStringLiteral("isAutoConnDefVM"), &gAutoConnDefaultSettingVM},
        };
        for (const auto& [name, global] : values) {
            switch (registry.valueType(kSettingsKey, name)) {
            case platform::RegistryValueType::None:
                break;
            case platform::RegistryValueType::DWord:
                *global = registry.readDword(kSettingsKey, name) == 1u;
                break;
            default:
                return false; // a value of another type stops the reading
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool writeCommonSettings(bool p1, bool p2, bool p3, bool p4, bool p5)
{
    Q_UNUSED(p3);
    Q_UNUSED(p5);
    platform::Registry registry(platform::RegistryHive::CurrentUser);
    if (!registry.load())
        return false;
    registry.createKey(kSettingsKey);
    if (p1)
        registry.writeDword(kSettingsKey, QStringLiteral("isFullScreenMode"), gIsFullScreenShow ? 1 : 0);
    if (p2)
        registry.writeDword(kSettingsKey, QStringLiteral("isStartup"), gIsStartup ? 1 : 0);
    if (p4)
        registry.writeDword(kSettingsKey, QStringLiteral("isAutoConnDefVM"), gAutoConnDefaultSettingVM ? 1 : 0);
    QString error;
    if (!registry.save(&error))
        throw FileError(QStringLiteral("Cannot write the settings: %1").arg(error));

    if (p2) {
        // The Run key of this platform is the desktop's autostart folder.
        const QString dir = platform::autostartDir();
        if (dir.isEmpty() || !(QFileInfo(dir).isDir() || QDir().mkpath(dir)))
            return false;
        const bool done =
            gIsStartup ? platform::writeAutostartEntry(kRunValueName, AppName, platform::programFilePath(), &error)
                       : platform::deleteAutostartEntry(kRunValueName, &error);
        if (!done)
            throw FileError(QStringLiteral("Cannot change the autostart entry: %1").arg(error));
    }
    return true;
}

void CheckCurrentOperatingEnvironment()
{
    try {
        platform::Registry registry(platform::RegistryHive::CurrentUser);
        // Every start asks this; a store that already says so is not written again.
        if (!registry.load() || registry.readDword(kTerminalServerClientKey, QStringLiteral("PinConnectionBar")) == 0u)
            return;
        registry.writeDword(kTerminalServerClientKey, QStringLiteral("PinConnectionBar"), 0);
        registry.save();
    } catch (...) {
    }
}

bool readAllowConnRegVal()
{
    return true;
}

QString YzLocalAppDataPath()
{
    return platform::localAppDataDir();
}

QString getCommonAppData()
{
    return platform::commonAppDataDir();
}

QString getDesktopDir()
{
    return platform::desktopDir();
}

QString GetTempDir()
{
    return platform::tempDirWithSeparator();
}

QString GetAppVersionStr()
{
    const std::optional<platform::FileVersion> version = platform::programFileVersion();
    if (!version)
        throw CorvaneError(QStringLiteral("The specified resource type cannot be found in the image file."));
    return QString::asprintf("%d.%d.%d.%d", version->major, version->minor, version->release, version->build);
}
