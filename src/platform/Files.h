#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Creates the folder (and its parents) when missing and makes it readable by its owner only.
bool ensurePrivateDir(const QString& path, QString* error = nullptr);

// Writes the whole file aside and then replaces the old one, so a crash never leaves half a file.
// The file is readable by its owner only.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);

} // namespace platform
