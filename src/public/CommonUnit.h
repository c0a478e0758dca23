#pragma once

// The client's shared state: the globals through which windows and workers share the session, the
// settings and the program state, the constants other units need, the start-up and shut-down, and the
// small common routines.

#include "public/WindowsVersion.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

class IniFile;
class QWidget;

// ---- Constants ----
inline constexpr int WM_USER = 0x0400;
inline constexpr int SESSION_OUT_MESSAGE = WM_USER + 333;     // 1357
inline constexpr int LOAD_LOGIN_INFO_MESSAGE = WM_USER + 374; // 1398
inline const QString MIN_SERVER_VERSION = QStringLiteral("v1.0.160315");
// One log line: time, tag, message.
inline const QString LOG_FORMAT = QStringLiteral("[%1]\t[%2]\t\u3010%3\u3011;");

// ---- Organisation and program title ----
extern QString gCorp;
extern QString AppName;
extern QString selfdefineIconFileName;
extern QString gFullCorpName;
extern QString gCorpUrl;

// ---- Session ----
extern QString sessionId;
extern QString sServerURL;
extern QString gServerIp;
extern QString sLoginUserName;
extern QString gPwd;
extern QString gCurrentVersion;
extern QString gCurrClientVersion;

// ---- VPN choice ----
extern QString gvpnIp;
extern QString gvpnPort;
extern bool bByInternetConnect;
extern int iTryConnOpenVPNTimeout;
extern bool bAllowConnFromExternalNetWork;

// ---- Settings ----
extern QString gDefaultConnVMID;
extern bool gAutoLogin;
extern bool gAnonymousLogin;
extern bool gIsFullScreenShow;
extern bool gIsStartup;
extern bool gAutoConnDefaultSettingVM;

// ---- Program state ----
extern bool bExitApplication;
extern bool isLogined;
extern bool isSwithUsr;
extern bool isApplcaitonFirstRunLogin;
extern int iTimesOfRefreshErr;
extern int PowerOnComputerNumOneTime;
extern int PowerOnComputerWaitSeconeds;
extern bool bDialogMessage;

// ---- Files ----
extern QString gMyLogFileName;
extern QString FN_History_Login_Servers;
extern IniFile* iniFile;
extern QStringList* slNeedTerminteProcess;

// The log lock: every log write, from any thread, runs under it.
extern std::mutex CS_log;
// The running system's version class, set once by the start-up.
extern TWinVersion gWinVersion;

// ---- Start-up and shut-down ----

// Runs the start-up sequence in its fixed order. Raises FileError when the per-user folder cannot be made.
void commonUnitStartup();
// Releases what the start-up made, in reverse order.
void commonUnitShutdown();

// Step 14 of the start-up creates the shared SOAP transport. The service binding lives above this unit,
// so it registers the creator here (send, connect and receive time-outs in milliseconds).
using SharedTransportCreator = std::function<void(int sendTimeout, int connectTimeout, int receiveTimeout)>;
void setSharedTransportCreator(SharedTransportCreator creator);

// Step 16 loads the login history into its list (loadHistory). Tests put their own loader in its place;
// an empty loader restores loadHistory.
void setHistoryLoader(std::function<void()> loader);

// The application's main window: the window SESSION_OUT_MESSAGE is sent to. The main program sets it.
void setApplicationMainWindow(QWidget* window);
QWidget* applicationMainWindow();

// ---- Settings in the registry ----
bool readCommonSettings();
bool writeCommonSettings(bool p1, bool p2, bool p3, bool p4, bool p5 = false);
void CheckCurrentOperatingEnvironment();
bool readAllowConnRegVal();

// ---- Folders and version ----
QString YzLocalAppDataPath();
QString getCommonAppData();
QString getDesktopDir();
QString GetTempDir();
QString GetAppVersionStr();

// ---- Log and common routines ----

// The text without leading and trailing characters of code 32 or lower.
QString trimmedText(const QString& text);
// Lower-cases the letters A to Z only, whatever the locale.
QString asciiLower(const QString& text);

// Appends one line to the client log, keeping the newest 500 lines. Any thread. Raises FileError when the
// log cannot be read or written.
void PrintLogEx(const QString& tag, const QString& message);

void decodeServerAddr(const QString& serverText, QString& host, QString& port);
bool CheckSessionTimeOut(QObject* sender, const QString& errorText);
int ImageIndexWithOS(const QString& osText, bool poweredOff);
void StrToStrings(QString text, const QString& separator, QStringList* list, bool allowEmpty);
QString StrLeft(const QString& text, int count);
void KillProcess(const QString& programName);
