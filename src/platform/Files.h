#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Creates the folder (and its parents) when missing and makes it readable by its owner only.
bool ensurePrivateDir(const QString& path, QString* error = nullptr);

// Writes the whole file aside and then replaces the old one, so a crash never leaves half a file.
// The file is readable by its owner only.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);

// Writes folder/fileName whole, never following a link: the folder is opened without following one, the
// data goes to a new file of a fresh name that is then renamed over fileName. The file gets the mode
// (readable by all unless asked otherwise) and, when ownerUid >= 0, is given to that user.
bool writeFileWithoutFollowingLinks(const QString& folder, const QString& fileName, const QByteArray& data,
                                    qint64 ownerUid, QString* error = nullptr, int mode = 0644);

// Creates a new file readable and writable by its owner only; fails when the name exists (also as a link).
bool writeNewPrivateFile(const QString& path, const QByteArray& data, QString* error = nullptr);

} // namespace platform
