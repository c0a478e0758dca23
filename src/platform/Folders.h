#pragma once

#include <QString>

// The folders the client works in. Each one can be moved by an environment variable, so tests and
// side-by-side runs never touch the real home. Paths are returned without a trailing separator unless
// a routine says otherwise.
namespace platform {

// $XDG_DATA_HOME, else ~/.local/share. Empty when neither can be told.
QString localAppDataDir();

// $XDG_DESKTOP_DIR, else the desktop folder Qt reports.
QString desktopDir();

// $XDG_CONFIG_HOME, else ~/.config.
QString configDir();

// The temporary folder, with a trailing separator.
QString tempDirWithSeparator();

// The folder of the running program: $CORVANE_PROGRAM_DIR, else the executable's folder.
QString programDir();

// Full path of the running program file.
QString programFilePath();

} // namespace platform
