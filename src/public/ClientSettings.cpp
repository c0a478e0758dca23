#include "public/ClientSettings.h"

#include "platform/Autostart.h"
#include "platform/Folders.h"
#include "platform/Registry.h"
#include "platform/Version.h"
#include "public/ClientState.h"
#include "public/Errors.h"
#include "public/WindowsVersion.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kSettingsKey = QStringLiteral("SOFTWARE\\Velmar\\velmarDesktopClient\\");
const QString kTerminalServerClientKey = QStringLiteral("Software\\Microsoft\\Terminal Server Client\\");
const QString kRunValueName = QStringLiteral("velmarDesktopClient");

} // namespace

bool readClientSettings()
{
    settings().fullScreen = false;
    settings().startWithSession = false;
    settings().anonymousLogin = false;
    try {
        platform::Registry registry(platform::RegistryHive::CurrentUser);
        if (!registry.load() || !registry.keyExists(kSettingsKey))
            return false;
        const std::pair<QString, bool*> values[] = {
            {QStringLiteral("isFullScreenMode"), &settings().fullScreen},
            {QStringLiteral("isStartup"), &settings().startWithSession},
            {QStringLiteral("isAnonymousLogin"), &settings().anonymousLogin},
            {QStringLiteral("isAutoConnDefVM"), &settings().autoConnectDefaultVm},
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

bool writeClientSettings(bool fullScreen, bool startWithSession, bool unusedThird, bool autoConnectDefaultVm,
                         bool unusedFifth)
{
    Q_UNUSED(unusedThird);
    Q_UNUSED(unusedFifth);
    platform::Registry registry(platform::RegistryHive::CurrentUser);
    if (!registry.load())
        return false;
    registry.createKey(kSettingsKey);
    if (fullScreen)
        registry.writeDword(kSettingsKey, QStringLiteral("isFullScreenMode"), settings().fullScreen ? 1 : 0);
    if (startWithSession)
        registry.writeDword(kSettingsKey, QStringLiteral("isStartup"), settings().startWithSession ? 1 : 0);
    if (autoConnectDefaultVm)
        registry.writeDword(kSettingsKey, QStringLiteral("isAutoConnDefVM"), settings().autoConnectDefaultVm ? 1 : 0);
    QString error;
    if (!registry.save(&error))
        throw FileError(QStringLiteral("Cannot write the settings: %1").arg(error));

    if (startWithSession) {
        // The Run key of this platform is the desktop's autostart folder.
        const QString dir = platform::autostartDir();
        if (dir.isEmpty() || !(QFileInfo(dir).isDir() || QDir().mkpath(dir)))
            return false;
        const bool done =
            settings().startWithSession
                ? platform::writeAutostartEntry(kRunValueName, branding().appName, platform::programFilePath(), &error)
                : platform::deleteAutostartEntry(kRunValueName, &error);
        if (!done)
            throw FileError(QStringLiteral("Cannot change the autostart entry: %1").arg(error));
    }
    return true;
}

void checkOperatingEnvironment()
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

bool readAllowExternalNetwork()
{
    return true;
}
