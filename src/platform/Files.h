#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// The reasons these routines give may be shown to the user (ErrorTexts.h); those of the guarded read and
// removal at the end go only to the log, in the system's own words.

// Creates the folder and its parents when missing. False, with the reason, on failure.
bool ensureDir(const QString& path, QString* error = nullptr);

// Creates the folder (and its parents) when missing and makes it readable by its owner only.
bool ensurePrivateDir(const QString& path, QString* error = nullptr);

// Writes the whole file aside and then replaces the old one, so a crash never leaves half a file.
// The file is readable by its owner only.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);

// Writes folder/fileName whole, never following a link: the folder is opened without following one, the
// data goes to a new file of a fresh name that is then renamed over fileName. The file gets the mode
// (readable by all unless asked otherwise) and, when ownerUid >= 0, is given to that user. On failure error
// says that the file cannot be created, and why.
bool writeFileWithoutFollowingLinks(const QString& folder, const QString& fileName, const QByteArray& data,
                                    qint64 ownerUid, QString* error = nullptr, int mode = 0644);

// Creates a new file readable and writable by its owner only; fails when the name exists (also as a link).
bool writeNewPrivateFile(const QString& path, const QByteArray& data, QString* error = nullptr);

// A file that a program with raised rights leaves for us in a folder of ours (the VPN dialler's result):
// nothing is reached through a link, and nothing that a third user could have made or changed is trusted.

// Removes fileName from the folder. The folder must be our own (not a link) and writable by nobody else; a
// missing folder or file leaves nothing to remove. False with the reason in error.
bool removeFromOwnFolder(const QString& folder, const QString& fileName, QString* error = nullptr);

struct GuardedRead
{
    enum class Status {
        Read,    // data holds the whole file
        Missing, // no such folder or file
        Refused, // error says why
    };
    Status status = Status::Refused;
    QByteArray data;
    QString error;
};

// Reads folder/fileName whole when only we or root could have written it: the folder ours or root's (not a
// link) and writable by nobody else, the file a regular file (not a link, and never a pipe to block on) of
// ours or root's and of at most maxBytes.
GuardedRead readFileOfOursOrRoot(const QString& folder, const QString& fileName, qint64 maxBytes);

} // namespace platform
