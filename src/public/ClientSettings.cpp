/*
 * Keeps the client's switches as DWORD values under one current-user registry key, read into the
 * shared settings() flags and written one at a time. Turning StartWithSession on or off also adds
 * or removes the desktop autostart entry. checkOperatingEnvironment() sets the Terminal Server
 * Client's PinConnectionBar to 0 when the store does not already hold 0.
 */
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
    // These three flags are reset first, so a value absent from the store reads as false.
    settings().fullScreen = false;
    settings().startWithSession = false;
    settings().anonymousLogin = false;
    try {
        platform::Registry registry(platform::RegistryHive::CurrentUser);
        // No loadable store, or no settings key, returns false with the flags left as just reset.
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
            // An absent value leaves its flag as it was before the loop.
            case platform::RegistryValueType::None:
                break;
            case platform::RegistryValueType::DWord:
                *global = registry.readDword(kSettingsKey, name) == 1u;
                break;
            default:
                // Flags already read in this loop stay as read.
                return false; // a value of another type stops the reading
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool writeClientSetting(ClientSetting setting, bool on)
{
    QString valueName;
    switch (setting) {
    case ClientSetting::FullScreen:
        valueName = QStringLiteral("isFullScreenMode");
        break;
    case ClientSetting::StartWithSession:
        valueName = QStringLiteral("isStartup");
        break;
    case ClientSetting::AutoConnectDefaultVm:
        valueName = QStringLiteral("isAutoConnDefVM");
        break;
    }
    platform::Registry registry(platform::RegistryHive::CurrentUser);
    if (!registry.load())
        return false;
    // The key is made first, so the first write on a fresh store has a place to go.
    registry.createKey(kSettingsKey);
    registry.writeDword(kSettingsKey, valueName, on ? 1 : 0);
    QString error;
    // A failed save throws, while a failed load only returns false.
    if (!registry.save(&error))
        throw FileError(QStringLiteral("无法写入设置：%1").arg(error));

    if (setting == ClientSetting::StartWithSession) {
        // The Run key of this platform is the desktop's autostart folder.
        const QString dir = platform::autostartDir();
        // The registry value is already saved at this point, so false here leaves the stored
        // setting and the autostart entry out of step.
        if (dir.isEmpty() || !(QFileInfo(dir).isDir() || QDir().mkpath(dir)))
            return false;
        const bool done =
            on ? platform::writeAutostartEntry(kRunValueName, branding().appName, platform::programFilePath(), &error)
               : platform::deleteAutostartEntry(kRunValueName, &error);
        if (!done)
            throw FileError(QStringLiteral("无法修改开机自动启动项：%1").arg(error));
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
        // Any exception here is swallowed, so a start is never stopped by this.
        registry.writeDword(kTerminalServerClientKey, QStringLiteral("PinConnectionBar"), 0);
        registry.save();
    } catch (...) {
    }
}

bool readAllowExternalNetwork()
{
    // Always true, whatever is stored.
    return true;
}
