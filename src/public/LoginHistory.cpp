#include "public/LoginHistory.h"

#include "public/CommonUnit.h"
#include "public/Errors.h"
#include "public/Scrambler.h"
#include "public/TextFile.h"

#include <QSet>

TMyServerInfoList gHistoryServerInfos;

namespace {

// Set when loadHistory() could not read the file: writing the list then would replace records never read.
QString unreadHistoryError;

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString serverKey(const QString& serverText)
{
    return trimmedText(serverText).toLower();
}

// Removes every occurrence of the ending when the text ends with it.
void removeAllWhenEndsWith(QString& text, QLatin1String ending)
{
    if (text.endsWith(ending))
        text.remove(ending);
}

} // namespace

PMyServerInfo TMyServerInfoList::append(std::unique_ptr<TMyServerInfo> info)
{
    m_items.push_back(std::move(info));
    return m_items.back().get();
}

void TMyServerInfoList::removeAt(qsizetype index)
{
    m_items.erase(m_items.begin() + index);
}

QStringList splitServerInfoLine(const QString& line)
{
    QStringList fields = line.split(QLatin1Char(','));
    if (fields.size() > 1 && fields.constLast().isEmpty())
        fields.removeLast();
    return fields;
}

void readServerInfoFields(const QStringList& fields, TMyServerInfo& info)
{
    const qsizetype n = fields.size();
    if (n >= 10)
        info.sDefaultConnVMID = fields.at(9);
    if (n >= 9)
        info.bAutoLogin = fields.at(8);
    if (n >= 8) {
        info.vpnPort = trimmedText(fields.at(7));
        if (info.vpnPort.isEmpty())
            info.vpnPort = QStringLiteral("80");
    }
    if (n >= 7)
        info.vpnSrvIP = fields.at(6);
    if (n >= 6)
        info.sPwd = fields.at(5);
    if (n >= 5)
        info.sUser = trimmedText(fields.at(4));
    if (n >= 4)
        info.bOutLogin = trimmedText(fields.at(3));
    if (n >= 3)
        info.bRemeberPwd = fields.at(2);
    if (n >= 1)
        info.sSrvName = fields.at(0);

    // Older versions kept the default port and a login flag in the server text.
    if (!info.sSrvName.contains(QLatin1Char(':')))
        return;
    removeAllWhenEndsWith(info.sSrvName, QLatin1String(":80"));
    info.sSrvName = info.sSrvName.toLower();
    removeAllWhenEndsWith(info.sSrvName, QLatin1String(":true"));
    removeAllWhenEndsWith(info.sSrvName, QLatin1String(":false"));
    if (n >= 2) {
        info.sPort = trimmedText(fields.at(1));
        if (!info.sPort.isEmpty() && info.sPort != QLatin1String("80"))
            info.sSrvName += QLatin1Char(':') + info.sPort;
    }
}

QString joinServerInfoFields(const TMyServerInfo& info, bool withAlias)
{
    // Field 2 goes out empty: a port read from it already stands at the end of the server text, and
    // writing it back would append it once more at every load.
    QStringList fields{info.sSrvName, QString(),     info.bRemeberPwd, info.bOutLogin,  info.sUser,
                       info.sPwd,     info.vpnSrvIP, info.vpnPort,     info.bAutoLogin, info.sDefaultConnVMID};
    if (withAlias)
        fields += info.alias;
    return fields.join(QLatin1Char(','));
}

void loadHistory()
{
    QStringList lines;
    try {
        lines = textfile::loadLines(FN_History_Login_Servers);
    } catch (const FileError& error) {
        unreadHistoryError = error.message();
        throw;
    }
    unreadHistoryError.clear();

    TMyServerInfoList loaded;
    QSet<QString> servers;
    for (const QString& rawLine : lines) {
        const QString line = trimmedText(rawLine);
        if (line.isEmpty())
            continue;
        auto info = std::make_unique<TMyServerInfo>();
        readServerInfoFields(splitServerInfoLine(line), *info);
        const QString key = serverKey(info->sSrvName);
        if (key.isEmpty() || servers.contains(key))
            continue;
        servers.insert(key);
        loaded.append(std::move(info));
    }
    gHistoryServerInfos = std::move(loaded);
}

void savehistoryToFN()
{
    if (!unreadHistoryError.isEmpty())
        throw FileError(unreadHistoryError);
    QStringList lines;
    QSet<QString> seen;
    for (const auto& info : gHistoryServerInfos) {
        const QString line = joinServerInfoFields(*info, false);
        const QString key = line.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        lines += line;
    }
    textfile::saveLines(FN_History_Login_Servers, lines);
}

int getCurrentUsingHistroyIndex()
{
    const QString current = serverKey(gServerIp);
    for (qsizetype i = 0; i < gHistoryServerInfos.count(); ++i) {
        if (serverKey(gHistoryServerInfos.at(i)->sSrvName) == current)
            return int(i);
    }
    return -1;
}

void addtohistroy(const QString& user, bool rememberPwd, bool autoLogin, bool outLogin, const QString& password)
{
    const QString storedPwd = rememberPwd ? BSCry_Encrypt(password) : QString();
    bool changed = false;
    const int index = getCurrentUsingHistroyIndex();
    if (index >= 0) {
        TMyServerInfo& info = *gHistoryServerInfos.at(index);
        const auto update = [&changed](QString& field, const QString& value) {
            if (field != value) {
                field = value;
                changed = true;
            }
        };
        update(info.bRemeberPwd, flagText(rememberPwd));
        update(info.bAutoLogin, flagText(autoLogin));
        update(info.bOutLogin, flagText(outLogin));
        update(info.sUser, user);
        update(info.sPwd, storedPwd);
        // A remembered password is stored anew at every login, also when the clock gave the same text again.
        if (rememberPwd)
            changed = true;
        update(info.vpnSrvIP, gvpnIp);
        update(info.vpnPort, gvpnPort);
        update(info.sDefaultConnVMID, gDefaultConnVMID);
    } else {
        auto info = std::make_unique<TMyServerInfo>();
        info->sSrvName = gServerIp;
        info->bRemeberPwd = flagText(rememberPwd);
        info->bAutoLogin = flagText(autoLogin);
        info->bOutLogin = flagText(outLogin);
        info->sUser = user;
        info->sPwd = storedPwd;
        info->vpnSrvIP = gvpnIp;
        info->vpnPort = gvpnPort;
        info->sDefaultConnVMID = gDefaultConnVMID;
        gHistoryServerInfos.append(std::move(info));
        changed = true;
    }
    if (changed)
        savehistoryToFN();
    PrintLogEx(QStringLiteral("MessaGe"), QStringLiteral("  add to history OK "));
}

void saveDefaultConnVMData()
{
    const int index = getCurrentUsingHistroyIndex();
    if (index >= 0) {
        gHistoryServerInfos.at(index)->sDefaultConnVMID = gDefaultConnVMID;
        savehistoryToFN();
    }
    PrintLogEx(QStringLiteral("MessaGe"), QStringLiteral("saveDefaultConnVMData OK "));
}
