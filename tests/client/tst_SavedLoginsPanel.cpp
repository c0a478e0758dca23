// The saved-login panel: its list follows the alias file, a chosen login reaches the target window, and
// the links open the editor in its modes.

#include "client/LoadLoginInfoEvent.h"
#include "client/MessageBox.h"
#include "client/SavedLoginEditor.h"
#include "client/SavedLogins.h"
#include "client/SavedLoginsPanel.h"
#include "public/ClientState.h"
#include "support/MessageBoxAnswerer.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

// The store lives under XDG_DATA_HOME, so the tests only need that variable to choose where the
// alias file sits; init and several tests rewrite it at this path.
QString storePath()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + u"/corvane/LoginServers_ex.txt"_s;
}

// Stands in for the login window: keeps a copy of every login it is handed.
class Receiver : public QWidget
{
public:
    // Holds every login in arrival order, so a test can tell no load (empty) from exactly one
    // (size 1) from a repeated one.
    QList<ServerLogin> received;

protected:
    // Takes the load-login event by its ClientEvent type and returns true to mark it handled;
    // every other event goes to QWidget as usual.
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::Type(ClientEvent::LoadLoginInfo)) {
            received.append(static_cast<LoadLoginInfoEvent*>(event)->login());
            return true;
        }
        return QWidget::event(event);
    }
};

// Runs the action on the editor once the panel has shown it modally.
void whenEditorShows(std::function<void(SavedLoginEditor&)> action)
{
    // The panel opens the editor modally, so the click that opens it does not return until the
    // editor closes; polling every 5 ms from inside that modal loop is how the action reaches the
    // editor. The timer has no parent and removes itself with deleteLater once it has found the
    // editor, so the action runs only once.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto* editor = qobject_cast<SavedLoginEditor*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            action(*editor);
        }
    });
    timer->start();
}

// Shows a box with the caption "mark", answered Ok. If lastMessageBox still has that caption after
// a step, the step showed no box of its own.
void markMessageBoxes()
{
    setNextMessageBoxAnswer(ModalResult::Ok);
    showMessageBox(u"mark"_s, u"mark"_s, MessageIcon::None, MessageButton::Ok);
}

// Collects the row texts top to bottom, so a test can compare the whole list, including its order,
// in one QCOMPARE.
QStringList rows(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts += list->item(i)->text();
    return texts;
}

} // namespace

class TestSavedLoginsPanel : public QObject
{
    Q_OBJECT

private:
    // Passed to the client as its program directory; it lives as long as the test object, so every
    // test function uses the same one.
    QTemporaryDir m_programDir;
    // Replaced in init for every test; cleanup requires that no report text was left on it.
    std::unique_ptr<testsupport::MessageBoxAnswerer> m_reports;
    // Stands in for the login window: the panel is constructed with it as its target, and the test
    // reads the logins it receives.
    std::unique_ptr<Receiver> m_target;
    std::unique_ptr<SavedLoginsPanel> m_panel;

    // Finds a child by object name and stops the whole run with qFatal when it is missing, so a
    // renamed control fails loudly instead of handing a null pointer to the test.
    template <typename T> static T* control(QWidget& window, const char* name)
    {
        T* found = window.findChild<T*>(QLatin1String(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }

    QListWidget* list() { return control<QListWidget>(*m_panel, "aliases"); }
    void click(const char* name) { QTest::mouseClick(control<QPushButton>(*m_panel, name), Qt::LeftButton); }
    // Waits until the window is exposed, so clicks and row rectangles refer to a panel that is
    // really on screen.
    void showPanel()
    {
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void showingListsTheFileAliases();
    void use_data();
    void use();
    void clickOutsideTheRowsKeepsTheSelection_data();
    void clickOutsideTheRowsKeepsTheSelection();
    void linksNeedASelection_data();
    void linksNeedASelection();
    void addStartsFromTheLoginWindowAndListsTheNewAliasLast();
    void changeOpensTheStoredRecord();
    void completedDeleteReloadsCancelledOneDoesNot();
    void unreadableFileIsReported();
};

void TestSavedLoginsPanel::initTestCase()
{
    QVERIFY(m_programDir.isValid());
    qputenv("CORVANE_PROGRAM_DIR", m_programDir.path().toLocal8Bit());
    // Creates the folder that holds the alias file, so writeBytes in init and the tests has
    // somewhere to put it.
    QVERIFY(QDir().mkpath(QFileInfo(storePath()).path()));
}

void TestSavedLoginsPanel::init()
{
    QFile::remove(storePath());
    // Four records: srv1 and srv2 are full logins, and srv3 and srv4 differ only in alias. The
    // tests expect only Office and home to be listed, so HOME (the same as home apart from case)
    // and the blank alias stay out of the list.
    writeBytes(storePath(), "srv1,,True,False,me, pw ,vpn1,1194,True,vm-1,Office\r\n"
                            "srv2,,false,true,you,pw2,,,false,,home\r\n"
                            "srv3,,,,,,,,,,HOME\r\n"
                            "srv4,,,,,,,,,, \r\n");
    // The store is created only after the file holds the four records.
    createSavedLogins();
    m_reports = std::make_unique<testsupport::MessageBoxAnswerer>();
    m_target = std::make_unique<Receiver>();
    // The panel gets the raw pointer of m_target, so cleanup must destroy the panel before the
    // receiver.
    m_panel = std::make_unique<SavedLoginsPanel>(m_target.get());
}

void TestSavedLoginsPanel::cleanup()
{
    m_panel.reset();
    m_target.reset();
    releaseSavedLogins();
    // Any report left on the answerer fails the test that caused it. unreadableFileIsReported
    // swaps in a fresh answerer so that its expected report does not trip this check.
    QCOMPARE(m_reports->lastText(), QString());
    m_reports.reset();
}

void TestSavedLoginsPanel::showingListsTheFileAliases()
{
    showPanel();
    QCOMPARE(m_panel->windowTitle(), u"已保存登陆信息"_s);
    QCOMPARE(m_panel->width(), 310);
    QCOMPARE(rows(list()), (QStringList{u"Office"_s, u"home"_s}));
    QVERIFY(list()->selectedItems().isEmpty());
    for (const auto& [name, text] : {std::pair{"btnUse", u"使用"_s}, std::pair{"btnAdd", u"添加"_s},
                                     std::pair{"btnChange", u"修改"_s}, std::pair{"btnDelete", u"删除"_s}})
        QCOMPARE(control<QPushButton>(*m_panel, name)->text(), text);

    // The file is read again at the next showing.
    list()->setCurrentRow(1);
    m_panel->hide();
    writeBytes(storePath(), "s,,,,,,,,,,Lab\r\n");
    showPanel();
    QCOMPARE(rows(list()), QStringList{u"Lab"_s});
    QVERIFY(list()->selectedItems().isEmpty());
}

void TestSavedLoginsPanel::use_data()
{
    // When selectedRow is -1, nothing is selected before the action.
    QTest::addColumn<int>("selectedRow"); // -1: none
    QTest::addColumn<bool>("byDoubleClick");
    // When clickedRow is -1, the double-click lands 40 pixels below the last row, in empty list
    // space.
    QTest::addColumn<int>("clickedRow"); // -1: below the rows
    // A null alias means the target must receive nothing.
    QTest::addColumn<QString>("expectedAlias");
    QTest::addColumn<QString>("expectedMessage");

    QTest::newRow("button, nothing selected") << -1 << false << 0 << QString() << u"请选择一个别名！"_s;
    QTest::newRow("button") << 0 << false << 0 << u"Office"_s << QString();
    // Double-clicking a row uses that row, whatever was selected before, as the "another row" case
    // shows. Double-clicking empty space uses nothing, even with a row selected.
    QTest::newRow("double-click on the selected row") << 1 << true << 1 << u"home"_s << QString();
    QTest::newRow("double-click on another row") << 0 << true << 1 << u"home"_s << QString();
    QTest::newRow("double-click below the rows") << 1 << true << -1 << QString() << QString();
    QTest::newRow("double-click below the rows, none selected") << -1 << true << -1 << QString() << QString();
}

void TestSavedLoginsPanel::use()
{
    QFETCH(int, selectedRow);
    QFETCH(bool, byDoubleClick);
    QFETCH(int, clickedRow);
    QFETCH(QString, expectedAlias);
    QFETCH(QString, expectedMessage);

    showPanel();
    if (selectedRow >= 0)
        list()->setCurrentRow(selectedRow);
    markMessageBoxes();
    // Queues the Ok answer for the error box the case expects; without it there is no answer ready
    // for that box.
    if (!expectedMessage.isEmpty())
        setNextMessageBoxAnswer(ModalResult::Ok);
    if (byDoubleClick) {
        const QRect lastRow = list()->visualItemRect(list()->item(list()->count() - 1));
        const QPoint at = clickedRow >= 0 ? list()->visualItemRect(list()->item(clickedRow)).center()
                                          : QPoint(lastRow.center().x(), lastRow.bottom() + 40);
        // The point must be inside the viewport, so that "below the rows" means empty list space
        // and not somewhere outside the list.
        QVERIFY(list()->viewport()->rect().contains(at));
        // On a row, a real double-click: press and release, then the double-click. Below the rows only the
        // double-click itself, so that it meets the selected row (a press there would clear the selection).
        if (clickedRow >= 0)
            QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, at);
        // Before the double-click, a selection exists if a row was clicked or one was preset. This
        // shows that the empty-space double-click really meets a selected row.
        QCOMPARE(list()->selectedItems().size(), clickedRow >= 0 || selectedRow >= 0 ? 1 : 0);
        QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, at);
    } else {
        click("btnUse");
    }

    if (expectedMessage.isEmpty()) {
        // A caption of "mark" means the action showed no box of its own.
        QCOMPARE(lastMessageBox().caption, u"mark"_s);
    } else {
        QCOMPARE(lastMessageBox().caption, u"错误"_s);
        QCOMPARE(lastMessageBox().text, expectedMessage);
        QCOMPARE(lastMessageBox().icon, MessageIcon::Error);
    }
    if (expectedAlias.isNull()) {
        QVERIFY(m_target->received.isEmpty());
        return;
    }
    QCOMPARE(m_target->received.size(), 1);
    const ServerLogin& login = m_target->received.first();
    QCOMPARE(login.alias, expectedAlias);
    if (expectedAlias == u"Office"_s) {
        QCOMPARE(login.server, u"srv1"_s);
        QCOMPARE(login.user, u"me"_s);
        // The password keeps its spaces, and the booleans are compared case-blind because the file
        // writes "True" and "false".
        QCOMPARE(login.password, u" pw "_s);
        QCOMPARE(login.rememberPassword.toLower(), u"true"_s);
        QCOMPARE(login.throughTunnel.toLower(), u"false"_s);
        QCOMPARE(login.autoLogin.toLower(), u"true"_s);
        QCOMPARE(login.vpnServer, u"vpn1"_s);
        QCOMPARE(login.vpnPort, u"1194"_s);
        QCOMPARE(login.defaultVmId, u"vm-1"_s);
    } else {
        QCOMPARE(login.server, u"srv2"_s);
        QCOMPARE(login.throughTunnel.toLower(), u"true"_s);
        // The srv2 record has an empty port field, and the test expects 80 in its place.
        QCOMPARE(login.vpnPort, u"80"_s);
    }
}

void TestSavedLoginsPanel::clickOutsideTheRowsKeepsTheSelection_data()
{
    QTest::addColumn<int>("selectedRow");
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QString>("expectedAlias");

    // Each gesture happens in empty space after a row has been clicked. The selection must
    // survive, and the Use button then loads the expected alias.
    QTest::newRow("left click below the rows") << 0 << u"click"_s << u"Office"_s;
    QTest::newRow("right click below the rows") << 1 << u"right click"_s << u"home"_s;
    QTest::newRow("double-click below the rows") << 1 << u"double-click"_s << u"home"_s;
    // Pressing on row 1 selects home; releasing in empty space must not clear that selection.
    QTest::newRow("pressed on a row, released below the rows") << 0 << u"drag from the second row"_s << u"home"_s;
}

void TestSavedLoginsPanel::clickOutsideTheRowsKeepsTheSelection()
{
    QFETCH(int, selectedRow);
    QFETCH(QString, gesture);
    QFETCH(QString, expectedAlias);

    showPanel();
    QWidget* rowsArea = list()->viewport();
    QTest::mouseClick(rowsArea, Qt::LeftButton, {}, list()->visualItemRect(list()->item(selectedRow)).center());
    // QStringList::value gives an empty string for an index out of range, so a currentRow of -1
    // fails the comparison instead of asserting.
    QCOMPARE(rows(list()).value(list()->currentRow()), rows(list()).value(selectedRow));
    const QRect lastRow = list()->visualItemRect(list()->item(list()->count() - 1));
    const QPoint below(lastRow.center().x(), lastRow.bottom() + 40);
    QVERIFY(rowsArea->rect().contains(below));

    if (gesture == u"click"_s) {
        QTest::mouseClick(rowsArea, Qt::LeftButton, {}, below);
    } else if (gesture == u"right click"_s) {
        QTest::mouseClick(rowsArea, Qt::RightButton, {}, below);
    } else if (gesture == u"double-click"_s) {
        QTest::mouseClick(rowsArea, Qt::LeftButton, {}, below);
        QTest::mouseDClick(rowsArea, Qt::LeftButton, {}, below);
    } else {
        const QPoint onRow = list()->visualItemRect(list()->item(1)).center();
        QTest::mousePress(rowsArea, Qt::LeftButton, {}, onRow);
        // A move halfway down before the final move lets the list see a drag in progress, not a
        // jump.
        QTest::mouseMove(rowsArea, QPoint(onRow.x(), (onRow.y() + below.y()) / 2));
        QTest::mouseMove(rowsArea, below);
        QTest::mouseRelease(rowsArea, Qt::LeftButton, {}, below);
    }
    QCOMPARE(list()->selectedItems().size(), 1);
    QVERIFY(m_target->received.isEmpty());

    markMessageBoxes();
    click("btnUse");
    QCOMPARE(lastMessageBox().caption, u"mark"_s);
    QCOMPARE(m_target->received.size(), 1);
    QCOMPARE(m_target->received.first().alias, expectedAlias);
}

void TestSavedLoginsPanel::linksNeedASelection_data()
{
    QTest::addColumn<QString>("link");
    QTest::newRow("use") << u"btnUse"_s;
    QTest::newRow("change") << u"btnChange"_s;
    QTest::newRow("delete") << u"btnDelete"_s;
}

void TestSavedLoginsPanel::linksNeedASelection()
{
    QFETCH(QString, link);
    showPanel();
    setNextMessageBoxAnswer(ModalResult::Ok);
    // click takes a char pointer, so the data-driven QString is turned into Latin-1 here.
    click(link.toLatin1().constData());
    // No editor came up: the answered box was the only one.
    QCOMPARE(lastMessageBox().text, u"请选择一个别名！"_s);
    QCOMPARE(lastMessageBox().caption, u"错误"_s);
    // No modal widget is left open, so after the error no editor was opened.
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(m_target->received.isEmpty());
}

void TestSavedLoginsPanel::addStartsFromTheLoginWindowAndListsTheNewAliasLast()
{
    // The source supplies what the login window currently holds; in Add mode the editor is
    // expected to be filled from it, with the alias left empty.
    m_panel->setCurrentLoginSource([] {
        ServerLogin typed;
        typed.server = u"typed-srv"_s;
        typed.user = u"typed-user"_s;
        typed.password = u"typed-pw"_s;
        typed.rememberPassword = u"true"_s;
        typed.autoLogin = u"false"_s;
        typed.throughTunnel = u"true"_s;
        typed.vpnServer = u"vpn-now"_s;
        typed.vpnPort = u"443"_s;
        return typed;
    });
    showPanel();
    // A row is selected before Add to show that Add ignores it and that, once the new record is
    // saved, no row is selected.
    list()->setCurrentRow(0);

    QStringList shown;
    whenEditorShows([&shown](SavedLoginEditor& editor) {
        QCOMPARE(editor.mode(), SavedLoginEditor::Mode::Add);
        for (const char* name : {"edtAlias", "edtServer", "edtUser", "edtPassword", "edtVpnServer", "edtVpnPort"})
            shown += editor.findChild<QLineEdit*>(QLatin1String(name))->text();
        for (const char* name : {"chbRememberPassword", "chbAutoLogin", "chbInternetConnect"})
            shown += editor.findChild<QCheckBox*>(QLatin1String(name))->isChecked() ? u"on"_s : u"off"_s;
        editor.findChild<QLineEdit*>(u"edtAlias"_s)->setText(u"Lab"_s);
        QTest::mouseClick(editor.findChild<QPushButton*>(u"btnOK"_s), Qt::LeftButton);
    });
    click("btnAdd");

    QCOMPARE(shown, (QStringList{QString(), u"typed-srv"_s, u"typed-user"_s, u"typed-pw"_s, u"vpn-now"_s, u"443"_s,
                                 u"on"_s, u"off"_s, u"on"_s}));
    QCOMPARE(rows(list()), (QStringList{u"Office"_s, u"home"_s, u"Lab"_s}));
    QVERIFY(list()->selectedItems().isEmpty());
    // The alias was typed as "Lab"; finding it as "lab" shows that lookups by alias ignore case.
    QVERIFY(savedLogins()->find(u"lab"_s));
    QCOMPARE(savedLogins()->find(u"lab"_s)->server, u"typed-srv"_s);
}

void TestSavedLoginsPanel::changeOpensTheStoredRecord()
{
    showPanel();
    list()->setCurrentRow(1);
    QString title;
    whenEditorShows([&title](SavedLoginEditor& editor) {
        title = editor.windowTitle();
        QCOMPARE(editor.mode(), SavedLoginEditor::Mode::Change);
        QCOMPARE(editor.findChild<QLineEdit*>(u"edtServer"_s)->text(), u"srv2"_s);
        editor.findChild<QLineEdit*>(u"edtServer"_s)->setText(u"srv9"_s);
        // Yes answers the box that comes up when OK is clicked in the editor; without it the
        // change would not reach the store.
        setNextMessageBoxAnswer(ModalResult::Yes);
        QTest::mouseClick(editor.findChild<QPushButton*>(u"btnOK"_s), Qt::LeftButton);
    });
    click("btnChange");
    QCOMPARE(title, u"修改home"_s);
    QCOMPARE(savedLogins()->find(u"home"_s)->server, u"srv9"_s);
    // The record was read as "false,true" but is written back as "False,True".
    QVERIFY(readBytes(storePath()).contains("srv9,,False,True,you,"));
}

void TestSavedLoginsPanel::completedDeleteReloadsCancelledOneDoesNot()
{
    showPanel();
    list()->setCurrentRow(0);
    // Changed behind the panel's back: a cancelled edit does not read the file again.
    const QByteArray changed = readBytes(storePath()) + "s,,,,,,,,,,Lab\r\n";
    writeBytes(storePath(), changed);
    whenEditorShows([](SavedLoginEditor& editor) {
        QCOMPARE(editor.windowTitle(), u"删除Office"_s);
        // Answering No keeps the editor open (checked next), so Cancel is still needed to close
        // it.
        setNextMessageBoxAnswer(ModalResult::No);
        QTest::mouseClick(editor.findChild<QPushButton*>(u"btnOK"_s), Qt::LeftButton);
        QVERIFY(editor.isVisible());
        QTest::mouseClick(editor.findChild<QPushButton*>(u"btnCancel"_s), Qt::LeftButton);
    });
    click("btnDelete");
    QCOMPARE(rows(list()), (QStringList{u"Office"_s, u"home"_s}));
    QCOMPARE(readBytes(storePath()), changed);

    // A completed delete lists the file as the store wrote it.
    list()->setCurrentRow(0);
    whenEditorShows([](SavedLoginEditor& editor) {
        setNextMessageBoxAnswer(ModalResult::Yes);
        QTest::mouseClick(editor.findChild<QPushButton*>(u"btnOK"_s), Qt::LeftButton);
    });
    click("btnDelete");
    // The Lab record appended above was deleted by the store's own write, so only home remains.
    QCOMPARE(rows(list()), QStringList{u"home"_s});
    QVERIFY(!readBytes(storePath()).contains("Office"));
}

void TestSavedLoginsPanel::unreadableFileIsReported()
{
    QVERIFY(QFile::remove(storePath()));
    // A folder at the file's path makes reading it fail; the panel must report this and still show
    // itself.
    QVERIFY(QDir().mkpath(storePath())); // a folder where the file should be
    showPanel();
    QVERIFY(!m_reports->lastText().isEmpty());
    QVERIFY(m_panel->isVisible());
    QVERIFY(QDir().rmdir(storePath()));
    // A fresh answerer drops the expected report so that cleanup's check that nothing was reported
    // still holds.
    m_reports = std::make_unique<testsupport::MessageBoxAnswerer>();
}

QTEST_MAIN(TestSavedLoginsPanel)
#include "tst_SavedLoginsPanel.moc"
