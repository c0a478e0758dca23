// The VM application dialogs against the simulated service: the list with its columns, new applications,
// re-submitting a pending one, refusing approved ones, withdrawing, the editor's checks and the failures.

#include "client/SpinEdit.h"
#include "client/VmApplicationEditor.h"
#include "client/VmApplicationsDialog.h"

#include "service/tst_servicecall_support.h"

#include "service/ServiceCall.h"

#include "client/MessageBox.h"
#include "public/ClientState.h"

#include "support/MessageBoxAnswerer.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <functional>

using namespace Qt::StringLiterals;
using namespace servicetest;

namespace {

// The only seeded user. Every test logs in as this user and reads the service's applications back
// through it.
const QString user = u"demo"_s;

// Builds one application record as the simulated service holds it. The list shows approved 0 as
// pending and 1 as approved. An empty updateTime leaves the update_time key out entirely, so the
// third usual application carries no time field rather than an empty one.
QJsonObject application(int id, int approved, const QString& os, int cpu, int mem, const QJsonArray& disks,
                        const QString& updateTime)
{
    QJsonObject app{{"id"_L1, id},   {"approved"_L1, approved}, {"os"_L1, os},
                    {"cpu"_L1, cpu}, {"mem"_L1, mem},           {"disk_size"_L1, disks}};
    if (!updateTime.isEmpty())
        app.insert("update_time"_L1, updateTime);
    return app;
}

// Three applications: pending with an offset in its time, approved without one, pending with one disk size,
// no time and an OS the OS list lacks.
QJsonArray usualApplications()
{
    // Tests address these rows by index, so the order matters. Row 0 is id 1 (pending), which is
    // edited and withdrawn. Row 1 is id 2 (approved), which is refused. Row 2 is id 3 (pending,
    // one disk size).
    return {application(1, 0, u"win7"_s, 2, 4096, {40, 100}, u"2016-09-01T10:00:00+08:00"_s),
            application(2, 1, u"win10"_s, 4, 8192, {60, 200}, u"2016-09-01T10:00:00"_s),
            application(3, 0, u"solaris"_s, 3, 2048, {30}, QString())};
}

// Seed for the simulated service: three OS entries that map short names to the labels shown in the
// list and the editor, and one user whose password matches the login in start(). Applications
// belong to that user only.
QJsonObject seed(const QJsonArray& applications)
{
    return QJsonObject{
        {"os"_L1, QJsonArray{QJsonObject{{"os"_L1, u"winxp"_s}, {"name_label"_L1, u"Windows XP 专业版"_s}},
                             QJsonObject{{"os"_L1, u"win7"_s}, {"name_label"_L1, u"Windows 7 旗舰版"_s}},
                             QJsonObject{{"os"_L1, u"win10"_s}, {"name_label"_L1, u"Windows 10 企业版"_s}}}},
        {"users"_L1,
         QJsonArray{QJsonObject{{"user"_L1, user}, {"passwd"_L1, u"demo123"_s}, {"applications"_L1, applications}}}}};
}

// Runs an action on the first modal dialog of the given type that comes up while it lives.
template <typename Dialog> class WhenModal
{
public:
    // The timer polls every 5 ms from the event loop, so the action runs inside the dialog's own
    // modal loop. The code that opened the dialog stays blocked until the action closes it.
    // Stopping the timer before the action means at most one dialog is handled, so shown never
    // goes above 1.
    explicit WhenModal(std::function<void(Dialog*)> action) : m_action(std::move(action))
    {
        QObject::connect(&m_poll, &QTimer::timeout, &m_poll, [this] {
            // qobject_cast yields null for a message box or any other modal type. Those are left
            // to MessageBoxAnswerer while polling goes on.
            auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            m_poll.stop();
            // Counted before the action runs. Tests read it after the opening click returns, to
            // prove the editor appeared (1) or never did (0).
            ++shown;
            m_action(dialog);
        });
        m_poll.start(5);
    }
    int shown = 0;

private:
    // Owned by the WhenModal, so polling ends when the test's local object goes out of scope and
    // cannot catch a dialog from a later test.
    QTimer m_poll;
    std::function<void(Dialog*)> m_action;
};

// Finds a named control anywhere below parent. qFatal stops the whole run on a missing name
// instead of leaving a null pointer to crash later, so a renamed control shows up at once.
template <typename Widget> Widget* child(QWidget* parent, const QString& name)
{
    auto* found = parent->findChild<Widget*>(name);
    if (!found)
        qFatal("no control %s", qPrintable(name));
    return found;
}

// The control that has the focus in the window, also while the window itself is not active.
QString focusName(QWidget* window)
{
    return window->focusWidget() ? window->focusWidget()->objectName() : u"<none>"_s;
}

} // namespace

class TestVmApplications : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void listShowsApplications();
    void headerColours_data();
    void headerColours();
    void osListFetchedOncePerWindow();
    void failedListLoad();
    void applies();
    void resubmitsPending();
    void doubleClickOutsideRowDoesNothing();
    void refusesApproved_data();
    void refusesApproved();
    void editWithoutSelection();
    void cancelledEditorDoesNotReload();
    void failedSubmissionKeepsEditorOpen();
    void lostAnswerToSubmission_data();
    void lostAnswerToSubmission();
    void withdrawsSeveral();
    void withdrawalWithApprovedSendsNothing();
    void withdrawalNeedsYes();
    void failedWithdrawal();
    void lostAnswerToWithdrawal();
    void editorChecks_data();
    void editorChecks();
    void typedDiskSizesKeepTheirBounds_data();
    void typedDiskSizesKeepTheirBounds();
    void resubmitWithUnknownCpuAndOs();
    void failedOsLoad();

private:
    // Defaults to the three usual applications. Tests that build the editor directly pass {} so
    // the user starts with none, and a submitted application is then the only one held.
    void start(const QJsonArray& applications = usualApplications());
    // The list window shown and its first load done.
    std::unique_ptr<VmApplicationsDialog> openList(int expectedRows);
    // Cumulative for the test: every body the current simulated service has received is parsed
    // again on each call.
    int requests(const QString& operation) const;
    QList<Request> requestsOf(const QString& operation) const;
    // Split on CRLF with empty parts dropped, so constLast() is the newest entry.
    QStringList logLines() const;
    static QStringList rowTexts(QTreeWidgetItem* row);

    // Made by each start() and dropped in cleanup(), so faults and recorded requests never carry
    // over between tests.
    std::unique_ptr<SimulatedService> m_sim;
    // Holds the client log for the whole run. cleanup() deletes the file so each test's logLines()
    // sees only its own entries; failedOsLoad counts exactly one line.
    QTemporaryDir m_dir;
};

void TestVmApplications::initTestCase()
{
    Q_INIT_RESOURCE(busy);
    QVERIFY(m_dir.isValid());
    // Points client logging into the temporary directory so tests can read it back through
    // logLines().
    clientFiles().logFile = m_dir.filePath(u"corvane.log()"_s);
}

void TestVmApplications::cleanup()
{
    // Waits until no modal is left before the service goes away. A dialog left open by a failed
    // check would otherwise be caught by the next test's WhenModal or call a destroyed service.
    QTRY_VERIFY(!QApplication::activeModalWidget());
    m_sim.reset();
    QFile::remove(clientFiles().logFile);
}

void TestVmApplications::start(const QJsonArray& applications)
{
    m_sim = std::make_unique<SimulatedService>();
    QString error;
    // A failing check here returns from start() only; Qt Test has already marked the test failed.
    QVERIFY2(m_sim->loadSeed(seed(applications), QString(), &error), qPrintable(error));
    QVERIFY(m_sim->listen() != 0);
    // The login gives testSession() the session whose id later requests carry, as applies checks
    // on AddApplyVM.
    QVERIFY(logIn(m_sim->port(), user, u"demo123"_s));
}

std::unique_ptr<VmApplicationsDialog> TestVmApplications::openList(int expectedRows)
{
    // Counting from the current total lets openList be used twice in one test
    // (osListFetchedOncePerWindow): it waits for exactly one more load, for example from 1 to 2.
    const int loadsBefore = requests(u"GetApplyVM"_s);
    auto dialog = std::make_unique<VmApplicationsDialog>(testSession());
    dialog->show();
    auto* list = child<QTreeWidget>(dialog.get(), u"lvApplications"_s);
    // QTRY_COMPARE returns from its enclosing function on failure with a bare return. That does
    // not compile in a function returning unique_ptr, so each wait runs inside an immediately
    // invoked lambda.
    [&] { QTRY_COMPARE(requests(u"GetApplyVM"_s), loadsBefore + 1); }();
    // The request arriving is not enough; rows appear only after the answer is processed, so the
    // row count is polled as well.
    [&] { QTRY_COMPARE(list->topLevelItemCount(), expectedRows); }();
    return dialog;
}

QList<Request> TestVmApplications::requestsOf(const QString& operation) const
{
    QList<Request> found;
    for (const QByteArray& body : m_sim->requestBodies()) {
        // Bodies keep the order they arrived in, so first() and constFirst() on the result are the
        // earliest matching request.
        const Request request = parseRequest(body);
        if (request.operation == operation)
            found.append(request);
    }
    return found;
}

int TestVmApplications::requests(const QString& operation) const
{
    return int(requestsOf(operation).size());
}

QStringList TestVmApplications::logLines() const
{
    return QString::fromUtf8(testsupport::readBytes(clientFiles().logFile)).split(u"\r\n"_s, Qt::SkipEmptyParts);
}

QStringList TestVmApplications::rowTexts(QTreeWidgetItem* row)
{
    QStringList texts;
    // Takes every column of the item, empty ones included, so a missing update time compares as an
    // empty string.
    for (int column = 0; column < row->columnCount(); ++column)
        texts.append(row->text(column));
    return texts;
}

void TestVmApplications::listShowsApplications()
{
    start();
    // Built but not shown, so the title, the size and the absence of any fetch can be checked
    // first.
    auto dialog = std::make_unique<VmApplicationsDialog>(testSession());
    QCOMPARE(dialog->windowTitle(), u"自助申请列表"_s);
    QCOMPARE(dialog->size(), QSize(961, 424));
    // Nothing is fetched before the window has appeared.
    QTest::qWait(60);
    QCOMPARE(requests(u"GetApplyVM"_s), 0);
    // The unshown dialog is dropped before openList builds a fresh one, which then waits for the
    // first load (0 to 1).
    dialog.reset();
    dialog = openList(3);

    auto* list = child<QTreeWidget>(dialog.get(), u"lvApplications"_s);
    const QStringList captions{u"用户"_s,     u"CPU核数"_s,  u"内存(MB)"_s, u"硬盘大小(GB)"_s,
                               u"操作系统"_s, u"审批情况"_s, u"更新时间"_s};
    // These seven widths add up to 960 pixels, one less than the dialog width of 961 checked
    // above.
    const QList<int> widths{120, 80, 80, 240, 180, 80, 180};
    QCOMPARE(list->columnCount(), 7);
    for (int column = 0; column < 7; ++column) {
        QCOMPARE(list->headerItem()->text(column), captions.at(column));
        QCOMPARE(list->header()->sectionSize(column), widths.at(column));
    }
    QCOMPARE(list->header()->height(), 25);
    QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);

    // Times in UTC by the offset they carry, or as they came without one; short disk lists and a missing
    // time show what there is; an OS the list lacks shows its short name.
    QCOMPARE(rowTexts(list->topLevelItem(0)),
             (QStringList{user, u"2"_s, u"4096"_s, u"系统盘：40，数据盘：100"_s, u"Windows 7 旗舰版"_s, u"申请中"_s,
                          u"2016-09-01 02:00:00"_s}));
    // Traced for row 0 above: 10:00 at +08:00 becomes 02:00 in UTC. This row's time has no offset
    // and comes through as 10:00 unchanged.
    QCOMPARE(rowTexts(list->topLevelItem(1)),
             (QStringList{user, u"4"_s, u"8192"_s, u"系统盘：60，数据盘：200"_s, u"Windows 10 企业版"_s, u"已审批"_s,
                          u"2016-09-01 10:00:00"_s}));
    // Application 3 has disk_size [30], so nothing follows the data-disk label. solaris is not in
    // the seed's OS list, so its short name shows. With no update_time key, the last column is
    // empty.
    QCOMPARE(rowTexts(list->topLevelItem(2)),
             (QStringList{user, u"3"_s, u"2048"_s, u"系统盘：30，数据盘："_s, u"solaris"_s, u"申请中"_s, QString()}));

    auto* withdraw = child<QPushButton>(dialog.get(), u"btnDel"_s);
    // The button starts hidden. The withdrawal tests press it with click(), which works whether or
    // not it is visible.
    QVERIFY(withdraw->isHidden());
    QCOMPARE(withdraw->text(), u"撤销申请"_s);
    QVERIFY(child<QPushButton>(dialog.get(), u"btnOK"_s)->isDefault());
}

void TestVmApplications::headerColours_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QColor>("colour");
    // The platform colour values 16579836 and 16511464 hold blue, green and red from the high byte down.
    const QColor background(0xFC, 0xFC, 0xFC);
    const QColor line(0xE8, 0xF1, 0xFB);
    // Each row's where value picks a sample point in headerColours: inside the first caption, on
    // its bottom line, or on its right edge.
    QTest::newRow("background") << u"inside"_s << background;
    QTest::newRow("line below a caption") << u"bottom"_s << line;
    QTest::newRow("line between captions") << u"right"_s << line;
}

void TestVmApplications::headerColours()
{
    QFETCH(QString, where);
    QFETCH(QColor, colour);
    start();
    auto dialog = openList(3);
    QHeaderView* header = child<QTreeWidget>(dialog.get(), u"lvApplications"_s)->header();
    // grab() renders the header alone, so the coordinates below are header-local.
    // sectionViewportPosition accounts for any horizontal scroll.
    const QImage image = header->grab().toImage();
    // The last section's right end is the list's edge; the line is checked on the first section.
    const int sectionEnd = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
    QPoint at(sectionEnd - 3, 3);
    if (where == u"bottom"_s)
        at = QPoint(sectionEnd - 3, header->height() - 1);
    else if (where == u"right"_s)
        at = QPoint(sectionEnd, header->height() / 2);
    // Compares #rrggbb names, so differences in alpha or colour spec between the image and the
    // expected colour don't matter.
    QCOMPARE(image.pixelColor(at).name(), colour.name());
}

void TestVmApplications::osListFetchedOncePerWindow()
{
    start();
    auto dialog = openList(3);
    QCOMPARE(requests(u"GetOS"_s), 1);
    // No waiting follows: the refresh's request has reached the service by the time click()
    // returns, and it does not fetch the OS list again.
    child<QPushButton>(dialog.get(), u"btnRefresh"_s)->click();
    QCOMPARE(requests(u"GetApplyVM"_s), 2);
    QCOMPARE(requests(u"GetOS"_s), 1);
    // A new window fetches its own.
    dialog = openList(3);
    QCOMPARE(requests(u"GetOS"_s), 2);
}

void TestVmApplications::failedListLoad()
{
    start();
    testsupport::MessageBoxAnswerer answerer;
    // The fault is armed before the window is shown, so the very first list load is the call that
    // fails.
    m_sim->setFault(SimulatedService::Fault::SoapFault, 1, 0, u"list broke"_s);
    auto dialog = std::make_unique<VmApplicationsDialog>(testSession());
    dialog->show();
    QTRY_COMPARE(answerer.lastText(), u"获取列表失败！"_s);
    QCOMPARE(lastMessageBox().caption, u"错误"_s);
    QCOMPARE(lastMessageBox().icon, MessageIcon::Error);
    // A failed load leaves the list empty rather than half filled.
    QCOMPARE(child<QTreeWidget>(dialog.get(), u"lvApplications"_s)->topLevelItemCount(), 0);
    QVERIFY(logLines().constLast().contains(u"[GetApplyVM]"_s));
    QVERIFY(logLines().constLast().contains(u"获取列表失败！错误：list broke"_s));
}

void TestVmApplications::applies()
{
    start();
    auto dialog = openList(3);
    // Declared before the click because the editor runs modally. btnAdd's click returns only after
    // the action has submitted and the editor has closed, so shown is already 1 on the next line.
    WhenModal<VmApplicationEditor> editor([](VmApplicationEditor* e) {
        QCOMPARE(e->windowTitle(), u"自助申请虚拟机"_s);
        QCOMPARE(e->size(), QSize(463, 304));
        // A new application starts from the usual values, no OS chosen.
        QCOMPARE(child<QPushButton>(e, u"btnOK"_s)->text(), u"申请"_s);
        QCOMPARE(child<QComboBox>(e, u"cbbCpu"_s)->currentText(), u"2"_s);
        QCOMPARE(child<SpinEdit>(e, u"seMem"_s)->number(), 1024);
        QCOMPARE(child<SpinEdit>(e, u"seDiskC"_s)->number(), 20);
        QCOMPARE(child<SpinEdit>(e, u"seDiskO"_s)->number(), 100);
        auto* os = child<QComboBox>(e, u"cbOS"_s);
        QCOMPARE(os->count(), 3);
        // Index -1 means no OS is chosen. Submitting like that gives the OS error (see the
        // editorChecks row "no OS").
        QCOMPARE(os->currentIndex(), -1);

        child<QComboBox>(e, u"cbbCpu"_s)->setCurrentText(u"8"_s);
        child<SpinEdit>(e, u"seMem"_s)->setNumber(16384);
        child<SpinEdit>(e, u"seDiskC"_s)->setNumber(80);
        child<SpinEdit>(e, u"seDiskO"_s)->setNumber(500);
        // The combo shows labels, but the short name win10 is what is submitted, as checked below.
        os->setCurrentText(u"Windows 10 企业版"_s);
        child<QPushButton>(e, u"btnOK"_s)->click();
    });
    child<QPushButton>(dialog.get(), u"btnAdd"_s)->click();
    QCOMPARE(editor.shown, 1);

    // Applications come back in stored order, so the new one is last and the count goes from 3 to
    // 4.
    const QList<QJsonObject> held = m_sim->applications(user);
    QCOMPARE(held.size(), 4);
    const QJsonObject added = held.last();
    QCOMPARE(added.value("cpu"_L1).toInt(), 8);
    QCOMPARE(added.value("mem"_L1).toInt(), 16384);
    QCOMPARE(added.value("disk_size"_L1).toArray(), (QJsonArray{80, 500}));
    QCOMPARE(added.value("os"_L1).toString(), u"win10"_s);
    QCOMPARE(added.value("approved"_L1).toInt(), 0);
    // The list is fetched again after the submission.
    QCOMPARE(requests(u"GetApplyVM"_s), 2);
    QCOMPARE(child<QTreeWidget>(dialog.get(), u"lvApplications"_s)->topLevelItemCount(), 4);
    // The session id from the login travels as the request's first parameter.
    QCOMPARE(requestsOf(u"AddApplyVM"_s).constFirst().leaves.first(), u"sessioniId="_s + testSession().id);
}

void TestVmApplications::resubmitsPending()
{
    start();
    auto dialog = openList(3);
    auto* list = child<QTreeWidget>(dialog.get(), u"lvApplications"_s);
    // Setting the selection directly is enough for btnEdit; no click is needed.
    list->topLevelItem(0)->setSelected(true);
    WhenModal<VmApplicationEditor> editor([](VmApplicationEditor* e) {
        // The pending application is prefilled from the stored record: cpu 2, memory 4096, disks
        // 40 and 100, and win7 shown by its label.
        QCOMPARE(child<QPushButton>(e, u"btnOK"_s)->text(), u"重新申请"_s);
        QCOMPARE(child<QComboBox>(e, u"cbbCpu"_s)->currentText(), u"2"_s);
        QCOMPARE(child<SpinEdit>(e, u"seMem"_s)->number(), 4096);
        QCOMPARE(child<SpinEdit>(e, u"seDiskC"_s)->number(), 40);
        QCOMPARE(child<SpinEdit>(e, u"seDiskO"_s)->number(), 100);
        QCOMPARE(child<QComboBox>(e, u"cbOS"_s)->currentText(), u"Windows 7 旗舰版"_s);
        child<SpinEdit>(e, u"seMem"_s)->setNumber(8192);
        child<QPushButton>(e, u"btnOK"_s)->click();
    });
    child<QPushButton>(dialog.get(), u"btnEdit"_s)->click();
    QCOMPARE(editor.shown, 1);

    QCOMPARE(requests(u"AddApplyVM"_s), 0);
    const QList<Request> updates = requestsOf(u"UpdateApplyVM"_s);
    QCOMPARE(updates.size(), 1);
    // The resubmission updates by id instead of adding; AddApplyVM stayed at 0 above.
    QVERIFY(updates.first().leaves.contains(u"id=1"_s));
    const QJsonObject held = m_sim->applications(user).first();
    QCOMPARE(held.value("mem"_L1).toInt(), 8192);
    QCOMPARE(held.value("os"_L1).toString(), u"win7"_s);
    // Only the memory was changed; the OS and the disk sizes go back as they were.
    QCOMPARE(held.value("disk_size"_L1).toArray(), (QJsonArray{40, 100}));
    QCOMPARE(requests(u"GetApplyVM"_s), 2);
    // Column 2 is memory, read after the reload that followed the update.
    QCOMPARE(list->topLevelItem(0)->text(2), u"8192"_s);

    // A double-click on a pending row opens it the same way.
    WhenModal<VmApplicationEditor> again([](VmApplicationEditor* e) {
        QCOMPARE(child<SpinEdit>(e, u"seMem"_s)->number(), 2048);
        e->reject();
    });
    // Row 2 is application 3 with 2048 MB. The single click makes it the selected row before the
    // double-click opens it.
    const QRect row = list->visualItemRect(list->topLevelItem(2));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QCOMPARE(again.shown, 1);
}

void TestVmApplications::doubleClickOutsideRowDoesNothing()
{
    start();
    auto dialog = openList(3);
    auto* list = child<QTreeWidget>(dialog.get(), u"lvApplications"_s);
    // Row 2 is made current, so a double-click that wrongly used the current item would open the
    // editor. The point is near the viewport's bottom, below the three rows.
    list->setCurrentItem(list->topLevelItem(2));
    WhenModal<VmApplicationEditor> editor([](VmApplicationEditor* e) { e->reject(); });
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(40, list->viewport()->height() - 5));
    // An absence cannot be polled for with QTRY, so the test waits 50 ms, ten polls of the
    // WhenModal, for a dialog that must not come.
    QTest::qWait(50);
    QCOMPARE(editor.shown, 0);

    // Nor on the row's icon.
    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    QTreeWidgetItem* row = list->topLevelItem(0);
    row->setIcon(0, QIcon(picture));
    list->setCurrentItem(row);
    const QRect rowRect = list->visualItemRect(row);
    // left + 10 falls on the 16-pixel icon at the start of column 0.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(rowRect.left() + 10, rowRect.center().y()));
    QTest::qWait(50);
    QCOMPARE(editor.shown, 0);
    // left + 80 is past the icon but still inside the 120-pixel user column, so this double-click
    // opens the editor, which the action rejects.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(rowRect.left() + 80, rowRect.center().y()));
    QTRY_COMPARE(editor.shown, 1);
}

void TestVmApplications::refusesApproved_data()
{
    QTest::addColumn<bool>("byDoubleClick");
    QTest::newRow("button") << false;
    QTest::newRow("double-click") << true;
}

void TestVmApplications::refusesApproved()
{
    QFETCH(bool, byDoubleClick);
    start();
    auto dialog = openList(3);
    // An administrator approves the first one while the window is open.
    QVERIFY(m_sim->setApplicationApproved(user, 1, true));
    child<QPushButton>(dialog.get(), u"btnRefresh"_s)->click();
    auto* list = child<QTreeWidget>(dialog.get(), u"lvApplications"_s);
    QCOMPARE(list->topLevelItem(0)->text(5), u"已审批"_s);

    testsupport::MessageBoxAnswerer answerer;
    WhenModal<VmApplicationEditor> editor([](VmApplicationEditor* e) { e->reject(); });
    const QRect row = list->visualItemRect(list->topLevelItem(0));
    // The row is selected first, so the button path and the double-click path both act on
    // application 1.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    if (byDoubleClick)
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
    else
        child<QPushButton>(dialog.get(), u"btnEdit"_s)->click();
    // The refusal comes as an error box instead of the editor, so WhenModal never sees an editor.
    QTRY_COMPARE(answerer.lastText(), u"已审批，不能修改！"_s);
    QCOMPARE(lastMessageBox().caption, u"错误"_s);
    QCOMPARE(editor.shown, 0);
}

void TestVmApplications::editWithoutSelection()
{
    start();
    auto dialog = openList(3);
    testsupport::MessageBoxAnswerer answerer;
    child<QPushButton>(dialog.get(), u"btnEdit"_s)->click();
    // Nothing is selected after openList, so editing asks for a selection.
    QTRY_COMPARE(answerer.lastText(), u"请选择一个！"_s);
}

void TestVmApplications::cancelledEditorDoesNotReload()
{
    start();
    auto dialog = openList(3);
    WhenModal<VmApplicationEditor> editor(
        [](VmApplicationEditor* e) { child<QPushButton>(e, u"btnCancel"_s)->click(); });
    child<QPushButton>(dialog.get(), u"btnAdd"_s)->click();
    QCOMPARE(editor.shown, 1);
    // Still 1: a cancelled editor triggers no reload, and the service still holds 3 applications.
    QCOMPARE(requests(u"GetApplyVM"_s), 1);
    QCOMPARE(m_sim->applications(user).size(), 3);
}

void TestVmApplications::failedSubmissionKeepsEditorOpen()
{
    start();
    auto dialog = openList(3);
    auto* list = child<QTreeWidget>(dialog.get(), u"lvApplications"_s);
    list->topLevelItem(0)->setSelected(true);
    testsupport::MessageBoxAnswerer answerer;
    bool stillOpen = false;
    int memoryAfterFailure = 0;
    WhenModal<VmApplicationEditor> editor([&](VmApplicationEditor* e) {
        child<SpinEdit>(e, u"seMem"_s)->setNumber(2048);
        // Armed inside the editor, so the earlier list load is untouched and only the submission
        // fails.
        m_sim->setFault(SimulatedService::Fault::SoapFault, 1, 0, u"no room"_s);
        child<QPushButton>(e, u"btnOK"_s)->click();
        // Captured right after the failed submission: the editor is still shown and its result is
        // not accepted.
        stillOpen = e->isVisible() && e->isCancelled();
        memoryAfterFailure = child<SpinEdit>(e, u"seMem"_s)->number();
        // Cancelling closes the editor, which lets the outer btnEdit click return.
        child<QPushButton>(e, u"btnCancel"_s)->click();
    });
    child<QPushButton>(dialog.get(), u"btnEdit"_s)->click();
    QCOMPARE(editor.shown, 1);
    QVERIFY(stillOpen);
    QCOMPARE(memoryAfterFailure, 2048);
    QCOMPARE(answerer.lastText(), u"提交申请失败！"_s);
    QVERIFY(logLines().constLast().contains(u"[GetApplyVM]"_s));
    QVERIFY(logLines().constLast().contains(u"提交申请失败！错误：no room"_s));
    // No reload after a failed submission, and the service still holds the old 4096.
    QCOMPARE(requests(u"GetApplyVM"_s), 1);
    QCOMPARE(m_sim->applications(user).first().value("mem"_L1).toInt(), 4096);
}

void TestVmApplications::lostAnswerToSubmission_data()
{
    QTest::addColumn<bool>("resubmit");
    // Row names are the two button texts: a new application through btnAdd, or a resubmission of
    // row 0 through btnEdit.
    QTest::newRow("申请") << false;
    QTest::newRow("重新申请") << true;
}

// The service records the application and its answer is lost: the user is told it may have been submitted, the
// editor closes so that "申请" is not pressed again, and the list shows what the service holds.
void TestVmApplications::lostAnswerToSubmission()
{
    QFETCH(bool, resubmit);
    start();
    auto dialog = openList(3);
    auto* list = child<QTreeWidget>(dialog.get(), u"lvApplications"_s);
    // Only the resubmission path uses this selection; btnAdd creates a new application regardless.
    list->topLevelItem(0)->setSelected(true);
    testsupport::MessageBoxAnswerer answerer;
    bool closed = false;
    WhenModal<VmApplicationEditor> editor([&](VmApplicationEditor* e) {
        child<SpinEdit>(e, u"seMem"_s)->setNumber(16384);
        child<QComboBox>(e, u"cbOS"_s)->setCurrentText(u"Windows 10 企业版"_s);
        m_sim->setFault(SimulatedService::Fault::Drop, 1);
        QTest::mouseClick(child<QPushButton>(e, u"btnOK"_s), Qt::LeftButton);
        // Read straight after the click: the editor has already closed itself.
        closed = !e->isVisible();
    });
    QTest::mouseClick(child<QPushButton>(dialog.get(), resubmit ? u"btnEdit"_s : u"btnAdd"_s), Qt::LeftButton);
    QCOMPARE(editor.shown, 1);
    QVERIFY(closed);
    QCOMPARE(answerer.lastText(),
             u"没有收到服务器的应答，申请可能已经提交。请在重新载入的申请列表中查看，不要重复申请。"_s);
    QCOMPARE(lastMessageBox().icon, MessageIcon::Warning);
    QCOMPARE(requests(resubmit ? u"UpdateApplyVM"_s : u"AddApplyVM"_s), 1);
    QVERIFY(logLines().constLast().contains(u"提交申请失败！错误："_s));
    // Reloaded: the list holds what the service did.
    QCOMPARE(requests(u"GetApplyVM"_s), 2);
    // Traced: adding gives 4 rows with the new one last at index 3, while resubmitting keeps 3
    // rows with row 0 now at 16384.
    QCOMPARE(list->topLevelItemCount(), resubmit ? 3 : 4);
    QCOMPARE(list->topLevelItem(resubmit ? 0 : 3)->text(2), u"16384"_s);
}

void TestVmApplications::withdrawsSeveral()
{
    start();
    auto dialog = openList(3);
    auto* list = child<QTreeWidget>(dialog.get(), u"lvApplications"_s);
    // Rows are selected in reverse, yet the expected ids come in row order, 1 then 3.
    list->topLevelItem(2)->setSelected(true);
    list->topLevelItem(0)->setSelected(true);
    // The confirmation's answer is queued in advance, so click() runs through without a person
    // answering.
    setNextMessageBoxAnswer(ModalResult::Yes);
    child<QPushButton>(dialog.get(), u"btnDel"_s)->click();
    QCOMPARE(lastMessageBox().caption, u"询问"_s);
    QCOMPARE(lastMessageBox().text, u"你确定撤销申请吗？"_s);
    QCOMPARE(lastMessageBox().icon, MessageIcon::Confirmation);

    const QList<Request> deletes = requestsOf(u"DeleteApplyVM"_s);
    QCOMPARE(deletes.size(), 1);
    // The leaves after the first are the ids, all in one DeleteApplyVM request; the first leaf is
    // not checked here.
    QCOMPARE(deletes.first().leaves.mid(1), (QStringList{u"int=1"_s, u"int=3"_s}));
    QCOMPARE(m_sim->applications(user).size(), 1);
    QCOMPARE(m_sim->applications(user).first().value("id"_L1).toInt(), 2);
    // After the reload, only application 2 is left.
    QCOMPARE(list->topLevelItemCount(), 1);
}

void TestVmApplications::withdrawalWithApprovedSendsNothing()
{
    start();
    auto dialog = openList(3);
    auto* list = child<QTreeWidget>(dialog.get(), u"lvApplications"_s);
    list->topLevelItem(0)->setSelected(true);
    // Row 0 is pending and row 1 approved. One approved row in the selection blocks the whole
    // withdrawal, pending ones included.
    list->topLevelItem(1)->setSelected(true);
    testsupport::MessageBoxAnswerer answerer;
    setNextMessageBoxAnswer(ModalResult::Yes);
    child<QPushButton>(dialog.get(), u"btnDel"_s)->click();
    QCOMPARE(answerer.lastText(), u"部分申请已审批，不能撤销，请刷新后重新选择！"_s);
    QCOMPARE(requests(u"DeleteApplyVM"_s), 0);
    QCOMPARE(m_sim->applications(user).size(), 3);

    // Nothing selected: asked for a selection first.
    list->clearSelection();
    child<QPushButton>(dialog.get(), u"btnDel"_s)->click();
    QCOMPARE(answerer.lastText(), u"请至少选择一个申请的机器！"_s);
    QCOMPARE(requests(u"DeleteApplyVM"_s), 0);
}

void TestVmApplications::withdrawalNeedsYes()
{
    start();
    auto dialog = openList(3);
    auto* list = child<QTreeWidget>(dialog.get(), u"lvApplications"_s);
    list->topLevelItem(0)->setSelected(true);
    // Answering No sends nothing and skips any reload; GetApplyVM stays at the 1 from opening.
    setNextMessageBoxAnswer(ModalResult::No);
    child<QPushButton>(dialog.get(), u"btnDel"_s)->click();
    QCOMPARE(lastMessageBox().text, u"你确定撤销申请吗？"_s);
    QCOMPARE(requests(u"DeleteApplyVM"_s), 0);
    QCOMPARE(requests(u"GetApplyVM"_s), 1);
}

void TestVmApplications::failedWithdrawal()
{
    start();
    auto dialog = openList(3);
    child<QTreeWidget>(dialog.get(), u"lvApplications"_s)->topLevelItem(0)->setSelected(true);
    testsupport::MessageBoxAnswerer answerer;
    // Armed after openList, so only the withdrawal fails.
    m_sim->setFault(SimulatedService::Fault::SoapFault, 1, 0, u"locked"_s);
    setNextMessageBoxAnswer(ModalResult::Yes);
    child<QPushButton>(dialog.get(), u"btnDel"_s)->click();
    QCOMPARE(answerer.lastText(), u"撤销申请失败！"_s);
    QVERIFY(logLines().constLast().contains(u"[DeleteApplyVM]"_s));
    QVERIFY(logLines().constLast().contains(u"撤销申请失败！错误：locked"_s));
    // No reload after a failed withdrawal, and all 3 applications remain.
    QCOMPARE(requests(u"GetApplyVM"_s), 1);
    QCOMPARE(m_sim->applications(user).size(), 3);
}

// The withdrawal reaches the service and its answer is lost: the user is told it may have been carried out, and
// the list shows what the service holds.
void TestVmApplications::lostAnswerToWithdrawal()
{
    start();
    auto dialog = openList(3);
    auto* list = child<QTreeWidget>(dialog.get(), u"lvApplications"_s);
    list->topLevelItem(0)->setSelected(true);
    testsupport::MessageBoxAnswerer answerer;
    m_sim->setFault(SimulatedService::Fault::Drop, 1);
    setNextMessageBoxAnswer(ModalResult::Yes);
    child<QPushButton>(dialog.get(), u"btnDel"_s)->click();
    QCOMPARE(answerer.lastText(), u"没有收到服务器的应答，申请可能已经撤销。请在重新载入的列表中查看。"_s);
    QCOMPARE(requests(u"DeleteApplyVM"_s), 1);
    QCOMPARE(requests(u"GetApplyVM"_s), 2);
    // Two rows: the service removed application 1 even though its answer was lost.
    QCOMPARE(list->topLevelItemCount(), 2);
}

void TestVmApplications::editorChecks_data()
{
    QTest::addColumn<int>("cpuIndex");
    QTest::addColumn<int>("memory");
    QTest::addColumn<QString>("os");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("byClick"); // submitted with a click on "申请", else with Enter in the memory field

    const QString memoryError = u"参数错误：内存大小！"_s;
    const QString osError = u"参数错误：操作系统！"_s;
    // The memory bounds run from 1024 to 131072 inclusive. 1023 and 131073 are refused, both by
    // Enter and by a click.
    QTest::newRow("memory 1023") << 1 << 1023 << u"Windows 7"_s << memoryError << u"seMem"_s << false;
    QTest::newRow("memory 1023, click") << 1 << 1023 << u"Windows 7"_s << memoryError << u"seMem"_s << true;
    QTest::newRow("memory 1024") << 1 << 1024 << u"Windows 7"_s << QString() << QString() << false;
    QTest::newRow("memory 1024, click") << 1 << 1024 << u"Windows 7"_s << QString() << QString() << true;
    QTest::newRow("memory 131072") << 1 << 131072 << u"Windows 7"_s << QString() << QString() << false;
    QTest::newRow("memory 131073") << 1 << 131073 << u"Windows 7"_s << memoryError << u"seMem"_s << false;
    QTest::newRow("memory 131073, click") << 1 << 131073 << u"Windows 7"_s << memoryError << u"seMem"_s << true;
    // No CPU with bad memory reports the CPU error and focuses cbbCpu, so the CPU is checked
    // before the memory.
    QTest::newRow("no CPU before bad memory")
        << -1 << 1023 << u"Windows 7"_s << u"参数错误：cpu核数！"_s << u"cbbCpu"_s << false;
    QTest::newRow("no OS") << 1 << 2048 << QString() << osError << u"cbOS"_s << false;
    // Bad memory with no OS reports the memory error, so the memory is checked before the OS.
    QTest::newRow("memory before OS") << 1 << 131073 << QString() << memoryError << u"seMem"_s << true;
    // The entry labelled 空白 has a short name of a space and a tab, and choosing it is refused like
    // choosing nothing.
    QTest::newRow("blank OS name") << 1 << 2048 << u"空白"_s << osError << u"cbOS"_s << false;
}

void TestVmApplications::editorChecks()
{
    QFETCH(int, cpuIndex);
    QFETCH(int, memory);
    QFETCH(QString, os);
    QFETCH(QString, error);
    QFETCH(QString, focus);
    QFETCH(bool, byClick);
    // The user starts with no applications, so a successful submission leaves exactly one.
    start({});
    // The editor receives its OS list directly here, so no GetOS request is involved.
    QList<OZOS> osList(2);
    osList[0].Setos(u"win7"_s);
    osList[0].Setname_label(u"Windows 7"_s);
    osList[1].Setos(u" \t"_s);
    osList[1].Setname_label(u"空白"_s);

    testsupport::MessageBoxAnswerer answerer;
    // A null record opens the editor for a new application.
    VmApplicationEditor editor(testSession(), osList, nullptr);
    editor.show();
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    child<QComboBox>(&editor, u"cbbCpu"_s)->setCurrentIndex(cpuIndex);
    // For the rows with an empty os, findText matches no item and index -1 leaves nothing chosen.
    child<QComboBox>(&editor, u"cbOS"_s)->setCurrentIndex(child<QComboBox>(&editor, u"cbOS"_s)->findText(os));
    auto* memoryField = child<SpinEdit>(&editor, u"seMem"_s);
    // Focus has to be in the field so the typed keys land there and Enter goes through the field
    // rather than the button.
    QTest::mouseClick(memoryField, Qt::LeftButton);
    QVERIFY(memoryField->hasFocus());
    // Selecting all lets the typed digits replace the starting 1024 instead of being appended to
    // it.
    memoryField->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), QString::number(memory));
    // Enter in the field submits through the default button without leaving the field; a click on the
    // button leaves it first.
    if (byClick)
        QTest::mouseClick(child<QPushButton>(&editor, u"btnOK"_s), Qt::LeftButton);
    else
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    if (error.isEmpty()) {
        QTRY_VERIFY(!editor.isVisible());
        QVERIFY(!editor.isCancelled());
        QCOMPARE(answerer.lastText(), QString());
        QCOMPARE(m_sim->applications(user).size(), 1);
        QCOMPARE(m_sim->applications(user).first().value("mem"_L1).toInt(), memory);
        // cpuIndex 1 is the item "2", so the submitted cpu is 2.
        QCOMPARE(m_sim->applications(user).first().value("cpu"_L1).toInt(), 2);
        return;
    }
    QTRY_COMPARE(answerer.lastText(), error);
    QCOMPARE(lastMessageBox().caption, u"错误"_s);
    QCOMPARE(lastMessageBox().icon, MessageIcon::Error);
    QVERIFY(editor.isVisible());
    // A refused check leaves the editor open and not accepted.
    QVERIFY(editor.isCancelled());
    // Polled because focus moves to the named control only after the message box has closed.
    QTRY_COMPARE(focusName(&editor), focus);
    QCOMPARE(requests(u"AddApplyVM"_s), 0);
    // The message stands beside the number the user typed.
    QCOMPARE(memoryField->text(), QString::number(memory));
}

void TestVmApplications::typedDiskSizesKeepTheirBounds_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("systemDisk");
    QTest::addColumn<int>("dataDisk");

    // Traced: the data disk's lowest value is 5, so typed -5, 0 and 4 all submit 5. The untouched
    // system disk keeps its 20.
    QTest::newRow("negative data disk") << u"seDiskO"_s << u"-5"_s << 20 << 5;
    QTest::newRow("zero data disk") << u"seDiskO"_s << u"0"_s << 20 << 5;
    QTest::newRow("data disk below the lowest") << u"seDiskO"_s << u"4"_s << 20 << 5;
    // The system disk's lowest value is also 5, so -999 submits 5. The untouched data disk keeps
    // its 100.
    QTest::newRow("negative system disk") << u"seDiskC"_s << u"-999"_s << 5 << 100;
    QTest::newRow("lowest system disk") << u"seDiskC"_s << u"5"_s << 5 << 100;
    // 999999999 is accepted as the data disk's highest value.
    QTest::newRow("highest data disk") << u"seDiskO"_s << u"999999999"_s << 20 << 999999999;
    QTest::newRow("usual system disk") << u"seDiskC"_s << u"64"_s << 64 << 100;
}

void TestVmApplications::typedDiskSizesKeepTheirBounds()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(int, systemDisk);
    QFETCH(int, dataDisk);
    start({});
    QList<OZOS> osList(1);
    osList[0].Setos(u"win7"_s);
    osList[0].Setname_label(u"Windows 7"_s);

    testsupport::MessageBoxAnswerer answerer;
    VmApplicationEditor editor(testSession(), osList, nullptr);
    editor.show();
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    child<QComboBox>(&editor, u"cbOS"_s)->setCurrentIndex(0);
    auto* disk = child<SpinEdit>(&editor, field);
    // The user goes into the field, types over its number and confirms with Enter.
    QTest::mouseClick(disk, Qt::LeftButton);
    QVERIFY(disk->hasFocus());
    disk->selectAll();
    // Keys go to whatever widget holds focus after the click, which is where typing into the field
    // lands.
    QTest::keyClicks(QApplication::focusWidget(), typed);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    QTRY_VERIFY(!editor.isVisible());
    QCOMPARE(answerer.lastText(), QString());
    QCOMPARE(m_sim->applications(user).size(), 1);
    QCOMPARE(m_sim->applications(user).first().value("disk_size"_L1).toArray(), (QJsonArray{systemDisk, dataDisk}));
    // After submission the fields themselves show the bounded numbers, not the raw typed text.
    QCOMPARE(child<SpinEdit>(&editor, u"seDiskC"_s)->text(), QString::number(systemDisk));
    QCOMPARE(child<SpinEdit>(&editor, u"seDiskO"_s)->text(), QString::number(dataDisk));
}

void TestVmApplications::resubmitWithUnknownCpuAndOs()
{
    start({});
    QList<OZOS> osList(1);
    osList[0].Setos(u"win7"_s);
    osList[0].Setname_label(u"Windows 7"_s);
    OZApplyVM record;
    record.id = 5;
    record.cpu = 3;
    // 200000 is above the 131072 upper bound, so the field shows 131072. cpu 3 is not among the
    // choices and beos is not in the OS list, so both combos start at -1. disk_size holds only the
    // system disk.
    record.mem = 200000;
    record.Setos(u"beos"_s);
    record.Setdisk_size({70});

    testsupport::MessageBoxAnswerer answerer;
    VmApplicationEditor editor(testSession(), osList, &record);
    editor.show();
    QCOMPARE(child<QComboBox>(&editor, u"cbbCpu"_s)->currentIndex(), -1);
    QCOMPARE(child<QComboBox>(&editor, u"cbOS"_s)->currentIndex(), -1);
    // Values are shown within the fields' bounds; a missing data disk keeps its usual value.
    QCOMPARE(child<SpinEdit>(&editor, u"seMem"_s)->number(), 131072);
    QCOMPARE(child<SpinEdit>(&editor, u"seDiskC"_s)->number(), 70);
    QCOMPARE(child<SpinEdit>(&editor, u"seDiskO"_s)->number(), 100);
    // Both the CPU and the OS are missing, and the CPU error comes first.
    child<QPushButton>(&editor, u"btnOK"_s)->click();
    QTRY_COMPARE(answerer.lastText(), u"参数错误：cpu核数！"_s);
    QVERIFY(editor.isVisible());
}

void TestVmApplications::failedOsLoad()
{
    start({});
    testsupport::MessageBoxAnswerer answerer;
    // With no rows, the window has not asked for the OS list yet; the btnAdd click below triggers
    // that fetch.
    auto dialog = openList(0);
    QCOMPARE(requests(u"GetOS"_s), 0);

    // Armed now so the GetOS made on opening the editor fails.
    m_sim->setFault(SimulatedService::Fault::SoapFault, 1, 0, u"os broke"_s);
    int offered = -1;
    WhenModal<VmApplicationEditor> editor([&](VmApplicationEditor* e) {
        offered = child<QComboBox>(e, u"cbOS"_s)->count();
        // OK with an empty OS list gives the OS error; Cancel then closes the editor so the outer
        // click returns.
        child<QPushButton>(e, u"btnOK"_s)->click();
        child<QPushButton>(e, u"btnCancel"_s)->click();
    });
    child<QPushButton>(dialog.get(), u"btnAdd"_s)->click();
    QCOMPARE(editor.shown, 1);
    QCOMPARE(offered, 0);
    QCOMPARE(answerer.lastText(), u"参数错误：操作系统！"_s);
    const QStringList log = logLines();
    // The editor's check message writes no log line, so the single line is the failed OS load.
    QCOMPARE(log.size(), 1);
    QVERIFY(log.first().contains(u"[GetApplyVM]"_s));
    QVERIFY(log.first().contains(u"获取操作系统列表 失败！错误：os broke"_s));

    // The failed list stays: rows show short names and the OS list is not asked for again.
    SoapTransport transport;
    // An application is added straight through a service proxy, bypassing the dialog, so the
    // refresh has one row to show.
    ArrayOfOZVMDiskSize disks(2);
    disks[0].size = 20;
    disks[1].size = 100;
    makeServiceProxy(false, endpoint(m_sim->port()), &transport)
        ->AddApplyVM(testSession().id, u"win7"_s, 2, 2048, disks);
    child<QPushButton>(dialog.get(), u"btnRefresh"_s)->click();
    auto* list = child<QTreeWidget>(dialog.get(), u"lvApplications"_s);
    QCOMPARE(list->topLevelItemCount(), 1);
    // The OS list is empty after the failed fetch, so the row shows the short name.
    QCOMPARE(list->topLevelItem(0)->text(4), u"win7"_s);
    WhenModal<VmApplicationEditor> second([](VmApplicationEditor* e) { e->reject(); });
    child<QPushButton>(dialog.get(), u"btnAdd"_s)->click();
    QCOMPARE(second.shown, 1);
    // Still 1: a second editor in the same window does not retry the failed fetch.
    QCOMPARE(requests(u"GetOS"_s), 1);
}

QTEST_MAIN(TestVmApplications)
#include "tst_vmapplications.moc"
