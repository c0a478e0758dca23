#pragma once

#include "public/LoginHistory.h"

#include <QString>
#include <QStringList>

// The logins the user saved under an alias, kept in "LoginServers_ex.txt" in the per-user folder: the
// login history's line format with the alias as field 11. Passwords are held as typed in memory and
// written scrambled; a field read from the file goes through unscramblePassword, so a password an older
// version kept in the clear still reads back. Errors are raised as CorvaneError / FileError.
class SavedLogins
{
public:
    SavedLogins(); // the per-user folder's "LoginServers_ex.txt"
    explicit SavedLogins(const QString& whereToSave);
    SavedLogins(const SavedLogins&) = delete;
    SavedLogins& operator=(const SavedLogins&) = delete;

    QString whereToSave() const { return m_whereToSave; }
    const ServerLoginList& records() const { return m_records; }

    // Replaces the records by the file's. When the file cannot be read the records stay as they were,
    // and saveData() refuses to write until a later load succeeds.
    void loadData();
    void saveData();

    // Owned by the store: valid until the next loadData, its deletion or the store's release.
    ServerLogin* find(const QString& alias) const;
    void aliases(QStringList* t);
    bool add(const QString& alias, const QString& server, const QString& user, const QString& password,
             bool rememberPassword, bool autoLogin, bool throughTunnel, const QString& vpnServer,
             const QString& vpnPort);
    bool change(const QString& alias, const QString& server, const QString& user, const QString& password,
                bool rememberPassword, bool autoLogin, bool throughTunnel, const QString& vpnServer,
                const QString& vpnPort);
    bool remove(const QString& alias);
    // Stores the default VM in the first record of the server and user (compared trimmed, A to Z without regard
    // to case) and saves; nothing is written without one.
    void saveDefaultVm(const QString& server, const QString& user, const QString& vmId);

private:
    qsizetype indexOfAlias(const QString& alias) const; // trimmed, lower-cased by locale
    void fillRecord(ServerLogin& info, const QString& server, const QString& user, const QString& password,
                    bool rememberPassword, bool autoLogin, bool throughTunnel, const QString& vpnServer,
                    const QString& vpnPort) const;

    const QString m_whereToSave;
    ServerLoginList m_records;
    ServerLoginFile m_file;
};

// The one store of the program, made and loaded at start-up after the shared state, released at the end.
SavedLogins*& savedLogins();

// Makes the store and loads it. A file that cannot be read does not stop the start: the error is logged,
// the store stays empty and leaves the file alone; the saved-login panel reports it when it re-reads.
void createSavedLogins();
void releaseSavedLogins();
