#pragma once

#include "public/LoginHistory.h"

#include <QString>
#include <QStringList>

// The logins the user saved under an alias, kept in "LoginServers_ex.txt" in the per-user folder: the
// login history's line format with the alias as field 11. Passwords are held as typed in memory and
// written scrambled; a field read from the file goes through BSCry_Decrypt, so a password an older
// version kept in the clear still reads back. Errors are raised as CorvaneError / FileError.
class TLoginSavedInfoes
{
public:
    TLoginSavedInfoes(); // the per-user folder's "LoginServers_ex.txt"
    explicit TLoginSavedInfoes(const QString& whereToSave);
    TLoginSavedInfoes(const TLoginSavedInfoes&) = delete;
    TLoginSavedInfoes& operator=(const TLoginSavedInfoes&) = delete;

    QString whereToSave() const { return fWhereToSave; }
    const TMyServerInfoList& records() const { return fdata; }

    // Replaces the records by the file's. When the file cannot be read the records stay as they were,
    // and saveData() refuses to write until a later load succeeds.
    void loadData();
    void saveData();

    // Owned by the store: valid until the next loadData, its deletion or the store's release.
    PMyServerInfo getDataByAlias(const QString& alias) const;
    void getAliasList(QStringList* t);
    bool addOne(const QString& alias, const QString& asrv, const QString& aun, const QString& apwd, bool aRemPwd,
                bool autologin, bool afromIntweb, const QString& isrv, const QString& iport);
    bool modOne(const QString& alias, const QString& asrv, const QString& aun, const QString& apwd, bool aRemPwd,
                bool autologin, bool afromIntweb, const QString& isrv, const QString& iport);
    bool delOne(const QString& aalias);
    void saveDefaultConnVMDataToAliasList();

private:
    qsizetype indexOfAlias(const QString& alias) const; // trimmed, lower-cased by locale
    void fillRecord(TMyServerInfo& info, const QString& asrv, const QString& aun, const QString& apwd, bool aRemPwd,
                    bool autologin, bool afromIntweb, const QString& isrv, const QString& iport) const;

    const QString fWhereToSave;
    TMyServerInfoList fdata;
    QString fUnreadError; // why the file could not be read at the last load; empty when it was
};

// The one store of the program, made and loaded at start-up after the shared state, released at the end.
extern TLoginSavedInfoes* loginSavedInfoes;

// Makes the store and loads it. A file that cannot be read does not stop the start: the error is logged,
// the store stays empty and leaves the file alone; the saved-login panel reports it when it re-reads.
void createLoginSavedInfoes();
void releaseLoginSavedInfoes();
