#pragma once

#include <QByteArray>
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

// A fresh folder that only we can enter, for files such as credentials and a child's log. It is held
// open, so files are written and removed through the folder we made even if its name is swapped for a
// link meanwhile: the clean-up never empties a folder someone else pointed us at. Its errors are in the
// system's own words, for the log of the program that uses it (the dialler).
class TemporaryPrivateFolder
{
public:
    // Creates "<parent>/<prefix>-XXXXXX" with mode 0700.
    TemporaryPrivateFolder(const QString& parent, const QString& prefix);
    ~TemporaryPrivateFolder();
    TemporaryPrivateFolder(const TemporaryPrivateFolder&) = delete;
    TemporaryPrivateFolder& operator=(const TemporaryPrivateFolder&) = delete;

    bool isValid() const { return m_fd >= 0; }
    QString errorString() const { return m_error; }
    QString path() const { return m_path; }
    QString filePath(const QString& name) const { return m_path + QLatin1Char('/') + name; }

    // Creates the file new in the folder, readable and writable by us only.
    bool writeNewFile(const QString& name, const QByteArray& data, QString* error);

    // Removes what the folder holds, then the folder's name if it still names an empty folder. Runs once.
    void remove();

private:
    QString m_path;
    QString m_error;
    int m_fd = -1;
};

} // namespace platform
