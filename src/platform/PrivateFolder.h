#pragma once

#include <QString>

// Folders that only this user can change, for files that other local users must neither plant nor replace
// (the single-instance lock and socket, the ".rdp" file handed to the remote desktop client).
namespace platform {

// Creates the folder owner-only when it is missing. An existing one is used only when it is a folder of its
// own (not a link), owned by this user and writable by nobody else; it is then narrowed to its owner.
// Anything else is refused with the reason: what another user could have put in it cannot be trusted.
bool ensureOwnerOnlyDir(const QString& path, QString* error = nullptr);

// This user's folder for short-lived private files: "corvane" in $XDG_RUNTIME_DIR when that folder is this
// user's own, else "corvane/run" in the per-user data folder; created and checked by ensureOwnerOnlyDir.
// Empty, with the reason in error, when neither can be had.
QString privateRuntimeDir(QString* error = nullptr);

} // namespace platform
