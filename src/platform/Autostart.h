#pragma once

#include <QString>

#include <optional>

// The desktop's autostart entries ($XDG_CONFIG_HOME/autostart/<name>.desktop): what the Run key is on
// Windows. An entry starts one program, given by its full path, without arguments.
namespace platform {

QString autostartDir();

// Writes the entry (atomically, readable by the owner only). False, with the reason, on failure.
bool writeAutostartEntry(const QString& name, const QString& title, const QString& programPath,
                         QString* error = nullptr);
// Removes the entry; a missing entry is not an error. False, with the reason, on failure.
bool deleteAutostartEntry(const QString& name, QString* error = nullptr);
// The program the entry starts, or nothing when there is no entry.
std::optional<QString> autostartEntryProgram(const QString& name);

// The Exec value for a program path: quoted and escaped as the desktop entry format asks.
QString desktopExecValue(const QString& programPath);

} // namespace platform
