#pragma once

// The client's main window and the owner of the user's session: hidden until a login succeeds, then the
// VM list with its periodic refresh, the power operations and connections, and the settings page. It ends
// a session in one place, both when the user switches user and when the window closes, and returns to the
// login window when the user switches user or the VM list cannot be refreshed any more.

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
struct RefreshResult;
struct VmListRequest;
namespace VmListRefresher {
class SessionWorker;
}
class FullScreenBackdrop;
class QAbstractButton;
class QCheckBox;
class VmListModel;
class VmListView;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Shows the login window modally over the parent; the session of a successful login, else none.
    using LoginPrompt = std::function<std::optional<Session>(QWidget* parent)>;

    // The prompt new main windows use (the program sets the login window's).
    static void setDefaultLoginPrompt(LoginPrompt prompt);

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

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
    // Runs one power operation (a PowerFlag) on every checked VM.
    void runPowerOperation(int powerFlag);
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
    void giveUpRefresh();
    void checkSessionTimeout(const QString& errorText);
    void onCellClicked(int row, int column, bool onDefaultGlyph);

    void onPowerButtonClicked(QAbstractButton* button, int powerFlag, const QString& confirmation);
    void onRecoveryClicked();
    void onSwitchUserClicked();
    void onPoweredByClicked();
    void showListPage();
    void showSettingsPage();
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
    LoginPrompt m_loginPrompt;
    Session m_session;
    // The fetch in progress; the timer is off while there is one.
    std::shared_ptr<platform::BackgroundWork> m_refresh;
    // Runs the session's fetches; it goes with the session.
    std::unique_ptr<VmListRefresher::SessionWorker> m_refresher;
    QPointer<FullScreenBackdrop> m_backdrop;
    bool m_firstRun = true;
    bool m_closing = false;
};
