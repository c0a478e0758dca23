/*
 * Names the per-user data, desktop and configuration folders and the program's own folder. Each
 * routine prefers an environment variable and otherwise falls back to the home folder or to what
 * Qt reports. Every result passes through QDir::cleanPath, which drops a trailing separator; only
 * tempDirWithSeparator adds one back.
 */
#include "platform/Folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace platform {
namespace {

QString fromEnvironment(const char* name)
{
    const QString value = qEnvironmentVariable(name);
    // An unset or empty variable gives an empty string, so the caller falls back to its default.
    return value.isEmpty() ? QString() : QDir::cleanPath(value);
}

QString homeDir()
{
    const QString home = QDir::homePath();
    // With no home, localAppDataDir and configDir return empty rather than a relative
    // ".local/share" or ".config".
    return home.isEmpty() ? QString() : QDir::cleanPath(home);
}

} // namespace

QString localAppDataDir()
{
    if (QString dir = fromEnvironment("XDG_DATA_HOME"); !dir.isEmpty())
        return dir;
    const QString home = homeDir();
    return home.isEmpty() ? QString() : home + QStringLiteral("/.local/share");
}

QString desktopDir()
{
    if (QString dir = fromEnvironment("XDG_DESKTOP_DIR"); !dir.isEmpty())
        return dir;
    // An empty location from Qt stays empty after cleanPath.
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

QString configDir()
{
    if (QString dir = fromEnvironment("XDG_CONFIG_HOME"); !dir.isEmpty())
        return dir;
    const QString home = homeDir();
    return home.isEmpty() ? QString() : home + QStringLiteral("/.config");
}

QString tempDirWithSeparator()
{
    return QDir::cleanPath(QDir::tempPath()) + QLatin1Char('/');
}

QString programDir()
{
    // The override applies to the folder only; programFilePath always reports the running
    // executable itself.
    if (QString dir = fromEnvironment("CORVANE_PROGRAM_DIR"); !dir.isEmpty())
        return dir;
    return QDir::cleanPath(QCoreApplication::applicationDirPath());
}

QString programFilePath()
{
    return QCoreApplication::applicationFilePath();
}

} // namespace platform
