// The saved-login editor in its three modes, driven through its controls; the alias file is checked after
// every completed or refused edit.

#include "client/MessageBox.h"
#include "client/SavedLoginEditor.h"
#include "client/SavedLogins.h"
#include "public/ClientState.h"
#include "public/Scrambler.h"
#include "support/MessageBoxAnswerer.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

// Every store built by createSavedLogins writes to this file, so the tests read it back from here;
// init deletes it, so each test starts with no file at all.
QString storePath()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + u"/corvane/LoginServers_ex.txt"_s;
}

// The file's lines with the password field read back, so a test can compare whole lines.
QStringList storedLines()
{
    // The lines are split on CRLF with empty parts skipped, so the line break after the last
    // record leaves no blank entry at the end.
    QStringList lines = QString::fromUtf8(readBytes(storePath())).split(u"\r\n"_s, Qt::SkipEmptyParts);
    for (QString& line : lines) {
        QStringList fields = line.split(u',');
        // Index 5 is the password field; an empty one is left empty rather than unscrambled. For
        // example, the stored line "srv,,False,False,me,<scrambled>,…" comes back as
        // "srv,,False,False,me,pw,…".
        if (fields.size() > 5 && !fields.at(5).isEmpty())
            fields[5] = unscramblePassword(fields.at(5));
        line = fields.join(u',');
    }
    return lines;
}

// Only alias, server, user and password are set; every other field keeps whatever default
// ServerLogin gives it.
ServerLogin login(const QString& alias, const QString& server, const QString& user, const QString& password)
{
    ServerLogin record;
    record.alias = alias;
    record.server = server;
    record.user = user;
    record.password = password;
    return record;
}

// Leaves a mark as the last message box, so a test can tell that no box came after it.
void markMessageBoxes()
{
    // The Ok answer is queued before the box is shown. The box is captioned "mark", so a later
    // check that the last caption is still "mark" proves the editor showed no box of its own.
    setNextMessageBoxAnswer(ModalResult::Ok);
    showMessageBox(u"mark"_s, u"mark"_s, MessageIcon::None, MessageButton::Ok);
}

} // namespace

// Drives SavedLoginEditor through its widgets against the global store that createSavedLogins
// builds in init and releaseSavedLogins tears down in cleanup.
class TestSavedLoginEditor : public QObject
{
    Q_OBJECT

private:
    // Its path is exported as CORVANE_PROGRAM_DIR; it lives as long as the test object, so the
    // folder stays valid for every test.
    QTemporaryDir m_programDir;
    // Answers the boxes not answered in advance: the default report of an uncaught error, or a box no test expects.
    std::unique_ptr<testsupport::MessageBoxAnswerer> m_reports;
    // Empty unless a test expects an error report; cleanup compares the answerer's last report
    // against it, so an unexpected report fails the test that raised it.
    QString m_expectedReport;

    // A missing control aborts the whole run with its name rather than handing back a null
    // pointer, so a renamed widget shows up at once.
    template <typename T> static T* control(QWidget& editor, const char* name)
    {
        T* found = editor.findChild<T*>(QLatin1String(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }

    // Sets the text directly, with no key events; changeRefusesBeforeAsking types with keys when
    // typing itself matters.
    static void setField(QWidget& editor, const char* name, const QString& text)
    {
        control<QLineEdit>(editor, name)->setText(text);
    }

    // A real mouse click on btnOK, so the button's clicked path runs as it would for a user.
    static void clickOk(QWidget& editor) { QTest::mouseClick(control<QPushButton>(editor, "btnOK"), Qt::LeftButton); }

    // Adds alias Office through the global store, which writes the file at once. Read back, it is
    // "srv,,True,False,me,pw,,80,False,…,Office": remember-password True, the other two flags
    // False, an empty VPN server and VPN port 80.
    static void storeOffice()
    {
        savedLogins()->add(u"Office"_s, u"srv"_s, u"me"_s, u"pw"_s, true, false, false, QString(), u"80"_s);
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void modeShapesTheDialog_data();
    void modeShapesTheDialog();
    void addChecks_data();
    void addChecks();
    void addWritesTheRecord();
    void addOfAStoredAliasShowsTheStoreErrorAndStaysOpen();
    void changeAsksFirstAndTestsOnlyTheAlias();
    void changeRefusesBeforeAsking_data();
    void changeRefusesBeforeAsking();
    void deleteAsksFirst();
    void cancelWritesNothing();
    void internetConnectClickSwitchesTheVpnFields();
};

void TestSavedLoginEditor::initTestCase()
{
    // No "cfg.ini" beside the program: the scrambler's default keys.
    QVERIFY(m_programDir.isValid());
    // This is set before any store or scrambler runs, so every test uses the empty program folder.
    qputenv("CORVANE_PROGRAM_DIR", m_programDir.path().toLocal8Bit());
    // The store does not create its folder; without it a write would fail, as a missing folder
    // does in tst_SavedLogins.
    QVERIFY(QDir().mkpath(QFileInfo(storePath()).path()));
}

void TestSavedLoginEditor::init()
{
    // The file is deleted before the store is created, so the new store loads no records.
    QFile::remove(storePath());
    // Adding a record looks up the default VM in the login history, so the history is emptied and
    // no test inherits another's entries.
    loginHistory().entries().clear();
    createSavedLogins();
    // A fresh answerer for each test, so lastText starts empty and cleanup sees only this test's
    // reports.
    m_reports = std::make_unique<testsupport::MessageBoxAnswerer>();
    m_expectedReport.clear();
}

void TestSavedLoginEditor::cleanup()
{
    // The global store is released first. The report check then runs even for a test that already
    // passed its own checks.
    releaseSavedLogins();
    QCOMPARE(m_reports->lastText(), m_expectedReport);
    m_reports.reset();
}

void TestSavedLoginEditor::modeShapesTheDialog_data()
{
    QTest::addColumn<SavedLoginEditor::Mode>("mode");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("okText");
    QTest::addColumn<QString>("alias");
    QTest::addColumn<bool>("aliasEnabled");
    QTest::addColumn<bool>("fieldsEnabled");

    // In Change and Delete the title carries the alias of the record shown, here "Office".
    QTest::newRow("add") << SavedLoginEditor::Mode::Add << u"添加已保存的登陆信息"_s << u"添加"_s << QString() << true
                         << true;
    QTest::newRow("change") << SavedLoginEditor::Mode::Change << u"修改Office"_s << u"修改"_s << u"Office"_s << false
                            << true;
    QTest::newRow("delete") << SavedLoginEditor::Mode::Delete << u"删除Office"_s << u"确定"_s << u"Office"_s << false
                            << false;
}

void TestSavedLoginEditor::modeShapesTheDialog()
{
    QFETCH(SavedLoginEditor::Mode, mode);
    QFETCH(QString, title);
    QFETCH(QString, okText);
    QFETCH(QString, alias);
    QFETCH(bool, aliasEnabled);
    QFETCH(bool, fieldsEnabled);

    ServerLogin shown = login(u"Office"_s, u"srv:8080"_s, u"me"_s, u"secret"_s);
    // The flag texts differ on purpose: " TRUE " (padded, upper case) shows as checked, "yes" as
    // unchecked and "True" as checked, as checked below.
    shown.rememberPassword = u" TRUE "_s;
    shown.autoLogin = u"yes"_s;
    shown.throughTunnel = u"True"_s;
    shown.vpnServer = u"vpn"_s;
    shown.vpnPort = u"1194"_s;
    SavedLoginEditor editor(mode, shown);
    editor.show();

    QCOMPARE(editor.windowTitle(), title);
    QCOMPARE(control<QPushButton>(editor, "btnOK")->text(), okText);
    QCOMPARE(control<QPushButton>(editor, "btnCancel")->text(), u"取消"_s);
    QVERIFY(control<QPushButton>(editor, "btnOK")->isEnabled());
    QVERIFY(control<QPushButton>(editor, "btnCancel")->isEnabled());
    QCOMPARE(control<QLineEdit>(editor, "edtAlias")->text(), alias);
    QCOMPARE(control<QLineEdit>(editor, "edtAlias")->isEnabled(), aliasEnabled);
    QCOMPARE(control<QLineEdit>(editor, "edtServer")->text(), u"srv:8080"_s);
    QCOMPARE(control<QLineEdit>(editor, "edtUser")->text(), u"me"_s);
    QCOMPARE(control<QLineEdit>(editor, "edtPassword")->text(), u"secret"_s);
    // The password is shown masked in every mode.
    QCOMPARE(control<QLineEdit>(editor, "edtPassword")->echoMode(), QLineEdit::Password);
    QVERIFY(control<QCheckBox>(editor, "chbRememberPassword")->isChecked());
    QVERIFY(!control<QCheckBox>(editor, "chbAutoLogin")->isChecked());
    QVERIFY(control<QCheckBox>(editor, "chbInternetConnect")->isChecked());
    QCOMPARE(control<QLineEdit>(editor, "edtVpnServer")->text(), u"vpn"_s);
    QCOMPARE(control<QLineEdit>(editor, "edtVpnPort")->text(), u"1194"_s);
    // In Delete every field and label below the alias is disabled, while both buttons stay
    // enabled; the alias field is checked separately above.
    for (const char* name : {"edtServer", "edtUser", "edtPassword", "chbRememberPassword", "chbAutoLogin",
                             "chbInternetConnect", "edtVpnServer", "edtVpnPort", "lblVpnServer", "lblServer"})
        QVERIFY2(control<QWidget>(editor, name)->isEnabled() == fieldsEnabled, name);
}

void TestSavedLoginEditor::addChecks_data()
{
    QTest::addColumn<QStringList>("fields"); // alias, server, user, password, VPN server, VPN port
    QTest::addColumn<bool>("throughTunnel");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("focused");

    // full passes every check; with() replaces one field of it, so each row breaks exactly one
    // rule.
    const QStringList full{u"office"_s, u"srv"_s, u"me"_s, u"pw"_s, u"vpn"_s, u"1194"_s};
    auto with = [&full](int index, const QString& text) {
        QStringList fields = full;
        fields[index] = text;
        return fields;
    };

    // The tests run in this order; the first that fails is reported.
    QTest::newRow("blank alias") << QStringList{u" \t"_s, QString(), QString(), QString(), QString(), QString()} << true
                                 << u"别名不能为空！"_s << u"edtAlias"_s;
    // User and password are blank too; only the server is reported, because the checks stop at the
    // first failure.
    QTest::newRow("blank server") << QStringList{u"office"_s, u" "_s, QString(), QString(), QString(), QString()}
                                  << true << u"服务器不能为空！"_s << u"edtServer"_s;
    // The tunnel is off here, so the VPN fields are not tested; the next rows turn it on where the
    // VPN fields are the subject.
    QTest::newRow("blank user") << with(2, u"  "_s) << false << u"用户名不能为空！"_s << u"edtUser"_s;
    QTest::newRow("blank password") << with(3, QString()) << false << u"密码不能为空！"_s << u"edtPassword"_s;
    // A blank VPN server is refused only with the tunnel on; the row "blank VPN fields, no tunnel"
    // below passes with both VPN fields empty.
    QTest::newRow("blank VPN server") << with(4, u" "_s) << true << u"外网地址不能为空！"_s << u"edtVpnServer"_s;
    QTest::newRow("blank VPN port") << with(5, QString()) << true << u"外网端口不能为空！"_s << u"edtVpnPort"_s;
    QTest::newRow("blank VPN fields, no tunnel")
        << QStringList{u"office"_s, u"srv"_s, u"me"_s, u"pw"_s, QString(), QString()} << false << QString()
        << QString();
    QTest::newRow("all filled") << full << true << QString() << QString();

    // Commas and line breaks would shift the fields of the alias file and of the login history.
    QTest::newRow("comma in alias") << with(0, u"a,b"_s) << false << u"别名不能包含逗号或换行！"_s << u"edtAlias"_s;
    QTest::newRow("line break in alias") << with(0, u"a\nb"_s) << false << u"别名不能包含逗号或换行！"_s
                                         << u"edtAlias"_s;
    QTest::newRow("comma in server") << with(1, u"srv,2"_s) << false << u"服务器不能包含逗号或换行！"_s
                                     << u"edtServer"_s;
    QTest::newRow("carriage return in user")
        << with(2, u"me\r"_s) << false << u"用户名不能包含逗号或换行！"_s << u"edtUser"_s;
    // A comma in the VPN server is refused even with the tunnel off. The focus is not checked,
    // because the field is disabled and cannot take it.
    QTest::newRow("comma in VPN server, no tunnel")
        << with(4, u"v,pn"_s) << false << u"外网地址不能包含逗号或换行！"_s << QString();
    QTest::newRow("comma in VPN port") << with(5, u"11,94"_s) << true << u"外网端口不能包含逗号或换行！"_s
                                       << u"edtVpnPort"_s;
    // The alias holds a comma and the server is blank, yet the blank server is what is reported,
    // so the blank checks run before the comma checks.
    QTest::newRow("blank comes before comma")
        << QStringList{u"a,b"_s, QString(), u"me"_s, u"pw"_s, QString(), QString()} << false << u"服务器不能为空！"_s
        << u"edtServer"_s;
    // Commas and line breaks are accepted in the password only; the success path reads the
    // password back through find and compares it with what was typed.
    QTest::newRow("comma in password is stored") << with(3, u"p,w\n"_s) << false << QString() << QString();

    // The login window dials with the saved port: it is checked as the VPN settings check theirs.
    const QString badPort = u"端口设置错误，请填写一个1~65535之间正整数！"_s;
    // Ports are accepted from 1 to 65535. 0 and non-digits are refused, 65536 is refused even with
    // the tunnel off, and " 65535 " passes with its blanks.
    QTest::newRow("VPN port abc") << with(5, u"abc"_s) << true << badPort << u"edtVpnPort"_s;
    QTest::newRow("VPN port 0") << with(5, u"0"_s) << true << badPort << u"edtVpnPort"_s;
    QTest::newRow("VPN port 65536, no tunnel") << with(5, u"65536"_s) << false << badPort << QString();
    QTest::newRow("VPN port 65535 with blanks") << with(5, u" 65535 "_s) << true << QString() << QString();
}

void TestSavedLoginEditor::addChecks()
{
    QFETCH(QStringList, fields);
    QFETCH(bool, throughTunnel);
    QFETCH(QString, refusal);
    QFETCH(QString, focused);

    SavedLoginEditor editor(SavedLoginEditor::Mode::Add, ServerLogin());
    editor.show();
    // The order matches the "fields" column: alias, server, user, password, VPN server, VPN port.
    const char* names[] = {"edtAlias", "edtServer", "edtUser", "edtPassword", "edtVpnServer", "edtVpnPort"};
    for (int i = 0; i < 6; ++i)
        setField(editor, names[i], fields.at(i));
    control<QCheckBox>(editor, "chbInternetConnect")->setChecked(throughTunnel);
    // setChecked(false) alone leaves the VPN fields enabled. Clicking the box on and then off
    // again clears it through the click path, which does disable them.
    if (!throughTunnel) {
        // Disabled VPN fields cannot take the focus.
        QTest::mouseClick(control<QCheckBox>(editor, "chbInternetConnect"), Qt::LeftButton);
        QTest::mouseClick(control<QCheckBox>(editor, "chbInternetConnect"), Qt::LeftButton);
    }
    QCOMPARE(control<QCheckBox>(editor, "chbInternetConnect")->isChecked(), throughTunnel);

    // The mark comes first. Only a refusal adds a box after it, and that box needs the Ok answer
    // queued here.
    markMessageBoxes();
    if (!refusal.isEmpty())
        setNextMessageBoxAnswer(ModalResult::Ok);
    clickOk(editor);

    // Success shows no box after the mark, hides the editor and writes exactly one line.
    if (refusal.isEmpty()) {
        QCOMPARE(lastMessageBox().caption, u"mark"_s);
        QVERIFY(editor.isCompleted());
        QVERIFY(!editor.isVisible());
        QCOMPARE(storedLines().size(), 1);
        // The alias is the last field of a stored line, so section(',', -1) picks it out.
        QCOMPARE(storedLines().first().section(u',', -1), fields.at(0));
        QCOMPARE(savedLogins()->find(fields.at(0))->password, fields.at(3));
        return;
    }
    // A refusal is a single error box with only an Ok button; the editor stays open and
    // unfinished.
    QCOMPARE(lastMessageBox().caption, u"错误"_s);
    QCOMPARE(lastMessageBox().text, refusal);
    QCOMPARE(lastMessageBox().icon, MessageIcon::Error);
    QCOMPARE(lastMessageBox().buttons, MessageButtons(MessageButton::Ok));
    QVERIFY(editor.isVisible());
    QVERIFY(!editor.isCompleted());
    // init deleted the file, so a refused add must never have created it.
    QVERIFY(!QFile::exists(storePath()));
    if (!focused.isEmpty())
        QCOMPARE(editor.focusWidget()->objectName(), focused);
}

void TestSavedLoginEditor::addWritesTheRecord()
{
    // This entry differs from the new record's srv/me in case and in a trailing blank, yet both
    // written lines get vm-7, so the lookup ignores both.
    loginHistory().entries().append(std::make_unique<ServerLogin>([] {
        ServerLogin entry;
        entry.server = u"SRV "_s;
        entry.user = u"Me"_s;
        entry.defaultVmId = u"vm-7"_s;
        return entry;
    }()));
    storeOffice(); // the default VM is looked up at the store
    SavedLoginEditor editor(SavedLoginEditor::Mode::Add, login(QString(), u"srv"_s, u"me"_s, u"p w"_s));
    editor.show();
    // The alias keeps its surrounding blanks, as the last field of the second expected line shows.
    setField(editor, "edtAlias", u" Home "_s);
    control<QCheckBox>(editor, "chbAutoLogin")->setChecked(true);
    setField(editor, "edtVpnServer", u"vpn.example"_s);
    setField(editor, "edtVpnPort", u"1194"_s);
    markMessageBoxes();
    clickOk(editor);

    // Still the mark: a successful add asks nothing and reports nothing.
    QCOMPARE(lastMessageBox().caption, u"mark"_s);
    QVERIFY(editor.isCompleted());
    // Texts as typed, field 2 empty, flags capitalised, the new record last.
    QCOMPARE(storedLines(), (QStringList{u"srv,,True,False,me,pw,,80,False,vm-7,Office"_s,
                                         u"srv,,False,False,me,p w,vpn.example,1194,True,vm-7, Home "_s}));
}

void TestSavedLoginEditor::addOfAStoredAliasShowsTheStoreErrorAndStaysOpen()
{
    storeOffice();
    const QByteArray before = readBytes(storePath());
    SavedLoginEditor editor(SavedLoginEditor::Mode::Add, login(QString(), u"other"_s, u"you"_s, u"pw"_s));
    editor.show();
    // "office " differs from the stored "Office" only in case and a trailing blank, and the store
    // still counts it as the same alias.
    setField(editor, "edtAlias", u"office "_s);
    markMessageBoxes();
    clickOk(editor);

    // The store's own refusal comes as the default report of an error, with the alias as typed.
    QCOMPARE(m_reports->lastText(), u"别名:office 已经存在"_s);
    // The expected report is recorded so cleanup accepts this one report.
    m_expectedReport = m_reports->lastText();
    QCOMPARE(lastMessageBox().caption, u"mark"_s);
    QVERIFY(editor.isVisible());
    QVERIFY(!editor.isCompleted());
    // The typed values stay in the fields, and the file keeps its bytes, so the user can correct
    // the alias and try again.
    QCOMPARE(control<QLineEdit>(editor, "edtAlias")->text(), u"office "_s);
    QCOMPARE(control<QLineEdit>(editor, "edtServer")->text(), u"other"_s);
    QCOMPARE(readBytes(storePath()), before);
}

void TestSavedLoginEditor::changeAsksFirstAndTestsOnlyTheAlias()
{
    storeOffice();
    const QByteArray before = readBytes(storePath());
    // find matches "office" to the stored "Office" regardless of case.
    SavedLoginEditor editor(SavedLoginEditor::Mode::Change, *savedLogins()->find(u"office"_s));
    editor.show();
    setField(editor, "edtServer", QString());
    setField(editor, "edtPassword", QString());
    // With the server and password blank and the tunnel on but no VPN server, a change is still
    // accepted: in Change mode the blank checks do not run.
    control<QCheckBox>(editor, "chbInternetConnect")->setChecked(true);

    // Answering No leaves the editor open and the file exactly as it was.
    setNextMessageBoxAnswer(ModalResult::No);
    clickOk(editor);
    QCOMPARE(lastMessageBox().caption, u"询问"_s);
    QCOMPARE(lastMessageBox().text, u"确定修改吗？"_s);
    QCOMPARE(lastMessageBox().icon, MessageIcon::Confirmation);
    QCOMPARE(lastMessageBox().buttons, MessageButtons(MessageButton::Yes | MessageButton::No));
    QVERIFY(editor.isVisible());
    QCOMPARE(readBytes(storePath()), before);

    setNextMessageBoxAnswer(ModalResult::Yes);
    clickOk(editor);
    QVERIFY(editor.isCompleted());
    QVERIFY(!editor.isVisible());
    // Server and password are now empty and the tunnel flag True. The stored VPN port 80 is kept,
    // and with an empty server the history yields no VM.
    QCOMPARE(storedLines(), QStringList{u",,True,True,me,,,80,False,,Office"_s});
}

void TestSavedLoginEditor::changeRefusesBeforeAsking_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("field separator") << u"edtUser"_s << u"me,you"_s << u"用户名不能包含逗号或换行！"_s;
    QTest::newRow("VPN port abc") << u"edtVpnPort"_s << u"abc"_s << u"端口设置错误，请填写一个1~65535之间正整数！"_s;
}

void TestSavedLoginEditor::changeRefusesBeforeAsking()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    storeOffice();
    const QByteArray before = readBytes(storePath());
    SavedLoginEditor editor(SavedLoginEditor::Mode::Change, *savedLogins()->find(u"Office"_s));
    editor.show();
    // The editor must be the active window before the mouse click and keys below reach the field.
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    // The user types over the field.
    auto* edit = control<QLineEdit>(editor, qPrintable(field));
    QTest::mouseClick(edit, Qt::LeftButton);
    edit->selectAll();
    // The click gave the field the focus and selected all of its text, so the keys replace it, as
    // a user typing over it would.
    QTest::keyClicks(QApplication::focusWidget(), text);
    QCOMPARE(edit->text(), text);
    markMessageBoxes();
    // This Ok answers the error box. The caption check below shows that the question was never
    // reached.
    setNextMessageBoxAnswer(ModalResult::Ok);
    clickOk(editor);

    // Refused before the question is asked.
    QCOMPARE(lastMessageBox().text, refusal);
    QCOMPARE(lastMessageBox().caption, u"错误"_s);
    QVERIFY(editor.isVisible());
    QVERIFY(!editor.isCompleted());
    // After the refusal the focus is back in the field that was typed into.
    QCOMPARE(editor.focusWidget()->objectName(), field);
    QCOMPARE(readBytes(storePath()), before);
}

void TestSavedLoginEditor::deleteAsksFirst()
{
    storeOffice();
    savedLogins()->add(u"Home"_s, u"h"_s, u"u"_s, u"p"_s, false, false, false, QString(), QString());
    const QByteArray before = readBytes(storePath());
    // "OFFICE" still finds the stored "Office".
    SavedLoginEditor editor(SavedLoginEditor::Mode::Delete, *savedLogins()->find(u"OFFICE"_s));
    editor.show();

    setNextMessageBoxAnswer(ModalResult::No);
    clickOk(editor);
    QCOMPARE(lastMessageBox().text, u"确定删除吗？"_s);
    QCOMPARE(lastMessageBox().caption, u"询问"_s);
    QVERIFY(editor.isVisible());
    QCOMPARE(readBytes(storePath()), before);

    setNextMessageBoxAnswer(ModalResult::Yes);
    clickOk(editor);
    QVERIFY(editor.isCompleted());
    // Only Home is left. It was added with an empty VPN port and is written with that field still
    // empty.
    QCOMPARE(storedLines(), QStringList{u"h,,False,False,u,p,,,False,,Home"_s});
}

void TestSavedLoginEditor::cancelWritesNothing()
{
    storeOffice();
    const QByteArray before = readBytes(storePath());
    SavedLoginEditor editor(SavedLoginEditor::Mode::Delete, *savedLogins()->find(u"Office"_s));
    editor.show();
    // The delete question is answered No, then Cancel closes the editor as Rejected without
    // writing.
    setNextMessageBoxAnswer(ModalResult::No);
    clickOk(editor);
    QTest::mouseClick(control<QPushButton>(editor, "btnCancel"), Qt::LeftButton);
    QVERIFY(!editor.isVisible());
    QVERIFY(!editor.isCompleted());
    QCOMPARE(editor.result(), int(QDialog::Rejected));
    QCOMPARE(readBytes(storePath()), before);
}

void TestSavedLoginEditor::internetConnectClickSwitchesTheVpnFields()
{
    SavedLoginEditor editor(SavedLoginEditor::Mode::Add, ServerLogin());
    editor.show();
    auto* tunnel = control<QCheckBox>(editor, "chbInternetConnect");
    const char* vpnControls[] = {"edtVpnServer", "edtVpnPort", "lblVpnServer", "lblVpnPort"};
    // Opened with the box clear, the VPN fields are usable all the same.
    QVERIFY(!tunnel->isChecked());
    for (const char* name : vpnControls)
        QVERIFY2(control<QWidget>(editor, name)->isEnabled(), name);
    // The first click ticks the box; the VPN fields and their labels stay enabled.
    QTest::mouseClick(tunnel, Qt::LeftButton);
    for (const char* name : vpnControls)
        QVERIFY2(control<QWidget>(editor, name)->isEnabled(), name);
    // The second click clears the box and disables all four VPN controls, labels included.
    QTest::mouseClick(tunnel, Qt::LeftButton);
    for (const char* name : vpnControls)
        QVERIFY2(!control<QWidget>(editor, name)->isEnabled(), name);
    // Ticking it from code leaves them as they are.
    tunnel->setChecked(true);
    // Only the VPN server field is rechecked: ticking the box from code did not enable it again.
    QVERIFY(!control<QWidget>(editor, "edtVpnServer")->isEnabled());
}

// Widgets are created here, so this test runs with a full application object, unlike the store
// test.
QTEST_MAIN(TestSavedLoginEditor)
#include "tst_SavedLoginEditor.moc"
