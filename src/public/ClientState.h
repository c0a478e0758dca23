#pragma once

// The client's shared state: the session, the VPN choice, the settings and the program state, each a
// group of values that windows and workers share, with the start-up and shut-down that fill them.

#include "public/WindowsVersion.h"

#include <QString>
#include <QStringList>

#include <functional>

class IniFile;
class QWidget;

// Event numbers of the client's own messages.
namespace ClientEvent {
inline constexpr int SessionOut = 1357;    // the session timed out: back to the login window
inline constexpr int LoadLoginInfo = 1398; // a saved login is to be filled into the login window
} // namespace ClientEvent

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

// The logged-in session; written by the login and cleared when it ends.
struct Session
{
    QString id;
    QString serviceUrl;
    QString server;
    QString user;
    QString password;
    QString serverVersion;
    QString clientVersion;
    bool anonymous = false;
};

// How the service is reached: directly or through the VPN tunnel; written by the login window.
struct VpnChoice
{
    QString server;
    QString port;
    bool throughTunnel = false;
    int dialTimeoutSeconds = 0;
    bool allowExternalNetwork = false;
};

// The user's settings; read at start-up and login, written when the user changes them.
struct Settings
{
    QString defaultVmId;
    bool autoLogin = false;
    bool fullScreen = false;
    bool startWithSession = false;
    bool autoConnectDefaultVm = false;
    int powerOnBatchSize = 0;
    int powerOnWaitSeconds = 0;
};

// Where the run stands.
struct ProgramState
{
    bool exitRequested = false;
    bool loggedIn = false;
    bool switchingUser = false;
    bool firstLoginOfRun = false;
    int refreshFailures = 0;
    // Handed to every message box as its check-box state; nothing changes it.
    bool messageBoxCheckState = false;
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
    Session session;
    VpnChoice vpnChoice;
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
inline Session& session()
{
    return clientState().session;
}
inline VpnChoice& vpnChoice()
{
    return clientState().vpnChoice;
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

// ---- Start-up and shut-down ----

// Runs the start-up sequence in its fixed order. Raises FileError when the per-user folder cannot be made.
void startUpClient();
// Releases what the start-up made, in reverse order.
void shutDownClient();

// Step 14 of the start-up creates the shared SOAP transport. The service binding lives above this unit,
// so it registers the creator here (send, connect and receive time-outs in milliseconds).
using SharedTransportCreator = std::function<void(int sendTimeout, int connectTimeout, int receiveTimeout)>;
void setSharedTransportCreator(SharedTransportCreator creator);

// Step 16 loads the login history into its list (loginHistory().load). Tests put their own loader in its place;
// an empty loader restores loginHistory().load.
void setHistoryLoader(std::function<void()> loader);

// The application's main window: the window ClientEvent::SessionOut is sent to. The main program sets it.
void setApplicationMainWindow(QWidget* window);
QWidget* applicationMainWindow();
