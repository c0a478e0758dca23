// The main window's rules, case by case: the power buttons' enabled state and confirmations, the restore's
// password and one-server rules, the count of failed refreshes, the session's dialogs closing when it ends,
// header sorting, the settings check boxes with their failure boxes, the password reset behind its waiting
// dialog, the column widths and the console address.

#include "client/ConsoleConnection.h"
#include "client/FirstLoadDialog.h"
#include "client/FullScreenBackdrop.h"
#include "client/MainWindow.h"
#include "client/PasswordCheckDialog.h"
#include "client/ServiceCallDialog.h"
#include "client/VmListDelegate.h"
#include "client/VmListModel.h"
#include "client/VmListView.h"

#include "mainwindow_support.h"

#include "client/ClientEvents.h"

#include "client/MessageBox.h"
#include "public/ClientFolders.h"
#include "public/ClientState.h"
#include "public/IniFile.h"
#include "public/LoginHistory.h"
#include "public/ProgramLaunch.h"

#include "platform/Registry.h"

#include "support/MessageBoxAnswerer.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <mutex>

using namespace Qt::StringLiterals;
using namespace mainwindowtest;

// Lets SimulatedService::Fault be a data column in passwordReset_data.
Q_DECLARE_METATYPE(SimulatedService::Fault)

namespace {

// "status|vmsip" per VM, joined by ";"; ids are the demo VMs' ids in order, then "vm4", "vm5".
ArrayOfOZVM demoRows(const QString& text)
{
    // A sixth or later record gets an empty id through ids.value.
    static const QStringList ids{officeVm, xpVm, devVm, u"vm4"_s, u"vm5"_s};
    ArrayOfOZVM vms;
    const QStringList records = text.split(u';');
    for (int i = 0; i < records.size(); ++i) {
        const QStringList f = records.at(i).split(u'|');
        OZVM vm;
        vm.Setid(ids.value(i));
        vm.Setname_(u"vm %1"_s.arg(i));
        vm.Setip(u"127.0.0.1"_s);
        vm.status = f.value(0).toInt();
        vm.Setvmsip(f.value(1));
        vms.append(vm);
    }
    return vms;
}

// Hands a result to the window as a finished refresh does.
void deliverRefresh(MainWindow& window, const ArrayOfOZVM& vms, const QString& error)
{
    // sendEvent delivers synchronously, so the merge has finished when this returns.
    RefreshVmListEvent handOver(RefreshResult{vms, error});
    QCoreApplication::sendEvent(&window, &handOver);
    // The merge starts the next refresh; these tests hand over every result themselves.
    window.findChild<QTimer*>(u"tmRefresh"_s)->stop();
}

// The class names of the dialogs and menus on screen.
QStringList shownDialogs()
{
    QStringList names;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Only visible dialogs and menus count, so one that is hidden and awaiting deletion does
        // not.
        if (widget->isVisible() && (qobject_cast<QDialog*>(widget) || qobject_cast<QMenu*>(widget)))
            names.append(QString::fromLatin1(widget->metaObject()->className()));
    }
    return names;
}

QString enabledButtons(MainWindow& window)
{
    QString flags;
    // One character per button in this fixed order, "1" when enabled: "100001" means only power on
    // and recovery.
    for (const char* name : {"btnPowerOn", "btnPowerOff", "btnShutdown", "btnReboot", "btnReset", "btnRecovery"})
        flags += window.findChild<QPushButton*>(QString::fromLatin1(name))->isEnabled() ? u'1' : u'0';
    return flags;
}

// Opens the settings page as the user does and types the new password into both boxes, moving on by Tab.
void typeNewPassword(MainWindow& window, const QString& password)
{
    QTest::mouseClick(window.findChild<QAbstractButton*>(u"btnSettingsPage"_s), Qt::LeftButton);
    // Relies on the settings page giving pwd1 the focus and Tab moving to pwd2. A failing check
    // here returns from this helper only, and the caller goes on.
    QCOMPARE(QApplication::focusWidget(), window.findChild<QLineEdit*>(u"pwd1"_s));
    QTest::keyClicks(QApplication::focusWidget(), password);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window.findChild<QLineEdit*>(u"pwd2"_s));
    QTest::keyClicks(QApplication::focusWidget(), password);
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void powerButtons_data();
    void powerButtons();
    void popupChecksLeaveTheButtons();
    void powerConfirmations_data();
    void powerConfirmations();
    void restoreRules_data();
    void restoreRules();
    void restoreAfterAnonymousLoginAsksNoPassword();
    void powerOperationFailure();
    void refreshFailures_data();
    void refreshFailures();
    void loginAfterRefreshFailuresRunsOutsideTheDelivery();
    void sessionEndClosesItsDialogs_data();
    void sessionEndClosesItsDialogs();
    void headerSorting();
    void clicksOnCells();
    void settingsPageShowsSettingsAndWritesNothing();
    void settingsPageIsTheNextUsers_data();
    void settingsPageIsTheNextUsers();
    void settingsBoxes_data();
    void settingsBoxes();
    void autoLoginIsSavedInTheHistory();
    void passwordReset_data();
    void passwordReset();
    void passwordResetWaitsBehindTheCallDialog();
    void columnWidths_data();
    void columnWidths();
    void consoleAddress_data();
    void consoleAddress();
    void consoleNotReachable();
    void loginWindowClosedEndsTheProgram();
    void creationDoesItsWorkBeforeAnyLogin();

private:
    std::unique_ptr<MainWindow> makeWindow(const std::function<void(Session&)>& adjust = {});

    QTemporaryDir m_programDir;
    // The simulated service every login and call of these tests goes to.
    std::unique_ptr<SimulatedService> m_sim;
    // The demo user's session, for the calls the tests make without a window.
    Session m_session;
    // Counts the prompts of the login hook installed by makeWindow. It is reset after the first
    // login, so it counts only later returns to the login window.
    int m_prompts = 0;
};

void TestMainWindow::initTestCase()
{
    QVERIFY(m_programDir.isValid());
    qputenv("CORVANE_PROGRAM_DIR", m_programDir.path().toLocal8Bit());
    // Starts the simulated service and the client with the stub programs used for remote desktop
    // and console.
    m_sim = startMainWindowFixture(QStringLiteral(STUB_RDP_CLIENT), QStringLiteral(STUB_VIEWER));
    QVERIFY(m_sim);
}

void TestMainWindow::cleanupTestCase()
{
    // Ends the programs the tests launched and waits up to 20 s for background work before the
    // service goes away.
    endOwnPrograms();
    QTRY_COMPARE_WITH_TIMEOUT(platform::BackgroundWork::runningCount(), 0, 20000);
    finishMainWindowFixture(m_sim);
}

void TestMainWindow::init()
{
    // A fresh login per test, so the calls made without a window use a valid session.
    const std::optional<Session> session = logInTo(m_sim->port(), demoUser, demoPassword);
    QVERIFY(session);
    m_session = *session;
    m_prompts = 0;
}

void TestMainWindow::cleanup()
{
    // Removes any console-port probe a test installed, and waits for background work started by
    // the test.
    setConsolePortProbe({});
    QTRY_COMPARE_WITH_TIMEOUT(platform::BackgroundWork::runningCount(), 0, 20000);
    // Runs pending deleteLater deletions so that windows and dialogs from this test are gone
    // before the next one starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A window logged in, not shown, its refresh timer off: the tests hand it results themselves. adjust
// changes the session the login yields.
std::unique_ptr<MainWindow> TestMainWindow::makeWindow(const std::function<void(Session&)>& adjust)
{
    auto window = std::make_unique<MainWindow>(clientTransport());
    const quint16 port = m_sim->port();
    // Each prompt logs in anew and lets adjust alter the resulting session, so a test can set
    // anonymous, user or default VM.
    window->setLoginPrompt([this, port, adjust](const LoginRequest&) {
        ++m_prompts;
        std::optional<Session> session = logInTo(port, demoUser, demoPassword);
        if (session && adjust)
            adjust(*session);
        return LoginOutcome{session};
    });
    window->logIn();
    // logIn used the prompt once; the count is reset so that tests see only later prompts.
    m_prompts = 0;
    return window;
}

void TestMainWindow::powerButtons_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QList<int>>("checked");
    QTest::addColumn<QString>("enabled");

    // Statuses 1, 0, 0, 3; the checked column indexes into these rows.
    const QString rows = u"1;0;0;3"_s;
    QTest::newRow("nothing checked") << rows << QList<int>{} << "000000";
    QTest::newRow("one off") << rows << QList<int>{1} << "100001";
    QTest::newRow("two off") << rows << QList<int>{1, 2} << "100001";
    // Statuses 1 and 3 both count as running.
    QTest::newRow("running ones, any non-zero state") << rows << QList<int>{0, 3} << "011111";
    QTest::newRow("on and off mixed: restore only") << rows << QList<int>{0, 1} << "000001";
}

void TestMainWindow::powerButtons()
{
    QFETCH(QString, rows);
    QFETCH(QList<int>, checked);
    QFETCH(QString, enabled);

    auto window = makeWindow();
    deliverRefresh(*window, demoRows(rows), QString());
    VmListModel* model = window->vmModel();
    // Finds each checked VM's row through its id rather than its position.
    for (const int row : checked)
        model->setData(model->index(model->rowOfId(demoRows(rows).at(row).id()), 0), Qt::Checked, Qt::CheckStateRole);
    // Checking through the model alone leaves every button off; they change only on the click in
    // the list below.
    QCOMPARE(enabledButtons(*window), u"000000"_s);
    window->show();
    VmListView* view = window->vmList();
    // A click on row 0's OS cell makes the window re-evaluate the buttons from the checked rows.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(model->index(0, VmListModel::OsColumn)).center());
    QCOMPARE(enabledButtons(*window), enabled);
}

void TestMainWindow::popupChecksLeaveTheButtons()
{
    auto window = makeWindow();
    deliverRefresh(*window, demoRows(u"0;0"_s), QString());
    // The context menu's actions change the checks but, unlike a click in the list, leave the
    // buttons as they were.
    window->vmList()->findChild<QAction*>(u"miSelectAll"_s)->trigger();
    QCOMPARE(window->vmModel()->checkedCount(), 2);
    QCOMPARE(enabledButtons(*window), u"000000"_s);
    window->vmList()->findChild<QAction*>(u"miInvertSelection"_s)->trigger();
    QCOMPARE(window->vmModel()->checkedCount(), 0);
    window->vmModel()->setData(window->vmModel()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    window->vmList()->findChild<QAction*>(u"miSelectNone"_s)->trigger();
    QCOMPARE(window->vmModel()->checkedCount(), 0);
}

void TestMainWindow::powerConfirmations_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("flag");
    QTest::addColumn<QString>("waiting"); // what the call's waiting dialog says

    const QString restart = u"你是否要重启选择的计算机？计算机正在运行的程序中那些尚未保存的数据有可能都会丢失"_s;
    QTest::newRow("power on asks nothing") << "btnPowerOn" << 0 << QString() << "1" << u" 开机中... "_s;
    QTest::newRow("shut down, yes") << "btnPowerOff" << int(ModalResult::Yes) << u"你真的要关闭选择计算机吗"_s << "0"
                                    << u" 正常关机中..."_s;
    QTest::newRow("shut down, no") << "btnPowerOff" << int(ModalResult::No) << u"你真的要关闭选择计算机吗"_s
                                   << QString() << QString();
    QTest::newRow("power off") << "btnShutdown" << int(ModalResult::Yes)
                               << u"你是否要关闭选择的计算机？计算机正在运行的程序中那些尚未保存的数据有可能都会丢失"_s
                               << "3" << u" 断电关机中..."_s;
    QTest::newRow("restart") << "btnReboot" << int(ModalResult::Yes) << restart << "2" << u" 正常重启中..."_s;
    QTest::newRow("reset") << "btnReset" << int(ModalResult::Yes) << restart << "4" << u" 断电重启中..."_s;
}

void TestMainWindow::powerConfirmations()
{
    QFETCH(QString, button);
    QFETCH(int, answer);
    QFETCH(QString, question);
    QFETCH(QString, flag);
    QFETCH(QString, waiting);

    auto window = makeWindow();
    deliverRefresh(*window, demoRows(u"0;0"_s), QString());
    auto* clicked = window->findChild<QPushButton*>(button);
    // Enabled by hand, so the click reaches the confirmation logic whatever the checks are.
    clicked->setEnabled(true);
    QString waitingShown;
    ModalHandler<ServiceCallDialog> waitingDialogs(
        [&waitingShown](ServiceCallDialog* dialog) { waitingShown = dialog->findChild<QLabel*>(u"Label1"_s)->text(); });

    // Nothing checked: every button says so first.
    setNextMessageBoxAnswer(ModalResult::Ok);
    clicked->click();
    QCOMPARE(lastMessageBox().text, u"请先选择计算机！"_s);
    QCOMPARE(lastMessageBox().caption, u"信息"_s);

    window->vmModel()->checkAll();
    // Counts the earlier PowerVM calls, so only this click's call is compared below.
    const qsizetype calls = operations(*m_sim).count(u"PowerVM"_s);
    const MessageBoxRecord before = lastMessageBox();
    // Power on asks nothing, so no answer is queued for it.
    if (answer)
        setNextMessageBoxAnswer(answer);
    // The call's waiting dialog stays long enough to be seen.
    m_sim->setFault(SimulatedService::Fault::Delay, 1, 300);
    clicked->click();
    // The click returns only after the call, so the delay can be cleared here.
    m_sim->setFault(SimulatedService::Fault::Delay, 0);
    QCOMPARE(waitingShown, waiting);
    if (question.isEmpty()) {
        // No question: the last box is still the "select first" notice shown above.
        QCOMPARE(lastMessageBox().text, before.text);
    } else {
        QCOMPARE(lastMessageBox().caption, u"询问"_s);
        QCOMPARE(lastMessageBox().text, question);
    }
    // Exactly one PowerVM call when a flag is expected; answering No makes none.
    QCOMPARE(operations(*m_sim).count(u"PowerVM"_s), calls + (flag.isEmpty() ? 0 : 1));
    if (!flag.isEmpty()) {
        QCOMPARE(lastRequestValue(*m_sim, u"PowerVM"_s, u"powerFlag"_s), flag);
        // The two checked ids are sent concatenated with nothing between them.
        QCOMPARE(lastRequestValue(*m_sim, u"PowerVM"_s, u"uuids"_s), officeVm + xpVm);
    }
    // The button is enabled again once the operation is over.
    QVERIFY(clicked->isEnabled());
}

void TestMainWindow::restoreRules_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("xenServerIp");

    QTest::newRow("one server, blanks around, one without: the first address as it is")
        << u"1|;1| 10.0.0.1;1|10.0.0.1 "_s << QString() << u" 10.0.0.1"_s;
    QTest::newRow("two servers") << u"1|10.0.0.1;1|10.0.0.2"_s
                                 << u"恢复操作不能跨服务器操作。请选择同一个服务器上的虚拟机。"_s << QString();
    // No vmsip at all: no RevertVM call and no error box.
    QTest::newRow("no server at all: nothing") << u"1|;0|"_s << QString() << QString();
}

void TestMainWindow::restoreRules()
{
    QFETCH(QString, rows);
    QFETCH(QString, message);
    QFETCH(QString, xenServerIp);

    auto window = makeWindow();
    deliverRefresh(*window, demoRows(rows), QString());
    window->vmModel()->checkAll();
    const qsizetype calls = operations(*m_sim).count(u"RevertVM"_s);
    setNextMessageBoxAnswer(ModalResult::Ok);
    const MessageBoxRecord before = lastMessageBox();
    // Runs the restore directly, without the button's enabled state.
    window->runPowerOperation(PowerOperation::Restore);
    QCOMPARE(operations(*m_sim).count(u"RevertVM"_s), calls + (xenServerIp.isEmpty() ? 0 : 1));
    if (!xenServerIp.isEmpty())
        QCOMPARE(lastRequestValue(*m_sim, u"RevertVM"_s, u"xenServerIp"_s), xenServerIp);
    if (!message.isEmpty()) {
        QCOMPARE(lastMessageBox().caption, u"错误"_s);
        QCOMPARE(lastMessageBox().text, message);
    }
    // Replaces the Ok queued above, which no box took in rows without a message.
    setNextMessageBoxAnswer(-1);
}

void TestMainWindow::restoreAfterAnonymousLoginAsksNoPassword()
{
    // Every password check dialog is rejected and counted in handled.
    ModalHandler<PasswordCheckDialog> dialogs([](PasswordCheckDialog* dialog) { dialog->reject(); });
    const auto recoveryOf = [](MainWindow& window) {
        deliverRefresh(window, demoRows(u"1|10.0.0.1"_s), QString());
        window.vmModel()->checkAll();
        auto* recovery = window.findChild<QPushButton*>(u"btnRecovery"_s);
        // Enabled by hand so the click reaches the restore logic.
        recovery->setEnabled(true);
        return recovery;
    };
    auto anonymous = makeWindow([](Session& session) { session.anonymous = true; });
    setNextMessageBoxAnswer(ModalResult::No);
    recoveryOf(*anonymous)->click();
    // An anonymous session skips the password check, and the question box, answered No, ends the
    // restore.
    QCOMPARE(dialogs.handled, 0);
    QCOMPARE(lastMessageBox().caption, u"询问"_s);

    // Not anonymous: the dialog closed without "确定" stops quietly.
    auto named = makeWindow();
    const MessageBoxRecord before = lastMessageBox();
    recoveryOf(*named)->click();
    // A named session shows the check. Rejecting it ends the restore without any box, so the last
    // box is unchanged.
    QCOMPARE(dialogs.handled, 1);
    QCOMPARE(lastMessageBox().text, before.text);
}

void TestMainWindow::powerOperationFailure()
{
    auto window = makeWindow();
    deliverRefresh(*window, demoRows(u"0"_s), QString());
    window->vmModel()->checkAll();
    // The next call fails with this SOAP fault text.
    m_sim->setFault(SimulatedService::Fault::SoapFault, 1, 0, u"no power today"_s);
    setNextMessageBoxAnswer(ModalResult::Ok);
    window->runPowerOperation(PowerOperation::PowerOn);
    QCOMPARE(lastMessageBox().caption, u"错误"_s);
    QVERIFY(lastMessageBox().text.startsWith(u"操作失败！错误："_s));
    QVERIFY(lastMessageBox().text.contains(u"no power today"_s));
    const QString log = QString::fromUtf8(testsupport::readBytes(clientFiles().logFile));
    QVERIFY(log.contains(u"[机器操作]"_s));
    // The failure is logged under the machine-operation tag with the power flag and the error
    // message.
    QVERIFY(log.contains(u"powerFlag=1,ErrorMessage="_s));
}

void TestMainWindow::refreshFailures_data()
{
    QTest::addColumn<QString>("outcomes");
    QTest::addColumn<int>("prompts");
    QTest::addColumn<int>("failures");

    // Each character is one delivered refresh: E a failure, S a success with rows, 0 a success
    // with no rows. The expectations give the prompts and the final failure count.
    QTest::newRow("three failures are only counted") << "EEE" << 0 << 3;
    // The fourth failure in a row returns to the login window and resets the count to 0.
    QTest::newRow("the fourth returns to the login window") << "EEEE" << 1 << 0;
    QTest::newRow("a success in between starts again") << "EEESEEE" << 0 << 3;
    // An empty successful answer resets the count just as a full one does.
    QTest::newRow("an empty success counts as success") << "EEE0EEE" << 0 << 3;
}

void TestMainWindow::refreshFailures()
{
    QFETCH(QString, outcomes);
    QFETCH(int, prompts);
    QFETCH(int, failures);

    auto window = makeWindow();
    deliverRefresh(*window, demoRows(u"1;0"_s), QString());
    const qsizetype logouts = operations(*m_sim).count(u"Logout"_s);
    for (const QChar outcome : outcomes) {
        if (outcome == u'E')
            deliverRefresh(*window, {}, u"fetch failed"_s);
        else if (outcome == u'S')
            deliverRefresh(*window, demoRows(u"1;0"_s), QString());
        else
            deliverRefresh(*window, {}, QString());
        // Within a session failures and empty answers leave the rows; the session's end empties the list.
        QCOMPARE(window->vmModel()->rowCount(), m_prompts == 0 ? 2 : 0);
    }
    // The way back to the login window is taken once the delivery has returned.
    QTRY_COMPARE(m_prompts, prompts);
    QCOMPARE(window->refreshFailures(), failures);
    // Returning to the login window makes no Logout call.
    QCOMPARE(operations(*m_sim).count(u"Logout"_s), logouts);
    const QString log = QString::fromUtf8(testsupport::readBytes(clientFiles().logFile));
    // The log line carries the count the first failure reached.
    QVERIFY(log.contains(u"[refersh list]\t【iTimesOfRefreshErr=1msg:fetch failed】;"_s));
    window->endSession(true);
}

// After the fourth failure the next login does not run inside the delivery of the last result: the
// delivery has returned before the login window shows.
void TestMainWindow::loginAfterRefreshFailuresRunsOutsideTheDelivery()
{
    auto window = makeWindow();
    const quint16 port = m_sim->port();
    bool delivered = false;
    int prompts = 0;
    bool deliveredWhenPrompted = false;
    bool noticeAsked = false;
    window->setLoginPrompt([&](const LoginRequest& request) {
        ++prompts;
        deliveredWhenPrompted = delivered;
        noticeAsked = request.unreachableNotice;
        return LoginOutcome{logInTo(port, demoUser, demoPassword)};
    });
    // One delivery more than the limit ends the session, as "EEEE" does in refreshFailures_data.
    for (int failure = 0; failure < MainWindow::refreshFailureLimit + 1; ++failure)
        deliverRefresh(*window, {}, u"fetch failed"_s);
    delivered = true;
    // Ending the session only marks the window as closing; the prompt runs later, from the event
    // loop.
    QCOMPARE(prompts, 0);
    QVERIFY(window->isClosing());
    QTRY_COMPARE(prompts, 1);
    // The prompt ran after the loop above had returned.
    QVERIFY(deliveredWhenPrompted);
    // A way back caused by failed refreshes asks the login window for its unreachable notice.
    QVERIFY(noticeAsked);
    QCOMPARE(window->refreshFailures(), 0);
    window->endSession(true);

    // A window closed before its way back to the login window is taken stays closed.
    auto closing = makeWindow();
    for (int failure = 0; failure < MainWindow::refreshFailureLimit + 1; ++failure)
        deliverRefresh(*closing, {}, u"fetch failed"_s);
    // Closing the window before the queued way back is taken cancels it. This window's prompt is
    // makeWindow's, so m_prompts stays 0.
    closing->close();
    QTest::qWait(100);
    QCOMPARE(m_prompts, 0);
}

void TestMainWindow::sessionEndClosesItsDialogs_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("dialog");    // its class
    // 0 means the dialog waits for no call; otherwise the service answers the dialog's call after
    // this delay.
    QTest::addColumn<int>("answerDelayMs"); // of the call the dialog waits for; 0: none

    QTest::newRow("切换用户 question") << "switch user"
                                       << "QMessageBox" << 0;
    QTest::newRow("power question") << "shut down"
                                    << "QMessageBox" << 0;
    QTest::newRow("power call") << "power on"
                                << "ServiceCallDialog" << 1500;
    QTest::newRow("restore password check") << "restore"
                                            << "PasswordCheckDialog" << 0;
    QTest::newRow("settings save failure") << "settings"
                                           << "QMessageBox" << 0;
    QTest::newRow("VM applications") << "apply"
                                     << "VmApplicationsDialog" << 0;
    QTest::newRow("password reset call") << "reset password"
                                         << "ServiceCallDialog" << 1500;
    QTest::newRow("console port call") << "console"
                                       << "ServiceCallDialog" << 1500;
    QTest::newRow("check-box menu") << "menu"
                                    << "QMenu" << 0;
}

// The session ends (the fourth failed refresh) while one of its dialogs is open: the dialog closes with it,
// the login window comes only once the dialog's caller has returned, and after the next login nothing of the
// last session is on screen; its answers, late ones included, reach nobody.
void TestMainWindow::sessionEndClosesItsDialogs()
{
    QFETCH(QString, action);
    QFETCH(QString, dialog);
    QFETCH(int, answerDelayMs);

    const QString store = qEnvironmentVariable("XDG_CONFIG_HOME") + u"/corvane/settings.reg"_s;
    // Undoes whatever a row may have left: the folder in place of the settings store, the
    // auto-connect setting, the fault, and the service's seed, whose passwords may have changed.
    const auto restore = qScopeGuard([&] {
        QDir(store).removeRecursively();
        settings().autoConnectDefaultVm = false;
        m_sim->setFault(SimulatedService::Fault::None, 0);
        m_sim->loadSeed(seedFile(), nullptr);
    });
    auto window = makeWindow();
    deliverRefresh(*window, demoRows(u"1;0"_s), QString());
    window->show();
    // An active window is needed so that the modal dialog or menu it opens is seen as active
    // below.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    const QString firstSession = window->session().id;
    VmListView* view = window->vmList();
    const auto cellCentre = [&](const QString& vmId, int column) {
        return view->visualRect(window->vmModel()->index(window->vmModel()->rowOfId(vmId), column)).center();
    };
    const auto checkOnly = [&](const QString& vmId) {
        // Leaves only this VM checked; the OS-cell click then updates the buttons, as in
        // powerButtons.
        window->vmModel()->uncheckAll();
        window->vmModel()->setData(window->vmModel()->index(window->vmModel()->rowOfId(vmId), 0), Qt::Checked,
                                   Qt::CheckStateRole);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cellCentre(vmId, VmListModel::OsColumn));
    };
    const auto click = [&](const QString& name) {
        auto* button = window->findChild<QAbstractButton*>(name);
        // A failing check returns from the lambda only; the missing dialog is then reported by the
        // opened check below.
        QVERIFY2(button && button->isVisible() && button->isEnabled(), qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton);
    };

    const quint16 port = m_sim->port();
    int prompts = 0;
    bool actionReturned = false;
    bool promptedInsideAction = false;
    QStringList shownAtPrompt;
    // Records whether the action had returned and which dialogs were still on screen when the way
    // back reached the login window.
    window->setLoginPrompt([&](const LoginRequest&) {
        ++prompts;
        promptedInsideAction = !actionReturned;
        shownAtPrompt = shownDialogs();
        // The password the service has now: the last session may have changed it.
        return LoginOutcome{logInTo(port, demoUser, m_sim->userPassword(demoUser))};
    });

    // As soon as the dialog is up (and its call is on its way), the refresh fails for the fourth time in a row.
    bool opened = false;
    QPointer<QWidget> openedDialog;
    QElapsedTimer sinceNextLogin;
    bool outlivedTheSession = false;
    const qsizetype requestsBefore = m_sim->requestBodies().size();
    // Polls every 10 ms; it also runs inside the nested event loop of the action's dialog.
    QTimer watch;
    watch.setInterval(10);
    connect(&watch, &QTimer::timeout, &watch, [&] {
        if (!opened) {
            // Menus are popups, every other dialog here is modal.
            QWidget* up = dialog == u"QMenu"_s ? QApplication::activePopupWidget() : QApplication::activeModalWidget();
            if (!up || !up->isVisible() || !up->inherits(dialog.toLatin1().constData()))
                return;
            // For a dialog waiting on a call, the failures are held back until the request has
            // reached the service.
            if (answerDelayMs > 0 && m_sim->requestBodies().size() == requestsBefore)
                return;
            opened = true;
            openedDialog = up;
            // Ends the session while the dialog is still open.
            for (int failure = 0; failure <= MainWindow::refreshFailureLimit; ++failure)
                deliverRefresh(*window, {}, u"fetch failed"_s);
            return;
        }
        if (prompts == 0)
            return;
        if (!sinceNextLogin.isValid())
            sinceNextLogin.start();
        // Waits 500 ms after the first prompt before checking whether the dialog survived.
        if (sinceNextLogin.elapsed() < 500)
            return;
        // Still there after the next login: closed here, with what the last session opens after it, so that
        // the test ends.
        if (openedDialog && openedDialog->isVisible())
            outlivedTheSession = true;
        if (!outlivedTheSession)
            return;
        QWidget* left =
            QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::activeModalWidget();
        // Rejects the survivor but not the new session's FirstLoadDialog.
        if (auto* box = qobject_cast<QDialog*>(left); box && !qobject_cast<FirstLoadDialog*>(box))
            box->done(QDialog::Rejected);
        else if (qobject_cast<QMenu*>(left))
            left->close();
    });
    watch.start();
    // Only the next call is delayed.
    if (answerDelayMs > 0)
        m_sim->setFault(SimulatedService::Fault::Delay, 1, answerDelayMs);
    QElapsedTimer sinceAction;
    sinceAction.start();

    if (action == u"switch user"_s) {
        click(u"btnSwitchUser"_s);
    } else if (action == u"shut down"_s) {
        checkOnly(officeVm);
        click(u"btnPowerOff"_s);
    } else if (action == u"power on"_s) {
        checkOnly(xpVm);
        click(u"btnPowerOn"_s);
    } else if (action == u"restore"_s) {
        checkOnly(officeVm);
        click(u"btnRecovery"_s);
    } else if (action == u"settings"_s) {
        // The settings store cannot be written: a folder stands in its place.
        QFile::remove(store);
        QVERIFY(QDir().mkpath(store));
        click(u"btnSettingsPage"_s);
        auto* box = window->findChild<QCheckBox*>(u"chbAutoConnDefaultVM"_s);
        QVERIFY(box->isVisible() && !box->isChecked());
        // On the box's square.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
    } else if (action == u"apply"_s) {
        click(u"btnAskVM"_s);
    } else if (action == u"reset password"_s) {
        click(u"btnSettingsPage"_s);
        QTest::keyClicks(QApplication::focusWidget(), u"n3w"_s);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), u"n3w"_s);
        click(u"btnOK"_s);
    } else if (action == u"console"_s) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cellCentre(officeVm, VmListModel::ConsoleColumn));
    } else if (action == u"menu"_s) {
        const QPoint at = cellCentre(officeVm, VmListModel::NameColumn);
        // Sends the context-menu request straight to the viewport, with the cell's centre in local
        // and global coordinates.
        QContextMenuEvent menuRequest(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &menuRequest);
    }
    // Set once the action's dialog loop has returned; a prompt before this point would mean the
    // login ran inside it.
    actionReturned = true;

    QVERIFY2(opened, "the dialog did not come up");
    QTRY_COMPARE_WITH_TIMEOUT(prompts, 1, 10000);
    // Nothing from the ended session was on screen when the login window came.
    QCOMPARE(shownAtPrompt, QStringList());
    QVERIFY(!outlivedTheSession);
    QVERIFY(!promptedInsideAction);
    QVERIFY(window->session().id != firstSession);
    QVERIFY(!window->isClosing());

    // The new session's first load ends, a call the dialog waited for gets its late answer: nothing of the
    // last session comes back, nothing ends the new session.
    QTRY_VERIFY_WITH_TIMEOUT(window->isRefreshTimerActive(), 15000);
    if (answerDelayMs > 0)
        QTest::qWait(int(std::max<qint64>(0, answerDelayMs + 500 - sinceAction.elapsed())));
    QTest::qWait(100);
    QCOMPARE(shownDialogs(), QStringList());
    QVERIFY(!outlivedTheSession);
    QCOMPARE(prompts, 1);
    QVERIFY(!window->isClosing());
    window->close();
}

void TestMainWindow::headerSorting()
{
    auto window = makeWindow();
    ArrayOfOZVM vms = demoRows(u"1;0;1"_s);
    vms[0].Setip(u"10.0.0.9"_s);
    vms[1].Setip(u"10.0.0.10"_s);
    vms[2].Setip(u"10.0.0.1"_s);
    deliverRefresh(*window, vms, QString());
    window->show();
    VmListView* view = window->vmList();
    QHeaderView* header = view->header();
    const auto ids = [&] {
        QStringList order;
        for (int i = 0; i < window->vmModel()->rowCount(); ++i)
            order.append(window->vmModel()->row(i).vm.id().right(1));
        return order.join(QString());
    };
    const auto click = [&](int column, Qt::MouseButton button = Qt::LeftButton) {
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), button, {}, QPoint(x, header->height() / 2));
    };
    // Sorting by name uses column 0 and greys no column.
    view->sortByName();
    QCOMPARE(view->sortColumn(), 0);
    QCOMPARE(view->greyColumn(), -1);
    click(VmListModel::IpColumn);
    QCOMPARE(ids(), u"321"_s); // as text: 10.0.0.1, 10.0.0.10, 10.0.0.9
    QCOMPARE(view->sortColumn(), int(VmListModel::IpColumn));
    QCOMPARE(view->greyColumn(), int(VmListModel::IpColumn));
    // A second click on the same header reverses the order.
    click(VmListModel::IpColumn);
    QCOMPARE(ids(), u"123"_s);
    QCOMPARE(view->sortOrder(), Qt::DescendingOrder);
    // A right click changes neither order nor direction.
    click(VmListModel::IpColumn, Qt::RightButton);
    QCOMPARE(ids(), u"123"_s);
    QCOMPARE(view->sortOrder(), Qt::DescendingOrder);
    // The console column does not sort: it clears the sort and grey columns and keeps the rows
    // where they are.
    click(VmListModel::ConsoleColumn);
    QCOMPARE(view->sortColumn(), -1);
    QCOMPARE(view->greyColumn(), -1);
    QCOMPARE(ids(), u"123"_s);
    // Status 0 sorts before running VMs, which keep their relative order.
    click(VmListModel::PowerColumn);
    QCOMPARE(view->sortColumn(), int(VmListModel::PowerColumn));
    QCOMPARE(view->greyColumn(), int(VmListModel::PowerColumn));
    QCOMPARE(ids(), u"213"_s); // off first, then the running ones in their order
}

void TestMainWindow::clicksOnCells()
{
    // The default is an id no row has, so no row starts as default.
    auto window = makeWindow([](Session& session) { session.defaultVmId = u"other"_s; });
    ArrayOfOZVM vms = demoRows(u"0;1;1"_s);
    // A running VM whose address is blank.
    vms[2].Setip(u"  "_s);
    deliverRefresh(*window, vms, QString());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    VmListView* view = window->vmList();
    const QString record = m_programDir.filePath(u"clicks.record"_s);
    // Whatever program a click launches writes to this file; its absence after the clicks shows
    // that nothing was started.
    qputenv("STAND_IN_RECORD", record.toLocal8Bit());
    const auto cell = [&](int row, int column) { return view->visualRect(window->vmModel()->index(row, column)); };
    // Remote desktop of a VM that is off, or running without an address: nothing.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell(0, VmListModel::RemoteDesktopColumn).center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell(2, VmListModel::RemoteDesktopColumn).center());
    QTest::qWait(200);
    QVERIFY(!QFile::exists(record));
    // Link cells follow the same rule: remote desktop is active only for a running VM, while
    // console is active even for one without an address.
    QVERIFY(!view->isOnActiveLink(cell(0, VmListModel::RemoteDesktopColumn).center()));
    QVERIFY(view->isOnActiveLink(cell(1, VmListModel::RemoteDesktopColumn).center()));
    QVERIFY(view->isOnActiveLink(cell(2, VmListModel::ConsoleColumn).center()));

    // The default column: beside the glyph nothing, on it the VM becomes the default, also when it is off.
    const QRect glyphCell = cell(0, VmListModel::DefaultColumn);
    // The cell's top-left corner lies beside the glyph, so nothing changes.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(glyphCell.left() + 1, glyphCell.top() + 1));
    QCOMPARE(window->session().defaultVmId, u"other"_s);
    // On the glyph, the off VM of row 0 becomes the default, and the model moves the mark.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, VmListDelegate::glyphRect(glyphCell).center());
    QCOMPARE(window->session().defaultVmId, officeVm);
    QVERIFY(window->vmModel()->row(0).isDefault);
    QVERIFY(!window->vmModel()->row(1).isDefault);
}

void TestMainWindow::settingsPageShowsSettingsAndWritesNothing()
{
    auto window = makeWindow();
    settings().fullScreen = false;
    settings().startWithSession = true;
    settings().autoConnectDefaultVm = true;
    // The stored settings are read before and after, to show that opening the page writes nothing.
    const QString store = qEnvironmentVariable("XDG_CONFIG_HOME") + u"/corvane/settings.reg"_s;
    const QByteArray before = testsupport::readBytes(store);
    window->show();
    window->findChild<QAbstractButton*>(u"btnSettingsPage"_s)->click();
    // Page 1 is settings, page 0 the VM list.
    QCOMPARE(window->findChild<QStackedWidget*>(u"pages"_s)->currentIndex(), 1);
    QCOMPARE(window->findChild<QCheckBox*>(u"chbFullScreen"_s)->isChecked(), false);
    QCOMPARE(window->findChild<QCheckBox*>(u"chbStartUp"_s)->isChecked(), true);
    QCOMPARE(window->findChild<QCheckBox*>(u"chbAutoConnDefaultVM"_s)->isChecked(), true);
    QCOMPARE(window->findChild<QCheckBox*>(u"chbAutoLogin"_s)->isChecked(), false);
    QCOMPARE(window->findChild<QLineEdit*>(u"edtUserName"_s)->text(), demoUser);
    QCOMPARE(testsupport::readBytes(store), before);
    window->findChild<QAbstractButton*>(u"btnListPage"_s)->click();
    QCOMPARE(window->findChild<QStackedWidget*>(u"pages"_s)->currentIndex(), 0);
}

void TestMainWindow::settingsPageIsTheNextUsers_data()
{
    QTest::addColumn<bool>("switchUser");
    QTest::newRow("the refresh gave up") << false;
    QTest::newRow("切换用户") << true;
}

// The user leaves the settings page open with a new password typed twice; the session ends; the next user finds
// the page with their own name and empty boxes, and "重设" sends nothing for the last user.
void TestMainWindow::settingsPageIsTheNextUsers()
{
    QFETCH(bool, switchUser);
    auto window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    typeNewPassword(*window, u"n3w"_s);

    const quint16 port = m_sim->port();
    int prompts = 0;
    window->setLoginPrompt([&](const LoginRequest&) {
        ++prompts;
        return LoginOutcome{logInTo(port, u"alice"_s, u"alice123"_s)};
    });
    if (switchUser) {
        setNextMessageBoxAnswer(ModalResult::Yes);
        window->findChild<QPushButton*>(u"btnSwitchUser"_s)->click();
    } else {
        // The refresh gives up, ending the session as in refreshFailures.
        for (int failure = 0; failure < MainWindow::refreshFailureLimit + 1; ++failure)
            deliverRefresh(*window, {}, u"fetch failed"_s);
    }
    QTRY_COMPARE(prompts, 1);
    QCOMPARE(window->session().user, u"alice"_s);
    QCOMPARE(window->findChild<QLineEdit*>(u"edtUserName"_s)->text(), u"alice"_s);
    // The new session empties both password boxes.
    QCOMPARE(window->findChild<QLineEdit*>(u"pwd1"_s)->text(), QString());
    QCOMPARE(window->findChild<QLineEdit*>(u"pwd2"_s)->text(), QString());

    const qsizetype calls = operations(*m_sim).count(u"ChangeUserPassword"_s);
    setNextMessageBoxAnswer(ModalResult::Ok);
    QTest::mouseClick(window->findChild<QPushButton*>(u"btnOK"_s), Qt::LeftButton);
    QCOMPARE(lastMessageBox().text, u"新密码不能为空！"_s);
    // The empty boxes stop the reset before any call.
    QCOMPARE(operations(*m_sim).count(u"ChangeUserPassword"_s), calls);
    window->endSession(true);
}

void TestMainWindow::settingsBoxes_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("registryValue");
    QTest::addColumn<QString>("failure"); // "", "refused" (the store cannot be read) or "raises"
    QTest::addColumn<QString>("boxText");

    const QString text = u"保存失败: 请确认当前用户拥有注册表写入权限。"_s;
    // registryValue names the value expected as "dword:1" in the store after a successful save.
    QTest::newRow("full screen") << "chbFullScreen"
                                 << "isFullScreenMode"
                                 << ""
                                 << "";
    QTest::newRow("start with the session") << "chbStartUp"
                                            << "isStartup"
                                            << ""
                                            << "";
    QTest::newRow("connect the default VM") << "chbAutoConnDefaultVM"
                                            << "isAutoConnDefVM"
                                            << ""
                                            << "";
    QTest::newRow("full screen, store refused") << "chbFullScreen"
                                                << ""
                                                << "refused" << text;
    QTest::newRow("auto connect, store refused") << "chbAutoConnDefaultVM"
                                                 << ""
                                                 << "refused" << text;
    // A folder in place of the autostart entry makes writing the entry raise.
    QTest::newRow("start, autostart entry unwritable") << "chbStartUp"
                                                       << ""
                                                       << "raises" << text;
    // Without a history entry the box still sets autoLogin on the session and shows no box.
    QTest::newRow("auto login without a history entry") << "chbAutoLogin"
                                                        << ""
                                                        << ""
                                                        << "";
}

void TestMainWindow::settingsBoxes()
{
    QFETCH(QString, box);
    QFETCH(QString, registryValue);
    QFETCH(QString, failure);
    QFETCH(QString, boxText);

    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString store = config + u"/corvane/settings.reg"_s;
    const QString entry = config + u"/autostart/velmarDesktopClient.desktop"_s;
    // Each row starts with no store and no autostart entry, whether left behind as files or as
    // folders.
    QDir().mkpath(config + u"/corvane"_s);
    QFile::remove(store);
    QDir(store).removeRecursively();
    QDir(entry).removeRecursively();
    QFile::remove(entry);
    // Being root in CI, permissions do not stop a write: a folder in the file's place does.
    if (failure == u"refused"_s)
        QVERIFY(QDir().mkpath(store));
    if (failure == u"raises"_s)
        QVERIFY(QDir().mkpath(entry));

    settings().fullScreen = false;
    settings().startWithSession = false;
    settings().autoConnectDefaultVm = false;
    auto window = makeWindow();
    window->show();
    window->findChild<QAbstractButton*>(u"btnSettingsPage"_s)->click();
    auto* check = window->findChild<QCheckBox*>(box);
    testsupport::MessageBoxAnswerer boxes;
    check->click();
    // Gives the window time to show a failure box.
    QTest::qWait(50);
    // The box stays checked even when saving fails.
    QVERIFY(check->isChecked());
    const bool saved = failure.isEmpty();
    bool setting = false;
    if (box == u"chbFullScreen"_s)
        setting = settings().fullScreen;
    else if (box == u"chbStartUp"_s)
        setting = settings().startWithSession;
    else if (box == u"chbAutoConnDefaultVM"_s)
        setting = settings().autoConnectDefaultVm;
    else
        setting = window->session().autoLogin;
    // The setting changes in memory only when the save succeeded.
    QCOMPARE(setting, saved);
    if (boxText.isEmpty())
        QCOMPARE(boxes.lastText(), QString());
    else
        QVERIFY2(boxes.lastText().startsWith(boxText), qPrintable(boxes.lastText()));
    if (!registryValue.isEmpty()) {
        platform::Registry registry(platform::RegistryHive::CurrentUser);
        QVERIFY(registry.load());
        // The store is a text file of registry values; the changed one must read "=dword:1".
        QVERIFY(QString::fromUtf8(testsupport::readBytes(store)).contains(registryValue + u"=dword:1"_s));
    }
    if (box == u"chbStartUp"_s && saved)
        QVERIFY(QFile::exists(entry));
    if (box == u"chbFullScreen"_s) {
        // The full-screen backdrop appears only after a successful save;
        // setFullScreenBackdrop(false) removes it again.
        QCOMPARE(window->fullScreenBackdrop() && window->fullScreenBackdrop()->isVisible(), saved);
        window->setFullScreenBackdrop(false);
        QVERIFY(!window->fullScreenBackdrop() || !window->fullScreenBackdrop()->isVisible());
    }
    QDir(store).removeRecursively();
    QDir(entry).removeRecursively();
    settings().fullScreen = false;
}

void TestMainWindow::autoLoginIsSavedInTheHistory()
{
    LoginChoice login;
    login.server = m_session.server;
    login.user = demoUser;
    // A history entry for this server, so the auto-login box has an entry to change.
    loginHistory().add(login, QString());
    const int index = loginHistory().indexOf(m_session.server);
    QVERIFY(index >= 0);
    auto window = makeWindow();
    window->show();
    window->findChild<QAbstractButton*>(u"btnSettingsPage"_s)->click();
    window->findChild<QCheckBox*>(u"chbAutoLogin"_s)->click();
    QVERIFY(window->session().autoLogin);
    QCOMPARE(loginHistory().entries().at(index)->autoLogin, u"true"_s);
    // Reloading shows that "true" reached the file, not just the entry in memory.
    loginHistory().load();
    QCOMPARE(loginHistory().entries().at(loginHistory().indexOf(m_session.server))->autoLogin, u"true"_s);
    window->findChild<QCheckBox*>(u"chbAutoLogin"_s)->click();
    QCOMPARE(loginHistory().entries().at(index)->autoLogin, u"false"_s);
}

void TestMainWindow::passwordReset_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<SimulatedService::Fault>("fault");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    using Fault = SimulatedService::Fault;

    // Each row gives the session's user, both password boxes, a fault for the call, and the box
    // expected afterwards; an empty caption means no box at all.
    QTest::newRow("empty new password") << demoUser << ""
                                        << "" << Fault::None << "错误"
                                        << "新密码不能为空！";
    QTest::newRow("entries differ") << demoUser << "abc"
                                    << "abd" << Fault::None << "错误"
                                    << "两次输入的密码不一致！";
    QTest::newRow("server error names the user") << demoUser << "abc"
                                                 << "abc" << Fault::SoapFault << "错误"
                                                 << "重设demo密码失败！错误消息：Session timeout: gone";
    // The request went out but the answer was lost: a notice under the reset caption, not an
    // error.
    QTest::newRow("answer lost after the service acted")
        << demoUser << "abc"
        << "abc" << Fault::Drop << "重设密码"
        << "没有收到服务器的应答。重设demo密码的请求已经发出，密码可能已经改为新密码。";
    QTest::newRow("changed") << demoUser << "n3w"
                             << "n3w" << Fault::None << "重设密码"
                             << "重设成功!";
    // A blank user makes no call and shows no box.
    QTest::newRow("no user known: nothing") << "  "
                                            << "abc"
                                            << "abc" << Fault::None << ""
                                            << "";
}

void TestMainWindow::passwordReset()
{
    QFETCH(QString, user);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(SimulatedService::Fault, fault);
    QFETCH(QString, caption);
    QFETCH(QString, text);

    auto window = makeWindow([&user](Session& session) { session.user = user; });
    window->show();
    window->findChild<QAbstractButton*>(u"btnSettingsPage"_s)->click();
    window->findChild<QLineEdit*>(u"edtUserName"_s)->setText(user);
    window->findChild<QLineEdit*>(u"pwd1"_s)->setText(first);
    window->findChild<QLineEdit*>(u"pwd2"_s)->setText(second);
    // Reloads the seed afterwards, so a changed password does not leak into later tests.
    const auto restore = qScopeGuard([this] { m_sim->loadSeed(seedFile(), nullptr); });
    if (fault != SimulatedService::Fault::None)
        m_sim->setFault(fault, 1, 0, u"Session timeout: gone"_s);
    const qsizetype calls = operations(*m_sim).count(u"ChangeUserPassword"_s);
    setNextMessageBoxAnswer(ModalResult::Ok);
    const MessageBoxRecord before = lastMessageBox();
    window->findChild<QPushButton*>(u"btnOK"_s)->click();
    if (caption.isEmpty()) {
        QCOMPARE(lastMessageBox().text, before.text);
        setNextMessageBoxAnswer(-1);
    } else {
        QCOMPARE(lastMessageBox().caption, caption);
        QCOMPARE(lastMessageBox().text, text);
    }
    // A call is made only for success or an injected fault; the validation failures and the blank
    // user make none.
    const bool called = caption == u"重设密码"_s || fault != SimulatedService::Fault::None;
    QCOMPARE(operations(*m_sim).count(u"ChangeUserPassword"_s), calls + (called ? 1 : 0));
    if (caption == u"重设密码"_s) {
        QCOMPARE(m_sim->userPassword(demoUser), first);
        // The password of the restore check stays the login's.
        QCOMPARE(window->session().password, demoPassword);
        QCOMPARE(window->findChild<QLineEdit*>(u"pwd1"_s)->text(), first);
    }
}

// The service has stopped answering when the user resets the password: the waiting dialog shows at once over
// the window, which goes on painting, and the user can leave it, and is told that the password may have changed;
// the answer that comes after the user gave up changes nothing.
void TestMainWindow::passwordResetWaitsBehindTheCallDialog()
{
    auto window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    typeNewPassword(*window, u"n3w"_s);

    // The answer comes 3 s late, well after the cancel below.
    constexpr qint64 lateAnswerMs = 3000;
    // The service changes the password all the same.
    const auto restore = qScopeGuard([this] { m_sim->loadSeed(seedFile(), nullptr); });
    m_sim->setFault(SimulatedService::Fault::Delay, 1, int(lateAnswerMs));
    const qsizetype calls = operations(*m_sim).count(u"ChangeUserPassword"_s);
    const MessageBoxRecord boxBefore = lastMessageBox();
    testsupport::MessageBoxAnswerer boxes;
    QElapsedTimer sinceClick;
    qint64 shownAfterMs = -1;
    QString waitingText;
    bool cancelOffered = false;
    bool callWaited = false;
    SoapTransport::Options callTransport;
    ModalHandler<ServiceCallDialog> giveUp([&](ServiceCallDialog* dialog) {
        // Records when and with what the waiting dialog appeared, and whether it offers a cancel
        // button.
        shownAfterMs = sinceClick.elapsed();
        callTransport = dialog->transportOptions();
        waitingText = dialog->findChild<QLabel*>(u"Label1"_s)->text();
        auto* cancel = dialog->findChild<QPushButton*>(u"MlSkinButton1"_s);
        cancelOffered = cancel->isVisible();
        // The user gives up once the call waits for its answer.
        callWaited = QTest::qWaitFor([&] { return operations(*m_sim).count(u"ChangeUserPassword"_s) > calls; }, 2000);
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    sinceClick.start();
    QTest::mouseClick(window->findChild<QPushButton*>(u"btnOK"_s), Qt::LeftButton);
    const qint64 returnedAfterMs = sinceClick.elapsed();
    // The waiting dialog appeared within a second of the click.
    QVERIFY2(shownAfterMs >= 0 && shownAfterMs < 1000, qPrintable(QString::number(shownAfterMs)));
    QCOMPARE(waitingText, u"重设密码中..."_s);
    QVERIFY(cancelOffered);
    // The session's time-outs, the connect time-out of "corvane.ini" included.
    const SoapTransport::Options& session = window->session().transport;
    QCOMPARE(callTransport.connectTimeout, session.connectTimeout);
    // The call uses the session's connect timeout, not the transport's own default.
    QVERIFY(callTransport.connectTimeout != TransportOptions::ownConnectTimeout);
    QCOMPARE(callTransport.sendTimeout, session.sendTimeout);
    QCOMPARE(callTransport.receiveTimeout, session.receiveTimeout);
    QVERIFY(callWaited);
    // The click returned once the user gave up, without waiting for the late answer.
    QVERIFY2(returnedAfterMs < lateAnswerMs, qPrintable(QString::number(returnedAfterMs)));
    QCOMPARE(operations(*m_sim).count(u"ChangeUserPassword"_s), calls + 1);

    // The request had gone out: the user learns that the password may have changed all the same.
    QCOMPARE(lastMessageBox().text, u"已停止等待服务器的应答。重设demo密码的请求已经发出，密码可能已经改为新密码。"_s);
    QCOMPARE(lastMessageBox().caption, u"重设密码"_s);
    QCOMPARE(lastMessageBox().icon, MessageIcon::Warning);
    // The abandoned call ends, stopped or by its late answer, and reaches nobody.
    const MessageBoxRecord boxAfterCancel = lastMessageBox();
    // The abandoned call ends by being stopped or by its late answer; the 50 ms wait lets anything
    // it posted arrive.
    QTRY_COMPARE_WITH_TIMEOUT(platform::BackgroundWork::runningCount(), 0, 20000);
    QTest::qWait(50);
    // The late answer showed no further box.
    QCOMPARE(lastMessageBox().text, boxAfterCancel.text);
    QVERIFY(boxBefore.text != boxAfterCancel.text);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(window->isVisible());
    // No failure was logged for the abandoned call.
    QVERIFY(!QString::fromUtf8(testsupport::readBytes(clientFiles().logFile)).contains(u"密码失败"_s));
    QCOMPARE(window->findChild<QLineEdit*>(u"pwd1"_s)->text(), u"n3w"_s);
}

void TestMainWindow::columnWidths_data()
{
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QList<int>>("widths");

    // Default widths of the eight columns when nothing is saved.
    QTest::newRow("none saved") << "" << QList<int>{160, 80, 80, 150, 70, 200, 130, 111};
    // A trailing comma adds no column.
    QTest::newRow("all") << "10,20,30,40,50,60,70,80," << QList<int>{10, 20, 30, 40, 50, 60, 70, 80};
    // Pieces past the eighth are ignored.
    QTest::newRow("more pieces than columns")
        << "11,12,13,14,15,16,17,18,19,20" << QList<int>{11, 12, 13, 14, 15, 16, 17, 18};
    QTest::newRow("letters and empty pieces leave a column")
        << "90,abc,,77" << QList<int>{90, 80, 80, 77, 70, 200, 130, 111};
}

void TestMainWindow::columnWidths()
{
    QFETCH(QString, saved);
    QFETCH(QList<int>, widths);

    if (saved.isEmpty())
        clientIni()->deleteKey(u"system"_s, u"columnsWidth"_s);
    else
        clientIni()->writeString(u"system"_s, u"columnsWidth"_s, saved);
    auto window = makeWindow();
    QList<int> actual;
    for (int i = 0; i < VmListModel::ColumnCount; ++i)
        actual.append(window->vmList()->header()->sectionSize(i));
    QCOMPARE(actual, widths);
    window->saveColumnWidths();
    QString written;
    for (const int w : widths)
        written += QString::number(w) + u',';
    QCOMPARE(clientIni()->readString(u"system"_s, u"columnsWidth"_s, QString()), written);
    // A window closed before any login saves the widths its creation read, as the login's does.
    if (saved.isEmpty())
        clientIni()->deleteKey(u"system"_s, u"columnsWidth"_s);
    else
        clientIni()->writeString(u"system"_s, u"columnsWidth"_s, saved);
    {
        // Created and closed without logging in, the window saves the widths its creation read.
        MainWindow neverShown(clientTransport());
        neverShown.close();
    }
    QCOMPARE(clientIni()->readString(u"system"_s, u"columnsWidth"_s, QString()), written);
    // The power-on values are made once.
    QCOMPARE(clientIni()->readInteger(u"system"_s, u"PowerOnComputerNumOneTime"_s, 0), 5);
    QCOMPARE(clientIni()->readInteger(u"system"_s, u"PowerOnComputerWaitSeconeds"_s, 0), 90);
    clientIni()->deleteKey(u"system"_s, u"columnsWidth"_s);
}

void TestMainWindow::consoleAddress_data()
{
    QTest::addColumn<QString>("ipport");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("error");

    // The address is split at the first colon and both parts are trimmed.
    QTest::newRow("one colon, trimmed") << " 10.0.0.5 : 5901 "
                                        << "10.0.0.5"
                                        << "5901"
                                        << "";
    QTest::newRow("two colons: the second stays in the port") << "h:1:2"
                                                              << "h"
                                                              << "1:2"
                                                              << "";
    QTest::newRow("no colon") << "10.0.0.5"
                              << ""
                              << ""
                              << " 错误：解析地址端口（10.0.0.5）失败 ！";
}

void TestMainWindow::consoleAddress()
{
    QFETCH(QString, ipport);
    QFETCH(QString, ip);
    QFETCH(QString, port);
    QFETCH(QString, error);

    // A service that answers every call with this address.
    QTcpServer canned;
    QVERIFY(canned.listen(QHostAddress::LocalHost));
    // A canned SOAP answer whose result is the row's address, HTML-escaped.
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                            "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                            "<GetVMVNCPortResponse xmlns=\"" +
                            serviceNamespace().toUtf8() + "\"><GetVMVNCPortResult>" + ipport.toHtmlEscaped().toUtf8() +
                            "</GetVMVNCPortResult></GetVMVNCPortResponse></soap:Body></soap:Envelope>";
    connect(&canned, &QTcpServer::newConnection, &canned, [&] {
        QTcpSocket* socket = canned.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [socket, body] {
            socket->readAll();
            // Answers every request once, with an exact length, and closes the connection.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
    });
    Session session = m_session;
    session.serviceUrl = endpoint(canned.serverPort());
    // Seeded with "x" and "y" to show that the call overwrites both outputs, clearing them when
    // parsing fails.
    QString gotIp = u"x"_s;
    QString gotPort = u"y"_s;
    // An empty error string means the address was parsed.
    QCOMPARE(::consoleAddress(session, officeVm, gotIp, gotPort), error);
    QCOMPARE(gotIp, ip);
    QCOMPARE(gotPort, port);

    // A service error.
    m_sim->setFault(SimulatedService::Fault::SoapFault, 1, 0, u"no console"_s);
    // A service fault yields its own error text.
    QCOMPARE(::consoleAddress(m_session, officeVm, gotIp, gotPort), u"获取端口失败！错误：no console"_s);
}

void TestMainWindow::consoleNotReachable()
{
    int probes = 0;
    setConsolePortProbe([&](const QString& server, const QString& port, int seconds, const QString&, bool&) {
        ++probes;
        // Always false, so every probe reports the console unreachable; probes counts the calls.
        return server == u"10.0.0.5"_s && port == u"5901"_s && seconds == 5 && false;
    });
    const QString record = m_programDir.filePath(u"unreachable.record"_s);
    qputenv("STAND_IN_RECORD", record.toLocal8Bit());
    setNextMessageBoxAnswer(ModalResult::Ok);
    openConsole(u"10.0.0.5"_s, u"5901"_s);
    QCOMPARE(probes, 1);
    QCOMPARE(lastMessageBox().text, u"连接失败: 10.0.0.5:5901"_s);
    QTest::qWait(100);
    // The failed probe stops the viewer from launching.
    QVERIFY(!QFile::exists(record));
}

void TestMainWindow::loginWindowClosedEndsTheProgram()
{
    MainWindow window(clientTransport());
    int prompts = 0;
    window.setLoginPrompt([&](const LoginRequest&) {
        ++prompts;
        // An empty outcome is taken as the login window being closed.
        return LoginOutcome{};
    });
    window.showAfterLogin();
    QCOMPARE(prompts, 1);
    QVERIFY(window.exitRequested());
    QVERIFY(!window.isVisible());
    // The next tick closes the window instead of refreshing.
    QTRY_VERIFY(!window.isRefreshTimerActive());
    QCOMPARE(platform::BackgroundWork::runningCount(), 0);
}

// What the window's creation does for others happens at its creation, before the login window shows: the
// console helper is ended, the power-on defaults reach corvane.ini, the caption is set.
void TestMainWindow::creationDoesItsWorkBeforeAnyLogin()
{
    constexpr qint64 helperPid = 4242;
    QList<qint64> ended;
    platform::setProcessTableForTesting([] {
        // Fakes one console helper process and records what gets terminated, instead of ending
        // real processes.
        return runningForThisUser({{helperPid, 1, u"velmarlink"_s, u"velmarlink"_s, {}}});
    });
    platform::setTerminateProcessForTesting([&ended](qint64 pid, int*) {
        ended.append(pid);
        return true;
    });
    const auto restore = qScopeGuard([] {
        // Restores the fixture's process table and real termination whatever the outcome.
        platform::setProcessTableForTesting(&ownProcesses);
        platform::setTerminateProcessForTesting({});
    });
    clientIni()->deleteKey(u"system"_s, u"PowerOnComputerNumOneTime"_s);
    clientIni()->deleteKey(u"system"_s, u"PowerOnComputerWaitSeconeds"_s);
    // The values are removed from the file as well, so only creation can have written them back.
    clientIni()->updateFile();
    int prompts = 0;

    MainWindow window(clientTransport());
    window.setLoginPrompt([&](const LoginRequest&) {
        ++prompts;
        return LoginOutcome{};
    });
    // Creation alone ends the helper, writes the defaults and sets the caption; no login prompt
    // has run.
    QCOMPARE(prompts, 0);
    QCOMPARE(ended, QList<qint64>{helperPid});
    // The file itself, not only the settings held in memory.
    const IniFile written(clientIni()->fileName());
    QCOMPARE(written.readInteger(u"system"_s, u"PowerOnComputerNumOneTime"_s, 0), 5);
    QCOMPARE(written.readInteger(u"system"_s, u"PowerOnComputerWaitSeconeds"_s, 0), 90);
    QCOMPARE(window.powerOnBatchSize(), 5);
    QCOMPARE(window.powerOnWaitSeconds(), 90);
    QCOMPARE(window.windowTitle(), branding().appName + u" v"_s + appVersionText());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
