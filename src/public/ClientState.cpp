#include "public/ClientState.h"

#include "platform/Autostart.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Registry.h"
#include "platform/Version.h"
#include "public/ClientFolders.h"
#include "public/ClientSettings.h"
#include "public/Errors.h"
#include "public/IniFile.h"
#include "public/Log.h"
#include "public/LoginHistory.h"
#include "public/Routines.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QPointer>
#include <QWidget>

#include <memory>

ClientState& clientState()
{
    static ClientState state;
    return state;
}

namespace {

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
    branding().corp = cfg->readString(section, QStringLiteral("Name"), QStringLiteral("Velmar"));
    branding().iconFileName = folder + QLatin1Char('/') + cfg->readString(section, QStringLiteral("ico"), QString());
    branding().fullCorpName =
        cfg->readString(section, QStringLiteral("FullName"), QStringLiteral("Velmar信息技术有限公司"));
    branding().corpUrl = cfg->readString(section, QStringLiteral("url"), QStringLiteral("https://www.velmar.example/"));
}

// Step 11: the organisation's icon replaces the built-in one when it can be read; otherwise nothing happens.
void loadOrganisationIcon()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    if (trimmedText(branding().iconFileName).isEmpty() || !QFileInfo(branding().iconFileName).isFile())
        return;
    QImageReader reader(branding().iconFileName);
    if (!reader.canRead())
        return;
    const QIcon icon(branding().iconFileName);
    if (!icon.isNull())
        QGuiApplication::setWindowIcon(icon);
}

} // namespace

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

void startUpClient()
{
    // 1. The per-user folder, readable by its owner only.
    const QString localAppData = localAppDataPath();
    if (localAppData.isEmpty())
        throw FileError(QStringLiteral("The local application-data folder cannot be found."));
    appDataDir = localAppData + QStringLiteral("/corvane");
    QString error;
    if (!platform::ensurePrivateDir(appDataDir, &error))
        throw FileError(QStringLiteral("I/O error: %1").arg(error));

    // 2. The log and the login history files.
    clientFiles().logFile = appDataDir + QStringLiteral("/corvane.log");
    clientFiles().historyFile = appDataDir + QStringLiteral("/LoginServers.txt");

    // 3. The per-user settings, open for the whole run. The file need not exist; one that cannot be read
    // leaves the defaults, and a window's first write tries to replace it.
    delete clientIni();
    clientIni() = nullptr;
    const QString iniPath = appDataDir + QStringLiteral("/corvane.ini");
    try {
        clientIni() = new IniFile(iniPath);
    } catch (const FileError& e) {
        writeLog(QStringLiteral("corvane.ini"),
                 QStringLiteral("cannot read the settings, the defaults apply: ") + e.message());
        clientIni() = new IniFile(iniPath, IniFile::Contents::Empty);
    }

    // 4. The socket library needs no start-up here.

    // 5. The processes started for the user.
    delete startedProcessIds();
    startedProcessIds() = new QStringList;

    // 6. The log lock exists from the program's start; log writes are allowed from here on.

    // 7. The system's version class.
    programState().windowsVersion = windowsVersion();

    // 8. The login history starts empty.
    loginHistory().entries().clear();

    // 9. and 10. Branding and the program title.
    readBranding();
    branding().appName = branding().corp + QStringLiteral("云桌面客户端");

    // 11. The organisation's icon.
    loadOrganisationIcon();

    // 12. The external network is always offered; the console helper of an earlier run is ended.
    vpnChoice().allowExternalNetwork = readAllowExternalNetwork();
    endProcessesNamed(QStringLiteral("velmarlink.exe"));

    // 13. The application's title.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setApplicationDisplayName(branding().appName);

    // 14. The shared SOAP transport with the time-outs of "corvane.ini", read in this order.
    const QString system = QStringLiteral("system");
    const int sendTimeout = clientIni()->readInteger(system, QStringLiteral("SendTimeout"), kDefaultTimeoutMs);
    const int connectTimeout = clientIni()->readInteger(system, QStringLiteral("ConnectTimeout"), kDefaultTimeoutMs);
    const int receiveTimeout = clientIni()->readInteger(system, QStringLiteral("ReceiveTimeout"), kDefaultTimeoutMs);
    if (g_transportCreator)
        g_transportCreator(sendTimeout, connectTimeout, receiveTimeout);

    // 15. The registry settings.
    readClientSettings();

    // 16. The login history.
    if (g_historyLoader)
        g_historyLoader();
    else
        loginHistory().load();

    // 17. and 18.
    programState().firstLoginOfRun = true;
    checkOperatingEnvironment();
}

void shutDownClient()
{
    // The reverse of the start-up. The login history's list goes with its own unit; the socket library
    // needs no clean-up; the log lock lives as long as the program. Nothing is written back.
    loginHistory().entries().clear();
    delete startedProcessIds();
    startedProcessIds() = nullptr;
    delete clientIni();
    clientIni() = nullptr;
}
