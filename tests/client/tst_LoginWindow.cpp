// The login window against the simulated service: filling from the settings and the history, the keys,
// a saved login handed over by event, the normal, anonymous and automatic logins with what they store,
// every failure of a login, the tunnel dial through a stand-in dialler, and the hand-over to the upgrader.

#include "LoginTestSupport.h"
#include "public/ClientStartup.h"

#include "client/DialErrorDialog.h"
#include "client/LoadLoginInfoEvent.h"
#include "client/LoginWindow.h"
#include "client/MessageBox.h"
#include "platform/Elevation.h"
#include "platform/Processes.h"
#include "platform/RunIdentity.h"
#include "platform/TunnelControl.h"
#include "public/IniFile.h"
#include "public/LoginHistory.h"
#include "public/ProgramLaunch.h"
#include "public/Scrambler.h"
#include "service/OZDesktopService.h"
#include "support/FakeTunnelControl.h"
#include "support/OwnProcesses.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace logintest;

namespace {

// Looks up a named child of any type under the given window and ends the run with qFatal when it
// is missing, so a renamed control stops the tests with its name rather than leading to a null
// dereference inside a later comparison.
template <typename T> T* child(QWidget& window, const QString& name)
{
    T* found = window.findChild<T*>(name);
    if (!found)
        qFatal("no control %s", qPrintable(name));
    return found;
}

// Builds the text the dialler is told to report through FAKE_WENDREL_RESULT: a code and a message
// in the two tags, ended by CRLF; dialResult(1002, "AUTH_FAILED") gives
// "<ozvpnerrcode>1002</ozvpnerrcode><ozvpnerrdata>AUTH_FAILED</ozvpnerrdata>\r\n".
QString dialResult(int code, const QString& message)
{
    return u"<ozvpnerrcode>%1</ozvpnerrcode><ozvpnerrdata>%2</ozvpnerrdata>\r\n"_s.arg(code).arg(message);
}

// The settings as they stand in the file, not in memory.
QString iniOnDisk(const QString& key)
{
    // A fresh IniFile on the same path reads what updateFile or the login wrote, not clientIni()'s
    // copy in memory.
    IniFile file(clientIni()->fileName());
    return file.readString(u"system"_s, key, u"<none>"_s);
}

} // namespace

// Drives LoginWindow against the SimulatedService that init starts for each function. The ini, the
// login history, the log file, the tunnel socket and the environment are shared across functions,
// so init resets each of them before every function.
class TestLoginWindow : public QObject
{
    Q_OBJECT

private slots:
    // Runs once: process hooks, the tunnel socket, service and client start-up, and program
    // overrides, all kept for the whole run.
    void initTestCase();
    void init();
    void cleanup();

    // Each function ending in _data feeds its rows to the function of the same name through QFETCH
    // or QTEST.
    void fillsFromIniHost_data();
    void fillsFromIniHost();
    void typingFillsFromHistory_data();
    void typingFillsFromHistory();
    void promptAfterASession_data();
    void promptAfterASession();
    void knownServiceUrl_data();
    void knownServiceUrl();
    void enterKeys_data();
    void enterKeys();
    void savedLoginByEvent();
    void exitButton();
    void linkOpensOrganisationAddress_data();
    void linkOpensOrganisationAddress();

    void normalLogin_data();
    void normalLogin();
    void anonymousStartupLogin();
    void automaticStartupLogin_data();
    void automaticStartupLogin();
    void failures_data();
    void failures();
    void tunnelLogin();
    void dialFailureReason_data();
    void dialFailureReason();
    void startupHandsOverToUpgrader();

private:
    void addHistory(const QString& server, const QString& user, bool remember, bool autoLogin, bool tunnel,
                    const QString& password, const QString& vpnServer = QString(),
                    const QString& defaultVmId = QString());
    void answerBoxes(ModalWatch& watch);

    // Replaced in init for each function; anonymousStartupLogin and startupHandsOverToUpgrader
    // reassign it with their own service options.
    std::unique_ptr<SimulatedService> m_sim;
    // Holds the record files the dialler and the upgrader write; it lives for the whole run, so
    // init deletes the dialler's record between functions.
    QTemporaryDir m_dir;
    // The text of each QMessageBox that answerBoxes closed, in the order they came up.
    QStringList m_boxTexts;
    // Pids handed to the terminate hook from initTestCase; tests check that kOpenVpnPid is not
    // among them.
    QList<qint64> m_ended;
    // Short, because a socket's path is: not in the deep temporary folder of the build.
    QTemporaryDir m_tunnelDir{u"/tmp/corvane-tunnel-XXXXXX"_s};
    // Listens at the tunnel socket path of the real user and records each command the client sends
    // there, such as "signal SIGTERM"; cleared in init.
    std::unique_ptr<testsupport::FakeTunnelControl> m_tunnel;
};

namespace {
// The OpenVPN of the fake process table.
constexpr qint64 kOpenVpnPid = 4242;
} // namespace

void TestLoginWindow::initTestCase()
{
    // m_dir must exist before the dialler's record path is built from it at the end of this
    // function.
    QVERIFY(m_dir.isValid());
    // The login ends OpenVPN by name; the machine's own (another test's tunnel server or stand-in) must
    // live on, so the window sees a process table of its own.
    platform::setProcessTableForTesting([] {
        // The table holds an openvpn entry at kOpenVpnPid and another entry at the next pid.
        return runningForThisUser({{kOpenVpnPid, 1, u"openvpn"_s}, {kOpenVpnPid + 1, 1, u"velmarlink"_s}});
    });
    // Records the pid instead of ending any process and reports success, so m_ended shows what the
    // window tried to terminate.
    platform::setTerminateProcessForTesting([this](qint64 pid, int*) {
        m_ended.append(pid);
        return true;
    });
    // The tunnel this user dialled, as OpenVPN's management socket shows it to the client.
    QVERIFY(m_tunnelDir.isValid());
    // Set before tunnelSocketPath is asked on the next line, so the socket the window looks for
    // lies under m_tunnelDir.
    qputenv("CORVANE_TUNNEL_DIR", m_tunnelDir.path().toLocal8Bit());
    m_tunnel = std::make_unique<testsupport::FakeTunnelControl>(platform::tunnelSocketPath(platform::realUserId()));
    // The checks of m_tunnel->commands() in failures and tunnelLogin need this socket to be
    // listening.
    QVERIFY(m_tunnel->isListening());
    startUpService();
    startUpClient();
    // Elevation requests run the STUB_PKEXEC program named at build time.
    platform::setElevationProgramForTesting(QStringLiteral(STUB_PKEXEC));
    // The identity facts are fixed at uid 1000 in group "users", so checks of the running identity
    // give the same answer on any machine.
    platform::setIdentityFactsForTesting([] { return platform::IdentityFacts{1000, {u"users"_s}}; });
    // The dialler launch resolves to STUB_WENDREL; the next line tells it where to write its
    // record, which tunnelLogin reads back.
    setLaunchedProgramPathForTesting(LaunchedProgram::Dialler, QStringLiteral(STUB_WENDREL));
    qputenv("FAKE_WENDREL_RECORD", m_dir.filePath(u"wendrel-record"_s).toLocal8Bit());
}

void TestLoginWindow::init()
{
    // A new service per function, so requestBodies() starts empty; enterKeys and
    // promptAfterASession count on that when they assert nothing was sent.
    m_sim = startService();
    QVERIFY(m_sim);
    m_boxTexts.clear();
    m_ended.clear();
    m_tunnel->clear();
    // Removes every key the window reads or writes, so no host, user, password or flag carries
    // over; updateFile then puts the removal on disk, where iniOnDisk reads.
    for (const QString& key : {u"host"_s, u"User"_s, u"Passwd"_s, u"rememberpwd"_s, u"byInternetConnect"_s})
        clientIni()->deleteKey(u"system"_s, key);
    clientIni()->updateFile();
    // Deleting the file and reloading empties the history in memory as well; addHistory builds on
    // that empty history.
    QFile::remove(clientFiles().historyFile);
    loginHistory().load();
    // logMessages reads this log, so exact counts such as one dial failure hold per function.
    QFile::remove(clientFiles().logFile);
    // No record or forced dial result from an earlier function reaches the next dial.
    QFile::remove(m_dir.filePath(u"wendrel-record"_s));
    qunsetenv("FAKE_WENDREL_RESULT");
}

void TestLoginWindow::cleanup()
{
    // Ends the service of this function, including one a test put in place of init's.
    m_sim.reset();
}

// Adds one history record built from the flags; the VPN port is always "80" and the password goes
// to add separately from the record.
void TestLoginWindow::addHistory(const QString& server, const QString& user, bool remember, bool autoLogin, bool tunnel,
                                 const QString& password, const QString& vpnServer, const QString& defaultVmId)
{
    LoginChoice login;
    login.server = server;
    login.user = user;
    login.rememberPassword = remember;
    login.autoLogin = autoLogin;
    login.throughTunnel = tunnel;
    login.vpnServer = vpnServer;
    login.vpnPort = u"80"_s;
    login.defaultVmId = defaultVmId;
    loginHistory().add(login, password);
}

// Registers a handler with the watch that keeps each QMessageBox's text in m_boxTexts and closes
// the box with Ok, so a login waiting on a box goes on.
void TestLoginWindow::answerBoxes(ModalWatch& watch)
{
    watch.on("QMessageBox", [this](QWidget* box) {
        m_boxTexts.append(static_cast<QMessageBox*>(box)->text());
        static_cast<QMessageBox*>(box)->done(QMessageBox::Ok);
        return true;
    });
}

// ---- Filling ----

void TestLoginWindow::fillsFromIniHost_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<QString>("serviceUrl");
    QTest::addColumn<QString>("user");
    // "Name:80" shows as "name": the host is lowered and the default port dropped from both the
    // box and the service URL.
    QTest::newRow("port 80 dropped") << u"Name:80"_s << u"name"_s << u"http://name/OZDesktop/Service.asmx"_s
                                     << QString();
    // A third field after the port is dropped: "Srv:8080:TRUE" shows as "srv:8080" and the URL
    // keeps port 8080.
    QTest::newRow("old tunnel flag dropped")
        << u"Srv:8080:TRUE"_s << u"srv:8080"_s << u"http://srv:8080/OZDesktop/Service.asmx"_s << QString();
    // An ini host that equals a history server also fills the user, password and flags from that
    // record.
    QTest::newRow("in the history") << u"10.1.2.3"_s << u"10.1.2.3"_s << u"http://10.1.2.3/OZDesktop/Service.asmx"_s
                                    << u"alice"_s;
    // Without an ini host the box, the service URL and the user are all empty.
    QTest::newRow("none") << QString() << QString() << QString() << QString();
}

void TestLoginWindow::fillsFromIniHost()
{
    QFETCH(QString, host);
    QFETCH(QString, boxText);
    QFETCH(QString, serviceUrl);
    QFETCH(QString, user);
    addHistory(u"10.1.2.30"_s, u"bob"_s, true, false, false, u"bobpw"_s);
    addHistory(u"10.1.2.3"_s, u"alice"_s, true, true, true, u"alicepw"_s, u"vpn.example"_s);
    if (!host.isEmpty())
        clientIni()->writeString(u"system"_s, u"host"_s, host);
    LoginWindow window;
    auto* servers = child<QComboBox>(window, u"cbbServers"_s);
    // Both history records are listed whatever the ini host is.
    QCOMPARE(servers->count(), 2);
    QCOMPARE(servers->currentText(), boxText);
    QCOMPARE(window.serviceUrl(), serviceUrl);
    QCOMPARE(child<QLineEdit>(window, u"edtUser"_s)->text(), user);
    // The title is the brand name followed by the client version, the same version the upgrader is
    // handed in startupHandsOverToUpgrader.
    QCOMPARE(window.windowTitle(), branding().appName + u" v6.0.16.915"_s);
    if (user == u"alice"_s) {
        // The exact server at creation, not the first one that contains it.
        QCOMPARE(child<QLineEdit>(window, u"edtPasswd"_s)->text(), u"alicepw"_s);
        QVERIFY(child<QCheckBox>(window, u"chbAutoLogin"_s)->isChecked());
        QVERIFY(child<QCheckBox>(window, u"chbInternetConnect"_s)->isChecked());
        QCOMPARE(window.vpnChoice().server, u"vpn.example"_s);
    } else {
        QVERIFY(child<QLineEdit>(window, u"edtPasswd"_s)->text().isEmpty());
        QVERIFY(!child<QCheckBox>(window, u"chbInternetConnect"_s)->isChecked());
    }
}

void TestLoginWindow::typingFillsFromHistory_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("vpnServer");
    QTest::newRow("first record containing it") << u"10"_s << u"bob"_s << QString() << QString();
    // The match ignores case, and "EXAMPLE" is in both host.example:8080 and kept.example; alice's
    // record is earlier, so it fills the password and the VPN server.
    QTest::newRow("remembered password") << u"EXAMPLE"_s << u"alice"_s << u"alicepw"_s << u"vpn.example"_s;
    // No record contains "zz": user, password and VPN server stay empty.
    QTest::newRow("no record") << u"zz"_s << QString() << QString() << QString();
}

void TestLoginWindow::typingFillsFromHistory()
{
    QFETCH(QString, typed);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, vpnServer);
    addHistory(u"10.1.2.30"_s, u"bob"_s, false, false, false, u"bobpw"_s);
    addHistory(u"host.example:8080"_s, u"alice"_s, true, false, true, u"alicepw"_s, u"vpn.example"_s);
    // The window starts at a server whose entry names a default VM; the box is then emptied.
    addHistory(u"kept.example"_s, u"kim"_s, false, false, false, QString(), QString(), u"kept"_s);
    clientIni()->writeString(u"system"_s, u"host"_s, u"kept.example"_s);
    LoginWindow window;
    // The default VM comes from kept.example's record, which the ini host selected at creation.
    QCOMPARE(window.shownChoice().defaultVmId, u"kept"_s);
    child<QComboBox>(window, u"cbbServers"_s)->setEditText(QString());
    window.show();
    // The window must be active for the key events to reach the focused widget.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    child<QComboBox>(window, u"cbbServers"_s)->setFocus();
    QVERIFY(QApplication::focusWidget());
    // keyClicks sends one key event per character to the widget inside the combo box that has the
    // focus, as a keyboard would.
    QTest::keyClicks(QApplication::focusWidget(), typed);
    QCOMPARE(child<QLineEdit>(window, u"edtUser"_s)->text(), user);
    QCOMPARE(child<QLineEdit>(window, u"edtPasswd"_s)->text(), password);
    QCOMPARE(window.vpnChoice().server, vpnServer);
    // The tunnel box follows whether the matched record has a VPN server.
    QCOMPARE(child<QCheckBox>(window, u"chbInternetConnect"_s)->isChecked(), !vpnServer.isEmpty());
    if (user.isEmpty())
        QCOMPARE(window.shownChoice().defaultVmId, u"kept"_s);
}

void TestLoginWindow::knownServiceUrl_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("lastServiceUrl");
    QTest::addColumn<QString>("url");
    // The first start has only the ini's host, always with http.
    QTest::newRow("port 443 at the first start")
        << u"name:443"_s << u"http://name:443/OZDesktop/Service.asmx"_s << u"https://name:443/OZDesktop/Service.asmx"_s;
    // Any other port gives http with the port kept, even after an https login.
    QTest::newRow("another port") << u"name:8080"_s << u"https://name/OZDesktop/Service.asmx"_s
                                  << u"http://name:8080/OZDesktop/Service.asmx"_s;
    // A bare host takes the scheme of the last service URL.
    QTest::newRow("bare host after an https login")
        << u"name"_s << u"https://name/OZDesktop/Service.asmx"_s << u"https://name/OZDesktop/Service.asmx"_s;
    QTest::newRow("bare host at the first start")
        << u"name"_s << u"http://name/OZDesktop/Service.asmx"_s << u"http://name/OZDesktop/Service.asmx"_s;
}

void TestLoginWindow::knownServiceUrl()
{
    QFETCH(QString, server);
    QFETCH(QString, lastServiceUrl);
    // QTEST compares the static function's result with the row's url column.
    QTEST(LoginWindow::knownServiceUrlOf(server, lastServiceUrl), "url");
}

void TestLoginWindow::promptAfterASession_data()
{
    QTest::addColumn<bool>("remember");
    QTest::addColumn<bool>("unreachable");       // back after the fourth refresh failure, not by "切换用户"
    QTest::addColumn<QString>("typedAfterUser"); // typed at the end of the user name on the return
    QTest::addColumn<QString>("passwordShown");
    QTest::newRow("切换用户") << false << false << QString() << QString();
    QTest::newRow("fourth refresh failure") << false << true << QString() << QString();
    // With remember checked at the first login, the return shows the password typed then.
    QTest::newRow("remembered password") << true << false << QString() << u"demo123"_s;
    QTest::newRow("remembered password, fourth refresh failure") << true << true << QString() << u"demo123"_s;
    // Typing "2" after "demo" changes the user name, so the password remembered for demo is no
    // longer shown.
    QTest::newRow("user name edited") << true << false << u"2"_s << QString();
}

// The window is made once per run: back at the login after a session, the next person at the machine finds
// the server and the user name, but the password only when the last user asked for it to be remembered.
void TestLoginWindow::promptAfterASession()
{
    QFETCH(bool, remember);
    QFETCH(bool, unreachable);
    QFETCH(QString, typedAfterUser);
    QFETCH(QString, passwordShown);
    const QString server = serverText(*m_sim);
    // The first prompt starts at the simulated service's server.
    clientIni()->writeString(u"system"_s, u"host"_s, server);
    // Empty before the first prompt; prompt makes the window into it, and the second prompt must
    // reuse that object, as checked after it.
    std::unique_ptr<LoginWindow> login;
    {
        ModalWatch watch;
        watch.on("LoginWindow", [remember](QWidget* window) {
            // The handler does nothing until the login window is active, so the keys reach it.
            if (!window->isActiveWindow())
                return false;
            // Clicks into the user box and types through whatever holds the focus; Tab moves the
            // focus on to the password box.
            QTest::mouseClick(child<QLineEdit>(*window, u"edtUser"_s), Qt::LeftButton);
            QTest::keyClicks(QApplication::focusWidget(), u"demo"_s);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClicks(QApplication::focusWidget(), u"demo123"_s);
            if (remember)
                QTest::mouseClick(child<QCheckBox>(*window, u"chbRememberPassword"_s), Qt::LeftButton);
            QTest::mouseClick(child<QPushButton>(*window, u"btnLogin"_s), Qt::LeftButton);
            return true;
        });
        const LoginOutcome outcome = LoginWindow::prompt(login, {}, LoginRequest{});
        QVERIFY(outcome.session);
        QCOMPARE(outcome.session->user, u"demo"_s);
    }
    LoginWindow* const first = login.get();
    // The main window marks another default VM during the session.
    loginHistory().saveDefaultVm(server, u"vm-marked"_s);
    QString defaultVmShown;
    QString serverShown;
    QString userShown;
    QString passwordLeft;
    bool noticeShown = false;
    QWidget* focusAfterEnter = nullptr;
    // Counted so the Enter press with an empty password box can be shown to send nothing.
    const qsizetype requestsBefore = m_sim->requestBodies().size();
    {
        ModalWatch watch;
        watch.on("LoginWindow", [&](QWidget* window) {
            if (!window->isActiveWindow())
                return false;
            serverShown = child<QComboBox>(*window, u"cbbServers"_s)->currentText();
            defaultVmShown = static_cast<LoginWindow*>(window)->shownChoice().defaultVmId;
            userShown = child<QLineEdit>(*window, u"edtUser"_s)->text();
            // This label carries the unreachable notice; its visibility is compared with the row's
            // unreachable flag.
            noticeShown = child<QLabel>(*window, u"MlSkinLabel1"_s)->isVisible();
            QTest::mouseClick(child<QLineEdit>(*window, u"edtUser"_s), Qt::LeftButton);
            // End puts the cursor after "demo" so typedAfterUser is appended, "demo" becoming
            // "demo2" in the last row.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
            QTest::keyClicks(QApplication::focusWidget(), typedAfterUser);
            // Read after the typing, so an edited user name shows its effect on the password box.
            passwordLeft = child<QLineEdit>(*window, u"edtPasswd"_s)->text();
            // Enter in the user box logs in only with a password in its box.
            if (passwordLeft.isEmpty()) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                focusAfterEnter = QApplication::focusWidget();
            }
            // Exit ends the prompt with exitRequested and no session.
            QTest::mouseClick(child<QPushButton>(*window, u"btnExit"_s), Qt::LeftButton);
            return true;
        });
        LoginRequest back;
        back.unreachableNotice = unreachable;
        // Marks this prompt as a return from a session; unreachableNotice marks the return after
        // refresh failures.
        back.switchingUser = true;
        const LoginOutcome outcome = LoginWindow::prompt(login, {}, back);
        QVERIFY(!outcome.session);
        QVERIFY(outcome.exitRequested);
    }
    // The same window object came up again.
    QCOMPARE(login.get(), first);
    QCOMPARE(serverShown, server);
    QCOMPARE(defaultVmShown, u"vm-marked"_s);
    QCOMPARE(userShown, u"demo"_s);
    QCOMPARE(passwordLeft, passwordShown);
    QCOMPARE(noticeShown, unreachable);
    // With no password left, Enter in the user box moved the focus to the password box and sent no
    // request.
    if (passwordShown.isEmpty()) {
        QCOMPARE(focusAfterEnter, child<QLineEdit>(*login, u"edtPasswd"_s));
        QCOMPARE(m_sim->requestBodies().size(), requestsBefore);
    }
}

void TestLoginWindow::enterKeys_data()
{
    QTest::addColumn<QString>("box"); // where the cursor is when Enter is pressed
    QTest::addColumn<bool>("server");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("loginEnabled");
    QTest::addColumn<QString>("focusAfter"); // empty: logged in
    // In the server box Enter logs in when user and password are both filled.
    QTest::newRow("server box, a remembered login") << "cbbServers" << true << "demo"
                                                    << "demo123" << true << "";
    // Otherwise the focus moves to the first empty box, the user before the password.
    QTest::newRow("server box, no user name") << "cbbServers" << true << ""
                                              << "" << true << "edtUser";
    QTest::newRow("server box, no password") << "cbbServers" << true << "demo"
                                             << "" << true << "edtPasswd";
    // An empty server keeps the focus in the server box even with user and password filled.
    QTest::newRow("server box empty") << "cbbServers" << false << "demo"
                                      << "demo123" << true << "cbbServers";
    QTest::newRow("user box, no password") << "edtUser" << true << "demo"
                                           << "" << true << "edtPasswd";
    QTest::newRow("user box, all filled") << "edtUser" << true << "demo"
                                          << "demo123" << true << "";
    QTest::newRow("password box, no user name") << "edtPasswd" << true << ""
                                                << "demo123" << true << "edtUser";
    QTest::newRow("password box, all filled") << "edtPasswd" << true << "demo"
                                              << "demo123" << true << "";
    // With the login button disabled, Enter does not log in and the focus stays put.
    QTest::newRow("password box, login disabled") << "edtPasswd" << true << "demo"
                                                  << "demo123" << false << "edtPasswd";
}

// Enter goes to the widget that has the focus, as a keyboard sends it.
void TestLoginWindow::enterKeys()
{
    QFETCH(QString, box);
    QFETCH(bool, server);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, loginEnabled);
    QFETCH(QString, focusAfter);
    // The server comes only from the ini host; an empty host leaves the box empty.
    clientIni()->writeString(u"system"_s, u"host"_s, server ? serverText(*m_sim) : QString());
    LoginWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The server box has the cursor when the window comes up.
    QVERIFY(child<QComboBox>(window, u"cbbServers"_s)->isAncestorOf(QApplication::focusWidget()) ||
            QApplication::focusWidget() == child<QComboBox>(window, u"cbbServers"_s));
    child<QLineEdit>(window, u"edtUser"_s)->setText(user);
    child<QLineEdit>(window, u"edtPasswd"_s)->setText(password);
    child<QPushButton>(window, u"btnLogin"_s)->setEnabled(loginEnabled);
    // Focus given to the combo box may land on its line edit, which is why the checks also accept
    // a descendant.
    child<QWidget>(window, box)->setFocus();
    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused);
    QTest::keyClick(focused, Qt::Key_Return);
    if (focusAfter.isEmpty()) {
        // Accepted with a session id means the login call ran to its end.
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QVERIFY(!window.session().id.isEmpty());
        return;
    }
    QVERIFY(window.isVisible());
    // No request reached the service, so Enter only moved the focus.
    QVERIFY(m_sim->requestBodies().isEmpty());
    auto* expected = child<QWidget>(window, focusAfter);
    // On a mismatch the message names the widget that holds the focus.
    QVERIFY2(QApplication::focusWidget() == expected || expected->isAncestorOf(QApplication::focusWidget()),
             qPrintable(QApplication::focusWidget()->objectName()));
}

void TestLoginWindow::savedLoginByEvent()
{
    // bob's record for the same server would fill bob and bobpw if the history won.
    addHistory(u"other"_s, u"bob"_s, true, false, false, u"bobpw"_s);
    LoginWindow window;
    ServerLogin saved;
    saved.server = u"other"_s;
    saved.user = u"carol"_s;
    saved.password = u"as typed"_s;
    // The flags arrive as text: " TRUE " with spaces checks remember, "yes" leaves automatic login
    // unchecked, and "true" checks the tunnel box.
    saved.rememberPassword = u" TRUE "_s;
    saved.autoLogin = u"yes"_s;
    saved.throughTunnel = u"true"_s;
    saved.vpnServer = u"vpn.example"_s;
    saved.vpnPort = u"1194"_s;
    saved.defaultVmId = u"vm-7"_s;
    {
        // sendEvent delivers synchronously, so the window has handled the event when the block
        // ends and the event is destroyed.
        LoadLoginInfoEvent event(saved);
        QApplication::sendEvent(&window, &event);
    }
    // The record wins over what the history gives for the same server.
    QCOMPARE(child<QComboBox>(window, u"cbbServers"_s)->currentText(), u"other"_s);
    QCOMPARE(child<QLineEdit>(window, u"edtUser"_s)->text(), u"carol"_s);
    QCOMPARE(child<QLineEdit>(window, u"edtPasswd"_s)->text(), u"as typed"_s);
    QVERIFY(child<QCheckBox>(window, u"chbRememberPassword"_s)->isChecked());
    QVERIFY(!child<QCheckBox>(window, u"chbAutoLogin"_s)->isChecked());
    QVERIFY(child<QCheckBox>(window, u"chbInternetConnect"_s)->isChecked());
    QCOMPARE(window.vpnChoice().server, u"vpn.example"_s);
    QCOMPARE(window.vpnChoice().port, u"1194"_s);
    QCOMPARE(window.shownChoice().defaultVmId, u"vm-7"_s);
}

void TestLoginWindow::exitButton()
{
    LoginWindow window;
    auto* exit = child<QPushButton>(window, u"btnExit"_s);
    // Before exec the button reads one text and, checked inside the running exec, another.
    QCOMPARE(exit->text(), u"取消"_s);
    // A zero-interval single shot runs inside exec's event loop, after the window is up.
    QTimer::singleShot(0, &window, [&] {
        QCOMPARE(exit->text(), u"退出"_s);
        exit->click();
    });
    // Exit rejects the dialog and sets exitRequested.
    QCOMPARE(window.exec(), int(QDialog::Rejected));
    QVERIFY(window.exitRequested());
    // The panel toggle and the VPN settings picture are in place.
    QCOMPARE(child<QToolButton>(window, u"MlSkinIB_loginH"_s)->text(), u">>"_s);
    QCOMPARE(child<QToolButton>(window, u"SB_OpenVPNSetting"_s)->toolTip(), u"设置"_s);
}

// Receives what QDesktopServices would hand to the desktop.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // QDesktopServices calls the handler by the slot name "open", so it has to stay a slot with
    // this name.
    void open(const QUrl& url) { opened.append(url); }
};

void TestLoginWindow::linkOpensOrganisationAddress_data()
{
    QTest::addColumn<QString>("corpUrl");
    QTest::addColumn<QString>("opened");
    QTest::newRow("web address") << u"https://www.example.org/desk"_s << u"https://www.example.org/desk"_s;
    // Spaces around the text are trimmed, and http is added when no scheme is given.
    QTest::newRow("without scheme") << u" www.example.org "_s << u"http://www.example.org"_s;
    // Blank text falls back to the fixed address.
    QTest::newRow("blank") << u"  "_s << u"https://www.velmar.com/"_s;
    // A scheme other than http or https also falls back to the fixed address.
    QTest::newRow("not a web address") << u"file:///etc/passwd"_s << u"https://www.velmar.com/"_s;
}

void TestLoginWindow::linkOpensOrganisationAddress()
{
    QFETCH(QString, corpUrl);
    UrlCatcher catcher;
    // file is routed to the catcher as well, so a file URL opened by the window would show up in
    // the size check.
    for (const QString& scheme : {u"http"_s, u"https"_s, u"file"_s})
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    // Restores the desktop's own handling of the three schemes however the function ends.
    const auto restore = qScopeGuard([] {
        for (const QString& scheme : {u"http"_s, u"https"_s, u"file"_s})
            QDesktopServices::unsetUrlHandler(scheme);
    });
    const QString before = branding().corpUrl;
    // branding() is shared by every test; the old value is put back right after the click.
    branding().corpUrl = corpUrl;
    LoginWindow window;
    child<QPushButton>(window, u"MlURLButton1"_s)->click();
    branding().corpUrl = before;
    // Exactly one URL was handed on per click.
    QCOMPARE(catcher.opened.size(), 1);
    QTEST(catcher.opened.constFirst().toString(), "opened");
}

// ---- Logins ----

void TestLoginWindow::normalLogin_data()
{
    QTest::addColumn<bool>("remember");
    QTest::newRow("password remembered") << true;
    QTest::newRow("password not remembered") << false;
}

void TestLoginWindow::normalLogin()
{
    QFETCH(bool, remember);
    const QString server = serverText(*m_sim);
    clientIni()->writeString(u"system"_s, u"host"_s, server);
    LoginWindow window;
    ModalWatch watch;
    // Any message box during the login is recorded, so an empty list proves none came up.
    answerBoxes(watch);
    QTimer::singleShot(0, &window, [&] {
        // The user name has spaces around it; the session holds it trimmed, " demo " becoming
        // "demo".
        child<QLineEdit>(window, u"edtUser"_s)->setText(u" demo "_s);
        child<QLineEdit>(window, u"edtPasswd"_s)->setText(u"demo123"_s);
        child<QCheckBox>(window, u"chbRememberPassword"_s)->setChecked(remember);
        QTest::mouseClick(child<QPushButton>(window, u"btnLogin"_s), Qt::LeftButton);
    });
    QCOMPARE(window.exec(), int(QDialog::Accepted));
    QVERIFY(m_boxTexts.isEmpty());

    QVERIFY(!window.session().id.isEmpty());
    QCOMPARE(window.session().user, u"demo"_s);
    QCOMPARE(window.session().password, u"demo123"_s);
    QCOMPARE(window.session().server, server);
    QCOMPARE(window.session().serviceUrl, u"http://"_s + server + u"/OZDesktop/Service.asmx"_s);
    QCOMPARE(window.session().serverVersion, u"v1.0.170315"_s);
    // Without a tunnel the VPN port still reads "80".
    QCOMPARE(window.vpnChoice().port, u"80"_s);

    // The login itself wrote these keys; iniOnDisk reads them from the file.
    QCOMPARE(iniOnDisk(u"host"_s), server);
    QCOMPARE(iniOnDisk(u"User"_s), u"demo"_s);
    // The ini stores the flag as "1" or "0", while the history entry stores "true" or "false".
    QCOMPARE(iniOnDisk(u"rememberpwd"_s), remember ? u"1"_s : u"0"_s);
    QCOMPARE(iniOnDisk(u"byInternetConnect"_s), u"0"_s);
    // The password reaches the file only when the user asked for it.
    QCOMPARE(unscramblePassword(iniOnDisk(u"Passwd"_s)), remember ? u"demo123"_s : QString());

    // Reloading from the file checks what was saved, not what the window holds in memory.
    loginHistory().load();
    const ServerLoginList& entries = loginHistory().entries();
    QCOMPARE(entries.count(), 1);
    QCOMPARE(entries.at(0)->server, server);
    QCOMPARE(entries.at(0)->user, u"demo"_s);
    QCOMPARE(entries.at(0)->rememberPassword, remember ? u"true"_s : u"false"_s);
    QCOMPARE(unscramblePassword(entries.at(0)->password), remember ? u"demo123"_s : QString());

    // Each log line has a tag; the success line carries the session id and the URL line the
    // service URL.
    QCOMPARE(logMessages(u"登录成功"_s), QStringList{u"SessionId="_s + window.session().id});
    QCOMPARE(logMessages(u"sServerURL"_s), QStringList{window.session().serviceUrl});
    QVERIFY(logMessages(u"MessaGe"_s).contains(u"get version ok:v1.0.170315"_s));
    // No log line of any tag holds the password in clear.
    for (const auto& [tag, message] : testsupport::clientLogLines())
        QVERIFY2(!message.contains(u"demo123"_s), qPrintable(tag));
}

void TestLoginWindow::anonymousStartupLogin()
{
    // A service that allows anonymous login and reports server version "1.0.9".
    m_sim = startService(QJsonObject{{u"anonymousLogin"_s, true}, {u"serverVersion"_s, u"1.0.9"_s}});
    QVERIFY(m_sim);
    clientIni()->writeString(u"system"_s, u"host"_s, serverText(*m_sim));
    // Written to disk before the window is built.
    clientIni()->updateFile();
    // The first login of a run with anonymousLogin set logs in as guest without any input.
    LoginWindow window(LoginWindowSetup{.firstLoginOfRun = true, .anonymousLogin = true});
    ModalWatch watch;
    answerBoxes(watch);
    QCOMPARE(window.exec(), int(QDialog::Accepted));
    QCOMPARE(window.session().user, u"guest"_s);
    QVERIFY(!window.session().id.isEmpty());
    QVERIFY(window.session().anonymous);
    // The automatic attempt clears the first-login flag.
    QVERIFY(!window.isFirstLoginOfRun());
    // A server version that starts with a digit sorts below "v1.0.160315".
    QCOMPARE(m_boxTexts.size(), 1);
    QVERIFY(m_boxTexts.constFirst().startsWith(u"服务器版本（1.0.9）过低"_s));
    QCOMPARE(logMessages(u"登录成功"_s), QStringList{u"xx SessionId="_s + window.session().id + u",userid=guest"_s});
    // An anonymous login writes no config.
    QVERIFY(!logMessages(u"MessaGe"_s).contains(u"Save Config OK"_s));
}

void TestLoginWindow::automaticStartupLogin_data()
{
    QTest::addColumn<bool>("remembered");
    QTest::newRow("password remembered") << true;
    QTest::newRow("no password") << false;
}

void TestLoginWindow::automaticStartupLogin()
{
    QFETCH(bool, remembered);
    const QString server = serverText(*m_sim);
    // The record asks for automatic login; only whether the password is remembered changes by row.
    addHistory(server, u"demo"_s, remembered, true, false, u"demo123"_s);
    clientIni()->writeString(u"system"_s, u"host"_s, server);
    LoginWindow window(LoginWindowSetup{.firstLoginOfRun = true});
    ModalWatch watch;
    answerBoxes(watch);
    if (remembered) {
        // With a remembered password exec logs in on its own, without a click.
        QCOMPARE(window.exec(), int(QDialog::Accepted));
        QCOMPARE(window.session().user, u"demo"_s);
        QVERIFY(!window.session().id.isEmpty());
    } else {
        // No message; the focus waits in the password box; the automation never runs again this run.
        window.show();
        // QTRY waits until the automatic attempt has passed and cleared the flag.
        QTRY_VERIFY(!window.isFirstLoginOfRun());
        QVERIFY(window.isVisible());
        QCOMPARE(window.focusWidget(), child<QLineEdit>(window, u"edtPasswd"_s));
        QVERIFY(window.session().id.isEmpty());
        // Hiding and showing again does not retry: 100 ms later there is still no session.
        window.hide();
        window.show();
        QTest::qWait(100);
        QVERIFY(window.session().id.isEmpty());
    }
    QVERIFY(m_boxTexts.isEmpty());
}

void TestLoginWindow::failures_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("vpnServer");
    QTest::addColumn<QString>("dialResult");
    QTest::addColumn<bool>("cancelLogin");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    // "SERVER" is replaced in failures() by serverText(*m_sim).
    const QString server = u"SERVER"_s;
    const QString none;
    // A blank server, user or password is refused before any call, with the focus on the blank
    // box.
    QTest::newRow("empty server") << u"  "_s << u"demo"_s << u"demo123"_s << none << none << false
                                  << u"服务器不能为空！"_s << u"cbbServers"_s;
    QTest::newRow("empty user") << server << u" "_s << u"demo123"_s << none << none << false << u"用户名不能为空！"_s
                                << u"edtUser"_s;
    QTest::newRow("empty password") << server << u"demo"_s << u"  "_s << none << none << false << u"密码不能为空！"_s
                                    << u"edtPasswd"_s;
    // A wrong password reaches the service and fails; no focus is checked.
    QTest::newRow("wrong password") << server << u"demo"_s << u"nope"_s << none << none << false << u"登录失败！"_s
                                    << none;
    // The service delays its answer so the waiting dialog can be cancelled; no message box comes
    // up.
    QTest::newRow("cancelled login call")
        << server << u"demo"_s << u"demo123"_s << none << none << true << none << none;
    // "-" means the tunnel box is checked with an empty VPN server, which is refused with a
    // message box before any dial.
    QTest::newRow("no VPN server") << server << u"demo"_s << u"demo123"_s << u"-"_s << none << false
                                   << u"没有设置外网连接服务器地址！"_s << none;
    // In the dial rows the dialler returns the given result; the reason shows in the dial error
    // dialog and the focus goes to the tunnel box.
    QTest::newRow("dial timed out") << server << u"demo"_s << u"demo123"_s << u"10.9.8.7"_s
                                    << dialResult(-2, u"whatever"_s) << false << u"尝试连接超时！"_s
                                    << u"chbInternetConnect"_s;
    QTest::newRow("dial refused the user")
        << server << u"demo"_s << u"demo123"_s << u"10.9.8.7"_s << dialResult(1002, u"AUTH_FAILED"_s) << false
        << u"用户或密码设置错误！"_s << u"chbInternetConnect"_s;
    // With a VPN server and no result set, FAKE_WENDREL_RESULT stays unset, so the dialler writes
    // nothing.
    QTest::newRow("dialler wrote nothing") << server << u"demo"_s << u"demo123"_s << u"10.9.8.7"_s << none << false
                                           << u"未知错误！"_s << u"chbInternetConnect"_s;
}

void TestLoginWindow::failures()
{
    QFETCH(QString, server);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, vpnServer);
    QFETCH(QString, dialResult);
    QFETCH(bool, cancelLogin);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    if (server == u"SERVER"_s)
        server = serverText(*m_sim);
    // The rows' "none" is a null QString, so isNull tells an absent result from a given one.
    if (!dialResult.isNull())
        qputenv("FAKE_WENDREL_RESULT", dialResult.toUtf8());
    // A 5 s delay leaves time to cancel; the elapsed check at the end needs the wait to end well
    // before it.
    if (cancelLogin)
        m_sim->setFault(SimulatedService::Fault::Delay, 1, 5000);

    LoginWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    child<QComboBox>(window, u"cbbServers"_s)->setEditText(server);
    child<QLineEdit>(window, u"edtUser"_s)->setText(user);
    child<QLineEdit>(window, u"edtPasswd"_s)->setText(password);
    if (!vpnServer.isEmpty()) {
        child<QCheckBox>(window, u"chbInternetConnect"_s)->setChecked(true);
        VpnChoice vpn = window.vpnChoice();
        // "-" becomes an empty VPN server.
        vpn.server = vpnServer == u"-"_s ? QString() : vpnServer;
        window.setVpnChoice(vpn);
    }

    ModalWatch watch;
    answerBoxes(watch);
    QString dialError;
    // Keeps the dial error text and closes the dialog with its close button.
    watch.on("DialErrorDialog", [&](QWidget* dialog) {
        dialError = dialog->findChild<QLabel*>(u"lblmsg"_s)->text();
        return pressButton(dialog, u"关闭"_s);
    });
    // The call's waiting dialog: cancelled once its worker runs.
    watch.on("QDialog", [&](QWidget* dialog) {
        if (!cancelLogin)
            return false;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The first sight of the dialog is kept in a dynamic property; Cancel is pressed only once
        // 200 ms have passed since then.
        if (!dialog->property("seenAt").isValid())
            dialog->setProperty("seenAt", now);
        return now - dialog->property("seenAt").toLongLong() >= 200 && pressButton(dialog, u"取消"_s);
    });
    QElapsedTimer clock;
    clock.start();
    // The checks right after the click need the whole attempt, with each modal answered by the
    // watch, to end within this call.
    QTest::mouseClick(child<QPushButton>(window, u"btnLogin"_s), Qt::LeftButton);

    // The window stays open with everything as before the click.
    QVERIFY(window.isVisible());
    // 0 is neither Accepted nor Rejected: the dialog was not ended.
    QCOMPARE(window.result(), 0);
    QVERIFY(window.session().id.isEmpty());
    auto* login = child<QPushButton>(window, u"btnLogin"_s);
    QVERIFY(login->isEnabled());
    QCOMPARE(login->text(), u"登录"_s);
    QCOMPARE(child<QPushButton>(window, u"btnExit"_s)->text(), u"退出"_s);
    // Each input and the VPN settings button is enabled again after the failure.
    for (const char* name : {"cbbServers", "edtUser", "edtPasswd", "chbRememberPassword", "chbAutoLogin",
                             "SB_OpenVPNSetting", "chbInternetConnect"})
        QVERIFY2(window.findChild<QWidget*>(QString::fromLatin1(name))->isEnabled(), name);

    // Rows without a dial: one message box, or none when the call was cancelled.
    if (dialResult.isNull() && vpnServer.isEmpty()) {
        QCOMPARE(m_boxTexts, message.isEmpty() ? QStringList() : QStringList{message});
    } else if (vpnServer == u"-"_s) {
        QCOMPARE(m_boxTexts, QStringList{message});
    } else {
        QVERIFY(m_boxTexts.isEmpty());
        QCOMPARE(dialError, u"外网无法连通，不能使用外网连接！\n（请确保以管理员身份运行程序）\n"_s + message);
        QCOMPARE(logMessages(u"VPN拨号失败"_s).size(), 1);
        // Before the dial and after it failed the tunnel is asked to end; OpenVPN runs as root, so a
        // signal from the client by its name would fail.
        QCOMPARE(m_tunnel->commands(), (QList<QByteArray>{"signal SIGTERM", "signal SIGTERM"}));
        // kOpenVpnPid was not ended through the process hook.
        QVERIFY(!m_ended.contains(kOpenVpnPid));
        QCOMPARE(logMessages(u"结束外网连接"_s), (QStringList{u"openvpn 已结束"_s, u"openvpn 已结束"_s}));
    }
    // A failed or cancelled login call ends the tunnel too.
    if (message == u"登录失败！"_s || cancelLogin)
        QCOMPARE(m_tunnel->commands(), QList<QByteArray>{"signal SIGTERM"});
    if (!focus.isEmpty())
        QCOMPARE(window.focusWidget()->objectName(), focus);
    if (message == u"登录失败！"_s)
        QCOMPARE(logMessages(u"登录失败"_s).size(), 1);
    if (cancelLogin)
        QVERIFY2(clock.elapsed() < 4000, "the cancel ended the wait at once");
}

void TestLoginWindow::tunnelLogin()
{
    const QString server = serverText(*m_sim);
    // The dialler reports a result the window takes as a dial that went through, since exec
    // accepts.
    qputenv("FAKE_WENDREL_RESULT", dialResult(1001, u"connected"_s).toUtf8());
    LoginWindow window;
    ModalWatch watch;
    answerBoxes(watch);
    QTimer::singleShot(0, &window, [&] {
        child<QComboBox>(window, u"cbbServers"_s)->setEditText(server);
        child<QLineEdit>(window, u"edtUser"_s)->setText(u"demo"_s);
        child<QLineEdit>(window, u"edtPasswd"_s)->setText(u"demo123"_s);
        child<QCheckBox>(window, u"chbInternetConnect"_s)->setChecked(true);
        VpnChoice vpn = window.vpnChoice();
        vpn.server = u"10.9.8.7"_s;
        window.setVpnChoice(vpn);
        // click() runs the login within exec's event loop.
        child<QPushButton>(window, u"btnLogin"_s)->click();
    });
    QCOMPARE(window.exec(), int(QDialog::Accepted));
    QVERIFY(m_boxTexts.isEmpty());
    QVERIFY(window.session().throughTunnel);
    // An earlier tunnel is ended before the dial; the tunnel it brought up is left running.
    QCOMPARE(m_tunnel->commands(), QList<QByteArray>{"signal SIGTERM"});
    QVERIFY(!m_ended.contains(kOpenVpnPid));
    // The tunnel choice is written to the ini as "1".
    QCOMPARE(iniOnDisk(u"byInternetConnect"_s), u"1"_s);

    // The dialler's command line holds the fields but the password's, which stays empty; the scrambled
    // password comes over its standard input and reads back as typed.
    const QString record = m_dir.filePath(u"wendrel-record"_s);
    // The recorded arguments are the VPN server, port "80" from the VPN choice, the user and "30";
    // no password.
    QCOMPARE(testsupport::recordedArguments(record), (QStringList{u"10.9.8.7"_s, u"80"_s, u"demo"_s, u"30"_s}));
    const QString input = testsupport::readRecord(record).value(u"stdin"_s);
    QCOMPARE(unscramblePassword(input), u"demo123"_s);
    // The log shows the command line as it was: without the password.
    const QStringList started = logMessages(u"开始拨号"_s);
    QCOMPARE(started.size(), 1);
    // The two spaces between "demo" and "30" are where the empty password argument sits.
    QVERIFY(started.constFirst().endsWith(u"wendrel 10.9.8.7 80 demo  30"_s));
    QVERIFY(!started.constFirst().contains(input));
    // The login went through the tunnel.
    bool vpnLogin = false;
    for (const QByteArray& body : m_sim->requestBodies())
        vpnLogin = vpnLogin || (body.contains("Login") && body.contains(">true<"));
    QVERIFY(vpnLogin);
}

void TestLoginWindow::dialFailureReason_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reason");
    QTest::newRow("time-out") << u"尝试连接超时"_s << u"尝试连接超时"_s;
    // "connect to" followed by "failed" gives the address and port reason.
    QTest::newRow("address") << u"TCP: connect to [AF_INET]10.0.0.1:1194 failed"_s << u"服务器地址或端口设置错误"_s;
    // The same words in the other order give the unknown reason, so the match depends on "connect
    // to" coming before "failed".
    QTest::newRow("failed before connect") << u"failed; connect to [AF_INET]x"_s << u"未知错误"_s;
    QTest::newRow("auth") << u"AUTH: Received control message: AUTH_FAILED"_s << u"用户或密码设置错误"_s;
    QTest::newRow("tap") << u"There are no TAP-Windows adapters on this system."_s
                         << u"没有安装外网连接所需的网卡驱动"_s;
    // status=5 gives the permission reason; another status gives the general flush reason.
    QTest::newRow("flush denied")
        << u"FlushIpNetTable failed on interface [3] (status=5)"_s
        << u"配置网络（flushIpNetTable）失败，没有权限操作，请确认当前登录的windows帐号拥有配置网络权限！"_s;
    QTest::newRow("flush") << u"FlushIpNetTable failed on interface [3] (status=2)"_s
                           << u"配置网络（flushIpNetTable）失败！"_s;
    // Messages that match no case give the unknown reason.
    QTest::newRow("result file missing") << u"get result failed"_s << u"未知错误"_s;
    QTest::newRow("closed early") << u"unfinish"_s << u"未知错误"_s;
}

void TestLoginWindow::dialFailureReason()
{
    QFETCH(QString, message);
    // QTEST compares the static function's result with the row's reason column.
    QTEST(LoginWindow::dialFailureReason(message), "reason");
}

void TestLoginWindow::startupHandsOverToUpgrader()
{
    // The service reports client version 6.0.17, newer than the running 6.0.16.915.
    m_sim = startService(QJsonObject{{u"clientVersion"_s, u"6.0.17"_s}});
    QVERIFY(m_sim);
    QTemporaryDir programDir;
    // STUB_PROGRAM is copied as Quillet into a temporary program directory, which
    // CORVANE_PROGRAM_DIR points the launch at.
    QVERIFY(QFile::copy(QStringLiteral(STUB_PROGRAM), programDir.filePath(u"Quillet"_s)));
    const QString record = m_dir.filePath(u"quillet-record"_s);
    // The launched program writes its arguments to this record and exits with code 0.
    qputenv("STAND_IN_RECORD", record.toLocal8Bit());
    qputenv("STAND_IN_EXIT", "0");
    qputenv("CORVANE_PROGRAM_DIR", programDir.path().toLocal8Bit());
    // Clears the three variables however the function ends, so later functions launch as before.
    const auto restore = qScopeGuard([] {
        qunsetenv("CORVANE_PROGRAM_DIR");
        qunsetenv("STAND_IN_EXIT");
        qunsetenv("STAND_IN_RECORD");
    });
    const QString server = serverText(*m_sim);
    // Automatic login is set, so without the upgrade exec would log in on its own.
    addHistory(server, u"demo"_s, true, true, false, u"demo123"_s);
    clientIni()->writeString(u"system"_s, u"host"_s, server);
    LoginWindow window(LoginWindowSetup{.firstLoginOfRun = true});
    ModalWatch watch;
    answerBoxes(watch);
    // A newer version starts the upgrader without asking; no login starts.
    QCOMPARE(window.exec(), int(QDialog::Rejected));
    QVERIFY(window.exitRequested());
    QVERIFY(window.session().id.isEmpty());
    QVERIFY(m_boxTexts.isEmpty());
    // The upgrader runs as its own process; QTRY waits for its record to appear.
    QTRY_VERIFY(QFile::exists(record));
    // It gets the server, the running version and the newer one.
    QCOMPARE(testsupport::recordedArguments(record), (QStringList{server, u"6.0.16.915"_s, u"6.0.17"_s}));
}

// QTEST_MAIN builds the application object the widgets need and runs every private slot above in
// order.
QTEST_MAIN(TestLoginWindow)
#include "tst_LoginWindow.moc"
