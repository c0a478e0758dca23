#pragma once

// An installed client for the upgrader tests: its folder with the branding file and the uninstall entry
// in the system-wide settings store, and the folders the upgrader leaves in the temporary folder.

#include "platform/Registry.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace upgradertest {

inline const QString uninstallKey = QStringLiteral(
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{5B7C2E19-3A4D-4F60-9C81-D2E7A04B6F35}_is1");

// An installed client: the program folder that holds the system-wide settings store (the folder the
// upgrader runs from), and the install folder with the uninstaller, "cfg.ini" and its icon.
class InstalledClient
{
public:
    InstalledClient()
    {
        QDir(m_root.path()).mkpath(QStringLiteral("program"));
        QDir(m_root.path()).mkpath(QStringLiteral("install"));
    }

    QString programDir() const { return m_root.path() + QStringLiteral("/program"); }
    QString installDir() const { return m_root.path() + QStringLiteral("/install"); }

    // Writes the uninstall entry naming the uninstaller in the install folder, as the installer records it.
    void writeUninstallEntry(const QString& uninstallString = QString())
    {
        const QString uninstaller = installDir() + QStringLiteral("/unins000");
        testsupport::writeBytes(uninstaller, "uninstaller");
        platform::Registry machine(programDir() + QStringLiteral("/machine.reg"), false);
        machine.writeString(uninstallKey, QStringLiteral("UninstallString"),
                            uninstallString.isNull() ? QLatin1Char('"') + uninstaller + QLatin1Char('"')
                                                     : uninstallString);
        QVERIFY(machine.save());
    }

    void writeBranding(const QString& icon, const QByteArray& extra = QByteArray())
    {
        testsupport::writeBytes(installDir() + QStringLiteral("/cfg.ini"),
                                "[Organization]\r\nName=Velmar\r\nico=" + icon.toUtf8() +
                                    "\r\nFullName=Velmar Ltd\r\n" + extra);
    }

    void writeInstallFile(const QString& name, const QByteArray& data)
    {
        QVERIFY(QDir(installDir()).mkpath(QFileInfo(installDir() + QLatin1Char('/') + name).absolutePath()));
        testsupport::writeBytes(installDir() + QLatin1Char('/') + name, data);
    }

private:
    QTemporaryDir m_root;
};

// The folders the upgrader made in the temporary folder.
inline QStringList upgraderFolders()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("Quillet-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

inline void removeUpgraderFolders()
{
    for (const QString& name : upgraderFolders())
        QDir(QDir::tempPath() + QLatin1Char('/') + name).removeRecursively();
}

} // namespace upgradertest
