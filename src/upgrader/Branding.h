#pragma once

#include <QString>

// Puts the installed client's branding beside the downloaded installer: its "cfg.ini" as
// "Organization.ini" and the icon that the file's "ico" names, so the new installation keeps them.
// The installed client is found through its uninstall entry in the system-wide settings store. Every
// failure is swallowed: without the branding the installer still runs. Returns the install folder
// (with a trailing separator), or an empty text when it was not found.
QString copyBranding(const QString& installerFolder);
