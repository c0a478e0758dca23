#pragma once

#include <QString>

// How the platform layer words what failed. What may reach a user is Chinese; the system's own words, English
// in the C locale, are for logs and for administrators.
namespace platform {

// The system's own words for an error number.
QString systemErrorText(int code);

// Why something failed, for a user: the common error numbers in words, any other by its number.
QString systemErrorReason(int code);

// text, followed by a colon and the reason when there is one.
QString withReason(const QString& text, const QString& reason);

// Texts built in several places, in the same words wherever they arise.

// The per-user data folder ($XDG_DATA_HOME or ~/.local/share) cannot be named: no home.
QString noLocalAppDataFolder();
// The per-user configuration folder ($XDG_CONFIG_HOME or ~/.config) cannot be named: no home.
QString noConfigFolder();

// Something else than a folder, a link included, has the folder's name.
QString notAFolder(const QString& path);
QString cannotCreateFolder(const QString& path, const QString& reason);
QString cannotOpenFolder(const QString& path, const QString& reason);
// The folder cannot be made readable and writable by its owner only.
QString cannotRestrictFolder(const QString& path, const QString& reason);
QString cannotCreateFile(const QString& path, const QString& reason);

} // namespace platform
