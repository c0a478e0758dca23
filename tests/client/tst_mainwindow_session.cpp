// The main window end to end against the simulated service, headless: the login, the first load behind its
// dialog, the refresh cycle seeing changes of the service, a power operation, a restore with the password
// check, remote desktop and console connections through stand-ins, the return to the login window after
// four failed refreshes, the user's switch and the closing.

#include "client/MainWindow.h"
#include "client/PasswordCheckDialog.h"
#include "client/VmListDelegate.h"
#include "client/VmListModel.h"
#include "client/VmListView.h"

#include "mainwindow_support.h"

#include "service/VmListRefresher.h"

#include "client/MessageBox.h"
#include "public/ClientState.h"
#include "public/IniFile.h"
#include "public/ProgramLaunch.h"

#include "platform/RunIdentity.h"
#include "platform/TunnelControl.h"
#include "support/FakeTunnelControl.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace mainwindowtest;

namespace {

constexpr int refreshWaitMs = 15000;

// How often the client's log holds the text.
int logCount(const QString& text)
{
    return int(QString::fromUtf8(testsupport::readBytes(clientFiles().logFile)).count(text));
}

QString rowNames(const VmListModel& model)
{
    QStringList names;
    for (int i = 0; i < model.rowCount(); ++i)
        names.append((model.row(i).isDefault ? u"*"_s : QString()) + model.row(i).vm.name_());
    return names.join(u',');
}

} // namespace

class TestMainWindowSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void wholeSession();
    void switchingUserEmptiesTheList();
    void refreshLeavesAnUnchangedListAlone();
    void nextSessionDoesNotWaitForAHangingRefresh();
    void leavingDoesNotWaitForAHangingService_data();
    void leavingDoesNotWaitForAHangingService();
    void remoteDesktopAsksAndTells_data();
    void remoteDesktopAsksAndTells();

private:
    void clickCell(MainWindow& window, const QString& vmId, int column);
    void checkOnly(MainWindow& window, const QStringList& vmIds);
    void showDemoSession(MainWindow& window, int& prompts, const QString& nextUser, const QString& nextPassword);

    QTemporaryDir m_programDir;
    // Short, because a socket's path is: not in the deep temporary folder of the build.
    QTemporaryDir m_tunnelRoot{u"/tmp/corvane-tunnel-XXXXXX"_s};
    std::unique_ptr<testsupport::FakeTunnelControl> m_tunnel;
    std::unique_ptr<SimulatedService> m_sim;
};

void TestMainWindowSession::initTestCase()
{
    QVERIFY(m_programDir.isValid());
    qputenv("CORVANE_PROGRAM_DIR", m_programDir.path().toLocal8Bit());
    // The tunnel this user dialled, as OpenVPN's management socket shows it to the client.
    QVERIFY(m_tunnelRoot.isValid());
    qputenv("CORVANE_TUNNEL_DIR", m_tunnelRoot.path().toLocal8Bit());
    m_tunnel = std::make_unique<testsupport::FakeTunnelControl>(platform::tunnelSocketPath(platform::realUserId()));
    QVERIFY(m_tunnel->isListening());
    for (const QString& name :
         QDir(qEnvironmentVariable("CORVANE_SOURCE_DIR") + u"/resources/rdp"_s).entryList(QDir::Files))
        QVERIFY(QFile::copy(qEnvironmentVariable("CORVANE_SOURCE_DIR") + u"/resources/rdp/"_s + name,
                            m_programDir.filePath(name)));
    m_sim = startMainWindowFixture(QStringLiteral(STUB_RDP_CLIENT), QStringLiteral(STUB_VIEWER));
    QVERIFY(m_sim);
}

void TestMainWindowSession::cleanupTestCase()
{
    endOwnPrograms();
    // A refresh left hanging by a test ends when the program's end asks it to.
    QVERIFY(platform::BackgroundWork::stopAll(std::chrono::seconds(20)));
    finishMainWindowFixture(m_sim);
}

void TestMainWindowSession::clickCell(MainWindow& window, const QString& vmId, int column)
{
    VmListView* view = window.vmList();
    const int row = window.vmModel()->rowOfId(vmId);
    QVERIFY(row >= 0);
    const QModelIndex index = window.vmModel()->index(row, column);
    view->scrollTo(index);
    const QPoint point = column == VmListModel::DefaultColumn
                             ? VmListDelegate::glyphRect(view->visualRect(index)).center()
                             : view->visualRect(index).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, point);
}

void TestMainWindowSession::checkOnly(MainWindow& window, const QStringList& vmIds)
{
    VmListModel* model = window.vmModel();
    model->uncheckAll();
    for (const QString& id : vmIds)
        QVERIFY(model->setData(model->index(model->rowOfId(id), 0), Qt::Checked, Qt::CheckStateRole));
    // A click on a row brings the power buttons in step.
    clickCell(window, vmIds.value(0, officeVm), VmListModel::OsColumn);
}

void TestMainWindowSession::wholeSession()
{
    settings().autoConnectDefaultVm = true;
    int prompts = 0;
    int promptsWithNotice = 0;
    const quint16 port = m_sim->port();
    MainWindow window(clientTransport());
    window.setLoginPrompt([&](const LoginRequest& request) {
        ++prompts;
        if (request.unreachableNotice)
            ++promptsWithNotice;
        std::optional<Session> session = logInTo(port, demoUser, demoPassword);
        if (session)
            session->defaultVmId = officeVm;
        return LoginOutcome{session};
    });

    // Log in; the first load shows the VMs sorted by name with the default VM marked, and opens it.
    const QString rdpRecord = m_programDir.filePath(u"rdp.record"_s);
    qputenv("STAND_IN_RECORD", rdpRecord.toLocal8Bit());
    window.showAfterLogin();
    QCOMPARE(prompts, 1);
    QVERIFY(window.isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(*window.vmModel()), u"*办公桌面,开发机,测试机 XP"_s, refreshWaitMs);
    QCOMPARE(window.findChild<QLabel*>(u"lblCurrentUser"_s)->text(), u"当前用户：demo"_s);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(rdpRecord), 10000);
    QStringList arguments = testsupport::recordedArguments(rdpRecord);
    QCOMPARE(arguments.size(), 2);
    QCOMPARE(arguments.at(1), u"/admin"_s);
    QVERIFY(QString::fromUtf8(testsupport::readBytes(arguments.at(0))).contains(u"127.0.0.1:3389"_s));
    const qint64 autoRdpPid = testsupport::readRecord(rdpRecord).value(u"pid"_s).toLongLong();

    // A VM changed, one added and one removed in the service show within one refresh.
    QJsonObject changed{
        {u"name"_s, u"办公桌面（新）"_s}, {u"ip"_s, u"127.0.0.1"_s},   {u"status"_s, 1}, {u"id"_s, officeVm},
        {u"os"_s, u"Windows 7"_s},        {u"vmsip"_s, u"127.0.0.1"_s}};
    m_sim->putVm(demoUser, changed);
    m_sim->putVm(demoUser, QJsonObject{{u"name"_s, u"Alpha 新机"_s},
                                       {u"ip"_s, u"10.0.0.7"_s},
                                       {u"status"_s, 0},
                                       {u"id"_s, u"new-vm"_s},
                                       {u"os"_s, u"Ubuntu 22.04"_s},
                                       {u"vmsip"_s, u"127.0.0.1"_s}});
    m_sim->removeVm(xpVm);
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(*window.vmModel()), u"*办公桌面（新）,开发机,Alpha 新机"_s, refreshWaitMs);

    // Power on a checked VM that is off: the service's state changes and the list shows it.
    checkOnly(window, {devVm});
    auto* powerOn = window.findChild<QPushButton*>(u"btnPowerOn"_s);
    QVERIFY(powerOn->isEnabled());
    QTest::mouseClick(powerOn, Qt::LeftButton);
    QCOMPARE(lastRequestValue(*m_sim, u"PowerVM"_s, u"powerFlag"_s), u"1"_s);
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->vmStatus(devVm), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(window.vmModel()->row(window.vmModel()->rowOfId(devVm)).vm.status, 1, refreshWaitMs);

    // Restore with a wrong password: refused; with the right one: restored.
    checkOnly(window, {officeVm});
    auto* recovery = window.findChild<QPushButton*>(u"btnRecovery"_s);
    QVERIFY(recovery->isEnabled());
    {
        ModalHandler<PasswordCheckDialog> typer([](PasswordCheckDialog* dialog) {
            dialog->findChild<QLineEdit*>(u"edtPassword"_s)->setText(u"wrong"_s);
            dialog->findChild<QPushButton*>(u"btnOK"_s)->click();
        });
        setNextMessageBoxAnswer(ModalResult::Ok);
        QTest::mouseClick(recovery, Qt::LeftButton);
        QCOMPARE(typer.handled, 1);
        QCOMPARE(lastMessageBox().text, u"密码错误，操作取消！"_s);
        QVERIFY(!operations(*m_sim).contains(u"RevertVM"_s));
    }
    {
        ModalHandler<PasswordCheckDialog> typer([](PasswordCheckDialog* dialog) {
            dialog->findChild<QLineEdit*>(u"edtPassword"_s)->setText(demoPassword);
            dialog->findChild<QPushButton*>(u"btnOK"_s)->click();
        });
        setNextMessageBoxAnswer(ModalResult::Yes);
        QTest::mouseClick(recovery, Qt::LeftButton);
        QCOMPARE(typer.handled, 1);
        QCOMPARE(lastMessageBox().caption, u"询问"_s);
        QVERIFY(operations(*m_sim).contains(u"RevertVM"_s));
        QCOMPARE(lastRequestValue(*m_sim, u"RevertVM"_s, u"xenServerIp"_s), u"127.0.0.1"_s);
    }

    // A click on the remote desktop link opens the VM; a click on the console link starts the viewer.
    QFile::remove(rdpRecord);
    clickCell(window, officeVm, VmListModel::RemoteDesktopColumn);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(rdpRecord), 10000);
    const qint64 clickedRdpPid = testsupport::readRecord(rdpRecord).value(u"pid"_s).toLongLong();
    QVERIFY(clickedRdpPid != autoRdpPid);
    const QString viewerRecord = m_programDir.filePath(u"viewer.record"_s);
    qputenv("STAND_IN_RECORD", viewerRecord.toLocal8Bit());
    clickCell(window, officeVm, VmListModel::ConsoleColumn);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(viewerRecord), 10000);
    arguments = testsupport::recordedArguments(viewerRecord);
    QCOMPARE(arguments.size(), 1);
    QVERIFY2(arguments.at(0).startsWith(u"127.0.0.1:"_s), qPrintable(arguments.at(0)));
    const qint64 viewerPid = testsupport::readRecord(viewerRecord).value(u"pid"_s).toLongLong();
    QVERIFY(isRunning(viewerPid));

    // Four failed refreshes in a row bring the login window back with its notice, without a log-out; the
    // started viewers and the tunnel stay.
    const qsizetype tunnelEnds = m_tunnel->commands().size();
    const QString firstSession = window.session().id;
    const qsizetype logoutsBefore = operations(*m_sim).count(u"Logout"_s);
    m_sim->setFault(SimulatedService::Fault::SoapFault, 4, 0, u"service down"_s);
    QTRY_COMPARE_WITH_TIMEOUT(prompts, 2, 4 * refreshWaitMs);
    QCOMPARE(promptsWithNotice, 1);
    QCOMPARE(operations(*m_sim).count(u"Logout"_s), logoutsBefore);
    QVERIFY(window.session().id != firstSession);
    QVERIFY(isRunning(viewerPid));
    QCOMPARE(m_tunnel->commands().size(), tunnelEnds);
    QVERIFY(window.isVisible());
    // The new session's first load runs again.
    QTRY_VERIFY_WITH_TIMEOUT(window.vmModel()->rowCount() == 3 && window.isRefreshTimerActive(), refreshWaitMs);

    // Switching user logs out and ends the started viewers and the tunnel.
    const QString secondSession = window.session().id;
    setNextMessageBoxAnswer(ModalResult::Yes);
    QTest::mouseClick(window.findChild<QPushButton*>(u"btnSwitchUser"_s), Qt::LeftButton);
    QCOMPARE(prompts, 3);
    QCOMPARE(operations(*m_sim).count(u"Logout"_s), logoutsBefore + 1);
    QCOMPARE(lastRequestValue(*m_sim, u"Logout"_s, u"sessionId"_s), secondSession);
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(viewerPid) && !isRunning(clickedRdpPid), 10000);
    QCOMPARE(m_tunnel->commands().size(), tunnelEnds + 1);
    QCOMPARE(m_tunnel->commands().constLast(), QByteArray("signal SIGTERM"));

    // Closing saves the column widths by column index, logs out and ends the tunnel.
    QTRY_VERIFY_WITH_TIMEOUT(window.isRefreshTimerActive(), refreshWaitMs);
    window.vmList()->header()->resizeSection(VmListModel::OsColumn, 222);
    window.vmList()->header()->moveSection(VmListModel::OsColumn, 0);
    window.close();
    QCOMPARE(clientIni()->readString(u"system"_s, u"columnsWidth"_s, QString()), u"160,80,80,150,70,222,130,111,"_s);
    QCOMPARE(operations(*m_sim).count(u"Logout"_s), logoutsBefore + 2);
    QCOMPARE(m_tunnel->commands().size(), tunnelEnds + 2);
    const QString log = QString::fromUtf8(testsupport::readBytes(clientFiles().logFile));
    QVERIFY(log.contains(u"[stopAndClear]\t【kill openvpn.exe .】;"_s));
    QVERIFY(log.contains(u"[结束外网连接]\t【openvpn 已结束】;"_s));
    QVERIFY(!window.isRefreshTimerActive());
}

// Logs the demo user in through the window and waits until the refresh cycle runs; later logins are the
// next user's.
void TestMainWindowSession::showDemoSession(MainWindow& window, int& prompts, const QString& nextUser,
                                            const QString& nextPassword)
{
    settings().autoConnectDefaultVm = false;
    const quint16 port = m_sim->port();
    window.setLoginPrompt([&prompts, port, nextUser, nextPassword](const LoginRequest&) {
        ++prompts;
        return LoginOutcome{prompts == 1 ? logInTo(port, demoUser, demoPassword)
                                         : logInTo(port, nextUser, nextPassword)};
    });
    window.showAfterLogin();
    QTRY_COMPARE_WITH_TIMEOUT(window.vmModel()->rowCount(), 3, refreshWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(window.isRefreshTimerActive(), refreshWaitMs);
}

// The next user must not see, let alone open, the last user's machines: alice, whose list is empty, finds
// an empty list after demo's session.
void TestMainWindowSession::switchingUserEmptiesTheList()
{
    m_sim->removeVm(u"6f1c2a4e-0b1d-4c52-9a57-3d0e8b7c1b01"_s);
    const auto restore = qScopeGuard([this] { m_sim->loadSeed(seedFile(), nullptr); });
    MainWindow window(clientTransport());
    int prompts = 0;
    showDemoSession(window, prompts, u"alice"_s, u"alice123"_s);

    const int firstLoads = logCount(u"End First Refresh"_s);
    setNextMessageBoxAnswer(ModalResult::Yes);
    QTest::mouseClick(window.findChild<QPushButton*>(u"btnSwitchUser"_s), Qt::LeftButton);
    QCOMPARE(prompts, 2);
    QCOMPARE(window.findChild<QLabel*>(u"lblCurrentUser"_s)->text(), u"当前用户：alice"_s);
    QCOMPARE(window.vmModel()->rowCount(), 0);
    // Alice's first load, empty, changes nothing: the list stays empty.
    QTRY_COMPARE_WITH_TIMEOUT(logCount(u"End First Refresh"_s), firstLoads + 1, refreshWaitMs);
    QCOMPARE(window.vmModel()->rowCount(), 0);
    window.close();
}

// A refresh whose answer is the last one leaves the list as it is, without reading the answer again (the rows
// still name the answer they were merged from); a change of the service shows within one refresh.
void TestMainWindowSession::refreshLeavesAnUnchangedListAlone()
{
    const auto restore = qScopeGuard([this] { m_sim->loadSeed(seedFile(), nullptr); });
    MainWindow window(clientTransport());
    int prompts = 0;
    showDemoSession(window, prompts, demoUser, demoPassword);
    VmListModel& model = *window.vmModel();
    const auto nextRefresh = [&] {
        const qsizetype before = operations(*m_sim).count(u"ListAllVMOfUser"_s);
        QTRY_VERIFY_WITH_TIMEOUT(operations(*m_sim).count(u"ListAllVMOfUser"_s) > before, refreshWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(window.isRefreshTimerActive(), refreshWaitMs);
    };
    nextRefresh();
    const quint64 answer = model.snapshot().answer;
    QVERIFY(answer != 0);
    const quint64 version = model.version();
    const QString names = rowNames(model);

    nextRefresh();
    QCOMPARE(model.version(), version);
    QCOMPARE(model.snapshot().answer, answer);
    QCOMPARE(rowNames(model), names);
    QCOMPARE(window.refreshFailures(), 0);

    m_sim->putVm(demoUser, QJsonObject{{u"name"_s, u"开发机（新）"_s},
                                       {u"ip"_s, u"127.0.0.1"_s},
                                       {u"status"_s, 0},
                                       {u"id"_s, devVm},
                                       {u"os"_s, u"Windows 10"_s},
                                       {u"vmsip"_s, u"127.0.0.1"_s}});
    nextRefresh();
    QCOMPARE(model.row(model.rowOfId(devVm)).vm.name_(), u"开发机（新）"_s);
    QVERIFY(model.snapshot().answer != answer && model.snapshot().answer != 0);
    window.close();
}

// The user switches while a refresh hangs on the service: the next session's first load neither waits for
// it nor counts its late failure.
void TestMainWindowSession::nextSessionDoesNotWaitForAHangingRefresh()
{
    MainWindow window(clientTransport());
    int prompts = 0;
    showDemoSession(window, prompts, demoUser, demoPassword);

    // The next refresh's request gets no answer.
    const qsizetype before = m_sim->requestBodies().size();
    m_sim->setFault(SimulatedService::Fault::Hang, 1);
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->requestBodies().size() > before, refreshWaitMs);
    QVERIFY(!window.isRefreshTimerActive());

    const int firstLoads = logCount(u"End First Refresh"_s);
    const int failures = logCount(u"iTimesOfRefreshErr"_s);
    setNextMessageBoxAnswer(ModalResult::Yes);
    QTest::mouseClick(window.findChild<QPushButton*>(u"btnSwitchUser"_s), Qt::LeftButton);
    QCOMPARE(prompts, 2);
    // The new session's first load ends with its own answer.
    QTRY_COMPARE_WITH_TIMEOUT(logCount(u"End First Refresh"_s), firstLoads + 1, refreshWaitMs);
    QCOMPARE(window.vmModel()->rowCount(), 3);
    QCOMPARE(window.refreshFailures(), 0);
    QCOMPARE(logCount(u"iTimesOfRefreshErr"_s), failures);
    // The hanging call was given up, not waited for, and asked to stop: it has ended and closed its connection.
    QTRY_COMPARE_WITH_TIMEOUT(platform::BackgroundWork::runningCount(), 0, 5000);
    window.close();
}

void TestMainWindowSession::leavingDoesNotWaitForAHangingService_data()
{
    QTest::addColumn<bool>("switchUser");
    QTest::newRow("退出") << false;
    QTest::newRow("切换用户") << true;
}

// The service stops answering while the user is logged in: "退出" still ends the program and "切换用户"
// still brings the login window, each within a few seconds, although the window's time-outs are long.
void TestMainWindowSession::leavingDoesNotWaitForAHangingService()
{
    QFETCH(bool, switchUser);
    SoapTransport::Options patient = clientTransport();
    patient.connectTimeout = patient.sendTimeout = patient.receiveTimeout = 60000;
    const auto restore = qScopeGuard([&] { m_sim->setFault(SimulatedService::Fault::Hang, 0); });

    MainWindow window(patient);
    int prompts = 0;
    showDemoSession(window, prompts, demoUser, demoPassword);
    QElapsedTimer sinceClick;
    qint64 loginShownAfterMs = -1;
    // The next user thinks better of it and leaves.
    window.setLoginPrompt([&](const LoginRequest&) {
        ++prompts;
        loginShownAfterMs = sinceClick.elapsed();
        return LoginOutcome{};
    });

    const qsizetype logoutsBefore = operations(*m_sim).count(u"Logout"_s);
    const int exitsBefore = logCount(u"[Process Exit]"_s);
    const int failedLogoutsBefore = logCount(u"[stopAndClear]\t【Exception :"_s);
    m_sim->setFault(SimulatedService::Fault::Hang, 1000);
    constexpr qint64 generousBoundMs = 5000;
    sinceClick.start();
    if (switchUser) {
        setNextMessageBoxAnswer(ModalResult::Yes);
        QTest::mouseClick(window.findChild<QPushButton*>(u"btnSwitchUser"_s), Qt::LeftButton);
        QCOMPARE(prompts, 2);
        QVERIFY2(loginShownAfterMs < generousBoundMs, qPrintable(QString::number(loginShownAfterMs)));
        // Leaving the login window ends the program.
        QVERIFY(window.exitRequested());
    } else {
        QTest::mouseClick(window.findChild<QPushButton*>(u"btnClose"_s), Qt::LeftButton);
        const qint64 closedAfterMs = sinceClick.elapsed();
        QVERIFY(!window.isVisible());
        QVERIFY2(closedAfterMs < generousBoundMs, qPrintable(QString::number(closedAfterMs)));
        QCOMPARE(logCount(u"[Process Exit]"_s), exitsBefore + 1);
    }
    // The log-out was asked for all the same; its failure is only logged.
    QCOMPARE(operations(*m_sim).count(u"Logout"_s), logoutsBefore + 1);
    QVERIFY(logCount(u"[stopAndClear]\t【Exception :"_s) > failedLogoutsBefore);
}

void TestMainWindowSession::remoteDesktopAsksAndTells_data()
{
    // How the RDP client connects (the stand-in's scenario), the button pressed in the box that shows, the box's
    // caption and words, whether Enter presses 否 in it, what the RDP client read, whether the desktop opened.
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("pressed");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<bool>("enterSaysNo");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("opens");

    const QString newFingerprint =
        u"d3:a9:2f:4f:10:f8:28:8d:53:e8:59:f7:04:cb:e3:fd:4c:4c:c7:89:ca:c5:5a:00:c0:54:10:08:b5:5c:3d:70"_s;
    const QString changedFingerprint =
        u"1f:48:c1:cb:13:72:5e:6b:c3:1e:94:dc:7d:e3:66:c7:2d:75:63:7b:f7:06:8b:5d:52:8c:de:91:2a:a2:18:87"_s;
    QTest::newRow("a new certificate, trusted")
        << "new-certificate" << ModalResult::Yes << "询问"
        << QStringList{u"无法验证远程计算机“127.0.0.1:3390”的证书"_s, u"指纹："_s + newFingerprint} << false << "Y\n"
        << true;
    QTest::newRow("a new certificate, refused")
        << "new-certificate" << ModalResult::No << "询问" << QStringList{u"指纹："_s + newFingerprint} << false << "N\n"
        << false;
    QTest::newRow("a changed certificate, refused")
        << "changed-certificate" << ModalResult::No << "警告"
        << QStringList{u"远程计算机“127.0.0.1:3390”的证书已更改"_s, u"新证书指纹："_s + changedFingerprint,
                       u"原证书指纹："_s + newFingerprint}
        << true << "N\n"
        << false;
    QTest::newRow("connection refused")
        << "refused" << ModalResult::Ok << "错误"
        << QStringList{u"无法打开远程桌面“127.0.0.1:3389”：无法连接到远程计算机：连接被拒绝或已中断。"_s} << false << ""
        << false;
}

// A click on "windows虚拟桌面" starts the RDP client; what it asks reaches the user in a question box and the
// answer reaches it; why it failed reaches the user in an error box.
void TestMainWindowSession::remoteDesktopAsksAndTells()
{
    QFETCH(QString, scenario);
    QFETCH(int, pressed);
    QFETCH(QString, caption);
    QFETCH(QStringList, words);
    QFETCH(bool, enterSaysNo);
    QFETCH(QString, answer);
    QFETCH(bool, opens);

    MainWindow window(clientTransport());
    int prompts = 0;
    showDemoSession(window, prompts, demoUser, demoPassword);
    const QString record = m_programDir.filePath(u"asks.record"_s);
    const QString answerFile = m_programDir.filePath(u"asks.answer"_s);
    QFile::remove(record);
    QFile::remove(answerFile);
    qputenv("STAND_IN_RECORD", record.toLocal8Bit());
    qputenv("STAND_IN_ANSWER", answerFile.toLocal8Bit());
    qputenv("STAND_IN_RDP", scenario.toLocal8Bit());
    const auto restore = qScopeGuard([] {
        qunsetenv("STAND_IN_RDP");
        qunsetenv("STAND_IN_ANSWER");
    });

    setNextMessageBoxAnswer(pressed);
    clickCell(window, officeVm, VmListModel::RemoteDesktopColumn);
    QTRY_VERIFY_WITH_TIMEOUT(lastMessageBox().text.contains(words.constFirst()), 10000);
    const MessageBoxRecord box = lastMessageBox();
    QCOMPARE(box.caption, caption);
    for (const QString& part : std::as_const(words))
        QVERIFY2(box.text.contains(part), qPrintable(box.text));
    QCOMPARE(box.defaultButton == MessageButton::No, enterSaysNo);
    if (!answer.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(testsupport::readBytes(answerFile)), answer, 10000);
    const qint64 pid = testsupport::readRecord(record).value(u"pid"_s).toLongLong();
    QVERIFY(pid > 0);
    if (opens) {
        QTest::qWait(300);
        QVERIFY(isRunning(pid));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!isRunning(pid), 10000);
        // What ends after a refusal shows nothing more.
        QTest::qWait(300);
        QCOMPARE(lastMessageBox().text, box.text);
    }
    // Closing ends the desktop that opened.
    window.close();
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(pid), 10000);
}

QTEST_MAIN(TestMainWindowSession)
#include "tst_mainwindow_session.moc"
