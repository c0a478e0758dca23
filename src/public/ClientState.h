#pragma once

// The client's shared state: the branding, the settings and the program state, each a group of values
// that the windows share on the UI thread, filled by the start-up (ClientStartup.h). What a login chose
// and its session are not here: the windows hand them on as values (LoginHistory.h, Session.h).

#include "public/WindowsVersion.h"

#include <QString>
#include <QStringList>

class IniFile;

inline const QString minimumServerVersion = QStringLiteral("v1.0.160315");

// The organisation and the program title; written by the start-up.
struct Branding
{
    QString corp = QStringLiteral("Velmar");
    QString appName = QStringLiteral("Velmar云桌面客户端");
    QString iconFileName;
    QString fullCorpName;
    QString corpUrl;
};

// The user's settings; read at start-up, written when the user changes them.
struct Settings
{
    bool fullScreen = false;
    bool startWithSession = false;
    bool autoConnectDefaultVm = false;
    // Log in anonymously at start-up when the service allows it.
    bool anonymousLogin = false;
    // The login may go through the external network (the VPN tunnel).
    bool allowExternalNetwork = false;
};

// What the start-up found out about the run.
struct ProgramState
{
    // The running system's version class, set once by the start-up.
    WindowsVersion windowsVersion = WindowsVersion::Unknown;
};

// The per-user files; their names are set by the start-up.
struct ClientFiles
{
    QString logFile;
    QString historyFile;
};

// All of the shared state, in one place; the accessors below name its groups.
struct ClientState
{
    Branding branding;
    Settings settings;
    ProgramState programState;
    ClientFiles files;
    // The per-user "corvane.ini", open for the whole run (null before the start-up).
    IniFile* ini = nullptr;
    // Decimal ids of the processes started for the user (null before the start-up).
    QStringList* startedProcessIds = nullptr;
};
ClientState& clientState();

inline Branding& branding()
{
    return clientState().branding;
}
inline Settings& settings()
{
    return clientState().settings;
}
inline ProgramState& programState()
{
    return clientState().programState;
}
inline ClientFiles& clientFiles()
{
    return clientState().files;
}
inline IniFile*& clientIni()
{
    return clientState().ini;
}
inline QStringList*& startedProcessIds()
{
    return clientState().startedProcessIds;
}
