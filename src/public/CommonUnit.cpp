#include "public/CommonUnit.h"

QString gCorp = QStringLiteral("Velmar");
QString AppName = QStringLiteral("Velmar云桌面客户端");
QString selfdefineIconFileName;
QString gFullCorpName;
QString gCorpUrl;

QString sessionId;
QString sServerURL;
QString gServerIp;
QString sLoginUserName;
QString gPwd;
QString gCurrentVersion;
QString gCurrClientVersion;

QString gvpnIp;
QString gvpnPort;
bool bByInternetConnect = false;
int iTryConnOpenVPNTimeout = 0;
bool bAllowConnFromExternalNetWork = false;

QString gDefaultConnVMID;
bool gAutoLogin = false;
bool gAnonymousLogin = false;
bool gIsFullScreenShow = false;
bool gIsStartup = false;
bool gAutoConnDefaultSettingVM = false;

bool bExitApplication = false;
bool isLogined = false;
bool isSwithUsr = false;
bool isApplcaitonFirstRunLogin = false;
int iTimesOfRefreshErr = 0;
int PowerOnComputerNumOneTime = 0;
int PowerOnComputerWaitSeconeds = 0;
bool bDialogMessage = false;

QString gMyLogFileName;
QString FN_History_Login_Servers;
IniFile* iniFile = nullptr;
QStringList* slNeedTerminteProcess = nullptr;

std::mutex CS_log;
TWinVersion gWinVersion = wvUnknown;
