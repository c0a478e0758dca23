/*
 * Keeps the saved logins in memory as m_records, loaded from a per-user text file and written back
 * after every add, change, remove or default-VM update. Passwords are plain in memory and
 * scrambled only on the way to and from the file. indexOfAlias and find match aliases by full
 * Unicode lowercase, while remove and the file keys lower only A to Z. One instance lives behind
 * savedLogins(); createSavedLogins makes it and releaseSavedLogins deletes it.
 */
#include "client/SavedLogins.h"

#include "public/ClientFolders.h"
#include "public/ClientState.h"
#include "public/Errors.h"
#include "public/Log.h"
#include "public/Routines.h"
#include "public/Scrambler.h"
#include "public/TextFile.h"

SavedLogins*& savedLogins()
{
    // A function-local static pointer, returned by reference so that create and release can
    // replace it; it is null until createSavedLogins runs.
    static SavedLogins* store = nullptr;
    return store;
}

namespace {

QString flagText(bool value)
{
    // The flags are kept in the record as the texts True and False.
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// Full Unicode lowercase after trimming, unlike azKey, which lowers only A to Z.
QString localeKey(const QString& text)
{
    return trimmedText(text).toLower();
}

QString azKey(const QString& text)
{
    return asciiLower(trimmedText(text));
}

// A blank password stays as it is: scrambling would turn it into an empty text.
QString passwordForFile(const QString& password)
{
    return trimmedText(password).isEmpty() ? password : scramblePassword(password);
}

QString passwordFromFile(const QString& field)
{
    return trimmedText(field).isEmpty() ? field : unscramblePassword(field);
}

// The default VM of the first history entry of this server and user.
QString historyDefaultVM(const QString& server, const QString& user)
{
    const QString serverKey = azKey(server);
    const QString userKey = azKey(user);
    for (const auto& info : loginHistory().entries()) {
        // The first matching history entry wins; no match gives an empty id.
        if (azKey(info->server) == serverKey && azKey(info->user) == userKey)
            return info->defaultVmId;
    }
    return {};
}

} // namespace

SavedLogins::SavedLogins() : SavedLogins(localAppDataPath() + QStringLiteral("/corvane/LoginServers_ex.txt"))
{}

SavedLogins::SavedLogins(const QString& whereToSave) : m_whereToSave(whereToSave)
{}

void SavedLogins::loadData()
{
    // m_records is replaced only after the read returns, so a read that throws leaves the previous
    // records in place.
    ServerLoginList loaded =
        m_file.read(m_whereToSave, true, [](const ServerLogin& info) { return azKey(info.alias); });
    for (const auto& info : loaded)
        info->password = passwordFromFile(info->password);
    m_records = std::move(loaded);
}

void SavedLogins::saveData()
{
    // Lines are told apart as they stand in memory; the scrambled password differs on every write. Case is
    // compared by the letters A to Z only, as the loader tells aliases apart: a line it would keep is kept.
    m_file.write(
        m_whereToSave, m_records, true,
        [](const ServerLogin& info) {
            // A copy is scrambled, so the records in memory keep the plain password after a write.
            ServerLogin stored = info;
            stored.password = passwordForFile(info.password);
            return stored;
        },
        asciiLower);
}

qsizetype SavedLogins::indexOfAlias(const QString& alias) const
{
    const QString key = localeKey(alias);
    for (qsizetype i = 0; i < m_records.count(); ++i) {
        if (localeKey(m_records.at(i)->alias) == key)
            return i;
    }
    return -1;
}

ServerLogin* SavedLogins::find(const QString& alias) const
{
    const QString key = localeKey(alias);
    for (const auto& info : m_records) {
        const QString stored = localeKey(info->alias);
        // A record whose alias trims to nothing never matches, not even a blank query.
        if (!stored.isEmpty() && stored == key)
            return info.get();
    }
    return nullptr;
}

void SavedLogins::aliases(QStringList* t)
{
    // Appends to the caller's list after reloading the file, skipping blank aliases and any alias
    // already in the list in another case.
    if (!t)
        throw CorvaneError(QStringLiteral("out param is null"));
    loadData();
    for (const auto& info : m_records) {
        if (!trimmedText(info->alias).isEmpty() && !t->contains(info->alias, Qt::CaseInsensitive))
            t->append(info->alias);
    }
}

void SavedLogins::fillRecord(ServerLogin& info, const QString& server, const QString& user, const QString& password,
                             bool rememberPassword, bool autoLogin, bool throughTunnel, const QString& vpnServer,
                             const QString& vpnPort) const
{
    info.server = server;
    // The server port is always cleared, and the default VM is taken again from the login history,
    // so change() replaces a default saved by saveDefaultVm with the history's value.
    info.port.clear();
    info.rememberPassword = flagText(rememberPassword);
    info.throughTunnel = flagText(throughTunnel);
    info.user = user;
    info.password = password;
    info.vpnServer = vpnServer;
    info.vpnPort = vpnPort;
    info.autoLogin = flagText(autoLogin);
    info.defaultVmId = historyDefaultVM(server, user);
}

bool SavedLogins::add(const QString& alias, const QString& server, const QString& user, const QString& password,
                      bool rememberPassword, bool autoLogin, bool throughTunnel, const QString& vpnServer,
                      const QString& vpnPort)
{
    // A duplicate alias, compared in full Unicode lowercase, throws before anything is stored.
    if (indexOfAlias(alias) >= 0)
        throw CorvaneError(QStringLiteral("别名:") + alias + QStringLiteral("已经存在"));
    auto info = std::make_unique<ServerLogin>();
    fillRecord(*info, server, user, password, rememberPassword, autoLogin, throughTunnel, vpnServer, vpnPort);
    info->alias = alias;
    m_records.append(std::move(info));
    saveData();
    return true;
}

bool SavedLogins::change(const QString& alias, const QString& server, const QString& user, const QString& password,
                         bool rememberPassword, bool autoLogin, bool throughTunnel, const QString& vpnServer,
                         const QString& vpnPort)
{
    const qsizetype index = indexOfAlias(alias);
    if (index < 0)
        throw CorvaneError(QStringLiteral("别名:") + alias + QStringLiteral("不存在"));
    fillRecord(*m_records.at(index), server, user, password, rememberPassword, autoLogin, throughTunnel, vpnServer,
               vpnPort);
    saveData();
    return true;
}

bool SavedLogins::remove(const QString& alias)
{
    const QString key = azKey(alias);
    for (qsizetype i = 0; i < m_records.count(); ++i) {
        // Only the first record with a matching alias is removed; with no match, nothing is
        // written and false comes back.
        if (azKey(m_records.at(i)->alias) == key) {
            m_records.removeAt(i);
            saveData();
            return true;
        }
    }
    return false;
}

void SavedLogins::saveDefaultVm(const QString& server, const QString& user, const QString& vmId)
{
    const QString serverKey = azKey(server);
    const QString userKey = azKey(user);
    // Only the first record for this server and user takes the id; when none matches, nothing is
    // written.
    for (const auto& info : m_records) {
        if (azKey(info->server) == serverKey && azKey(info->user) == userKey) {
            info->defaultVmId = vmId;
            saveData();
            return;
        }
    }
}

void createSavedLogins()
{
    // Any earlier store is deleted first, so repeated calls leave a single instance.
    releaseSavedLogins();
    savedLogins() = new SavedLogins();
    try {
        savedLogins()->loadData();
    } catch (const FileError& error) {
        try {
            writeLog(QStringLiteral("LoginSavedInfoes"), error.message());
        } catch (const FileError&) {
            // Without a log there is nowhere else to put it; the panel reports the error on its next read.
        }
    }
}

void releaseSavedLogins()
{
    delete savedLogins();
    savedLogins() = nullptr;
}
