#pragma once

// The login window: server, user name and password, the choice of the VPN tunnel ("外网连接"), and the
// whole login that "登录" starts. exec() returns Accepted after a successful login, whose session() is then
// the login's; it ends with Rejected when the user leaves or the upgrader takes over (exitRequested() is
// then set), or by the window's own close.

#include "client/LoginPrompt.h"
#include "client/VpnChoice.h"
#include "public/Session.h"

#include <QDialog>
#include <QScopedPointer>

#include <memory>
#include <optional>

namespace Ui {
class LoginWindow;
}
class CallValues;
class QTimer;
class QPushButton;
class SavedLoginsPanel;
struct LoginChoice;
struct DialResult;
struct ServerLogin;

// What a login window starts from.
struct LoginWindowSetup
{
    // How the window's calls reach the service.
    TransportOptions transport;
    // The first login of the run: the start-up automation and the anonymous login run only then, at most
    // once.
    bool firstLoginOfRun = false;
    // The settings ask for an anonymous login at start-up, when the service allows it.
    bool anonymousLogin = false;
};

class LoginWindow : public QDialog
{
    Q_OBJECT

public:
    // Who pressed "登录": the user, or the start-up automation for an anonymous or an automatic login.
    enum LoginTrigger { ByUser = 0, ByAnonymousStartup = 2000, ByAutomaticStartup = 2001 };

    explicit LoginWindow(const LoginWindowSetup& setup = {}, QWidget* parent = nullptr);
    ~LoginWindow() override;

    // The main window's login: the login window of the run, made with the setup at the first prompt and
    // kept, so that it keeps the server and the user name (the password only when it was to be
    // remembered); shown modally as the request says.
    static LoginOutcome prompt(std::unique_ptr<LoginWindow>& window, const LoginWindowSetup& setup,
                               const LoginRequest& request);

    // The red "无法连接到服务器！" under the buttons; the main window decides before each showing.
    void setUnreachableNoticeVisible(bool visible);
    // Back after a session: the start-up automation does not run.
    void setSwitchingUser(bool switching) { m_switchingUser = switching; }

    // The session of the last successful login.
    const Session& session() const { return m_session; }
    // The user left the program, or the upgrader took over.
    bool exitRequested() const { return m_exitRequested; }
    // No login has been tried yet in this run.
    bool isFirstLoginOfRun() const { return m_firstLoginOfRun; }

    // The VPN tunnel a login through the external network dials: the server's saved entry or the saved
    // login that filled the window gives it, the VPN settings change it.
    const VpnChoice& vpnChoice() const { return m_vpn; }
    void setVpnChoice(const VpnChoice& choice) { m_vpn = choice; }
    // What the user chose, as the fields, the VPN choice and the server's default VM stand now.
    LoginChoice shownChoice() const;
    // The service address the window uses now: the last login's, or the one the ini file names.
    const QString& serviceUrl() const { return m_serviceUrl; }

    // The service address of a server text as far as it is known without a probe: a port given picks the
    // scheme (443 is https); a bare host keeps the scheme of the last service address. The version check
    // reads the version file with it.
    static QString knownServiceUrlOf(const QString& server, const QString& lastServiceUrl);

    // The dialler's error text as the user is told it.
    static QString dialFailureReason(const QString& dialMessage);

    // The dialler's result codes the login tells apart.
    static constexpr int TunnelConnected = 1001;
    static constexpr int DialCancelledByUser = 20437;
    static constexpr int DialTimedOut = -2;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fillFromSettings();
    void onServerTextChanged();
    void onServerKey(QKeyEvent* event);
    void onUserOrPasswordKey(QKeyEvent* event);
    void clickLoginIfEnabled();
    void focusIfPossible(QWidget* widget);
    void keepPasswordOnlyIfRemembered();
    void takeDefaultVmFromHistory();
    void loadLoginInfo(const ServerLogin& login);
    void onExitClicked();
    void onLinkClicked();

    // The login itself, started by "登录" and by the start-up automation.
    void onLoginClicked();
    void logIn();
    // The fields' checks, each with its message; false when one failed.
    bool checkInputs(bool anonymous);
    static QString serviceUrlOf(const QString& server);
    // The login call, named or anonymous, and the server's version; false when it failed or was cancelled.
    bool callLogin(Session& session, const LoginChoice& login);
    void readServerVersion(Session& session, const CallValues& input);
    bool dialTunnel(const QString& server);
    bool checkVersionAfterDial(const QString& server);
    DialResult dial(const QString& program, const QString& parameters);
    void saveLogin(const Session& session, LoginChoice login);
    void runStartupAutomation();
    void runTriggered(LoginTrigger trigger);
    void setInputsEnabled(bool enabled);
    void showError(const QString& text);

    // The saved-login panel that stands at the window's right edge, and the VPN settings.
    void setUpSavedLoginsAndVpnSettings();
    SavedLoginsPanel* savedLoginsPanel();
    void toggleSavedLogins();
    void showSavedLoginsWithWindow();
    void showSavedLoginsDocked();
    void closeSavedLogins();
    void dockSavedLogins();
    ServerLogin typedLogin() const;
    void openVpnSettings();

    QScopedPointer<Ui::LoginWindow> m_ui;
    QTimer* m_startupTimer;
    LoginTrigger m_trigger = ByUser;
    QWidget* m_focusAfterLogin = nullptr; // where the focus goes once the login has given the controls back
    Session m_session;
    QString m_clientVersion;
    // The service address of the last login, or the one the ini file names; the version check and the
    // anonymous-mode query go there.
    QString m_serviceUrl;
    const TransportOptions m_transport;
    VpnChoice m_vpn;
    // The default VM that came with the server's entry or the saved login.
    QString m_defaultVmId;
    QString m_tunnelPassword;
    QString m_tunnelUser;
    bool m_firstLoginOfRun = false;
    bool m_anonymousLogin = false;
    bool m_switchingUser = false;
    bool m_exitRequested = false;
    bool m_fillingAtCreation = false;
    bool m_showSavedLogins = false;
    bool m_focusServerOnActivation = false;
    SavedLoginsPanel* m_savedLogins = nullptr; // made at its first showing, owned by the window
};
