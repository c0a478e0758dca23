/*
 * The login dialog. prompt() builds it once and shows it again after each session.
 * fillFromSettings fills the server box from the ini file and the login history, and each change
 * of server text refills the fields from that history. A login (button, Enter, or the start-up
 * automation through runTriggered) checks the inputs, may dial the VPN tunnel and check the
 * version, then calls the service's login and version methods. On success it saves the choice to
 * the ini file and history and accepts with a Session. m_trigger, m_firstLoginOfRun and
 * m_anonymousLogin decide whether a login is anonymous and whether errors are shown.
 */
#include "client/LoginWindow.h"

#include "ui_LoginWindow.h"

#include "client/DialDialog.h"
#include "client/DialErrorDialog.h"
#include "client/LoadLoginInfoEvent.h"
#include "client/MessageBox.h"
#include "client/PortProbeDialog.h"
#include "client/SavedLoginsPanel.h"
#include "client/ServiceCallDialog.h"
#include "client/Skin.h"
#include "client/UncaughtErrorReport.h"
#include "client/VersionCheckDialog.h"
#include "client/VpnSettingsDialog.h"
#include "platform/Folders.h"
#include "platform/Processes.h"
#include "public/ClientFolders.h"
#include "public/ClientIni.h"
#include "public/ClientState.h"
#include "public/IniFile.h"
#include "public/Log.h"
#include "public/LoginHistory.h"
#include "public/ProgramLaunch.h"
#include "public/Routines.h"
#include "public/Scrambler.h"
#include "public/Tunnel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {

const QString kDefaultOrganisationAddress = u"https://www.velmar.com/"_s;
const QString kServicePath = u"/OZDesktop/Service.asmx"_s;

// A service answer read as a Boolean: true or false in any case, or a number (0 is false); anything
// else is false.
bool readBoolean(const QString& text)
{
    // For example, " TRUE " gives true, "2" gives true, and "0" or "yes" gives false.
    const QString word = asciiLower(trimmedText(text));
    if (word == u"true"_s)
        return true;
    bool isNumber = false;
    const int number = word.toInt(&isNumber);
    return isNumber && number != 0;
}

// The upgrader in the program folder, if it is there.
QString upgraderPath()
{
    const QString path = platform::programDir() + u"/Quillet"_s;
    return QFileInfo(path).isFile() ? path : QString();
}

QString upgraderCommandLine(const QString& upgrader, const QString& server, const QString& clientVersion,
                            const QString& newestVersion)
{
    using platform::quoteCommandLineArgument;
    // Each argument is quoted on its own, so spaces in the path, server or versions do not split
    // them.
    return quoteCommandLineArgument(upgrader) + u' ' + quoteCommandLineArgument(server) + u' ' +
           quoteCommandLineArgument(clientVersion) + u' ' + quoteCommandLineArgument(newestVersion);
}

void endOpenVpn()
{
    endTunnel();
}

} // namespace

LoginWindow::LoginWindow(const LoginWindowSetup& setup, QWidget* parent)
    : QDialog(parent), m_ui(new Ui::LoginWindow), m_startupTimer(new QTimer(this)), m_transport(setup.transport),
      m_firstLoginOfRun(setup.firstLoginOfRun), m_anonymousLogin(setup.anonymousLogin)
{
    m_ui->setupUi(this);
    setFixedSize(409, 356);
    m_ui->edtPasswd->setAttribute(Qt::WA_InputMethodEnabled, false);
    m_ui->SB_OpenVPNSetting->setIcon(builtInIcon({u":/icons/settings-16.png"_s, u":/icons/settings-32.png"_s}));
    m_startupTimer->setObjectName(u"Timer1"_s);
    // A 40 ms single shot that showEvent restarts, so the automation runs shortly after each
    // non-spontaneous showing rather than inside it.
    m_startupTimer->setInterval(40);
    m_startupTimer->setSingleShot(true);

    connect(m_startupTimer, &QTimer::timeout, this, guarded([this] { runStartupAutomation(); }));
    connect(m_ui->cbbServers, &QComboBox::editTextChanged, this, guarded([this] { onServerTextChanged(); }));
    // A password belongs to its user: another name typed needs its own.
    connect(m_ui->edtUser, &QLineEdit::textEdited, m_ui->edtPasswd, &QLineEdit::clear);
    connect(m_ui->btnLogin, &QPushButton::clicked, this, guarded([this] { onLoginClicked(); }));
    connect(m_ui->btnExit, &QPushButton::clicked, this, guarded([this] { onExitClicked(); }));
    connect(m_ui->MlURLButton1, &QPushButton::clicked, this, guarded([this] { onLinkClicked(); }));
    // The box, not its line edit: the box hands its keys to the line edit by a direct call that no filter
    // of the line edit sees.
    m_ui->cbbServers->installEventFilter(this);
    m_ui->edtUser->installEventFilter(this);
    m_ui->edtPasswd->installEventFilter(this);
    setUpSavedLoginsAndVpnSettings();

    // Runs after all connections exist. It blocks the server box's signals itself and calls
    // onServerTextChanged directly where it needs it.
    fillFromSettings();
}

LoginWindow::~LoginWindow() = default;

LoginOutcome LoginWindow::prompt(std::unique_ptr<LoginWindow>& window, const LoginWindowSetup& setup,
                                 const LoginRequest& request)
{
    // The first call builds the window from the settings. Later calls keep the fields as they are
    // and only re-derive the password and default VM from the history.
    if (!window) {
        window = std::make_unique<LoginWindow>(setup);
    } else {
        window->keepPasswordOnlyIfRemembered();
        window->takeDefaultVmFromHistory();
    }
    window->setUnreachableNoticeVisible(request.unreachableNotice);
    window->setSwitchingUser(request.switchingUser);
    LoginOutcome outcome;
    // Only an accepted window carries a session. exitRequested is read in both cases, so the
    // caller can tell leaving the program from a close.
    if (window->exec() == QDialog::Accepted)
        outcome.session = window->session();
    outcome.exitRequested = window->exitRequested();
    return outcome;
}

// ---- Filling the window ----

void LoginWindow::fillFromSettings()
{
    // Makes onServerTextChanged require an exact server match rather than a containing one while
    // the window is being filled.
    m_fillingAtCreation = true;
    // Without the blocker each programmatic change of the box's text would run onServerTextChanged
    // through editTextChanged.
    const QSignalBlocker quietBox(m_ui->cbbServers);

    m_clientVersion = appVersionText();
    setWindowTitle(branding().appName + u" v"_s + m_clientVersion);
    m_ui->MlURLButton1->setText(u"Powered by "_s + branding().fullCorpName);

    IniFile* ini = clientIni();
    m_vpn.dialTimeoutSeconds =
        ini ? readSetting(*ini, ClientIniKey::dialTimeoutSeconds) : ClientIniKey::dialTimeoutSeconds.fallback;
    // With no ini file, every setting falls back to its default and the tunnel box stays unticked.
    m_ui->chbInternetConnect->setChecked(ini && readSetting(*ini, ClientIniKey::throughTunnel));

    m_ui->cbbServers->clear();
    QStringList servers;
    for (const auto& entry : loginHistory().entries()) {
        // Each server is listed once, in history order. The comparison is exact, so servers
        // differing in letter case appear separately.
        if (!servers.contains(entry->server))
            servers.append(entry->server);
    }
    m_ui->cbbServers->addItems(servers);

    QString host = asciiLower(ini ? readSetting(*ini, ClientIniKey::host) : QString());
    if (isBlank(host)) {
        // Clearing and re-running onServerTextChanged empties the user fields and the VPN data
        // before anything is filled.
        m_ui->cbbServers->setCurrentIndex(-1);
        m_ui->cbbServers->setEditText(QString());
        onServerTextChanged();
    } else {
        // Older clients stored the port 80 and the tunnel flag with the host.
        for (const QString& suffix : {u":80"_s, u":true"_s, u":false"_s}) {
            if (host.endsWith(suffix))
                host.remove(suffix);
        }
        m_ui->cbbServers->setCurrentIndex(-1);
        m_ui->cbbServers->setEditText(QString());
        onServerTextChanged();
        const QString wanted = asciiLower(trimmedText(host));
        int found = -1;
        // Matched after trimming and lower-casing, and the first matching item is chosen.
        for (int i = 0; i < m_ui->cbbServers->count() && found < 0; ++i) {
            if (asciiLower(trimmedText(m_ui->cbbServers->itemText(i))) == wanted)
                found = i;
        }
        if (found >= 0)
            m_ui->cbbServers->setCurrentIndex(found);
        else
            m_ui->cbbServers->setEditText(host);
        onServerTextChanged();
        // The scheme is assumed to be http here; logIn works out the real service URL on each
        // login.
        m_serviceUrl = u"http://"_s + host + kServicePath;
    }

    m_fillingAtCreation = false;
    // The saved-login panel then opens with the window's first showing.
    m_showSavedLogins = true;
}

void LoginWindow::onServerTextChanged()
{
    // Every change starts from empty fields, so a server the history does not know leaves them
    // empty.
    m_vpn.server.clear();
    m_vpn.port.clear();
    m_ui->chbRememberPassword->setChecked(false);
    m_ui->chbAutoLogin->setChecked(false);
    m_ui->chbInternetConnect->setChecked(false);
    m_ui->edtUser->clear();
    m_ui->edtPasswd->clear();

    const QString text = asciiLower(trimmedText(m_ui->cbbServers->currentText()));
    if (text.isEmpty())
        return;
    // At creation the server must match exactly; while the user types, a server containing the text does.
    for (const auto& entry : loginHistory().entries()) {
        const QString server = asciiLower(trimmedText(entry->server));
        // For example, typing "srv" matches a history server "mysrv.local" while the user types,
        // but at creation only "srv" itself matches. The first entry that matches fills the
        // fields.
        if (m_fillingAtCreation ? server != text : !server.contains(text))
            continue;
        m_ui->chbRememberPassword->setChecked(isFlagSet(entry->rememberPassword));
        m_ui->chbAutoLogin->setChecked(isFlagSet(entry->autoLogin));
        m_ui->chbInternetConnect->setChecked(isFlagSet(entry->throughTunnel));
        m_ui->edtUser->setText(entry->user);
        // The password is filled only when that entry has its remember flag set.
        m_ui->edtPasswd->setText(m_ui->chbRememberPassword->isChecked() ? unscramblePassword(entry->password)
                                                                        : QString());
        m_vpn.server = entry->vpnServer;
        m_vpn.port = entry->vpnPort;
        m_defaultVmId = entry->defaultVmId;
        return;
    }
}

// Back after a session the window is handed to whoever sits down next: the last user's password stays only
// when that user asked for it to be remembered, and then as the history keeps it for the server and user.
void LoginWindow::keepPasswordOnlyIfRemembered()
{
    QString password;
    const int index = loginHistory().indexOf(trimmedText(m_ui->cbbServers->currentText()));
    if (m_ui->chbRememberPassword->isChecked() && index >= 0) {
        const ServerLogin& entry = *loginHistory().entries().at(index);
        // Both the entry's remember flag and the same user are required, so a password never moves
        // to another user name.
        if (isFlagSet(entry.rememberPassword) && entry.user == trimmedText(m_ui->edtUser->text()))
            password = unscramblePassword(entry.password);
    }
    m_ui->edtPasswd->setText(password);
}

// The main window may have marked another default VM during the session; it went into the history.
void LoginWindow::takeDefaultVmFromHistory()
{
    const int index = loginHistory().indexOf(trimmedText(m_ui->cbbServers->currentText()));
    if (index >= 0)
        m_defaultVmId = loginHistory().entries().at(index)->defaultVmId;
}

void LoginWindow::loadLoginInfo(const ServerLogin& login)
{
    // The server goes first. When the text differs, its change signal runs onServerTextChanged,
    // which clears the fields that the next lines then set.
    m_ui->cbbServers->setEditText(login.server);
    m_ui->edtUser->setText(login.user);
    m_ui->edtPasswd->setText(login.password); // saved logins keep the password as typed
    m_ui->chbRememberPassword->setChecked(isFlagSet(login.rememberPassword));
    m_ui->chbAutoLogin->setChecked(isFlagSet(login.autoLogin));
    m_ui->chbInternetConnect->setChecked(isFlagSet(login.throughTunnel));
    m_vpn.server = login.vpnServer;
    m_vpn.port = login.vpnPort;
    m_defaultVmId = login.defaultVmId;
}

bool LoginWindow::event(QEvent* event)
{
    if (event->type() == LoadLoginInfoEvent::eventType) {
        // The event is consumed here, so QDialog never sees it.
        runGuarded([&] { loadLoginInfo(static_cast<LoadLoginInfoEvent*>(event)->login()); });
        return true;
    }
    return QDialog::event(event);
}

// ---- Showing ----

void LoginWindow::setUnreachableNoticeVisible(bool visible)
{
    m_ui->MlSkinLabel1->setVisible(visible);
}

void LoginWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous show, such as restoring from a minimised state, repeats none of this.
    if (event->spontaneous())
        return;
    // onExitClicked acts only on this caption, so showing the window always makes the exit button
    // work again.
    m_ui->btnExit->setText(u"退出"_s);
    m_focusServerOnActivation = true;
    // The start-up automation decides by itself whether to act; it runs once per showing.
    m_startupTimer->start();
    showSavedLoginsWithWindow();
}

void LoginWindow::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // The server box takes the focus when the window comes up, not each time a dialog of the login returns
    // the activation to it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_focusServerOnActivation) {
        m_focusServerOnActivation = false;
        focusIfPossible(m_ui->cbbServers);
    }
}

void LoginWindow::closeEvent(QCloseEvent* event)
{
    // The caption bar's close button leaves the program.
    if (event->spontaneous())
        m_exitRequested = true;
    QDialog::closeEvent(event);
}

// ---- Keys ----

bool LoginWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A window manager frames a window when it maps it, after Qt has shown it: the frames, and with them
    // where the panel belongs, are known when either window is exposed.
    if (event->type() == QEvent::Expose && qobject_cast<QWindow*>(watched))
        dockSavedLogins();
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The handlers act on Enter and on typing, but they never swallow the key: it still
        // reaches the control below.
        if (watched == m_ui->cbbServers)
            runGuarded([&] { onServerKey(key); });
        else if (watched == m_ui->edtUser || watched == m_ui->edtPasswd)
            runGuarded([&] { onUserOrPasswordKey(key); });
    }
    return QDialog::eventFilter(watched, event); // the key goes on unchanged
}

void LoginWindow::onServerKey(QKeyEvent* event)
{
    const QString typed = event->text();
    // True only for a single ASCII letter or digit.
    const bool letterOrDigit = typed.size() == 1 && typed.at(0).unicode() < 128 && typed.at(0).isLetterOrNumber();
    const int index = m_ui->cbbServers->currentIndex();
    // The text is one picked from the list only when it equals the current item's text.
    const bool selected = index >= 0 && m_ui->cbbServers->itemText(index) == m_ui->cbbServers->currentText();
    // Typing into a server not chosen from the list drops the VPN server taken from the history,
    // and the port goes back to 80.
    if (letterOrDigit && !isBlank(m_vpn.server) && !selected) {
        m_vpn.server.clear();
        m_vpn.port = u"80"_s;
        return;
    }
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return;
    // Enter with an empty server keeps the focus there. Otherwise it goes through the same steps
    // as Enter in the user or password field.
    if (isBlank(m_ui->cbbServers->currentText()))
        focusIfPossible(m_ui->cbbServers);
    else
        onUserOrPasswordKey(event);
}

void LoginWindow::onUserOrPasswordKey(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return;
    // Enter moves to the first empty field in the order user, then password, and logs in only when
    // both are filled.
    if (isBlank(m_ui->edtUser->text()))
        focusIfPossible(m_ui->edtUser);
    else if (isBlank(m_ui->edtPasswd->text()))
        focusIfPossible(m_ui->edtPasswd);
    else
        clickLoginIfEnabled();
}

void LoginWindow::keyPressEvent(QKeyEvent* event)
{
    // Only keys that reach the window itself, not those of its controls.
    const bool forWindow = !focusWidget() || focusWidget() == this;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && forWindow) {
        clickLoginIfEnabled();
        return;
    }
    // Escape does not close the login window, and Enter in a control presses no default button.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void LoginWindow::clickLoginIfEnabled()
{
    if (m_ui->btnLogin->isEnabled())
        m_ui->btnLogin->click();
}

void LoginWindow::focusIfPossible(QWidget* widget)
{
    // Used after a login, where controls may still be hidden or disabled. setFocus on them would
    // not take.
    if (widget->isVisible() && widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus)
        widget->setFocus();
}

// ---- Buttons ----

void LoginWindow::onExitClicked()
{
    // Any other caption, which is the one set while dialling, makes the button do nothing.
    if (m_ui->btnExit->text() != u"退出"_s)
        return;
    m_exitRequested = true;
    reject();
}

void LoginWindow::onLinkClicked()
{
    const QString address = trimmedText(branding().corpUrl);
    // fromUserInput turns a bare host such as "example.org" into an http address.
    QUrl url = QUrl::fromUserInput(address.isEmpty() ? kDefaultOrganisationAddress : address);
    // Only a web address is opened, never a local file or program.
    if (url.scheme() != u"http"_s && url.scheme() != u"https"_s)
        url = QUrl(kDefaultOrganisationAddress);
    QDesktopServices::openUrl(url);
}

// ---- The login ----

void LoginWindow::setInputsEnabled(bool enabled)
{
    for (QWidget* control :
         {static_cast<QWidget*>(m_ui->btnLogin), static_cast<QWidget*>(m_ui->cbbServers),
          static_cast<QWidget*>(m_ui->edtUser), static_cast<QWidget*>(m_ui->edtPasswd),
          static_cast<QWidget*>(m_ui->chbRememberPassword), static_cast<QWidget*>(m_ui->chbAutoLogin),
          static_cast<QWidget*>(m_ui->SB_OpenVPNSetting), static_cast<QWidget*>(m_ui->chbInternetConnect)})
        control->setEnabled(enabled);
}

void LoginWindow::showError(const QString& text)
{
    showMessageBox(u"错误"_s, text, MessageIcon::Error, MessageButton::Ok);
}

void LoginWindow::onLoginClicked()
{
    // A click by the user ends anonymous mode for the rest of the window's life.
    if (m_trigger == ByUser)
        m_anonymousLogin = false;
    const QString caption = m_ui->btnLogin->text();
    m_ui->btnLogin->setText(u"登录中..."_s);
    setInputsEnabled(false);
    // The closing step, on every way out.
    m_focusAfterLogin = nullptr;
    const auto restore = qScopeGuard([this, caption] {
        m_ui->btnLogin->setText(caption);
        // Any later attempt is no longer the first login of the run, so logIn never tries
        // anonymous again.
        m_firstLoginOfRun = false;
        setInputsEnabled(true);
        // The controls could not take the focus while they were disabled.
        if (m_focusAfterLogin)
            focusIfPossible(m_focusAfterLogin);
        m_focusAfterLogin = nullptr;
    });
    logIn();
}

void LoginWindow::logIn()
{
    // Anonymous only on the first login of the run, and only when the start-up found it enabled.
    const bool anonymous = m_firstLoginOfRun && m_anonymousLogin;
    if (!checkInputs(anonymous))
        return;
    if (m_ui->chbInternetConnect->isChecked() && !dialTunnel(trimmedText(m_ui->cbbServers->currentText())))
        return;
    // checkVersionAfterDial sets this when it hands the program to the upgrader. The login then
    // stops.
    if (m_exitRequested)
        return;

    writeLog(u"MessaGe"_s, u"start do login "_s);
    // Taken after the dial, which may have filled in the VPN port.
    const LoginChoice login = shownChoice();
    Session session;
    session.server = login.server;
    session.password = m_ui->edtPasswd->text();
    session.clientVersion = m_clientVersion;
    session.anonymous = anonymous;
    session.throughTunnel = login.throughTunnel;
    session.defaultVmId = login.defaultVmId;
    session.autoLogin = login.autoLogin;
    session.transport = m_transport;
    // Worked out again on every login, so a bare host is probed on 443 each time.
    session.serviceUrl = serviceUrlOf(session.server);
    m_serviceUrl = session.serviceUrl;
    writeLog(u"sServerURL"_s, session.serviceUrl);

    // A failed login has said why; a cancelled one leaves no session and says nothing.
    if (!callLogin(session, login)) {
        // The tunnel is ended whether the login failed or was cancelled.
        endOpenVpn();
        return;
    }
    // Saved before accept, so the caller of prompt finds the history already updated.
    saveLogin(session, login);
    m_session = session;
    accept();
}

LoginChoice LoginWindow::shownChoice() const
{
    LoginChoice login;
    login.server = trimmedText(m_ui->cbbServers->currentText());
    login.user = trimmedText(m_ui->edtUser->text());
    login.rememberPassword = m_ui->chbRememberPassword->isChecked();
    login.autoLogin = m_ui->chbAutoLogin->isChecked();
    login.throughTunnel = m_ui->chbInternetConnect->isChecked();
    login.vpnServer = m_vpn.server;
    login.vpnPort = m_vpn.port;
    login.defaultVmId = m_defaultVmId;
    return login;
}

bool LoginWindow::checkInputs(bool anonymous)
{
    // A check made by the automatic start-up fails silently. The field is still recorded, so the
    // closing step of onLoginClicked focuses it.
    const auto refuse = [this](const QString& text, QWidget* field) {
        if (m_trigger != ByAutomaticStartup)
            showError(text);
        m_focusAfterLogin = field;
        return false;
    };
    if (isBlank(m_ui->cbbServers->currentText()))
        return refuse(u"服务器不能为空！"_s, m_ui->cbbServers);
    // An anonymous login needs only the server.
    if (anonymous)
        return true;
    if (isBlank(m_ui->edtUser->text()))
        return refuse(u"用户名不能为空！"_s, m_ui->edtUser);
    if (isBlank(m_ui->edtPasswd->text()))
        return refuse(u"密码不能为空！"_s, m_ui->edtPasswd);
    return true;
}

// A port given picks the scheme (443 is https); a bare host is probed on 443.
QString LoginWindow::serviceUrlOf(const QString& server)
{
    if (server.contains(u':'))
        return knownServiceUrlOf(server, QString());
    QString host;
    QString port;
    // The server has no colon here, so host takes it whole and port stays empty.
    splitServerAddress(server, host, port);
    bool cancelled = false;
    const bool secure = probePort(host, u"443"_s, 5, cancelled, QString());
    return (secure ? u"https://"_s : u"http://"_s) + server + kServicePath;
}

QString LoginWindow::knownServiceUrlOf(const QString& server, const QString& lastServiceUrl)
{
    // For example, "srv:443" gives https and "srv:8080" gives http, while "srv" follows the scheme
    // of the last service URL.
    const bool secure = server.contains(u':') ? server.endsWith(u":443"_s) : lastServiceUrl.startsWith(u"https:"_s);
    return (secure ? u"https://"_s : u"http://"_s) + server + kServicePath;
}

bool LoginWindow::callLogin(Session& session, const LoginChoice& login)
{
    const bool anonymous = session.anonymous;
    CallValues input;
    QString method;
    QString caption;
    QString user;
    if (anonymous) {
        input.add(u"a=1"_s);
        method = u"AutoLogin"_s;
        caption = u"匿名登录中..."_s;
    } else {
        user = login.user;
        input.add(u"user="_s + user);
        input.add(u"passwd="_s + session.password);
        input.add(u"isVPN="_s + (login.throughTunnel ? u"True"_s : u"False"_s));
        method = u"login"_s;
        caption = u"登录中..."_s;
    }
    const ServiceCallOutcome call =
        runServiceCall(session, {.method = method, .input = input, .waitingText = caption, .canCancel = true});
    // A cancel returns without a message. logIn then ends the tunnel.
    if (call.cancelled)
        return false;
    const CallValues& output = call.output;
    // An answer without a session ID counts as a failure even when no error message came.
    if (!call.errorMessage.isEmpty() || isBlank(output.value(u"sid"_s))) {
        showError(u"登录失败！"_s);
        writeLog(u"登录失败"_s, u",ErrorMessage="_s + call.errorMessage);
        return false;
    }
    session.id = output.value(u"sid"_s);
    // The anonymous login's lines are marked, and it learns the user from the service.
    const QString mark = anonymous ? u"xx "_s : QString();
    if (anonymous) {
        user = output.value(u"userid"_s);
        writeLog(u"登录成功"_s, mark + u"SessionId="_s + session.id + u",userid="_s + user);
    } else {
        writeLog(u"登录成功"_s, u"SessionId="_s + session.id);
    }
    // Named logins keep the typed user. Anonymous ones take the user ID the service returned.
    session.user = user;
    writeLog(u"Process Start"_s, mark + u"processId="_s + QString::number(QCoreApplication::applicationPid()));
    writeLog(u"MessaGe"_s, u"start version "_s);
    readServerVersion(session, input);
    writeLog(u"MessaGe"_s, u"get version ok:"_s + session.serverVersion);
    return true;
}

void LoginWindow::readServerVersion(Session& session, const CallValues& input)
{
    ServiceCallTask task{.method = u"GetVersion"_s, .input = input, .waitingText = u"获取版本中..."_s};
    // Only the anonymous login lets the user cancel this call; a cancel is not looked at.
    if (session.anonymous) {
        task.waitingText = u"获取服务器版本中..."_s;
        task.canCancel = true;
    }
    const ServiceCallOutcome call = runServiceCall(session, std::move(task));
    const QString& error = call.errorMessage;
    if (!error.isEmpty()) {
        // A failed call leaves this literal marker as the version and shows no warning.
        session.serverVersion = u"UNDINFED"_s;
        if (session.anonymous)
            writeLog(u"MessaGe"_s, u"get version failed:"_s + error);
        return;
    }
    session.serverVersion = call.output.value(u"ver"_s);
    // A plain text comparison, as the servers' version texts have always been compared; an empty version
    // warns after a named login only.
    if (session.serverVersion < minimumServerVersion && !(session.anonymous && isBlank(session.serverVersion))) {
        showMessageBox(u"警告"_s,
                       u"服务器版本（"_s + session.serverVersion +
                           u"）过低，可能影响部分功能的使用，请至少更新服务端版本到："_s + minimumServerVersion +
                           u"！"_s,
                       MessageIcon::Warning, MessageButton::Ok);
    }
}

void LoginWindow::saveLogin(const Session& session, LoginChoice login)
{
    writeLog(u"MessaGe"_s, u"start Save Config "_s);
    IniFile* ini = clientIni();
    // An anonymous login leaves the stored host untouched.
    if (!session.anonymous) {
        writeSetting(*ini, ClientIniKey::host, session.server);
        ini->updateFile();
        writeLog(u"MessaGe"_s, u"Save Config OK"_s);
        writeLog(u"MessaGe"_s, u"start add to history "_s);
    }
    const QString port = trimmedText(login.vpnPort);
    // An empty VPN port becomes "80", and the window keeps that value too.
    login.vpnPort = port.isEmpty() ? u"80"_s : port;
    m_vpn.port = login.vpnPort;
    // The history keeps the user the session has: for an anonymous login, the one the service named.
    login.user = session.user;
    loginHistory().add(login, session.password);
    writeSetting(*ini, ClientIniKey::user, session.user);
    // The password is kept only when the user asked for it.
    writeSetting(*ini, ClientIniKey::password, login.rememberPassword ? scramblePassword(session.password) : QString());
    writeSetting(*ini, ClientIniKey::rememberPassword, login.rememberPassword);
    writeSetting(*ini, ClientIniKey::throughTunnel, login.throughTunnel);
    ini->updateFile();
}

// ---- The tunnel ----

bool LoginWindow::dialTunnel(const QString& server)
{
    // Without a VPN server there is no dial, only an error.
    if (isBlank(m_vpn.server)) {
        showError(u"没有设置外网连接服务器地址！"_s);
        return false;
    }
    if (isBlank(m_vpn.port))
        m_vpn.port = u"80"_s;
    // Kept for the dial, where the password goes to the dialler as standard input.
    m_tunnelPassword = m_ui->edtPasswd->text();
    m_tunnelUser = trimmedText(m_ui->edtUser->text());

    const QString loginCaption = m_ui->btnLogin->text();
    const QString exitCaption = m_ui->btnExit->text();
    m_ui->btnLogin->setText(u"连接中..."_s);
    m_ui->btnExit->setText(u"取消"_s);
    // The captions come back on every way out, including a failed version check.
    const auto restore = qScopeGuard([this, loginCaption, exitCaption] {
        m_ui->btnLogin->setText(loginCaption);
        m_ui->btnExit->setText(exitCaption);
    });

    // Any running tunnel is ended before a new dial.
    endOpenVpn();
    const QString dialler = launchedProgramPath(LaunchedProgram::Dialler);
    const QString parameters = dialParameterText(m_vpn.server, m_vpn.port, m_tunnelUser, m_vpn.dialTimeoutSeconds);
    writeLog(u"开始拨号"_s,
             dialStartLogText(dialler, m_vpn.server, m_vpn.port, m_tunnelUser, m_vpn.dialTimeoutSeconds));
    const DialResult dialed = dial(dialler, parameters);
    const int code = dialed.code;
    QString message = dialed.text;
    // A cancel is logged but shows no message, and logIn stops.
    if (code == DialCancelledByUser) {
        writeLog(u"VPN拨号"_s, u"用户取消操作!"_s);
        return false;
    }
    if (code == TunnelConnected)
        return checkVersionAfterDial(server);

    if (code == DialTimedOut)
        message = u"尝试连接超时"_s;
    writeLog(u"VPN拨号失败"_s, u"ierr:"_s + QString::number(code) + u',' + message);
    endOpenVpn();
    // The dialog that offers to export the log is used only when the log file exists.
    if (QFileInfo::exists(clientFiles().logFile)) {
        DialErrorDialog failure;
        failure.setMessage(u"外网无法连通，不能使用外网连接！\n（请确保以管理员身份运行程序）\n"_s +
                           dialFailureReason(message) + u"！"_s);
        failure.exec();
    } else {
        showError(u"外网无法连通，不能使用外网连接！（请确保以管理员身份运行程序）\n"_s + dialFailureReason(message) +
                  u"！"_s);
    }
    // After the login attempt the tunnel box gets the focus, so the user can untick it.
    m_focusAfterLogin = m_ui->chbInternetConnect;
    return false;
}

bool LoginWindow::checkVersionAfterDial(const QString& server)
{
    VersionCheckDialog check(this, server, m_clientVersion, knownServiceUrlOf(server, m_serviceUrl),
                             m_transport.trustedCertificateFile);
    check.exec();
    // A cancelled check lets the login go on.
    if (check.cancelledByUser())
        return true;
    // A failed check stops the login.
    if (check.resultCode() == VersionCheckDialog::CheckFailed)
        return false;
    if (check.resultCode() != VersionCheckDialog::NewerVersion)
        return true;
    const int answer = showMessageBox(
        u"询问"_s, u"发现新版本"_s + check.newestVersion() + u"（当前版本："_s + m_clientVersion + u"），是否下载？"_s,
        MessageIcon::Confirmation, MessageButtons(MessageButton::Yes) | MessageButton::No);
    const QString upgrader = upgraderPath();
    // Declining the new version, or having no upgrader, lets the login go on.
    if (answer != ModalResult::Yes || upgrader.isEmpty())
        return true;
    hide();
    // The window hides and waits for the upgrader. Then it leaves the program, and the false
    // return stops logIn.
    runAndWait(upgraderCommandLine(upgrader, server, m_clientVersion, check.newestVersion()));
    m_exitRequested = true;
    reject();
    return false;
}

DialResult LoginWindow::dial(const QString& program, const QString& parameters)
{
    DialDialog dialog(DialWorker(program, parameters, dialPasswordInput(m_tunnelPassword)));
    dialog.exec();
    return dialog.result();
}

QString LoginWindow::dialFailureReason(const QString& dialMessage)
{
    if (dialMessage == u"尝试连接超时"_s)
        return dialMessage;
    const QString text = dialMessage.toLower();
    const qsizetype connectAt = text.indexOf(u"connect to [af_inet]"_s);
    const qsizetype failedAt = text.indexOf(u"failed"_s);
    // For example, "connect to [AF_INET]… failed" means the address or port is wrong. The text is
    // matched lower-cased, and "failed" must come after the connect phrase.
    if (connectAt >= 0 && failedAt >= 0 && failedAt > connectAt)
        return u"服务器地址或端口设置错误"_s;
    if (text.contains(u"auth-failure"_s) || text.contains(u"auth_failed"_s))
        return u"用户或密码设置错误"_s;
    if (text.contains(u"there are no tap-windows adapters on this system."_s))
        return u"没有安装外网连接所需的网卡驱动"_s;
    if (text.contains(u"flushipnettable failed on interface"_s) && text.contains(u"(status=5)"_s))
        return u"配置网络（flushIpNetTable）失败，没有权限操作，请确认当前登录的windows帐号拥有配置网络权限！"_s;
    // Tested after the status=5 case, which carries the same phrase.
    if (text.contains(u"flushipnettable failed on interface"_s))
        return u"配置网络（flushIpNetTable）失败！"_s;
    return u"未知错误"_s;
}

// ---- The start-up automation ----

void LoginWindow::runTriggered(LoginTrigger trigger)
{
    m_trigger = trigger;
    // The trigger goes back to ByUser on every way out, so a later click counts as the user's.
    const auto reset = qScopeGuard([this] { m_trigger = ByUser; });
    onLoginClicked();
}

void LoginWindow::runStartupAutomation()
{
    // Stopped so that a direct call cannot leave a pending timeout that runs the automation twice.
    m_startupTimer->stop();
    const QString server = trimmedText(m_ui->cbbServers->currentText());
    // Runs only for the first login of the run, not when switching users, and only with a server
    // filled in.
    if (!m_firstLoginOfRun || m_switchingUser || server.isEmpty())
        return;
    QString host;
    QString port;
    splitServerAddress(server, host, port);
    // An explicit port is required, for example "srv:8080". A bare host skips the whole
    // automation.
    if (host.isEmpty() || port.isEmpty())
        return;

    // Without the tunnel the version is checked first. With the tunnel, dialTunnel checks it after
    // the dial.
    if (!m_ui->chbInternetConnect->isChecked()) {
        VersionCheckDialog check(this, server, m_clientVersion, knownServiceUrlOf(server, m_serviceUrl),
                                 m_transport.trustedCertificateFile);
        check.exec();
        // A cancelled or failed check stops the automation.
        if (check.cancelledByUser() || check.resultCode() == VersionCheckDialog::CheckFailed)
            return;
        if (check.resultCode() == VersionCheckDialog::NewerVersion) {
            const QString upgrader = upgraderPath();
            if (!upgrader.isEmpty()) {
                QString error;
                // Started without waiting, and its error is not looked at. With no upgrader the
                // automation goes on.
                platform::startCommandLine(
                    upgraderCommandLine(upgrader, server, m_clientVersion, check.newestVersion()), QString(), &error);
                m_exitRequested = true;
                reject();
            }
        }
    }

    if (m_anonymousLogin) {
        // Cleared first and set again only when the service says yes. A failed or cancelled query
        // leaves it false.
        m_anonymousLogin = false;
        Session service;
        // A session with no ID, holding only the address and transport, for a call made before any
        // login.
        service.serviceUrl = m_serviceUrl;
        service.transport = m_transport;
        const ServiceCallOutcome call = runServiceCall(
            service, {.method = u"IsAutoLogin"_s, .waitingText = u"检查匿名登录设置中..."_s, .canCancel = true});
        if (call.cancelled)
            return;
        if (isBlank(call.errorMessage))
            m_anonymousLogin = readBoolean(call.output.value(u"IsAutoLogin"_s));
        else
            showError(u"获取登录模式失败！"_s);
        // The anonymous login takes precedence. The automatic one runs only when the anonymous one
        // does not.
        if (!m_exitRequested && m_anonymousLogin) {
            runTriggered(ByAnonymousStartup);
            return;
        }
    }
    // The box was ticked from the history entry of the shown server.
    if (!m_exitRequested && m_ui->chbAutoLogin->isChecked())
        runTriggered(ByAutomaticStartup);
}

// ---- The saved-login panel and the VPN settings ----

void LoginWindow::setUpSavedLoginsAndVpnSettings()
{
    connect(m_ui->MlSkinIB_loginH, &QToolButton::clicked, this, guarded([this] { toggleSavedLogins(); }));
    connect(m_ui->SB_OpenVPNSetting, &QToolButton::clicked, this, guarded([this] { openVpnSettings(); }));
}

SavedLoginsPanel* LoginWindow::savedLoginsPanel()
{
    // Made once, on first use, with the window as its parent, and reused afterwards.
    if (!m_savedLogins) {
        m_savedLogins = new SavedLoginsPanel(this, this);
        // The panel reads the fields as typed at the moment it asks.
        m_savedLogins->setCurrentLoginSource([this] { return typedLogin(); });
    }
    return m_savedLogins;
}

ServerLogin LoginWindow::typedLogin() const
{
    // Flags are written as the texts "true" or "false".
    auto flag = [](const QCheckBox* box) { return box->isChecked() ? u"true"_s : u"false"_s; };
    ServerLogin typed;
    typed.server = m_ui->cbbServers->currentText();
    typed.user = m_ui->edtUser->text();
    typed.password = m_ui->edtPasswd->text();
    typed.rememberPassword = flag(m_ui->chbRememberPassword);
    typed.autoLogin = flag(m_ui->chbAutoLogin);
    typed.throughTunnel = flag(m_ui->chbInternetConnect);
    typed.vpnServer = m_vpn.server;
    typed.vpnPort = m_vpn.port;
    return typed;
}

void LoginWindow::toggleSavedLogins()
{
    SavedLoginsPanel* panel = savedLoginsPanel();
    if (panel->isVisible()) {
        panel->close();
        return;
    }
    m_showSavedLogins = true;
    showSavedLoginsDocked();
}

void LoginWindow::showSavedLoginsWithWindow()
{
    if (m_showSavedLogins && !savedLoginsPanel()->isVisible())
        showSavedLoginsDocked();
}

void LoginWindow::showSavedLoginsDocked()
{
    savedLoginsPanel()->show();
    for (QWidget* window : {static_cast<QWidget*>(this), static_cast<QWidget*>(m_savedLogins)}) {
        // The window handles exist only once both windows have been shown. eventFilter then docks
        // the panel on each Expose.
        if (QWindow* handle = window->windowHandle())
            handle->installEventFilter(this);
    }
    dockSavedLogins();
}

void LoginWindow::closeSavedLogins()
{
    if (m_savedLogins && m_savedLogins->isVisible())
        m_savedLogins->close();
}

// The panel stands at the window's right edge, top aligned and as high as the window, frames included.
void LoginWindow::dockSavedLogins()
{
    if (!m_savedLogins || !m_savedLogins->isVisible())
        return;
    const QRect window = frameGeometry();
    const QRect panelFrame = m_savedLogins->frameGeometry();
    const QRect panel = m_savedLogins->geometry();
    int height = panel.height();
    // For example, with a window frame 380 high and a panel frame of 370 around a 340 client area,
    // the client height becomes 350, so both frames are 380 high.
    if (panelFrame.height() != window.height()) {
        height = window.height() - (panelFrame.height() - panel.height());
        m_savedLogins->setFixedHeight(height);
    }
    const QPoint besideWindow(window.x() + window.width(), window.y());
    // Geometry is set for the client area, so the client's offset inside its frame is added. The
    // panel's frame then starts at the window frame's right edge.
    m_savedLogins->setGeometry(
        QRect(besideWindow + (panel.topLeft() - panelFrame.topLeft()), QSize(panel.width(), height)));
}

void LoginWindow::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (!event->spontaneous()) // closed, not minimised
        closeSavedLogins();
}

void LoginWindow::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    dockSavedLogins();
}

void LoginWindow::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    dockSavedLogins();
}

void LoginWindow::openVpnSettings()
{
    VpnSettingsDialog dialog(m_vpn, loginHistory().entries(), clientIni());
    dialog.exec();
    // The dialog's choice replaces m_vpn however the dialog was closed.
    m_vpn = dialog.choice();
}
