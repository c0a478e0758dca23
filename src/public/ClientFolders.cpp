/*
 * Thin wrappers that route the client's folder and version queries to the platform layer.
 */
#include "public/ClientFolders.h"

#include "platform/Folders.h"
#include "platform/RunIdentity.h"
#include "platform/TunnelControl.h"
#include "platform/Version.h"
#include "public/Errors.h"

#include <optional>

QString localAppDataPath()
{
    return platform::localAppDataDir();
}

QString dialResultFolder()
{
    // Keyed by the real user id.
    return platform::tunnelControlDir(platform::realUserId());
}

QString desktopPath()
{
    return platform::desktopDir();
}

QString tempPath()
{
    return platform::tempDirWithSeparator();
}

QString appVersionText()
{
    const std::optional<platform::FileVersion> version = platform::programFileVersion();
    if (!version)
        throw CorvaneError(QStringLiteral("程序文件中没有版本信息"));
    return QString::asprintf("%d.%d.%d.%d", version->major, version->minor, version->release, version->build);
}
