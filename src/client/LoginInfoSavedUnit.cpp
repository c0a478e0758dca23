/*
 * Keeps the aliased saved logins in a line file. loadData reads and parses each line, drops blank
 * lines, lines without an alias and repeated aliases, and unscrambles each password into the
 * in-memory list. Each change (addOne, modOne, delOne, saveDefaultConnVMDataToAliasList) edits
 * that list and then rewrites the whole file through saveData, which scrambles the passwords of
 * copies. A failed load is remembered in fUnreadError so that no save can replace a file whose
 * records were never read. The one global store is made and loaded by createLoginSavedInfoes and
 * freed by releaseLoginSavedInfoes.
 */
#include "client/LoginInfoSavedUnit.h"

#include "public/CommonUnit.h"
#include "public/Errors.h"
#include "public/Scrambler.h"
#include "public/TextFile.h"

#include <QSet>

TLoginSavedInfoes* loginSavedInfoes = nullptr;

namespace {

QString flagText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

QString localeKey(const QString& text)
{
    // Two keys are in use side by side. addOne, modOne and getDataByAlias match aliases with this
    // one, while loadData, delOne and the server/user matches use azKey.
    return trimmedText(text).toLower();
}

QString azKey(const QString& text)
{
    return asciiLower(trimmedText(text));
}

// A blank password stays as it is: scrambling would turn it into an empty text.
QString passwordForFile(const QString& password)
{
    return trimmedText(password).isEmpty() ? password : BSCry_Encrypt(password);
}

QString passwordFromFile(const QString& field)
{
    // The counterpart of passwordForFile: a blank field is kept as read and never goes through
    // BSCry_Decrypt.
    return trimmedText(field).isEmpty() ? field : BSCry_Decrypt(field);
}

// The default VM of the first history entry of this server and user.
QString historyDefaultVM(const QString& server, const QString& user)
{
    const QString serverKey = azKey(server);
    const QString userKey = azKey(user);
    // The history is walked in its own order, so the first matching entry wins. No match gives an
    // empty ID.
    for (const auto& info : gHistoryServerInfos) {
        if (azKey(info->sSrvName) == serverKey && azKey(info->sUser) == userKey)
            return info->sDefaultConnVMID;
    }
    return {};
}

} // namespace

TLoginSavedInfoes::TLoginSavedInfoes()
    : TLoginSavedInfoes(YzLocalAppDataPath() + QStringLiteral("/corvane/LoginServers_ex.txt"))
{}

TLoginSavedInfoes::TLoginSavedInfoes(const QString& whereToSave) : fWhereToSave(whereToSave)
{}

void TLoginSavedInfoes::loadData()
{
    QStringList lines;
    try {
        lines = textfile::loadLines(fWhereToSave);
    } catch (const FileError& error) {
        // The message is stored before rethrowing so that saveData refuses to write. fdata is
        // untouched, because nothing has been replaced yet.
        fUnreadError = error.message();
        throw;
    }
    // Cleared only after a successful read, which lets saveData write again.
    fUnreadError.clear();

    TMyServerInfoList loaded;
    QSet<QString> aliases;
    for (const QString& rawLine : lines) {
        const QString line = trimmedText(rawLine);
        if (line.isEmpty())
            continue;
        const QStringList fields = splitServerInfoLine(line);
        auto info = std::make_unique<TMyServerInfo>();
        // The alias is field 11 (index 10). A line with fewer fields keeps an empty alias and is
        // dropped by the next check.
        if (fields.size() >= 11)
            info->alias = fields.at(10);
        if (trimmedText(info->alias).isEmpty())
            continue;
        readServerInfoFields(fields, *info);
        info->sPwd = passwordFromFile(info->sPwd);
        const QString key = azKey(info->alias);
        // The first line of an alias wins. For example, "Office" followed by " office " keeps only
        // the first, since both give the same azKey.
        if (aliases.contains(key))
            continue;
        aliases.insert(key);
        loaded.append(std::move(info));
    }
    // The records are replaced only once the whole file has been parsed.
    fdata = std::move(loaded);
}

void TLoginSavedInfoes::saveData()
{
    if (!fUnreadError.isEmpty())
        throw FileError(fUnreadError);
    QStringList lines;
    QSet<QString> seen;
    for (const auto& info : fdata) {
        // Lines are told apart as they stand in memory; the scrambled password differs on every write.
        const QString key = joinServerInfoFields(*info, true).toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        // The copy is scrambled, so the record in fdata keeps the password as typed.
        TMyServerInfo stored = *info;
        stored.sPwd = passwordForFile(info->sPwd);
        lines += joinServerInfoFields(stored, true);
    }
    textfile::saveLines(fWhereToSave, lines);
}

qsizetype TLoginSavedInfoes::indexOfAlias(const QString& alias) const
{
    const QString key = localeKey(alias);
    for (qsizetype i = 0; i < fdata.count(); ++i) {
        if (localeKey(fdata.at(i)->alias) == key)
            return i;
    }
    return -1;
}

PMyServerInfo TLoginSavedInfoes::getDataByAlias(const QString& alias) const
{
    const QString key = localeKey(alias);
    for (const auto& info : fdata) {
        const QString stored = localeKey(info->alias);
        // A blank stored alias never matches, not even a blank request. indexOfAlias has no such
        // check.
        if (!stored.isEmpty() && stored == key)
            return info.get();
    }
    return nullptr;
}

void TLoginSavedInfoes::getAliasList(QStringList* t)
{
    if (!t)
        throw CorvaneError(QStringLiteral("out param is null"));
    // The list comes from a fresh load of the file, so a read error reaches the caller as
    // FileError. Names already in *t are skipped regardless of case.
    loadData();
    for (const auto& info : fdata) {
        if (!trimmedText(info->alias).isEmpty() && !t->contains(info->alias, Qt::CaseInsensitive))
            t->append(info->alias);
    }
}

void TLoginSavedInfoes::fillRecord(TMyServerInfo& info, const QString& asrv, const QString& aun, const QString& apwd,
                                   bool aRemPwd, bool autologin, bool afromIntweb, const QString& isrv,
                                   const QString& iport) const
{
    info.sSrvName = asrv;
    // The port field is always emptied. The VPN address and port go into vpnSrvIP and vpnPort
    // instead.
    info.sPort.clear();
    info.bRemeberPwd = flagText(aRemPwd);
    info.bOutLogin = flagText(afromIntweb);
    info.sUser = aun;
    info.sPwd = apwd;
    info.vpnSrvIP = isrv;
    info.vpnPort = iport;
    info.bAutoLogin = flagText(autologin);
    // Taken from the history on every fill, so a modified record picks up the history's latest
    // default VM.
    info.sDefaultConnVMID = historyDefaultVM(asrv, aun);
}

bool TLoginSavedInfoes::addOne(const QString& alias, const QString& asrv, const QString& aun, const QString& apwd,
                               bool aRemPwd, bool autologin, bool afromIntweb, const QString& isrv,
                               const QString& iport)
{
    // The duplicate test uses localeKey. On a clash nothing is appended and nothing is written.
    if (indexOfAlias(alias) >= 0)
        throw CorvaneError(QStringLiteral("别名:") + alias + QStringLiteral("已经存在"));
    auto info = std::make_unique<TMyServerInfo>();
    fillRecord(*info, asrv, aun, apwd, aRemPwd, autologin, afromIntweb, isrv, iport);
    info->alias = alias;
    fdata.append(std::move(info));
    // If saveData throws here, the new record stays in fdata without having been written.
    saveData();
    return true;
}

bool TLoginSavedInfoes::modOne(const QString& alias, const QString& asrv, const QString& aun, const QString& apwd,
                               bool aRemPwd, bool autologin, bool afromIntweb, const QString& isrv,
                               const QString& iport)
{
    const qsizetype index = indexOfAlias(alias);
    if (index < 0)
        throw CorvaneError(QStringLiteral("别名:") + alias + QStringLiteral("不存在"));
    // fillRecord leaves the alias alone, so the record keeps the name it is found under.
    fillRecord(*fdata.at(index), asrv, aun, apwd, aRemPwd, autologin, afromIntweb, isrv, iport);
    saveData();
    return true;
}

bool TLoginSavedInfoes::delOne(const QString& aalias)
{
    // Only the first record whose azKey matches is removed, and the file is written only then.
    // With no match, false comes back and nothing is written.
    const QString key = azKey(aalias);
    for (qsizetype i = 0; i < fdata.count(); ++i) {
        if (azKey(fdata.at(i)->alias) == key) {
            fdata.removeAt(i);
            saveData();
            return true;
        }
    }
    return false;
}

void TLoginSavedInfoes::saveDefaultConnVMDataToAliasList()
{
    // Only the first record of the logged-in server and user takes gDefaultConnVMID, and the file
    // is rewritten only when such a record exists.
    const QString serverKey = azKey(gServerIp);
    const QString userKey = azKey(sLoginUserName);
    for (const auto& info : fdata) {
        if (azKey(info->sSrvName) == serverKey && azKey(info->sUser) == userKey) {
            info->sDefaultConnVMID = gDefaultConnVMID;
            saveData();
            return;
        }
    }
}

void createLoginSavedInfoes()
{
    // Any earlier store is freed first, so calling this again leaves exactly one store.
    releaseLoginSavedInfoes();
    loginSavedInfoes = new TLoginSavedInfoes();
    try {
        // On failure the store stays empty with fUnreadError set, and the exception stops here.
        loginSavedInfoes->loadData();
    } catch (const FileError& error) {
        try {
            PrintLogEx(QStringLiteral("LoginSavedInfoes"), error.message());
        } catch (const FileError&) {
            // Without a log there is nowhere else to put it; the panel reports the error on its next read.
        }
    }
}

void releaseLoginSavedInfoes()
{
    delete loginSavedInfoes;
    loginSavedInfoes = nullptr;
}
