// What the saved-login panel and the VPN settings add to the login window: the ">>" toggle, the panel
// shown and closed with the window and docked at its right edge, a saved login filled into the window,
// and the VPN settings picture.

#include "client/LoginWindow.h"
#include "client/SavedLoginEditor.h"
#include "client/SavedLogins.h"
#include "client/SavedLoginsPanel.h"
#include "client/VpnSettingsDialog.h"
#include "public/ClientFolders.h"
#include "public/ClientStartup.h"
#include "public/ClientState.h"
#include "public/IniFile.h"
#include "public/LoginHistory.h"
#include "support/MessageBoxAnswerer.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Looks a control up by object name. A missing name stops the whole test run through qFatal
// instead of returning null, so every caller dereferences the result without checking.
template <typename T> T* child(QWidget& window, const char* name)
{
    T* found = window.findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

// Runs the action on the first modal window of type T that comes up.
template <typename T> void whenModalShows(std::function<void(T&)> action)
{
    // The timer is started before the click that opens the dialog, because exec() then blocks the
    // test. Polling every 5 ms from inside the dialog's event loop is what reaches it. The timer
    // stops and is deleted before the action runs, so an action that closes the dialog is not run
    // twice.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            action(*window);
        }
    });
    timer->start();
}

} // namespace

// A failed QCOMPARE inside verifyDocked returns only from verifyDocked. This macro then returns
// from the test function too, so later steps never run on a failed layout.
#define VERIFY_DOCKED(window)                                                                                          \
    do {                                                                                                               \
        verifyDocked(window);                                                                                          \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

class TestLoginWindowSavedLogins : public QObject
{
    Q_OBJECT

private:
    // It is made anew in init, and cleanup fails the test unless its lastText() is still empty.
    std::unique_ptr<testsupport::MessageBoxAnswerer> m_reports;

    static SavedLoginsPanel* panelOf(LoginWindow& window) { return window.findChild<SavedLoginsPanel*>(); }
    static void toggle(LoginWindow& window)
    {
        QTest::mouseClick(child<QToolButton>(window, "MlSkinIB_loginH"), Qt::LeftButton);
    }
    // Applies the same check as verifyDocked but returns a bool, so QTest::qWaitFor can poll it.
    // Docked means visible, with its frame's top-left at x plus width of the window frame and at
    // the same y, and with equal height. A frame at 100,80 that is 400 wide puts the panel at
    // 500,80.
    static bool isDocked(LoginWindow& window)
    {
        const SavedLoginsPanel* panel = panelOf(window);
        const QRect login = window.frameGeometry();
        return panel && panel->isVisible() &&
               panel->frameGeometry().topLeft() == QPoint(login.x() + login.width(), login.y()) &&
               panel->frameGeometry().height() == login.height();
    }
    // Produces text such as "window 100,80 400x330, panel 500,80 310x330", or "panel none", for
    // the failure message of dockedWhenTheWindowComesBack.
    static QString placeText(LoginWindow& window)
    {
        const auto text = [](const QRect& r) {
            return u"%1,%2 %3x%4"_s.arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };
        const SavedLoginsPanel* panel = panelOf(window);
        return u"window "_s + text(window.frameGeometry()) + u", panel "_s +
               (panel ? text(panel->frameGeometry()) : u"none"_s);
    }
    static void verifyDocked(LoginWindow& window)
    {
        const SavedLoginsPanel* panel = panelOf(window);
        // If this QVERIFY fails it returns first, so panel is never dereferenced while null.
        QVERIFY(panel && panel->isVisible());
        const QRect login = window.frameGeometry();
        QCOMPARE(panel->frameGeometry().topLeft(), QPoint(login.x() + login.width(), login.y()));
        QCOMPARE(panel->frameGeometry().height(), login.height());
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void panelStandsAtTheRightEdge();
    void toggleAndShowingWithTheWindow();
    void dockedWhenTheWindowComesBack();
    void usedSavedLoginFillsTheWindow();
    void addStartsFromTheWindowsFields();
    void vpnSettingsPicture();
};

void TestLoginWindowSavedLogins::initTestCase()
{
    // Starts the client once for all test functions. clientIni must exist because
    // vpnSettingsPicture reads its file back.
    startUpClient();
    QVERIFY(clientIni());
}

void TestLoginWindowSavedLogins::init()
{
    // Each test starts with an empty login history and exactly the one saved login written below.
    loginHistory().entries().clear();
    const QString folder = localAppDataPath() + u"/corvane"_s;
    QVERIFY(QDir().mkpath(folder));
    // usedSavedLoginFillsTheWindow selects this entry at row 0 and checks the server, user,
    // password, internet flag, VPN server and port, and VM id taken from it.
    testsupport::writeBytes(folder + u"/LoginServers_ex.txt"_s,
                            "office.example,,True,True,me,pw,vpn.example,1194,False,vm-3,Office\r\n");
    createSavedLogins();
    m_reports = std::make_unique<testsupport::MessageBoxAnswerer>();
}

void TestLoginWindowSavedLogins::cleanup()
{
    // Releases what init created with createSavedLogins before the next test creates it again.
    releaseSavedLogins();
    QCOMPARE(m_reports->lastText(), QString());
    m_reports.reset();
}

void TestLoginWindowSavedLogins::panelStandsAtTheRightEdge()
{
    LoginWindow window;
    window.move(100, 80);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The panel is docked as soon as the window is first exposed, with no extra wait.
    VERIFY_DOCKED(window);

    // Moving the window drags the panel along.
    window.move(260, 140);
    VERIFY_DOCKED(window);
    // A window of another height gives the panel its height.
    window.setFixedHeight(390);
    VERIFY_DOCKED(window);
    window.setFixedHeight(330);
    VERIFY_DOCKED(window);
    // Height follows the window, but the width stays 310 through both resizes.
    QCOMPARE(panelOf(window)->width(), 310);
}

void TestLoginWindowSavedLogins::toggleAndShowingWithTheWindow()
{
    LoginWindow window;
    window.show();
    SavedLoginsPanel* panel = panelOf(window);
    QVERIFY(panel && panel->isVisible());
    // The toggle is the ">>" tool button. Each click flips the panel's visibility.
    toggle(window);
    QVERIFY(!panel->isVisible());
    toggle(window);
    QVERIFY(panel->isVisible());
    VERIFY_DOCKED(window);
    toggle(window);
    QVERIFY(!panel->isVisible());

    // Hidden by the toggle, it still comes back at the next showing; closing the window closes it.
    window.hide();
    window.show();
    QVERIFY(panel->isVisible());
    window.reject();
    QVERIFY(!panel->isVisible());
    // Showing the window again reuses the same panel instead of adding a second one.
    QCOMPARE(window.findChildren<SavedLoginsPanel*>().size(), 1);
}

// The login window comes back after a session: the panel comes with it, at its right edge and as high as it.
void TestLoginWindowSavedLogins::dockedWhenTheWindowComesBack()
{
    // As the client shows it: modal, once at the start and again after each session.
    LoginWindow window;
    // Three modal showings of one window, the way the client shows it before each session.
    for (int showing = 0; showing < 3; ++showing) {
        bool docked = false;
        QString place;
        // The zero-delay timer is queued before exec(), so it runs inside exec()'s event loop once
        // the dialog is up.
        QTimer::singleShot(0, &window, [&] {
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // A window manager frames the windows in its own time; the panel follows.
            QTest::qWait(300);
            docked = QTest::qWaitFor([&] { return isDocked(window); }, 5000);
            // The place is recorded before done() so the failure message shows the last geometry
            // seen.
            place = placeText(window);
            // Ends exec() so the loop can go on to the next showing.
            window.done(QDialog::Accepted);
        });
        window.exec();
        QVERIFY2(docked, qPrintable(u"showing %1: "_s.arg(showing) + place));
    }
}

void TestLoginWindowSavedLogins::usedSavedLoginFillsTheWindow()
{
    LoginWindow window;
    window.show();
    SavedLoginsPanel* panel = panelOf(window);
    // Row 0 is the one entry written in init.
    child<QListWidget>(*panel, "aliases")->setCurrentRow(0);
    QTest::mouseClick(child<QPushButton>(*panel, "btnUse"), Qt::LeftButton);
    QCOMPARE(child<QComboBox>(window, "cbbServers")->currentText(), u"office.example"_s);
    QCOMPARE(child<QLineEdit>(window, "edtUser")->text(), u"me"_s);
    QCOMPARE(child<QLineEdit>(window, "edtPasswd")->text(), u"pw"_s);
    QVERIFY(child<QCheckBox>(window, "chbInternetConnect")->isChecked());
    QCOMPARE(window.vpnChoice().server, u"vpn.example"_s);
    QCOMPARE(window.vpnChoice().port, u"1194"_s);
    QCOMPARE(window.shownChoice().defaultVmId, u"vm-3"_s);
}

void TestLoginWindowSavedLogins::addStartsFromTheWindowsFields()
{
    LoginWindow window;
    window.show();
    child<QComboBox>(window, "cbbServers")->setEditText(u"typed.example"_s);
    child<QLineEdit>(window, "edtUser")->setText(u"typist"_s);
    child<QLineEdit>(window, "edtPasswd")->setText(u"secret"_s);
    child<QCheckBox>(window, "chbAutoLogin")->setChecked(true);
    child<QCheckBox>(window, "chbInternetConnect")->setChecked(false);
    // dialTimeoutSeconds is set but is not among the editor fields checked below.
    window.setVpnChoice({.server = u"vpn.now"_s, .port = u"443"_s, .dialTimeoutSeconds = 30});

    QStringList shown;
    // The editor is read and rejected while it is open, because the Add click below does not
    // return until it closes.
    whenModalShows<SavedLoginEditor>([&shown](SavedLoginEditor& editor) {
        for (const char* name : {"edtServer", "edtUser", "edtPassword", "edtVpnServer", "edtVpnPort"})
            shown += child<QLineEdit>(editor, name)->text();
        for (const char* name : {"chbRememberPassword", "chbAutoLogin", "chbInternetConnect"})
            shown += child<QCheckBox>(editor, name)->isChecked() ? u"on"_s : u"off"_s;
        editor.reject();
    });
    QTest::mouseClick(child<QPushButton>(*panelOf(window), "btnAdd"), Qt::LeftButton);
    // Five texts come first, then the three check boxes in the order they were read.
    // Remember-password comes out off, auto-login on and internet off, and the fields follow the
    // window as it stood when Add was clicked.
    QCOMPARE(shown, (QStringList{u"typed.example"_s, u"typist"_s, u"secret"_s, u"vpn.now"_s, u"443"_s, u"off"_s,
                                 u"on"_s, u"off"_s}));
}

void TestLoginWindowSavedLogins::vpnSettingsPicture()
{
    LoginWindow window;
    window.show();
    auto* picture = child<QToolButton>(window, "SB_OpenVPNSetting");

    whenModalShows<VpnSettingsDialog>([](VpnSettingsDialog& dialog) {
        child<QComboBox>(dialog, "cbbServer")->setEditText(u"vpn.other"_s);
        child<QLineEdit>(dialog, "edtServerPort")->setText(u"1194"_s);
        // After the rejection the VPN server stays empty, even though the dialog had been edited.
        dialog.reject(); // closed by the title bar: nothing taken
    });
    QTest::mouseClick(picture, Qt::LeftButton);
    QCOMPARE(window.vpnChoice().server, QString());

    whenModalShows<VpnSettingsDialog>([](VpnSettingsDialog& dialog) {
        // The surrounding spaces are there to show that OK trims both fields: " vpn.other "
        // becomes "vpn.other" and " 1194" becomes "1194".
        child<QComboBox>(dialog, "cbbServer")->setEditText(u" vpn.other "_s);
        child<QLineEdit>(dialog, "edtServerPort")->setText(u" 1194"_s);
        QTest::mouseClick(child<QPushButton>(dialog, "btnOK"), Qt::LeftButton);
    });
    QTest::mouseClick(picture, Qt::LeftButton);
    QCOMPARE(window.vpnChoice().server, u"vpn.other"_s);
    QCOMPARE(window.vpnChoice().port, u"1194"_s);
    // The server address is read back through a separate IniFile on the client ini's file name,
    // under the OpenVPN section.
    QCOMPARE(IniFile(clientIni()->fileName()).readString(u"OpenVPN"_s, u"serverAddr"_s, QString()), u"vpn.other"_s);
}

QTEST_MAIN(TestLoginWindowSavedLogins)
#include "tst_LoginWindowSavedLogins.moc"
