/*
 * Finds the installed client through the uninstall entry in the local machine's settings store,
 * takes the folder of its uninstaller as the install folder, and copies that folder's "cfg.ini"
 * and the icon it names into the installer's folder. iniValue reads the icon's name, staysInside
 * keeps the copy within the install folder, and copyFile does each copy, whose results are not
 * checked.
 */
#include "upgrader/Branding.h"

#include "platform/Registry.h"
#include "platform/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

using platform::trimmedText;

namespace {

const QString kUninstallKey = QStringLiteral(
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{5B7C2E19-3A4D-4F60-9C81-D2E7A04B6F35}_is1");

// Copies the bytes of source over target, creating or replacing it.
bool copyFile(const QString& source, const QString& target)
{
    QFile in(source);
    QFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray data = in.readAll();
    return in.error() == QFileDevice::NoError && out.write(data) == data.size() && out.flush();
}

// A value of an ini file as written after its '='; sections and keys are found without regard to case.
QString iniValue(const QString& fileName, const QString& section, const QString& key)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    // Without a byte order mark to go by, the text is read as UTF-8.
    QStringDecoder decoder(QStringDecoder::encodingForData(data).value_or(QStringConverter::Utf8));
    const QString text = decoder(data);
    bool inSection = false;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            // Each section header sets inSection afresh, so keys of a later section are not read;
            // "[ organization ]" matches "Organization".
            inSection = trimmed.mid(1, trimmed.size() - 2).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        // eq > 0 skips lines that start with '=' and so have no key; the value keeps its spaces,
        // so "ico = a.ico" gives " a.ico".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (inSection && eq > 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return {};
}

// The icon is named relative to the install folder; a name that leaves it is not ours to copy.
bool staysInside(const QString& relativeName)
{
    // A second character ':' catches drive names such as "C:a.ico", which are not absolute and so
    // would pass isAbsolutePath.
    if (relativeName.isEmpty() || QDir::isAbsolutePath(relativeName) || relativeName.startsWith(QLatin1Char('\\')) ||
        (relativeName.size() > 1 && relativeName.at(1) == QLatin1Char(':')))
        return false;
    // Both separators count, so "img\..\x.ico" is refused like "img/../x.ico".
    const QStringList parts = relativeName.split(QRegularExpression(QStringLiteral("[/\\\\]")));
    return !parts.contains(QStringLiteral(".."));
}

} // namespace

QString copyBranding(const QString& installerFolder)
{
    platform::Registry machine(platform::RegistryHive::LocalMachine);
    if (!machine.load() || !machine.keyExists(kUninstallKey))
        return {};
    const std::optional<QString> uninstaller = machine.readString(kUninstallKey, QStringLiteral("UninstallString"));
    if (!uninstaller)
        return {};
    // The uninstall string may be quoted; every '"' is dropped to leave a plain path.
    const QString program = trimmedText(*uninstaller).remove(QLatin1Char('"'));
    const QFileInfo programInfo(program);
    if (trimmedText(program).isEmpty() || !programInfo.isFile())
        return {};
    const QString installFolder = programInfo.absolutePath() + QLatin1Char('/');
    const QString branding = installFolder + QStringLiteral("cfg.ini");
    // No "cfg.ini" means nothing to copy, yet the install folder was found and is returned.
    if (!QFileInfo(branding).isFile())
        return installFolder;

    const QString target = QDir(installerFolder).absolutePath() + QLatin1Char('/');
    copyFile(branding, target + QStringLiteral("Organization.ini"));
    const QString icon = iniValue(branding, QStringLiteral("Organization"), QStringLiteral("ico"));
    if (staysInside(icon) && QFileInfo(installFolder + icon).isFile())
        copyFile(installFolder + icon, target + icon);
    return installFolder;
}
