#pragma once

// The login history: per server, how the user last logged in, kept in gHistoryServerInfos and in the
// file FN_History_Login_Servers ("LoginServers.txt"). Also the saved-login record that the alias store
// shares, and the line format both files use.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// One saved login. Flags are the texts "true"/"false" (any case); the defaults are those of a loaded line.
struct TMyServerInfo
{
    QString sSrvName;
    QString sPort;
    QString bRemeberPwd = QStringLiteral("false");
    QString bOutLogin = QStringLiteral("false");
    QString sUser;
    QString sPwd;
    QString vpnSrvIP;
    QString vpnPort = QStringLiteral("80");
    QString bAutoLogin = QStringLiteral("false");
    QString sDefaultConnVMID;
    QString alias; // the alias store's only; the history neither writes nor reads it
};
using PMyServerInfo = TMyServerInfo*;

// A list of saved logins that owns its records.
class TMyServerInfoList
{
public:
    using Items = std::vector<std::unique_ptr<TMyServerInfo>>;

    qsizetype count() const { return qsizetype(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }
    PMyServerInfo at(qsizetype index) const { return m_items.at(size_t(index)).get(); }
    PMyServerInfo append(std::unique_ptr<TMyServerInfo> info);
    void removeAt(qsizetype index);
    void clear() { m_items.clear(); }

    Items::const_iterator begin() const { return m_items.begin(); }
    Items::const_iterator end() const { return m_items.end(); }

private:
    Items m_items;
};

// The login history. The start-up empties it and fills it by loadHistory(); it is released with the process.
extern TMyServerInfoList gHistoryServerInfos;

// Replaces the history with the records of the file; a missing file gives an empty history. Raises
// FileError when the file cannot be read (the history is then left as it was).
void loadHistory();
// Writes the history to the file, one line per distinct record. Raises FileError when it cannot be written,
// and when the last loadHistory() could not read the file (so an unread file is never overwritten).
void savehistoryToFN();
// Adds or updates the entry of the current server (gServerIp) after a login and saves when it changed.
void addtohistroy(const QString& user, bool rememberPwd, bool autoLogin, bool outLogin, const QString& password);
// Stores gDefaultConnVMID in the entry of the current server and saves; nothing is written without one.
void saveDefaultConnVMData();
// Position of the entry of the current server, or -1.
int getCurrentUsingHistroyIndex();

// ---- The line format shared with the alias store ----

// Cuts a trimmed line at every ","; a comma at the very end adds no field.
QStringList splitServerInfoLine(const QString& line);
// Takes fields 1 to 10 into the record (missing ones keep their values) and brings an older server text
// to the present form.
void readServerInfoFields(const QStringList& fields, TMyServerInfo& info);
// Fields 1 to 10, and the alias as field 11 when asked, joined by ","; field 2 (the port) is written empty,
// as a port read from it has gone into the server text.
QString joinServerInfoFields(const TMyServerInfo& info, bool withAlias);
