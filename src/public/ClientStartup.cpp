#include "public/ClientStartup.h"
#include "public/ClientIni.h"

#include "platform/ErrorTexts.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "public/ClientFolders.h"
#include "public/ClientSettings.h"
#include "public/ClientState.h"
#include "public/Errors.h"
#include "public/IniFile.h"
#include "public/Log.h"
#include "public/LoginHistory.h"
#include "public/Routines.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>

#include <memory>

namespace {

// The organisation's branding beside the program; a missing or unreadable file gives the defaults.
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

// The organisation's icon replaces the built-in one when it can be read; otherwise nothing happens.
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

ServiceTimeouts startUpClient()
{
    // The per-user folder, readable by its owner only.
    const QString localAppData = localAppDataPath();
    if (localAppData.isEmpty())
        throw FileError(platform::noLocalAppDataFolder());
    const QString appDataDir = localAppData + QStringLiteral("/corvane");
    QString error;
    if (!platform::ensurePrivateDir(appDataDir, &error))
        throw FileError(QStringLiteral("用户数据文件夹不可用：%1").arg(error));

    clientFiles().logFile = appDataDir + QStringLiteral("/corvane.log");
    clientFiles().historyFile = appDataDir + QStringLiteral("/LoginServers.txt");

    // The per-user settings, open for the whole run. The file need not exist; one that cannot be read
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

    // The processes started for the user, ended at log-out.
    delete startedProcessIds();
    startedProcessIds() = new QStringList;

    programState().windowsVersion = windowsVersion();

    loginHistory().entries().clear();

    readBranding();
    branding().appName = branding().corp + QStringLiteral("云桌面客户端");

    loadOrganisationIcon();

    // The external network is always offered; the console helper of an earlier run is ended.
    settings().allowExternalNetwork = readAllowExternalNetwork();
    endProcessesNamed(QStringLiteral("velmarlink.exe"));

    // The program's title is branding().appName, which the windows put into their own captions. It is not
    // given to Qt as the application's display name: Qt would append that to every window's title.

    // The service's time-outs; the program hands them to the windows that make calls.
    ServiceTimeouts timeouts;
    timeouts.send = readSetting(*clientIni(), ClientIniKey::sendTimeout);
    timeouts.connect = readSetting(*clientIni(), ClientIniKey::connectTimeout);
    timeouts.receive = readSetting(*clientIni(), ClientIniKey::receiveTimeout);

    readClientSettings();

    loginHistory().load();

    // The remote desktop client's connection bar is never pinned.
    checkOperatingEnvironment();
    return timeouts;
}

void shutDownClient()
{
    // The reverse of the start-up; nothing is written back.
    loginHistory().entries().clear();
    delete startedProcessIds();
    startedProcessIds() = nullptr;
    delete clientIni();
    clientIni() = nullptr;
}
