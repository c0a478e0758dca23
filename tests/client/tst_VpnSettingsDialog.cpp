// The VPN settings dialog: filled from the login history and the VPN choice it is given, its checks in
// order, and its save into the choice it yields and the ini section "OpenVPN".

#include "client/MessageBox.h"
#include "client/VpnSettingsDialog.h"
#include "public/IniFile.h"
#include "public/LoginHistory.h"
#include "support/MessageBoxAnswerer.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Shows a box captioned mark, answered Ok in advance, so lastMessageBox() keeps mark unless the
// dialog shows a box of its own afterwards.
void markMessageBoxes()
{
    setNextMessageBoxAnswer(ModalResult::Ok);
    showMessageBox(u"mark"_s, u"mark"_s, MessageIcon::None, MessageButton::Ok);
}

} // namespace

class TestVpnSettingsDialog : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_iniPath;
    // Recreated in init after the file is removed, so each slot starts without an ini file on
    // disk.
    std::unique_ptr<IniFile> m_ini;
    // Made anew for each slot; cleanup requires its lastText() to be empty.
    std::unique_ptr<testsupport::MessageBoxAnswerer> m_reports;
    // The login history and the VPN choice the dialogs are given.
    ServerLoginList m_history;
    VpnChoice m_choice;

    // Each entry gets a distinct server name, srv0, srv1 and so on, from the list's count; only
    // the VPN server and port vary.
    void addHistory(const QString& vpnServer, const QString& vpnPort)
    {
        auto entry = std::make_unique<ServerLogin>();
        entry->server = u"srv"_s + QString::number(m_history.count());
        entry->vpnServer = vpnServer;
        entry->vpnPort = vpnPort;
        m_history.append(std::move(entry));
    }

    // Stops the whole run with qFatal when no child has the name, so a renamed control fails
    // loudly instead of leaving a null pointer.
    template <typename T> static T* control(QWidget& window, const char* name)
    {
        T* found = window.findChild<T*>(QLatin1String(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }

    static QLineEdit* port(QWidget& dialog) { return control<QLineEdit>(dialog, "edtServerPort"); }
    static QComboBox* server(QWidget& dialog) { return control<QComboBox>(dialog, "cbbServer"); }
    static void clickOk(QWidget& dialog) { QTest::mouseClick(control<QPushButton>(dialog, "btnOK"), Qt::LeftButton); }

    // What the file holds in section "OpenVPN", read afresh.
    QStringList savedSection() const
    {
        IniFile written(m_iniPath);
        QStringList values;
        // One key=value text per key, in the order readSection gives them.
        for (const QString& key : written.readSection(u"OpenVPN"_s))
            values += key + u'=' + written.readString(u"OpenVPN"_s, key, QString());
        return values;
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formFromHistoryAndChoice();
    void choosingAServerTakesItsPort();
    void leavingAnEmptyPortPutsEighty();
    void checks_data();
    void checks();
    void saveWritesTheSection();
    void changedTimeoutIsWrittenToo();
    void typedTimeoutIsSavedAsShown_data();
    void typedTimeoutIsSavedAsShown();
    void withoutIniTheSaveFails();
    void cancelAndClose_data();
    void cancelAndClose();
};

void TestVpnSettingsDialog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_iniPath = m_dir.filePath(u"corvane.ini"_s);
}

void TestVpnSettingsDialog::init()
{
    // Removing the file first lets checks and cancelAndClose prove that nothing was written by
    // finding no file at all.
    QFile::remove(m_iniPath);
    m_ini = std::make_unique<IniFile>(m_iniPath);
    m_history.clear();
    // Each slot starts from a choice with a 30-second time-out and no server or port.
    m_choice = VpnChoice{.dialTimeoutSeconds = 30};
    m_reports = std::make_unique<testsupport::MessageBoxAnswerer>();
}

void TestVpnSettingsDialog::cleanup()
{
    QCOMPARE(m_reports->lastText(), QString());
    m_reports.reset();
}

// Four history entries give two items. The blank server is left out, and vpnhost repeats VpnHost
// without regard to case, so the first spelling stays. The choice's VPNHOST selects that item the
// same way, and the port comes from the choice, 8443, not from the history. A time-out of 3 shows
// as 5, the spin box's lowest value.
void TestVpnSettingsDialog::formFromHistoryAndChoice()
{
    addHistory(u"VpnHost"_s, u"1194"_s);
    addHistory(u"  "_s, u"1"_s);
    addHistory(u"vpnhost"_s, u"2"_s);
    addHistory(u"other"_s, u"3"_s);
    m_choice = VpnChoice{.server = u"VPNHOST"_s, .port = u"8443"_s, .dialTimeoutSeconds = 3};

    VpnSettingsDialog dialog(m_choice, m_history, m_ini.get());
    dialog.show();
    QCOMPARE(dialog.windowTitle(), u"外网访问设置"_s);
    QCOMPARE(dialog.size(), QSize(342, 170));
    QCOMPARE(dialog.outcome(), VpnSettingsDialog::Outcome::Unfinished);
    QStringList items;
    for (int i = 0; i < server(dialog)->count(); ++i)
        items += server(dialog)->itemText(i);
    QCOMPARE(items, (QStringList{u"VpnHost"_s, u"other"_s}));
    QCOMPARE(server(dialog)->currentIndex(), 0);
    QCOMPARE(port(dialog)->text(), u"8443"_s);
    QCOMPARE(control<QSpinBox>(dialog, "seTimeout")->value(), 5);
    QCOMPARE(control<QSpinBox>(dialog, "seTimeout")->maximum(), 999999999);
    QVERIFY(control<QPushButton>(dialog, "btnOK")->isDefault());

    // Each showing fills the form afresh from the choice.
    server(dialog)->setEditText(u"typed"_s);
    dialog.hide();
    dialog.show();
    QCOMPARE(server(dialog)->currentIndex(), 0);
    QCOMPARE(port(dialog)->text(), u"8443"_s);

    // A server the list does not hold is put in as text; none leaves the box empty.
    m_choice.server = u"unknown"_s;
    VpnSettingsDialog unknown(m_choice, m_history, m_ini.get());
    unknown.show();
    QCOMPARE(server(unknown)->currentIndex(), -1);
    QCOMPARE(server(unknown)->currentText(), u"unknown"_s);
    // A server of a single blank shows as an empty box rather than as text.
    m_choice.server = u" "_s;
    VpnSettingsDialog blank(m_choice, m_history, m_ini.get());
    blank.show();
    QCOMPARE(server(blank)->currentText(), QString());
}

void TestVpnSettingsDialog::choosingAServerTakesItsPort()
{
    addHistory(u"VpnHost"_s, u"1194"_s);
    addHistory(u"other"_s, u"3"_s);
    addHistory(u"other"_s, u"4"_s);
    VpnSettingsDialog dialog(m_choice, m_history, m_ini.get());
    dialog.show();
    // Index 1 is other, which takes 3, the port of its first history entry, not the later 4.
    server(dialog)->setCurrentIndex(1);
    QCOMPARE(port(dialog)->text(), u"3"_s);
    // Matched exactly: same case, untrimmed.
    server(dialog)->setEditText(u"vpnhost"_s);
    QCOMPARE(port(dialog)->text(), QString());
    server(dialog)->setEditText(u"VpnHost"_s);
    QCOMPARE(port(dialog)->text(), u"1194"_s);
    // Blank text leaves the last port in place, whereas an unmatched name such as vpnhost clears
    // it.
    server(dialog)->setEditText(u"  "_s);
    QCOMPARE(port(dialog)->text(), u"1194"_s);
}

void TestVpnSettingsDialog::leavingAnEmptyPortPutsEighty()
{
    VpnSettingsDialog dialog(m_choice, m_history, m_ini.get());
    dialog.show();
    // The dialog must be the active window for setFocus and the Tab key to move focus, so that the
    // port field sees itself being left.
    QApplication::setActiveWindow(&dialog);
    port(dialog)->setFocus();
    // Blank text becomes 80 when the field loses focus; a real value, 81, is kept.
    port(dialog)->setText(u" "_s);
    QTest::keyClick(port(dialog), Qt::Key_Tab);
    QCOMPARE(port(dialog)->text(), u"80"_s);
    port(dialog)->setFocus();
    port(dialog)->setText(u"81"_s);
    QTest::keyClick(port(dialog), Qt::Key_Tab);
    QCOMPARE(port(dialog)->text(), u"81"_s);
}

void TestVpnSettingsDialog::checks_data()
{
    QTest::addColumn<QString>("serverText");
    QTest::addColumn<QString>("portText");
    QTest::addColumn<QString>("caption"); // empty: saved
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focused");

    // Server checks come before port checks. The row with a line break still gives a valid port,
    // 80, to show that the server check alone stops it. Blank fields give the information caption
    // and bad ones the error caption. Ports must be whole numbers from 1 to 65535, and the blanks
    // around port and server are trimmed.
    const QString badPort = u"端口设置错误，请填写一个1~65535之间正整数！"_s;
    QTest::newRow("blank server") << u" "_s << QString() << u"信息"_s << u"服务器地址不能为空！"_s << u"cbbServer"_s;
    QTest::newRow("comma in server") << u"vpn,2"_s << QString() << u"错误"_s << u"服务器地址不能包含逗号或换行！"_s
                                     << u"cbbServer"_s;
    QTest::newRow("line break in server")
        << u"v\npn"_s << u"80"_s << u"错误"_s << u"服务器地址不能包含逗号或换行！"_s << u"cbbServer"_s;
    QTest::newRow("blank port") << u"vpn"_s << u" "_s << u"信息"_s << u"服务器端口不能为空！"_s << u"edtServerPort"_s;
    QTest::newRow("port 0") << u"vpn"_s << u"0"_s << u"错误"_s << badPort << u"edtServerPort"_s;
    QTest::newRow("port 65536") << u"vpn"_s << u"65536"_s << u"错误"_s << badPort << u"edtServerPort"_s;
    QTest::newRow("port -1") << u"vpn"_s << u"-1"_s << u"错误"_s << badPort << u"edtServerPort"_s;
    QTest::newRow("port abc") << u"vpn"_s << u"abc"_s << u"错误"_s << badPort << u"edtServerPort"_s;
    QTest::newRow("port 1.5") << u"vpn"_s << u"1.5"_s << u"错误"_s << badPort << u"edtServerPort"_s;
    QTest::newRow("port 1") << u"vpn"_s << u"1"_s << QString() << QString() << QString();
    QTest::newRow("port 65535") << u"vpn"_s << u"65535"_s << QString() << QString() << QString();
    QTest::newRow("port with blanks") << u" vpn "_s << u" 8080 "_s << QString() << QString() << QString();
}

void TestVpnSettingsDialog::checks()
{
    QFETCH(QString, serverText);
    QFETCH(QString, portText);
    QFETCH(QString, caption);
    QFETCH(QString, message);
    QFETCH(QString, focused);

    VpnSettingsDialog dialog(m_choice, m_history, m_ini.get());
    dialog.show();
    server(dialog)->setEditText(serverText);
    port(dialog)->setText(portText);
    // Focus is moved off both fields first, so the focused control afterwards shows that the
    // dialog moved it there.
    control<QPushButton>(dialog, "btnCancel")->setFocus();
    markMessageBoxes();
    // Answers the dialog's own box in advance when one is expected, so its exec() returns at once.
    if (!caption.isEmpty())
        setNextMessageBoxAnswer(ModalResult::Ok);
    dialog.findChild<QPushButton*>(u"btnOK"_s)->click();

    if (caption.isEmpty()) {
        // The caption still being mark shows that no box came up on a save.
        QCOMPARE(lastMessageBox().caption, u"mark"_s);
        QCOMPARE(dialog.outcome(), VpnSettingsDialog::Outcome::Saved);
        QVERIFY(!dialog.isVisible());
        // The choice holds the trimmed texts: " vpn " and " 8080 " give vpn and 8080.
        QCOMPARE(dialog.choice().server, serverText.trimmed());
        QCOMPARE(dialog.choice().port, portText.trimmed());
        return;
    }
    QCOMPARE(lastMessageBox().caption, caption);
    QCOMPARE(lastMessageBox().text, message);
    QCOMPARE(lastMessageBox().icon, caption == u"信息"_s ? MessageIcon::Information : MessageIcon::Error);
    QCOMPARE(lastMessageBox().buttons, MessageButtons(MessageButton::Ok));
    QCOMPARE(dialog.focusWidget()->objectName(), focused);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.outcome(), VpnSettingsDialog::Outcome::Unfinished);
    // A rejected save leaves the choice without a server and creates no ini file.
    QVERIFY(dialog.choice().server.isEmpty());
    QVERIFY(!QFile::exists(m_iniPath));
}

void TestVpnSettingsDialog::saveWritesTheSection()
{
    // A key in another section shows that the save rewrites only OpenVPN and keeps the rest of the
    // file.
    m_ini->writeString(u"system"_s, u"host"_s, u"kept"_s);
    VpnSettingsDialog dialog(m_choice, m_history, m_ini.get());
    dialog.show();
    server(dialog)->setEditText(u" vpn.example "_s);
    // The trailing blank in the port is trimmed before writing, as are the blanks around the
    // server.
    port(dialog)->setText(u"1194 "_s);
    clickOk(dialog);
    QCOMPARE(dialog.outcome(), VpnSettingsDialog::Outcome::Saved);
    // The time-out was not changed: it is not written.
    QCOMPARE(savedSection(), (QStringList{u"serverAddr=vpn.example"_s, u"serverPort=1194"_s}));
    QCOMPARE(IniFile(m_iniPath).readString(u"system"_s, u"host"_s, QString()), u"kept"_s);
    QCOMPARE(dialog.choice().dialTimeoutSeconds, 30);
}

void TestVpnSettingsDialog::changedTimeoutIsWrittenToo()
{
    VpnSettingsDialog dialog(m_choice, m_history, m_ini.get());
    dialog.show();
    server(dialog)->setEditText(u"vpn"_s);
    port(dialog)->setText(u"443"_s);
    control<QSpinBox>(dialog, "seTimeout")->setValue(45);
    clickOk(dialog);
    // A changed time-out adds connectingTimeout after the address and port.
    QCOMPARE(savedSection(), (QStringList{u"serverAddr=vpn"_s, u"serverPort=443"_s, u"connectingTimeout=45"_s}));
    QCOMPARE(dialog.choice().dialTimeoutSeconds, 45);
}

void TestVpnSettingsDialog::typedTimeoutIsSavedAsShown_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byEnter"); // else a click on "确定"
    QTest::addColumn<int>("saved");
    // Typed values below 5 (3, 0 and -7) are raised to 5 whether the dialog closes by Enter or by
    // the OK click; 45 is kept.
    QTest::newRow("below the lowest, Enter") << u"3"_s << true << 5;
    QTest::newRow("below the lowest, click") << u"3"_s << false << 5;
    QTest::newRow("zero, Enter") << u"0"_s << true << 5;
    QTest::newRow("negative, click") << u"-7"_s << false << 5;
    QTest::newRow("usual, Enter") << u"45"_s << true << 45;
}

// What the field shows when the dialog closes is what was saved.
void TestVpnSettingsDialog::typedTimeoutIsSavedAsShown()
{
    QFETCH(QString, typed);
    QFETCH(bool, byEnter);
    QFETCH(int, saved);
    VpnSettingsDialog dialog(m_choice, m_history, m_ini.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    server(dialog)->setEditText(u"vpn"_s);
    port(dialog)->setText(u"443"_s);
    auto* timeout = control<QSpinBox>(dialog, "seTimeout");
    // Clicking puts focus in the spin box, and selectAll makes the typed text replace its 30, so
    // that text is the whole value.
    QTest::mouseClick(timeout, Qt::LeftButton);
    QVERIFY(timeout->hasFocus());
    timeout->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), typed);
    // Enter reaches the default OK button from the spin box.
    if (byEnter)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    else
        clickOk(dialog);

    QCOMPARE(dialog.outcome(), VpnSettingsDialog::Outcome::Saved);
    QVERIFY(!dialog.isVisible());
    // The field itself shows the corrected value, so what was saved matches what the user sees.
    QCOMPARE(timeout->text(), QString::number(saved));
    QCOMPARE(dialog.choice().dialTimeoutSeconds, saved);
    QCOMPARE(savedSection(),
             (QStringList{u"serverAddr=vpn"_s, u"serverPort=443"_s, u"connectingTimeout="_s + QString::number(saved)}));
}

void TestVpnSettingsDialog::withoutIniTheSaveFails()
{
    // With no ini the save fails: an error box reading 保存失败！ comes up and the dialog stays open
    // and unfinished.
    VpnSettingsDialog dialog(m_choice, m_history, nullptr);
    dialog.show();
    server(dialog)->setEditText(u"vpn"_s);
    port(dialog)->setText(u"443"_s);
    setNextMessageBoxAnswer(ModalResult::Ok);
    clickOk(dialog);
    QCOMPARE(lastMessageBox().caption, u"错误"_s);
    QCOMPARE(lastMessageBox().text, u"保存失败！"_s);
    QCOMPARE(lastMessageBox().icon, MessageIcon::Error);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.outcome(), VpnSettingsDialog::Outcome::Unfinished);
    // Taken before the save, and kept.
    QCOMPARE(dialog.choice().server, u"vpn"_s);
    QCOMPARE(dialog.choice().port, u"443"_s);
}

void TestVpnSettingsDialog::cancelAndClose_data()
{
    QTest::addColumn<int>("how"); // 0 cancel button, 1 Escape, 2 title bar
    QTest::addColumn<VpnSettingsDialog::Outcome>("outcome");
    QTest::newRow("cancel button") << 0 << VpnSettingsDialog::Outcome::Cancelled;
    QTest::newRow("escape") << 1 << VpnSettingsDialog::Outcome::Cancelled;
    // Closing from the title bar rejects the dialog but leaves the outcome Unfinished, unlike
    // cancel and Escape.
    QTest::newRow("title bar") << 2 << VpnSettingsDialog::Outcome::Unfinished;
}

void TestVpnSettingsDialog::cancelAndClose()
{
    QFETCH(int, how);
    QFETCH(VpnSettingsDialog::Outcome, outcome);
    m_choice.server = u"before"_s;
    VpnSettingsDialog dialog(m_choice, m_history, m_ini.get());
    dialog.show();
    server(dialog)->setEditText(u"vpn"_s);
    port(dialog)->setText(u"443"_s);
    control<QSpinBox>(dialog, "seTimeout")->setValue(45);
    if (how == 0)
        QTest::mouseClick(control<QPushButton>(dialog, "btnCancel"), Qt::LeftButton);
    else if (how == 1)
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        dialog.close();
    // Whatever the way out, nothing is written and the choice keeps its server and its 30-second
    // time-out, although the form held vpn, 443 and 45.
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.outcome(), outcome);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!QFile::exists(m_iniPath));
    QCOMPARE(dialog.choice().server, u"before"_s);
    QCOMPARE(dialog.choice().dialTimeoutSeconds, 30);
}

QTEST_MAIN(TestVpnSettingsDialog)
#include "tst_VpnSettingsDialog.moc"
