/*
 * Keeps the login history as owned saved-login records, one comma-separated line each in a text
 * file. ServerLoginFile::read splits each non-blank line, fills a record through
 * readServerLoginFields, which also brings the server text to its present form, and drops records
 * whose key is empty or already seen. write joins the records back and skips repeated lines.
 * LoginHistory holds one list and one such file: load() replaces the list, and add() and
 * saveDefaultVm() change it and call save(). A failed read is kept in m_unreadError and blocks
 * every later write until a read succeeds.
 */
#include "public/LoginHistory.h"

#include "public/ClientState.h"
#include "public/Errors.h"
#include "public/Log.h"
#include "public/Routines.h"
#include "public/Scrambler.h"
#include "public/TextFile.h"

#include <QSet>

LoginHistory& loginHistory()
{
    // A function-local static, built on the first call and shared by every caller for the life of
    // the process.
    static LoginHistory history;
    return history;
}

namespace {

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString serverKey(const QString& serverText)
{
    // Trimmed and lower-cased, so "Host " and "host" name the same entry in load() and indexOf().
    return trimmedText(serverText).toLower();
}

// Removes every occurrence of the ending when the text ends with it.
void removeAllWhenEndsWith(QString& text, QLatin1String ending)
{
    // For example "a:80b:80" becomes "ab", not "a:80b".
    if (text.endsWith(ending))
        text.remove(ending);
}

// Older versions kept the default port and a login flag in the server text. Removing one may bring the
// other to the end ("host:80:true"), so the steps repeat until nothing changes: a server text read and
// written back then reads the same.
void bringToPresentForm(QString& server)
{
    QString before;
    // Traced for "HOST:80:true": pass one lowers it to "host:80:true" and drops ":true", leaving
    // "host:80". Pass two drops ":80", leaving "host". Pass three changes nothing and ends the
    // loop.
    do {
        before = server;
        removeAllWhenEndsWith(server, QLatin1String(":80"));
        server = server.toLower();
        removeAllWhenEndsWith(server, QLatin1String(":true"));
        removeAllWhenEndsWith(server, QLatin1String(":false"));
    } while (server != before);
}

} // namespace

ServerLogin* ServerLoginList::append(std::unique_ptr<ServerLogin> info)
{
    m_items.push_back(std::move(info));
    return m_items.back().get();
}

void ServerLoginList::removeAt(qsizetype index)
{
    // The caller keeps index within 0..count()-1.
    m_items.erase(m_items.begin() + index);
}

QStringList splitServerLoginLine(const QString& line)
{
    QStringList fields = line.split(QLatin1Char(','));
    // "a,b," gives ["a","b"], but "a,," gives ["a",""]: only one trailing empty field goes.
    if (fields.size() > 1 && fields.constLast().isEmpty())
        fields.removeLast();
    return fields;
}

void readServerLoginFields(const QStringList& fields, ServerLogin& info)
{
    // Fields are taken only up to the count read, so a short line keeps the record's defaults,
    // such as vpnPort "80" and the flags "false".
    const qsizetype n = fields.size();
    if (n >= 10)
        info.defaultVmId = fields.at(9);
    if (n >= 9)
        info.autoLogin = fields.at(8);
    if (n >= 8) {
        info.vpnPort = trimmedText(fields.at(7));
        if (info.vpnPort.isEmpty())
            info.vpnPort = QStringLiteral("80");
    }
    if (n >= 7)
        info.vpnServer = fields.at(6);
    if (n >= 6)
        info.password = fields.at(5);
    if (n >= 5)
        info.user = trimmedText(fields.at(4));
    if (n >= 4)
        info.throughTunnel = trimmedText(fields.at(3));
    if (n >= 3)
        info.rememberPassword = fields.at(2);
    if (n >= 1)
        info.server = fields.at(0);

    // A server text without ':' stays exactly as read, and field 2 is then not read, so port stays
    // empty.
    if (!info.server.contains(QLatin1Char(':')))
        return;
    bringToPresentForm(info.server);
    if (n >= 2) {
        info.port = trimmedText(fields.at(1));
        // With server "Host:80" and port "8080", the server becomes "host" and then "host:8080".
        // An empty port or port "80" adds nothing.
        if (!info.port.isEmpty() && info.port != QLatin1String("80")) {
            info.server += QLatin1Char(':') + info.port;
            // A port field of an older form ("true", "8080:80") would otherwise change at the next load.
            bringToPresentForm(info.server);
        }
    }
}

QString joinServerLoginFields(const ServerLogin& info, bool withAlias)
{
    // Field 2 goes out empty: a port read from it already stands at the end of the server text, and
    // writing it back would append it once more at every load.
    QStringList fields{info.server,   QString(),      info.rememberPassword, info.throughTunnel, info.user,
                       info.password, info.vpnServer, info.vpnPort,          info.autoLogin,     info.defaultVmId};
    if (withAlias)
        fields += info.alias;
    return fields.join(QLatin1Char(','));
}

ServerLoginList ServerLoginFile::read(const QString& path, bool withAlias, const KeyOf& keyOf)
{
    QStringList lines;
    try {
        lines = textfile::loadLines(path);
    } catch (const FileError& error) {
        // The message is kept so that write() refuses this file. Rethrowing leaves the caller's
        // list as it was.
        m_unreadError = error.message();
        throw;
    }
    // A successful read, even of a missing file, allows writing again.
    m_unreadError.clear();

    ServerLoginList records;
    QSet<QString> keys;
    for (const QString& rawLine : lines) {
        const QString line = trimmedText(rawLine);
        if (line.isEmpty())
            continue;
        const QStringList fields = splitServerLoginLine(line);
        auto info = std::make_unique<ServerLogin>();
        // The alias is set before the shared fields, which never touch it.
        if (withAlias && fields.size() >= 11)
            info->alias = fields.at(10);
        readServerLoginFields(fields, *info);
        const QString key = keyOf(*info);
        // Of records with the same key, only the first in file order is kept.
        if (key.isEmpty() || keys.contains(key))
            continue;
        keys.insert(key);
        records.append(std::move(info));
    }
    return records;
}

void ServerLoginFile::write(const QString& path, const ServerLoginList& records, bool withAlias,
                            const AsStored& asStored, const FoldCase& foldCase)
{
    // Refuses to write so that records never read are not lost.
    if (!m_unreadError.isEmpty())
        throw FileError(m_unreadError);
    QStringList lines;
    QSet<QString> seen;
    for (const auto& info : records) {
        const QString line = joinServerLoginFields(*info, withAlias);
        // Repeats are judged on the in-memory line, lower-cased by default. What is written is the
        // asStored form when one is given.
        const QString key = foldCase ? foldCase(line) : line.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        lines += asStored ? joinServerLoginFields(asStored(*info), withAlias) : joinServerLoginFields(*info, withAlias);
    }
    textfile::saveLines(path, lines);
}

void LoginHistory::load()
{
    // If read() throws, the assignment never runs and the current entries stay.
    m_entries =
        m_file.read(clientFiles().historyFile, false, [](const ServerLogin& info) { return serverKey(info.server); });
}

void LoginHistory::save()
{
    m_file.write(clientFiles().historyFile, m_entries, false);
}

int LoginHistory::indexOf(const QString& server) const
{
    const QString current = serverKey(server);
    // Every stored server is compared by the same trimmed, lower-cased key as the one asked for.
    for (qsizetype i = 0; i < m_entries.count(); ++i) {
        if (serverKey(m_entries.at(i)->server) == current)
            return int(i);
    }
    return -1;
}

void LoginHistory::add(const LoginChoice& login, const QString& password)
{
    // Not remembering stores an empty password, which clears one remembered before.
    const QString storedPassword = login.rememberPassword ? scramblePassword(password) : QString();
    bool changed = false;
    const int index = indexOf(login.server);
    if (index >= 0) {
        ServerLogin& info = *m_entries.at(index);
        const auto update = [&changed](QString& field, const QString& value) {
            if (field != value) {
                field = value;
                changed = true;
            }
        };
        // Flags are compared as text, so a stored "True" read from the file counts as a change to
        // "true".
        update(info.rememberPassword, flagText(login.rememberPassword));
        update(info.autoLogin, flagText(login.autoLogin));
        update(info.throughTunnel, flagText(login.throughTunnel));
        update(info.user, login.user);
        update(info.password, storedPassword);
        // A remembered password is stored anew at every login, also when the clock gave the same text again.
        if (login.rememberPassword)
            changed = true;
        update(info.vpnServer, login.vpnServer);
        update(info.vpnPort, login.vpnPort);
        update(info.defaultVmId, login.defaultVmId);
    } else {
        auto info = std::make_unique<ServerLogin>();
        info->server = login.server;
        info->rememberPassword = flagText(login.rememberPassword);
        info->autoLogin = flagText(login.autoLogin);
        info->throughTunnel = flagText(login.throughTunnel);
        info->user = login.user;
        info->password = storedPassword;
        info->vpnServer = login.vpnServer;
        info->vpnPort = login.vpnPort;
        info->defaultVmId = login.defaultVmId;
        // A server seen for the first time is appended at the end of the history.
        m_entries.append(std::move(info));
        changed = true;
    }
    // save() may raise FileError. The change then stays in memory and no log line is written.
    if (changed)
        save();
    writeLog(QStringLiteral("MessaGe"), QStringLiteral("  add to history OK "));
}

void LoginHistory::saveDefaultVm(const QString& server, const QString& vmId)
{
    const int index = indexOf(server);
    if (index >= 0) {
        // Saves even when the VM id is already the same.
        m_entries.at(index)->defaultVmId = vmId;
        save();
    }
    // Logged whether or not the server had an entry.
    writeLog(QStringLiteral("MessaGe"), QStringLiteral("saveDefaultConnVMData OK "));
}
