#pragma once

// The client's main window and the owner of the user's session: hidden until a login succeeds, then the
// VM list with its periodic refresh, the power operations and connections, and the settings page. It ends
// a session in one place, both when the user switches user and when the window closes, and returns to the
// login window when the user switches user or the VM list cannot be refreshed any more.

#include "client/LoginPrompt.h"
#include "public/Session.h"

#include <QMainWindow>
#include <QPointer>
#include <QScopedPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class MainWindow;
}
namespace platform {
class BackgroundWork;
}
enum class PowerOperation : int;
struct RefreshResult;
struct VmListRequest;
namespace VmListRefresher {
class SessionWorker;
}
class FullScreenBackdrop;
class QAbstractButton;
class QCheckBox;
class SessionDialogs;
class VmListModel;
class VmListView;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The refresh failures in a row that are only counted; the next one returns to the login window.
    static constexpr int refreshFailureLimit = 3;

    // transport: how the window's calls reach the service.
    explicit MainWindow(const TransportOptions& transport, QWidget* parent = nullptr);
    ~MainWindow() override;

    // How the window asks for a login (the program gives it the login window's prompt); without one no
    // login succeeds.
    void setLoginPrompt(LoginPrompt prompt);

    // Logs in and shows the window, or ends the program when the login window closes without a login.
    // The program calls it once its event loop runs; backToLogin calls it again.
    void showAfterLogin();

    // Shows the login window; true when a login succeeded (the session is then the window's and the
    // caption-bar labels are set).
    bool logIn();
    // Ends the session and shows the login window again. keepTunnel leaves the tunnel and the started
    // viewers alone (the refresh gave up); the user's switch passes false.
    void backToLogin(bool keepTunnel);
    // Stops refreshing, logs the session out, empties the VM list and, unless keepTunnel, ends the tunnel
    // and the started viewers. False when it stopped at an error.
    bool endSession(bool keepTunnel);
    // Shows or removes the full-screen backdrop behind the main and login windows.
    void setFullScreenBackdrop(bool on);
    // Runs one power operation on every checked VM.
    void runPowerOperation(PowerOperation operation);
    // Enables the six power buttons by the checked VMs.
    void refreshPowerStatus();
    // Writes the VM list's column widths, by column index, to the ini file.
    void saveColumnWidths();

    // The session of the last login; its id is cleared once it has been logged out.
    const Session& session() const { return m_session; }
    VmListModel* vmModel() const { return m_model; }
    // The list view; the window's widgets are built if they are not yet.
    VmListView* vmList();
    FullScreenBackdrop* fullScreenBackdrop() const;
    // The window is closing or leaving the session: refresh results are not applied.
    bool isClosing() const { return m_closing; }
    // The program is to end: the user left the login window, or the upgrader took over.
    bool exitRequested() const { return m_exitRequested; }
    // Failed VM-list refreshes in a row.
    int refreshFailures() const { return m_refreshFailures; }
    // The power-on settings of "corvane.ini", as the window's creation read them. Nothing acts on them:
    // switching on sends every checked VM in one call and does not wait.
    int powerOnBatchSize() const { return m_powerOnBatchSize; }
    int powerOnWaitSeconds() const { return m_powerOnWaitSeconds; }
    bool isRefreshTimerActive() const { return m_refreshTimer->isActive(); }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void onRefreshTimer();
    void runFirstRefresh();
    VmListRequest vmListRequest() const;
    void startRefresher();
    void onRefresherFinished(RefreshResult result);
    void mergeRefreshResult(const RefreshResult& result);
    void returnToLoginAfterDelivery();
    void showLoginOnceUnwound();
    void giveUpRefresh();
    void checkSessionTimeout(const QString& errorText);
    void onCellClicked(int row, int column, bool onDefaultGlyph);

    void onPowerButtonClicked(PowerOperation operation);
    void onRecoveryClicked();
    void onSwitchUserClicked();
    void onPoweredByClicked();
    void showListPage();
    void showSettingsPage();
    // The settings page as a new session shows it: the settings, this user's name, empty password boxes.
    void fillSettingsPage();
    void onFullScreenToggled();
    void onStartUpToggled();
    void onAutoConnectToggled();
    void onAutoLoginToggled();
    void onResetPasswordClicked();
    // The widgets of the window, built once, at the first login or when something needs them.
    void buildWidgets();
    void restoreColumnWidths();
    void readPowerOnSettings();

    QScopedPointer<Ui::MainWindow> m_ui; // null until the widgets are built
    VmListModel* m_model;
    QTimer* m_refreshTimer;
    // The questions and dialogs of the session, which close when it ends.
    SessionDialogs* m_sessionDialogs;
    LoginPrompt m_loginPrompt;
    const TransportOptions m_transport;
    Session m_session;
    // The fetch in progress; the timer is off while there is one.
    std::shared_ptr<platform::BackgroundWork> m_refresh;
    // Runs the session's fetches; it goes with the session.
    std::unique_ptr<VmListRefresher::SessionWorker> m_refresher;
    QPointer<FullScreenBackdrop> m_backdrop;
    bool m_firstRun = true;
    bool m_closing = false;
    // Closed for good: the program ends.
    bool m_closed = false;
    bool m_exitRequested = false;
    // Back at the login window after a session, until the next login ends.
    bool m_switchingUser = false;
    int m_refreshFailures = 0;
    // The event loop level the session began in: deeper loops are its dialogs'.
    int m_sessionLoopLevel = 0;
    int m_powerOnBatchSize = 0;
    int m_powerOnWaitSeconds = 0;
};
