// The titles of the client's windows as a window manager shows them after the client's start-up: each
// window's own caption and nothing more, in particular not the program's name appended by Qt.

#include "client/DialErrorDialog.h"
#include "client/LoginWindow.h"
#include "client/MainWindow.h"
#include "client/PasswordCheckDialog.h"
#include "client/SavedLoginEditor.h"
#include "client/SavedLoginsPanel.h"
#include "client/ServiceCallDialog.h"
#include "client/VmApplicationEditor.h"
#include "client/VmApplicationsDialog.h"
#include "client/VpnSettingsDialog.h"
#include "platform/Processes.h"
#include "public/ClientFolders.h"
#include "public/ClientStartup.h"
#include "public/ClientState.h"
#include "public/LoginHistory.h"
#include "public/Session.h"
#include "service/OZDesktopService.h"

#include <QApplication>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The title the window system gets for a window: Qt's platform windows append the application's display
// name to a title that does not end with it, once the program has set one. Without one of its own the
// display name reads as the application's name, and nothing is appended.
QString titleShown(const QWidget& window)
{
    const QString title = window.windowTitle();
    const QString displayName = QGuiApplication::applicationDisplayName();
    if (displayName == QCoreApplication::applicationName() || title.endsWith(displayName))
        return title;
    return title.isEmpty() ? displayName : title + u" \u2014 "_s + displayName;
}

std::unique_ptr<QWidget> makeWindow(const QString& name)
{
    static const Session noSession;
    static const QList<OZOS> noOs;
    static const ServerLoginList noHistory;
    if (name == u"login"_s)
        return std::make_unique<LoginWindow>();
    if (name == u"main"_s)
        return std::make_unique<MainWindow>(TransportOptions());
    if (name == u"service call"_s)
        return std::make_unique<ServiceCallDialog>(noSession, ServiceCallTask());
    if (name == u"VPN settings"_s)
        return std::make_unique<VpnSettingsDialog>(VpnChoice(), noHistory, nullptr);
    if (name == u"saved logins"_s)
        return std::make_unique<SavedLoginsPanel>(nullptr);
    if (name == u"saved login, add"_s)
        return std::make_unique<SavedLoginEditor>(SavedLoginEditor::Mode::Add, ServerLogin());
    if (name == u"VM applications"_s)
        return std::make_unique<VmApplicationsDialog>(noSession);
    if (name == u"VM application editor"_s)
        return std::make_unique<VmApplicationEditor>(noSession, noOs, nullptr);
    if (name == u"password check"_s)
        return std::make_unique<PasswordCheckDialog>();
    if (name == u"dial error"_s)
        return std::make_unique<DialErrorDialog>();
    return nullptr;
}

} // namespace

class TestWindowTitles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void titles_data();
    void titles();
};

void TestWindowTitles::initTestCase()
{
    // The start-up and the main window end programs by name: none of this machine's.
    platform::setProcessTableForTesting([] { return QList<platform::ProcessEntry>(); });
    startUpService();
    startUpClient();
}

void TestWindowTitles::cleanupTestCase()
{
    shutDownClient();
    platform::setProcessTableForTesting(nullptr);
}

void TestWindowTitles::titles_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("title");
    const QString program = u"Velmar云桌面客户端 v"_s + appVersionText();
    QTest::newRow("login window") << u"login"_s << program;
    QTest::newRow("main window") << u"main"_s << program;
    QTest::newRow("service call runner") << u"service call"_s << u"frmBase"_s;
    QTest::newRow("VPN settings") << u"VPN settings"_s << u"外网访问设置"_s;
    QTest::newRow("saved-login panel") << u"saved logins"_s << u"已保存登陆信息"_s;
    QTest::newRow("saved-login editor") << u"saved login, add"_s << u"添加已保存的登陆信息"_s;
    QTest::newRow("VM application list") << u"VM applications"_s << u"自助申请列表"_s;
    QTest::newRow("VM application editor") << u"VM application editor"_s << u"自助申请虚拟机"_s;
    QTest::newRow("password check") << u"password check"_s << u"用户密码验证"_s;
    QTest::newRow("dial failure") << u"dial error"_s << u"错误"_s;
}

void TestWindowTitles::titles()
{
    QFETCH(QString, window);
    QFETCH(QString, title);
    const std::unique_ptr<QWidget> made = makeWindow(window);
    QVERIFY(made);
    QCOMPARE(titleShown(*made), title);
}

QTEST_MAIN(TestWindowTitles)
#include "tst_WindowTitles.moc"
