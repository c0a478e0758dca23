/*
 * Keeps one login session at a time and shows its machines. The constructor only sets up the
 * refresh timer and the ini values; the widgets are built on first use. showAfterLogin runs the
 * login prompt through logIn and then starts the single-shot refresh timer. The first tick loads
 * the list in a blocking dialog, and later ticks start a background fetch whose result comes back
 * as an event and is merged into the model, after which the timer is started again. Leaving a
 * session goes through endSession, which clears the list and logs out with short time-outs, and
 * showLoginOnceUnwound, which waits for the ended session's dialog loops before it prompts again.
 * The flags m_closing, m_closed, m_exitRequested, m_firstRun and m_refreshFailures are shared by
 * all of these paths and decide whether the timer restarts and whether a result is merged.
 */
#include "client/MainWindow.h"

#include "ui_MainWindow.h"

#include "client/ClientEvents.h"
#include "client/ConsoleConnection.h"
#include "client/FirstLoadDialog.h"
#include "client/FullScreenBackdrop.h"
#include "client/PasswordCheckDialog.h"
#include "client/RemoteDesktopPrompts.h"
#include "client/SavedLogins.h"
#include "client/SessionDialogs.h"
#include "client/UncaughtErrorReport.h"
#include "client/VmApplicationsDialog.h"
#include "client/VmListModel.h"
#include "client/VmListView.h"

#include "client/ServiceCallDialog.h"
#include "service/OZDesktopService.h"
#include "service/SoapTransport.h"
#include "service/VmListRefresher.h"

#include "client/MessageBox.h"
#include "platform/BackgroundWork.h"
#include "public/ClientFolders.h"
#include "public/ClientIni.h"
#include "public/ClientSettings.h"
#include "public/ClientState.h"
#include "public/Errors.h"
#include "public/IniFile.h"
#include "public/Log.h"
#include "public/LoginHistory.h"
#include "public/ProgramLaunch.h"
#include "public/Routines.h"
#include "public/Tunnel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHeaderView>
#include <QMessageBox>
#include <QThread>
#include <QUrl>

#include <array>

using namespace Qt::StringLiterals;

namespace {

// Interval of the first tick after each login; runFirstRefresh switches to refreshIntervalMs and
// backToLogin sets this value again.
constexpr int firstRefreshDelayMs = 100;
constexpr int refreshIntervalMs = 3000;
// How often the way back to the login window looks whether the ended session's dialogs have returned.
constexpr int unwindPollMs = 10;
// Shown when a settings box's save returns false; when the save throws, the exception's text is
// appended to it.
const QString settingsSaveFailedText = u"保存失败: 请确认当前用户拥有注册表写入权限。"_s;
// Opened by the "Powered by" links when the organisation names no address.
const QString defaultCorpUrl = u"https://www.velmar.example/"_s;

// The program's own error type gives its message; any other exception's what() is read as local
// 8-bit text.
QString errorText(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const CorvaneError*>(&error))
        return own->message();
    return QString::fromLocal8Bit(error.what());
}

// The log-out is a courtesy to the service: the user who leaves or hands over the machine does not wait
// for a service that has stopped answering. Each phase gets at most a second, the call at most three.
constexpr int logoutPhaseLimitMs = 1000;

// Clamps each of the three phases into (0, logoutPhaseLimitMs]. For example, connect 0, send 5000
// and receive 500 become 1000, 1000 and 500. The options are taken by value, so the window's own
// transport is not changed.
SoapTransport::Options logoutTransport(SoapTransport::Options options)
{
    for (int* limit : {&options.connectTimeout, &options.sendTimeout, &options.receiveTimeout}) {
        if (*limit <= 0 || *limit > logoutPhaseLimitMs)
            *limit = logoutPhaseLimitMs;
    }
    return options;
}

// Each power operation: its button, the question it asks first (none: it runs at once) and the text its
// call waits under.
struct PowerAction
{
    PowerOperation operation;
    // Pointer to a member of the generated Ui class. The static table can then name buttons before
    // any Ui object exists, and m_ui.get()->*button picks the real widget at use time.
    QPushButton* Ui::MainWindow::*button;
    QString confirmation;
    QString waitingText;
};

// Built once, at the first call. Restore is in the table for its texts, but buildWidgets wires its
// button to onRecoveryClicked instead.
const std::array<PowerAction, 6>& powerActions()
{
    static const QString restartWarning =
        u"你是否要重启选择的计算机？计算机正在运行的程序中那些尚未保存的数据有可能都会丢失"_s;
    static const std::array<PowerAction, 6> actions{{
        {PowerOperation::PowerOn, &Ui::MainWindow::btnPowerOn, QString(), u" 开机中... "_s},
        {PowerOperation::ShutDown, &Ui::MainWindow::btnPowerOff, u"你真的要关闭选择计算机吗"_s, u" 正常关机中..."_s},
        {PowerOperation::PowerOff, &Ui::MainWindow::btnShutdown,
         u"你是否要关闭选择的计算机？计算机正在运行的程序中那些尚未保存的数据有可能都会丢失"_s, u" 断电关机中..."_s},
        {PowerOperation::Restart, &Ui::MainWindow::btnReboot, restartWarning, u" 正常重启中..."_s},
        {PowerOperation::PowerOffAndRestart, &Ui::MainWindow::btnReset, restartWarning, u" 断电重启中..."_s},
        {PowerOperation::Restore, &Ui::MainWindow::btnRecovery,
         u"你是否要恢复选择的计算机？如果恢复计算机，则上次备份至今的数据都会丢弃。"_s, u"恢复中..."_s},
    }};
    return actions;
}

// Linear search over the six entries; nullptr when the operation has none, and both callers then
// do nothing.
const PowerAction* powerActionOf(PowerOperation operation)
{
    for (const PowerAction& action : powerActions()) {
        if (action.operation == operation)
            return &action;
    }
    return nullptr;
}

} // namespace

MainWindow::MainWindow(const TransportOptions& transport, QWidget* parent)
    : QMainWindow(parent), m_model(new VmListModel(this)), m_refreshTimer(new QTimer(this)),
      m_sessionDialogs(new SessionDialogs(this)), m_transport(transport)
{
    // What the window's creation does for others (ending programs, the ini file, the backdrop) happens
    // now; its widgets, which nobody sees before a login, are built when they are first needed.
    m_closing = false;

    // Ends leftover processes of this name before anything else; logIn does the same when a login
    // yields no session.
    endProcessesNamed(u"velmarlink"_s);
    // Reads the power-on values from the ini file; without an ini file the members keep their
    // initial values.
    readPowerOnSettings();
    setWindowTitle(branding().appName + u" v"_s + appVersionText());

    // With m_firstRun set, the first timer tick after a login runs the blocking runFirstRefresh
    // rather than a background fetch.
    m_firstRun = true;
    m_exitRequested = false;

    m_refreshTimer->setObjectName(u"tmRefresh"_s);
    // Single-shot, so the next tick is scheduled only after a result has been merged (or the first
    // load has ended), and two refreshes never run at once.
    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setInterval(firstRefreshDelayMs);
    connect(m_refreshTimer, &QTimer::timeout, this, &MainWindow::onRefreshTimer);

    // The backdrop follows the setting from creation on, before any login.
    setFullScreenBackdrop(settings().fullScreen);
}

// Idempotent: vmList, logIn and saveColumnWidths all call it, and only the first call builds the
// Ui.
void MainWindow::buildWidgets()
{
    if (m_ui)
        return;
    m_ui.reset(new Ui::MainWindow);
    m_ui->setupUi(this);
    m_ui->vmList->setVmModel(m_model);

    const QString poweredBy = u"Powered by "_s + branding().fullCorpName;
    m_ui->lnkPoweredBy->setText(poweredBy);
    m_ui->lnkPoweredBy2->setText(poweredBy);
    m_ui->pages->setCurrentIndex(0);
    m_ui->btnListPage->setChecked(true);
    // Must come after setupUi, since it resizes the header of the view that was just built.
    restoreColumnWidths();

    connect(m_ui->vmList, &VmListView::cellClicked, this, &MainWindow::onCellClicked);
    // A double click only recomputes which power buttons are enabled.
    connect(m_ui->vmList, &QAbstractItemView::doubleClicked, this, [this] { refreshPowerStatus(); });

    for (const PowerAction& action : powerActions()) {
        // A restore asks for the login's password first.
        if (action.operation == PowerOperation::Restore)
            continue;
        // The operation is captured by value, so each lambda keeps its own entry rather than the
        // loop variable.
        connect(m_ui.get()->*action.button, &QAbstractButton::clicked, this,
                [this, operation = action.operation] { onPowerButtonClicked(operation); });
    }
    connect(m_ui->btnRecovery, &QAbstractButton::clicked, this, &MainWindow::onRecoveryClicked);
    connect(m_ui->btnSwitchUser, &QAbstractButton::clicked, this, &MainWindow::onSwitchUserClicked);
    connect(m_ui->btnClose, &QAbstractButton::clicked, this, &QWidget::close);
    connect(m_ui->btnAskVM, &QAbstractButton::clicked, this, guarded([this] { VmApplicationsDialog::run(m_session); }));
    connect(m_ui->lnkPoweredBy, &QAbstractButton::clicked, this, &MainWindow::onPoweredByClicked);
    connect(m_ui->lnkPoweredBy2, &QAbstractButton::clicked, this, &MainWindow::onPoweredByClicked);
    connect(m_ui->btnListPage, &QAbstractButton::clicked, this, &MainWindow::showListPage);
    connect(m_ui->btnSettingsPage, &QAbstractButton::clicked, this, &MainWindow::showSettingsPage);
    connect(m_ui->chbFullScreen, &QCheckBox::toggled, this, &MainWindow::onFullScreenToggled);
    connect(m_ui->chbStartUp, &QCheckBox::toggled, this, &MainWindow::onStartUpToggled);
    connect(m_ui->chbAutoConnDefaultVM, &QCheckBox::toggled, this, &MainWindow::onAutoConnectToggled);
    connect(m_ui->chbAutoLogin, &QCheckBox::toggled, this, &MainWindow::onAutoLoginToggled);
    connect(m_ui->btnOK, &QAbstractButton::clicked, this, &MainWindow::onResetPasswordClicked);

    // refreshPowerStatus returned early while there were no widgets, so the new buttons are
    // brought in step with the model here.
    refreshPowerStatus();
}

MainWindow::~MainWindow()
{
    // A refresh still running reports to nobody.
    giveUpRefresh();
    delete m_backdrop.data();
}

// logIn calls the stored prompt; without one the outcome stays empty, logIn returns false and the
// program quits.
void MainWindow::setLoginPrompt(LoginPrompt prompt)
{
    m_loginPrompt = std::move(prompt);
}

VmListView* MainWindow::vmList()
{
    // Builds the widgets first, so a caller never gets a view from an unbuilt Ui.
    buildWidgets();
    return m_ui->vmList;
}

FullScreenBackdrop* MainWindow::fullScreenBackdrop() const
{
    return m_backdrop;
}

void MainWindow::readPowerOnSettings()
{
    IniFile* ini = clientIni();
    if (!ini)
        return;
    // A missing or zero value is replaced by the default, which is written back for the administrator to see;
    // both defaults go to the file in one write.
    bool defaulted = false;
    // A value of 0 counts as missing. For example, an absent batch key reads as 0, so the fallback
    // is taken and written, and defaulted is set; after both reads the file is written once.
    const auto readOrDefault = [ini, &defaulted](const IniSetting<int>& setting) {
        int value = ini->readInteger(setting.section, setting.key, 0);
        if (value == 0) {
            value = setting.fallback;
            writeSetting(*ini, setting, value);
            defaulted = true;
        }
        return value;
    };
    // Both members are assigned only after both reads succeed, so an exception leaves both
    // unchanged and is only logged.
    try {
        const int batch = readOrDefault(ClientIniKey::powerOnBatchSize);
        const int wait = readOrDefault(ClientIniKey::powerOnWaitSeconds);
        if (defaulted)
            ini->updateFile();
        m_powerOnBatchSize = batch;
        m_powerOnWaitSeconds = wait;
    } catch (const std::exception& error) {
        writeLog(u"MessaGe"_s, errorText(error));
    }
}

void MainWindow::restoreColumnWidths()
{
    IniFile* ini = clientIni();
    if (!ini)
        return;
    const QString text = readSetting(*ini, ClientIniKey::columnWidths);
    if (text.isEmpty())
        return;
    QStringList pieces;
    // Each comma-separated piece is the width of the column at that index; pieces past ColumnCount
    // are ignored.
    splitText(text, u","_s, &pieces, true);
    QHeaderView* header = m_ui->vmList->header();
    for (int i = 0; i < pieces.size() && i < VmListModel::ColumnCount; ++i) {
        bool ok = false;
        // A piece that is not a number, or is negative, leaves its column as it is. For example,
        // "120,abc,-5" sets only column 0 to 120.
        const int width = pieces.at(i).toInt(&ok);
        if (ok && width >= 0)
            header->resizeSection(i, width);
    }
}

void MainWindow::saveColumnWidths()
{
    IniFile* ini = clientIni();
    if (!ini)
        return;
    // A window never shown has the widths its creation read.
    buildWidgets();
    QString text;
    const QHeaderView* header = m_ui->vmList->header();
    for (int i = 0; i < VmListModel::ColumnCount; ++i)
        text += QString::number(header->sectionSize(i)) + u',';
    writeSetting(*ini, ClientIniKey::columnWidths, text);
    ini->updateFile();
}

// ---- Session ----

void MainWindow::showAfterLogin()
{
    // Makes the page buttons match the page that is current when the window comes back from a
    // session.
    if (m_ui) {
        m_ui->btnListPage->setChecked(m_ui->pages->currentIndex() == 0);
        m_ui->btnSettingsPage->setChecked(m_ui->pages->currentIndex() == 1);
    }
    // Runs the login prompt modally; it returns false when no session came back.
    const bool loggedIn = logIn();
    // With no session the window is never shown, but the timer still starts: its tick sees
    // m_exitRequested and closes the window.
    if (!loggedIn) {
        m_exitRequested = true;
        QCoreApplication::quit();
    }
    // The failure count and the switching flag have already been passed to this prompt, so they
    // are reset for the next session.
    m_refreshFailures = 0;
    m_switchingUser = false;
    if (loggedIn)
        show();
    // Its tick closes the window when the program is ending.
    m_refreshTimer->start();
}

bool MainWindow::logIn()
{
    m_sessionDialogs->loginBegins();
    LoginOutcome outcome;
    if (m_loginPrompt)
        outcome = m_loginPrompt({m_refreshFailures >= refreshFailureLimit, m_switchingUser});
    if (outcome.exitRequested) {
        m_exitRequested = true;
        // close() runs closeEvent, which ends the session and the tunnel before the check below.
        close();
    }
    if (!outcome.session) {
        endProcessesNamed(u"velmarlink"_s);
        return false;
    }
    m_session = std::move(*outcome.session);
    m_sessionDialogs->sessionBegan();
    // The event-loop depth at the session's start; showLoginOnceUnwound waits until the depth is
    // back at this value.
    m_sessionLoopLevel = QThread::currentThread()->loopLevel();
    // The window's calls for the session go as the window's own.
    m_session.transport = m_transport;
    buildWidgets();
    writeLog(u"MessaGe"_s, u"start  handle I_MESSAGE_LOGIN_RESULT_OK "_s);
    const Session& s = m_session;
    m_ui->lblCurrentUser->setText(u"当前用户："_s + s.user + (s.anonymous ? u"(匿名登录)"_s : QString()));
    m_ui->lblCurrentServer->setText(u"当前服务器："_s + s.server);
    m_ui->lblServerVersion->setText(u"当前服务端版本："_s + s.serverVersion);
    m_ui->lblClientVersion->setText(u"当前客户端版本："_s + s.clientVersion);
    // The settings page may still be open from the last session: it shows this user, and nothing typed before.
    fillSettingsPage();
    // Clears the flags left by the last endSession or closeEvent, so refresh results are merged
    // and the timer restarts again.
    m_closing = false;
    m_closed = false;
    writeLog(u"MessaGe"_s, u" End  handle I_MESSAGE_LOGIN_RESULT_OK "_s);
    return true;
}

void MainWindow::backToLogin(bool keepTunnel)
{
    // The next session starts with the blocking first load and the short first delay, and the
    // prompt is told that the user is switching.
    m_firstRun = true;
    m_switchingUser = true;
    m_refreshTimer->setInterval(firstRefreshDelayMs);
    try {
        endSession(keepTunnel);
        hide();
        showLoginOnceUnwound();
    } catch (const std::exception& error) {
        writeLog(u"backtologin"_s, u"Exception :"_s + errorText(error));
    }
}

// The ended session's dialogs are closed, but each one's loop returns only when control is back in it: the
// login window waits for that, so that the next session neither runs inside them nor gets their answers.
void MainWindow::showLoginOnceUnwound()
{
    // Once the window has closed, neither a pending poll nor a queued call brings the login back.
    if (m_closed)
        return;
    // Still inside a loop the session opened: check again in unwindPollMs until the depth drops
    // back.
    if (QThread::currentThread()->loopLevel() > m_sessionLoopLevel) {
        QTimer::singleShot(unwindPollMs, this, [this] {
            try {
                showLoginOnceUnwound();
            } catch (const std::exception& error) {
                writeLog(u"backtologin"_s, u"Exception :"_s + errorText(error));
            }
        });
        return;
    }
    showAfterLogin();
}

// Returns false only when a step throws; a failed log-out is logged and still counts as ended.
bool MainWindow::endSession(bool keepTunnel)
{
    // Set first, so a refresh result that arrives during the steps below is not merged and does
    // not restart the timer.
    m_closing = true;
    m_refreshTimer->stop();
    // Its questions and dialogs go with it, unanswered.
    m_sessionDialogs->sessionEnded();
    try {
        // A running refresh is given up, not waited for: what it finds reaches nobody.
        giveUpRefresh();
        // The next user must not see, nor open, this user's machines, nor the passwords typed for a reset.
        m_model->clear();
        if (m_ui) {
            m_ui->pwd1->clear();
            m_ui->pwd2->clear();
        }
        refreshPowerStatus();
        Session& s = m_session;
        // A blank id means there is no session on the service to log out of.
        if (!trimmedText(s.id).isEmpty()) {
            // After the service stopped answering, the id is dropped without a call, so the user
            // does not wait for the time-outs.
            if (m_refreshFailures >= refreshFailureLimit) {
                s.id.clear();
                writeLog(u"stopAndClear"_s, u"因服务器无法连接，无法通知服务器关闭这个session."_s);
            } else {
                try {
                    SoapTransport transport(logoutTransport(m_transport));
                    // The id is cleared only after the call succeeds; when it fails, the id stays
                    // until the next login replaces the session.
                    makeServiceProxy(false, s.serviceUrl, &transport)->Logout(s.id);
                    writeLog(u"stopAndClear"_s, u"close session success ."_s);
                    s.id.clear();
                } catch (const std::exception& error) {
                    writeLog(u"stopAndClear"_s, u"Exception :"_s + errorText(error));
                }
            }
        }
        // keepTunnel is true only on the way back from refresh failures; switching user and
        // closing the window pass false.
        if (keepTunnel) {
            writeLog(u"stopAndClear"_s, u"should kill openvpn.exe ,but DontKillVPNProcess."_s);
        } else {
            writeLog(u"stopAndClear"_s, u"kill openvpn.exe ."_s);
            endTunnel();
            endStartedViewers();
        }
        return true;
    } catch (const std::exception& error) {
        writeLog(u"stopAndClear"_s, u"Exception :"_s + errorText(error));
        return false;
    }
}

// Called from mergeRefreshResult, which runs inside the sendEvent in onRefresherFinished. The
// queued call runs once that delivery has returned, and m_closing makes the merge stop the timer.
void MainWindow::returnToLoginAfterDelivery()
{
    // The session is left now; the login window comes once the delivery of this result has returned, so
    // that the next session does not run inside it.
    m_closing = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The window may have closed before the queued call runs; then there is nothing to
            // return to.
            if (!m_closed)
                backToLogin(true);
        },
        Qt::QueuedConnection);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Set first, so the unwind polls and the queued back-to-login that may be pending do nothing.
    m_closed = true;
    try {
        // A failure to save the column widths is reported but does not stop the close.
        saveColumnWidths();
    } catch (const std::exception& error) {
        reportUncaughtError(error);
    }
    // Passes false, so the tunnel and started viewers end with the program.
    endSession(false);
    writeLog(u"Process Exit"_s, u"processId="_s + QString::number(QCoreApplication::applicationPid()));
    if (m_backdrop)
        m_backdrop->close();
    event->accept();
}

void MainWindow::onSwitchUserClicked()
{
    // Switching user ends the tunnel, unlike the return after refresh failures.
    if (showMessageBox(u"提示"_s, u"你真的要退出，更换其他帐号登录吗？"_s, MessageIcon::Confirmation,
                       MessageButton::Yes | MessageButton::No) == ModalResult::Yes)
        backToLogin(false);
}

void MainWindow::onPoweredByClicked()
{
    // A blank or whitespace-only address falls back to defaultCorpUrl.
    const QString address = trimmedText(branding().corpUrl).isEmpty() ? defaultCorpUrl : branding().corpUrl;
    QDesktopServices::openUrl(QUrl::fromUserInput(address));
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Back from minimised: the window comes to the front.
    if (event->type() == QEvent::WindowStateChange && !(windowState() & Qt::WindowMinimized) && isVisible())
        raise();
}

void MainWindow::setFullScreenBackdrop(bool on)
{
    try {
        if (on) {
            // Made at the first request, with the window as its parent, and kept hidden or shown
            // after that.
            if (!m_backdrop)
                m_backdrop = new FullScreenBackdrop(this);
            if (m_backdrop->isVisible())
                return;
            m_backdrop->showFullScreen();
            // Lowered below the other windows; the main window and any visible modal widget, such
            // as the login window, are then raised above it.
            m_backdrop->lower();
        } else {
            // Nothing to hide: return without raising the windows again.
            if (!m_backdrop || !m_backdrop->isVisible())
                return;
            m_backdrop->close();
        }
        if (isVisible())
            raise();
        if (QWidget* login = QApplication::activeModalWidget(); login && login->isVisible())
            login->raise();
    } catch (const std::exception&) {
    }
}

// ---- Refresh cycle ----

void MainWindow::onRefreshTimer()
{
    m_refreshTimer->stop();
    // This is how a login that gave no session ends the window: showAfterLogin set the flag and
    // started the timer.
    if (m_exitRequested) {
        close();
        return;
    }
    // After the first load, each tick starts a background fetch; the result comes back through
    // onRefresherFinished.
    if (!m_firstRun) {
        startRefresher();
        return;
    }
    runFirstRefresh();
}

VmListRequest MainWindow::vmListRequest() const
{
    return {m_session.id, m_session.user, m_session.serviceUrl, m_transport};
}

void MainWindow::runFirstRefresh()
{
    try {
        writeLog(u"MessaGe"_s, u"start First Refresh... "_s);
        m_refresher = std::make_unique<VmListRefresher::SessionWorker>();
        // The first load runs modally in its dialog and passes its result through the same event
        // path as later refreshes.
        onRefresherFinished(FirstLoadDialog::run(*m_refresher, vmListRequest(), m_model->snapshot()));
        // Set only after the first load returned; if it throws, m_firstRun stays set and the next
        // tick tries the first load again.
        m_firstRun = false;
        m_ui->vmList->sortByName();
        if (m_model->rowCount() > 0) {
            QString host;
            int powerState = -1;
            const QString defaultId = m_session.defaultVmId;
            if (!trimmedText(defaultId).isEmpty()) {
                const int row = m_model->rowOfId(defaultId);
                if (row >= 0) {
                    m_model->markDefault(row);
                    host = m_model->row(row).vm.ip();
                    powerState = m_model->row(row).vm.status;
                }
            }
            // Connects only when the setting is on, a default id is known, its row exists with an
            // address, and its status is not 0. For example, a default id missing from the list
            // leaves host empty, so nothing opens.
            if (settings().autoConnectDefaultVm && !trimmedText(defaultId).isEmpty() && !trimmedText(host).isEmpty() &&
                powerState != 0)
                openRemoteDesktop(host + u":3389"_s, m_session.throughTunnel, remoteDesktopPrompts());
        }
    } catch (const std::exception& error) {
        reportUncaughtError(error);
    }
    // Later ticks wait refreshIntervalMs. When the session is already closing, the timer is not
    // restarted.
    m_refreshTimer->setInterval(refreshIntervalMs);
    if (!m_closing)
        m_refreshTimer->start();
    writeLog(u"MessaGe"_s, u"End First Refresh... "_s);
}

void MainWindow::startRefresher()
{
    // One worker per session, kept across ticks; giveUpRefresh drops it when the session ends.
    if (!m_refresher)
        m_refresher = std::make_unique<VmListRefresher::SessionWorker>();
    // m_refresh holds the running fetch until its callback runs onRefresherFinished or
    // giveUpRefresh drops it.
    m_refresh = m_refresher->start(this, vmListRequest(), m_model->snapshot(),
                                   [this](RefreshResult result) { onRefresherFinished(std::move(result)); });
}

void MainWindow::giveUpRefresh()
{
    if (m_refresh) {
        // The handle is told to give up before it is dropped.
        m_refresh->giveUp();
        m_refresh.reset();
    }
    // The session's worker goes, and the answer it kept: a fetch still in its call ends on its own.
    m_refresher.reset();
}

void MainWindow::onRefresherFinished(RefreshResult result)
{
    // The fetch has ended, so its handle goes before the merge.
    m_refresh.reset();
    RefreshVmListEvent handOver(std::move(result));
    // sendEvent dispatches at once, so the merge in event() runs inside this call rather than
    // later.
    QCoreApplication::sendEvent(this, &handOver);
}

bool MainWindow::event(QEvent* event)
{
    // The hand-over event is consumed here; every other event goes to QMainWindow.
    if (event->type() == RefreshVmListEvent::eventType) {
        mergeRefreshResult(static_cast<RefreshVmListEvent*>(event)->result());
        return true;
    }
    return QMainWindow::event(event);
}

void MainWindow::mergeRefreshResult(const RefreshResult& result)
{
    // After an exit was requested, results are dropped and the timer is not restarted.
    if (m_exitRequested)
        return;
    try {
        if (!result.errorText.isEmpty()) {
            // Failures below the limit are only counted; the first error after reaching it leaves
            // the session. If the limit were 3, the fourth consecutive error would go back to the
            // login.
            if (m_refreshFailures >= refreshFailureLimit)
                returnToLoginAfterDelivery();
            else
                ++m_refreshFailures;
            writeLog(u"refersh list"_s,
                     u"iTimesOfRefreshErr="_s + QString::number(m_refreshFailures) + u"msg:"_s + result.errorText);
        } else {
            // Any success resets the count; buttons are recomputed only when the merge reports a
            // change.
            m_refreshFailures = 0;
            if (!m_closing && m_model->merge(result))
                refreshPowerStatus();
        }
    } catch (...) {
        // The merge ends quietly; what it changed stays.
    }
    // m_closing was set by endSession or returnToLoginAfterDelivery, so a result for an ended
    // session does not schedule another tick.
    if (!m_closing)
        m_refreshTimer->start();
    else
        m_refreshTimer->stop();
}

// ---- VM list actions ----

void MainWindow::refreshPowerStatus()
{
    // The checked machines decide the buttons. Power-on needs at least one machine with an id,
    // none running and at least one powered off. The stop and restart buttons need some running
    // and none powered off, and restore needs only a selection. For example, one running and one
    // powered off machine leave only restore enabled.
    if (!m_ui)
        return; // no buttons yet: building them brings them in step
    const VmListModel::CheckedCounts counts = m_model->checkedCounts();
    const bool selected = counts.withId >= 1;
    m_ui->btnPowerOn->setEnabled(selected && counts.running == 0 && counts.poweredOff >= 1);
    const bool stoppable = selected && counts.running >= 1 && counts.poweredOff == 0;
    m_ui->btnPowerOff->setEnabled(stoppable);
    m_ui->btnShutdown->setEnabled(stoppable);
    m_ui->btnReboot->setEnabled(stoppable);
    m_ui->btnReset->setEnabled(stoppable);
    m_ui->btnRecovery->setEnabled(selected);
}

void MainWindow::onCellClicked(int row, int column, bool onDefaultGlyph)
{
    // A row outside the model does nothing.
    if (row < 0 || row >= m_model->rowCount())
        return;
    refreshPowerStatus();
    // A copy: the actions below may wait in a dialog while a refresh changes the rows.
    const OZVM vm = m_model->row(row).vm;
    try {
        switch (column) {
        case VmListModel::RemoteDesktopColumn:
            // Opens the remote desktop on port 3389 of the machine's address, through the tunnel
            // when the session went through one.
            if (VmListModel::canOpenRemoteDesktop(vm))
                openRemoteDesktop(vm.ip() + u":3389"_s, m_session.throughTunnel, remoteDesktopPrompts());
            break;
        case VmListModel::ConsoleColumn: {
            if (!VmListModel::canOpenConsole(vm))
                break;
            QString ip;
            QString port;
            // A non-blank error text is shown; a blank address or port opens nothing.
            const QString error = consoleAddress(m_session, vm.id(), ip, port);
            if (!trimmedText(error).isEmpty()) {
                showMessageBox(u"错误"_s, error, MessageIcon::Error, MessageButton::Ok);
                break;
            }
            if (!trimmedText(ip).isEmpty() && !trimmedText(port).isEmpty())
                openConsole(ip, port);
            break;
        }
        case VmListModel::DefaultColumn:
            // Only a click on the glyph itself changes the default.
            if (!onDefaultGlyph)
                break;
            m_session.defaultVmId = vm.id();
            // Saved per server in the login history and per server and user in the saved logins,
            // so the next login of this user marks the same machine.
            loginHistory().saveDefaultVm(m_session.server, vm.id());
            if (SavedLogins* saved = savedLogins())
                saved->saveDefaultVm(m_session.server, m_session.user, vm.id());
            m_model->markDefault(m_model->rowOfId(vm.id()));
            break;
        default:
            break;
        }
    } catch (const std::exception& error) {
        reportUncaughtError(error);
    }
}

// ---- Power operations ----

void MainWindow::onPowerButtonClicked(PowerOperation operation)
{
    const PowerAction* action = powerActionOf(operation);
    if (!action)
        return;
    // Nothing checked: the user is told, and no question is asked.
    if (m_model->checkedCount() == 0) {
        showMessageBox(u"信息"_s, u"请先选择计算机！"_s, MessageIcon::Information, MessageButton::Ok);
        return;
    }
    // An empty confirmation, as for power-on, runs at once; any answer but Yes cancels.
    if (!action->confirmation.isEmpty() && showMessageBox(u"询问"_s, action->confirmation, MessageIcon::Confirmation,
                                                          MessageButton::Yes | MessageButton::No) != ModalResult::Yes)
        return;
    QPushButton* button = m_ui.get()->*action->button;
    // Disabled while the call and its waiting dialog run, and enabled again whether the call
    // succeeds or throws.
    button->setEnabled(false);
    try {
        runPowerOperation(operation);
    } catch (const std::exception& error) {
        button->setEnabled(true);
        reportUncaughtError(error);
        return;
    }
    button->setEnabled(true);
}

void MainWindow::onRecoveryClicked()
{
    if (m_model->checkedCount() == 0) {
        showMessageBox(u"信息"_s, u"请先选择计算机！"_s, MessageIcon::Information, MessageButton::Ok);
        return;
    }
    // Anonymous sessions skip the password check.
    if (!m_session.anonymous) {
        QString typed;
        {
            // The dialog lives in its own scope, so it is destroyed before the password is
            // compared.
            PasswordCheckDialog dialog;
            dialog.exec();
            if (!dialog.isConfirmed())
                return;
            typed = dialog.password();
        }
        // Compared with the password of the current session; a mismatch cancels the restore.
        if (typed != m_session.password) {
            showMessageBox(u"信息"_s, u"密码错误，操作取消！"_s, MessageIcon::Error, MessageButton::Ok);
            return;
        }
    }
    onPowerButtonClicked(PowerOperation::Restore);
}

void MainWindow::runPowerOperation(PowerOperation operation)
{
    const PowerAction* action = powerActionOf(operation);
    if (!action)
        return;
    const bool restore = operation == PowerOperation::Restore;
    // The operation's integer value, as text.
    const QString powerFlag = QString::number(int(operation));
    QStringList uids;
    QString xenServerIp;
    bool fromSeveralServers = false;
    for (const int row : m_model->checkedRows()) {
        const OZVM& vm = m_model->row(row).vm;
        uids.append(vm.id());
        if (!restore)
            continue;
        if (xenServerIp.isEmpty())
            xenServerIp = vm.vmsip();
        else if (!trimmedText(vm.vmsip()).isEmpty() && trimmedText(vm.vmsip()) != trimmedText(xenServerIp))
            fromSeveralServers = true;
    }
    if (restore) {
        // No checked machine had an address: the restore ends without a message.
        if (xenServerIp.isEmpty())
            return;
        if (fromSeveralServers) {
            const QString text = u"恢复操作不能跨服务器操作。请选择同一个服务器上的虚拟机。"_s;
            showMessageBox(u"错误"_s, text, MessageIcon::Error, MessageButton::Ok);
            writeLog(u"机器操作"_s, u"powerFlag="_s + powerFlag + u",ErrorMessage="_s + text);
            return;
        }
    }
    // Only a restore sends the host address; it goes before the uids and the flag.
    CallValues input;
    if (restore)
        input.add(u"xenServerIp="_s + xenServerIp);
    input.addObject(u"uids"_s, uids);
    input.add(u"powerFlag="_s + powerFlag);
    const QString error =
        runServiceCall(m_session, {.method = u"PowerVM"_s, .input = input, .waitingText = action->waitingText})
            .errorMessage;
    // An empty error message means success, and nothing is shown.
    if (error.isEmpty())
        return;
    showMessageBox(u"错误"_s, u"操作失败！错误："_s + error, MessageIcon::Error, MessageButton::Ok);
    writeLog(u"机器操作"_s, u"powerFlag="_s + powerFlag + u",ErrorMessage="_s + error);
}

// ---- Pages and settings ----

void MainWindow::showListPage()
{
    // The buttons are set even when the page is already current; the page changes only when it
    // differs.
    m_ui->btnListPage->setChecked(true);
    m_ui->btnSettingsPage->setChecked(false);
    if (m_ui->pages->currentIndex() == 0)
        return;
    m_ui->pages->setCurrentIndex(0);
}

void MainWindow::showSettingsPage()
{
    m_ui->btnListPage->setChecked(false);
    m_ui->btnSettingsPage->setChecked(true);
    // Returns before filling, so a second click keeps the passwords already typed.
    if (m_ui->pages->currentIndex() == 1)
        return;
    m_ui->pages->setCurrentIndex(1);
    fillSettingsPage();
    if (m_ui->pwd1->isVisible() && m_ui->pwd1->isEnabled())
        m_ui->pwd1->setFocus();
}

// Calling setChecked fires the toggled handlers, but applySetting does nothing while a box equals
// its setting.
void MainWindow::fillSettingsPage()
{
    // Setting the boxes from their settings saves nothing.
    m_ui->chbFullScreen->setChecked(settings().fullScreen);
    m_ui->chbStartUp->setChecked(settings().startWithSession);
    m_ui->chbAutoConnDefaultVM->setChecked(settings().autoConnectDefaultVm);
    // Taken from the session, not from the settings, since it is saved per server.
    m_ui->chbAutoLogin->setChecked(m_session.autoLogin);
    m_ui->pwd1->clear();
    m_ui->pwd2->clear();
    m_ui->edtUserName->setText(m_session.user);
}

namespace {

// One settings box: acts only when the box differs from its setting, and saves the box's value; the setting
// takes it once it is saved. A failed save leaves the setting and says so in the standard message box. The
// box stays as the user set it.
void applySetting(QWidget* parent, bool checked, bool& setting, const std::function<bool(bool)>& save,
                  const std::function<void()>& afterSave = {})
{
    // Equal values return here, which is why filling the page saves nothing.
    if (checked == setting)
        return;
    try {
        if (!save(checked)) {
            QMessageBox::critical(parent, u"错误"_s, settingsSaveFailedText);
            return;
        }
    } catch (const std::exception& error) {
        QMessageBox::critical(parent, u"错误"_s, settingsSaveFailedText + errorText(error));
        return;
    }
    // The setting changes only after a successful save, and afterSave runs only then.
    setting = checked;
    if (afterSave)
        afterSave();
}

} // namespace

void MainWindow::onFullScreenToggled()
{
    applySetting(
        this, m_ui->chbFullScreen->isChecked(), settings().fullScreen,
        [](bool on) { return writeClientSetting(ClientSetting::FullScreen, on); },
        [this] { setFullScreenBackdrop(settings().fullScreen); });
}

void MainWindow::onStartUpToggled()
{
    applySetting(this, m_ui->chbStartUp->isChecked(), settings().startWithSession,
                 [](bool on) { return writeClientSetting(ClientSetting::StartWithSession, on); });
}

void MainWindow::onAutoConnectToggled()
{
    applySetting(this, m_ui->chbAutoConnDefaultVM->isChecked(), settings().autoConnectDefaultVm,
                 [](bool on) { return writeClientSetting(ClientSetting::AutoConnectDefaultVm, on); });
}

void MainWindow::onAutoLoginToggled()
{
    applySetting(this, m_ui->chbAutoLogin->isChecked(), m_session.autoLogin, [this](bool on) {
        LoginHistory& history = loginHistory();
        const int index = history.indexOf(m_session.server);
        // Without an entry of the current server the setting changes and nothing is saved.
        if (index < 0)
            return true;
        // Stored as the text "true" or "false" in the history entry of the current server, then
        // written.
        history.entries().at(index)->autoLogin = on ? u"true"_s : u"false"_s;
        history.save();
        return true;
    });
}

void MainWindow::onResetPasswordClicked()
{
    // A session with a blank user name offers no reset.
    if (trimmedText(m_session.user).isEmpty())
        return;
    const QString newPassword = m_ui->pwd1->text();
    QString problem;
    // An empty password is checked before the two fields are compared; either problem puts the
    // focus back on the first field.
    if (newPassword.isEmpty())
        problem = u"新密码不能为空！"_s;
    else if (newPassword != m_ui->pwd2->text())
        problem = u"两次输入的密码不一致！"_s;
    if (!problem.isEmpty()) {
        showMessageBox(u"错误"_s, problem, MessageIcon::Error, MessageButton::Ok);
        if (m_ui->pwd1->isVisible() && m_ui->pwd1->isEnabled())
            m_ui->pwd1->setFocus();
        return;
    }
    // The name is read from the page's field, which fillSettingsPage set to the session's user.
    const QString user = m_ui->edtUserName->text();
    CallValues input;
    input.add(u"user="_s + user);
    input.add(u"newPasswd="_s + newPassword);
    // Behind the waiting dialog, which the user may leave: a service that stopped answering would otherwise
    // hold the window for the whole receive time-out.
    const ServiceCallOutcome call = runServiceCall(m_session, {.method = u"ChangeUserPassword"_s,
                                                               .input = input,
                                                               .waitingText = u"重设密码中..."_s,
                                                               .canCancel = true,
                                                               .sessionConnectTimeout = true});
    // The password may have changed although no answer said so: the user must know.
    if (call.mayHaveActed) {
        writeLog(windowTitle(),
                 call.cancelled ? u"ChangeUserPassword given up after it was sent"_s : call.errorMessage);
        showMessageBox(u"重设密码"_s,
                       (call.cancelled ? u"已停止等待服务器的应答。"_s : u"没有收到服务器的应答。"_s) + u"重设"_s +
                           user + u"密码的请求已经发出，密码可能已经改为新密码。"_s,
                       MessageIcon::Warning, MessageButton::Ok);
        return;
    }
    // Given up before it went out: a late answer is nobody's.
    if (call.cancelled)
        return;
    if (call.errorMessage.isEmpty()) {
        showMessageBox(u"重设密码"_s, u"重设成功!"_s, MessageIcon::Information, MessageButton::Ok);
        return;
    }
    showMessageBox(u"错误"_s, u"重设"_s + user + u"密码失败！错误消息："_s + call.errorMessage, MessageIcon::Error,
                   MessageButton::Ok);
    // The error may mean that the session ended on the service; checkSessionTimeout tells the
    // window in that case.
    checkSessionTimeout(call.errorMessage);
    writeLog(windowTitle(), call.errorMessage);
}

// The main window is told, as the service's session-out message; the window that got the error stays in front.
void MainWindow::checkSessionTimeout(const QString& errorText)
{
    // isSessionTimeout decides from the session id and the error text; other errors change
    // nothing.
    if (!isSessionTimeout(m_session.id, errorText))
        return;
    QEvent sessionOut(static_cast<QEvent::Type>(ClientEvent::SessionOut));
    // Dispatched at once to this window, and the window is raised afterwards.
    QCoreApplication::sendEvent(this, &sessionOut);
    raise();
}
