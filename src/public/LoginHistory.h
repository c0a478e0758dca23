#pragma once

// The login history: per server, how the user last logged in, kept in loginHistory().entries() and in the
// file clientFiles().historyFile ("LoginServers.txt"). Also the saved-login record that the alias store
// shares, and the line format both files use.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// One saved login. Flags are the texts "true"/"false" (any case); the defaults are those of a loaded line.
struct ServerLogin
{
    QString server;
    QString port;
    QString rememberPassword = QStringLiteral("false");
    QString throughTunnel = QStringLiteral("false");
    QString user;
    QString password;
    QString vpnServer;
    QString vpnPort = QStringLiteral("80");
    QString autoLogin = QStringLiteral("false");
    QString defaultVmId;
    QString alias; // the alias store's only; the history neither writes nor reads it
};

// What the user chose for one login: the login window's fields, and what came with the server's saved entry
// (the VPN server and port, the default VM). The history keeps it as the entry of the server.
struct LoginChoice
{
    QString server;
    QString user;
    bool rememberPassword = false;
    bool autoLogin = false;
    bool throughTunnel = false;
    QString vpnServer;
    QString vpnPort;
    QString defaultVmId;
};

// A list of saved logins that owns its records.
class ServerLoginList
{
public:
    using Items = std::vector<std::unique_ptr<ServerLogin>>;

    qsizetype count() const { return qsizetype(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }
    ServerLogin* at(qsizetype index) const { return m_items.at(size_t(index)).get(); }
    ServerLogin* append(std::unique_ptr<ServerLogin> info);
    void removeAt(qsizetype index);
    void clear() { m_items.clear(); }

    Items::const_iterator begin() const { return m_items.begin(); }
    Items::const_iterator end() const { return m_items.end(); }

private:
    Items m_items;
};

// A file of saved logins, one record a line in the format below, read and written whole: the history's
// and the alias store's. A file that could not be read is never written over, so that records never read
// are never lost.
class ServerLoginFile
{
public:
    using KeyOf = std::function<QString(const ServerLogin&)>;
    using AsStored = std::function<ServerLogin(const ServerLogin&)>;
    using FoldCase = std::function<QString(const QString&)>;

    // The records of the non-blank lines (withAlias: field 11 is the alias); of records with the same key
    // the first, and none whose key is empty. A missing file has none. Raises FileError when the file
    // cannot be read.
    ServerLoginList read(const QString& path, bool withAlias, const KeyOf& keyOf);
    // One line per record, each line once (compared as the records stand in memory, after foldCase: by
    // default without regard to case); asStored gives a record as the file keeps it. Raises FileError when
    // the file cannot be written, and when the last read() could not read it.
    void write(const QString& path, const ServerLoginList& records, bool withAlias, const AsStored& asStored = {},
               const FoldCase& foldCase = {});

private:
    QString m_unreadError;
};

// The login history, per server how the user last logged in. The start-up empties it and fills it by load();
// it is released with the process.
class LoginHistory
{
public:
    ServerLoginList& entries() { return m_entries; }

    // Replaces the history with the records of the file; a missing file gives an empty history. Raises
    // FileError when the file cannot be read (the history is then left as it was).
    void load();
    // Writes the history to the file, one line per distinct record. Raises FileError when it cannot be
    // written, and when the last load() could not read the file (so an unread file is never overwritten).
    void save();
    // Adds or updates the entry of the login's server and saves when it changed. The password is kept,
    // scrambled, only when the login remembers it.
    void add(const LoginChoice& login, const QString& password);
    // Stores the default VM in the entry of the server and saves; nothing is written without one.
    void saveDefaultVm(const QString& server, const QString& vmId);
    // Position of the entry of the server, or -1.
    int indexOf(const QString& server) const;

private:
    ServerLoginList m_entries;
    ServerLoginFile m_file;
};

LoginHistory& loginHistory();

// ---- The line format shared with the alias store ----

// Cuts a trimmed line at every ","; a comma at the very end adds no field.
QStringList splitServerLoginLine(const QString& line);
// Takes fields 1 to 10 into the record (missing ones keep their values) and brings an older server text
// to the present form.
void readServerLoginFields(const QStringList& fields, ServerLogin& info);
// Fields 1 to 10, and the alias as field 11 when asked, joined by ","; field 2 (the port) is written empty,
// as a port read from it has gone into the server text.
QString joinServerLoginFields(const ServerLogin& info, bool withAlias);
