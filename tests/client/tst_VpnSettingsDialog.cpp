// The VPN settings dialog: filled from the login history and the VPN choice, its checks in order, and its
// save into the VPN choice and the ini section "OpenVPN".

#include "client/MessageBox.h"
#include "client/VpnSettingsDialog.h"
#include "public/ClientState.h"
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

void addHistory(const QString& vpnServer, const QString& vpnPort)
{
    auto entry = std::make_unique<ServerLogin>();
    entry->server = u"srv"_s + QString::number(loginHistory().entries().count());
    entry->vpnServer = vpnServer;
    entry->vpnPort = vpnPort;
    loginHistory().entries().append(std::move(entry));
}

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
    std::unique_ptr<IniFile> m_ini;
    std::unique_ptr<testsupport::MessageBoxAnswerer> m_reports;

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
    QFile::remove(m_iniPath);
    m_ini = std::make_unique<IniFile>(m_iniPath);
    loginHistory().entries().clear();
    vpnChoice().server.clear();
    vpnChoice().port.clear();
    vpnChoice().dialTimeoutSeconds = 30;
    m_reports = std::make_unique<testsupport::MessageBoxAnswerer>();
}

void TestVpnSettingsDialog::cleanup()
{
    QCOMPARE(m_reports->lastText(), QString());
    m_reports.reset();
    loginHistory().entries().clear();
}

void TestVpnSettingsDialog::formFromHistoryAndChoice()
{
    addHistory(u"VpnHost"_s, u"1194"_s);
    addHistory(u"  "_s, u"1"_s);
    addHistory(u"vpnhost"_s, u"2"_s);
    addHistory(u"other"_s, u"3"_s);
    vpnChoice().server = u"VPNHOST"_s;
    vpnChoice().port = u"8443"_s;
    vpnChoice().dialTimeoutSeconds = 3;

    VpnSettingsDialog dialog(m_ini.get());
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

    // A server the list does not hold is put in as text; none leaves the box empty.
    dialog.hide();
    vpnChoice().server = u"unknown"_s;
    dialog.show();
    QCOMPARE(server(dialog)->currentIndex(), -1);
    QCOMPARE(server(dialog)->currentText(), u"unknown"_s);
    dialog.hide();
    vpnChoice().server = u" "_s;
    dialog.show();
    QCOMPARE(server(dialog)->currentText(), QString());
}

void TestVpnSettingsDialog::choosingAServerTakesItsPort()
{
    addHistory(u"VpnHost"_s, u"1194"_s);
    addHistory(u"other"_s, u"3"_s);
    addHistory(u"other"_s, u"4"_s);
    VpnSettingsDialog dialog(m_ini.get());
    dialog.show();
    server(dialog)->setCurrentIndex(1);
    QCOMPARE(port(dialog)->text(), u"3"_s);
    // Matched exactly: same case, untrimmed.
    server(dialog)->setEditText(u"vpnhost"_s);
    QCOMPARE(port(dialog)->text(), QString());
    server(dialog)->setEditText(u"VpnHost"_s);
    QCOMPARE(port(dialog)->text(), u"1194"_s);
    server(dialog)->setEditText(u"  "_s);
    QCOMPARE(port(dialog)->text(), u"1194"_s);
}

void TestVpnSettingsDialog::leavingAnEmptyPortPutsEighty()
{
    VpnSettingsDialog dialog(m_ini.get());
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    port(dialog)->setFocus();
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

    VpnSettingsDialog dialog(m_ini.get());
    dialog.show();
    server(dialog)->setEditText(serverText);
    port(dialog)->setText(portText);
    control<QPushButton>(dialog, "btnCancel")->setFocus();
    markMessageBoxes();
    if (!caption.isEmpty())
        setNextMessageBoxAnswer(ModalResult::Ok);
    dialog.findChild<QPushButton*>(u"btnOK"_s)->click();

    if (caption.isEmpty()) {
        QCOMPARE(lastMessageBox().caption, u"mark"_s);
        QCOMPARE(dialog.outcome(), VpnSettingsDialog::Outcome::Saved);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(vpnChoice().server, serverText.trimmed());
        QCOMPARE(vpnChoice().port, portText.trimmed());
        QCOMPARE(dialog.serverText(), serverText.trimmed());
        QCOMPARE(dialog.portText(), portText.trimmed());
        return;
    }
    QCOMPARE(lastMessageBox().caption, caption);
    QCOMPARE(lastMessageBox().text, message);
    QCOMPARE(lastMessageBox().icon, caption == u"信息"_s ? MessageIcon::Information : MessageIcon::Error);
    QCOMPARE(lastMessageBox().buttons, MessageButtons(MessageButton::Ok));
    QCOMPARE(dialog.focusWidget()->objectName(), focused);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.outcome(), VpnSettingsDialog::Outcome::Unfinished);
    QVERIFY(vpnChoice().server.isEmpty());
    QVERIFY(!QFile::exists(m_iniPath));
}

void TestVpnSettingsDialog::saveWritesTheSection()
{
    m_ini->writeString(u"system"_s, u"host"_s, u"kept"_s);
    VpnSettingsDialog dialog(m_ini.get());
    dialog.show();
    server(dialog)->setEditText(u" vpn.example "_s);
    port(dialog)->setText(u"1194 "_s);
    clickOk(dialog);
    QCOMPARE(dialog.outcome(), VpnSettingsDialog::Outcome::Saved);
    // The time-out was not changed: it is not written.
    QCOMPARE(savedSection(), (QStringList{u"serverAddr=vpn.example"_s, u"serverPort=1194"_s}));
    QCOMPARE(IniFile(m_iniPath).readString(u"system"_s, u"host"_s, QString()), u"kept"_s);
    QCOMPARE(vpnChoice().dialTimeoutSeconds, 30);
}

void TestVpnSettingsDialog::changedTimeoutIsWrittenToo()
{
    VpnSettingsDialog dialog(m_ini.get());
    dialog.show();
    server(dialog)->setEditText(u"vpn"_s);
    port(dialog)->setText(u"443"_s);
    control<QSpinBox>(dialog, "seTimeout")->setValue(45);
    clickOk(dialog);
    QCOMPARE(savedSection(), (QStringList{u"serverAddr=vpn"_s, u"serverPort=443"_s, u"connectingTimeout=45"_s}));
    QCOMPARE(vpnChoice().dialTimeoutSeconds, 45);
}

void TestVpnSettingsDialog::typedTimeoutIsSavedAsShown_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byEnter"); // else a click on "确定"
    QTest::addColumn<int>("saved");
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
    VpnSettingsDialog dialog(m_ini.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    server(dialog)->setEditText(u"vpn"_s);
    port(dialog)->setText(u"443"_s);
    auto* timeout = control<QSpinBox>(dialog, "seTimeout");
    QTest::mouseClick(timeout, Qt::LeftButton);
    QVERIFY(timeout->hasFocus());
    timeout->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), typed);
    if (byEnter)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    else
        clickOk(dialog);

    QCOMPARE(dialog.outcome(), VpnSettingsDialog::Outcome::Saved);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(timeout->text(), QString::number(saved));
    QCOMPARE(vpnChoice().dialTimeoutSeconds, saved);
    QCOMPARE(savedSection(),
             (QStringList{u"serverAddr=vpn"_s, u"serverPort=443"_s, u"connectingTimeout="_s + QString::number(saved)}));
}

void TestVpnSettingsDialog::withoutIniTheSaveFails()
{
    VpnSettingsDialog dialog(nullptr);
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
    QCOMPARE(vpnChoice().server, u"vpn"_s);
    QCOMPARE(vpnChoice().port, u"443"_s);
}

void TestVpnSettingsDialog::cancelAndClose_data()
{
    QTest::addColumn<int>("how"); // 0 cancel button, 1 Escape, 2 title bar
    QTest::addColumn<VpnSettingsDialog::Outcome>("outcome");
    QTest::newRow("cancel button") << 0 << VpnSettingsDialog::Outcome::Cancelled;
    QTest::newRow("escape") << 1 << VpnSettingsDialog::Outcome::Cancelled;
    QTest::newRow("title bar") << 2 << VpnSettingsDialog::Outcome::Unfinished;
}

void TestVpnSettingsDialog::cancelAndClose()
{
    QFETCH(int, how);
    QFETCH(VpnSettingsDialog::Outcome, outcome);
    vpnChoice().server = u"before"_s;
    VpnSettingsDialog dialog(m_ini.get());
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
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.outcome(), outcome);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!QFile::exists(m_iniPath));
    QCOMPARE(vpnChoice().server, u"before"_s);
    QCOMPARE(vpnChoice().dialTimeoutSeconds, 30);
}

QTEST_MAIN(TestVpnSettingsDialog)
#include "tst_VpnSettingsDialog.moc"
