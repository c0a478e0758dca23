#pragma once

// The login window: server, user name and password, the choice of the VPN tunnel ("外网连接"), and the
// whole login that "登录" starts. exec() returns Accepted after a successful login; it ends with Rejected
// when the user leaves (programState().exitRequested set), when the upgrader takes over, or by the
// window's own close.

#include <QDialog>
#include <QScopedPointer>

namespace Ui {
class LoginWindow;
}
class QTimer;
class QPushButton;
class SavedLoginsPanel;
struct ServerLogin;

class LoginWindow : public QDialog
{
    Q_OBJECT

public:
    // Who pressed "登录": the user, or the start-up automation for an anonymous or an automatic login.
    enum LoginTrigger { ByUser = 0, ByAnonymousStartup = 2000, ByAutomaticStartup = 2001 };

    explicit LoginWindow(QWidget* parent = nullptr);
    ~LoginWindow() override;

    // The red "无法连接到服务器！" under the buttons; the main window decides before each showing.
    void setUnreachableNoticeVisible(bool visible);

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
    void loadLoginInfo(const ServerLogin& login);
    void onExitClicked();
    void onLinkClicked();

    // The login itself, started by "登录" and by the start-up automation.
    void onLoginClicked();
    void logIn();
    bool dialTunnel(const QString& server);
    bool checkVersionAfterDial(const QString& server);
    int dial(const QString& program, const QString& parameters, QString& message);
    void saveLogin(const QString& user, const QString& server);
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
    QString m_tunnelPassword;
    QString m_tunnelUser;
    bool m_fillingAtCreation = false;
    bool m_showSavedLogins = false;
    bool m_focusServerOnActivation = false;
    SavedLoginsPanel* m_savedLogins = nullptr; // made at its first showing, owned by the window
};
