// The first VM-list load dialog: shown until the session worker's fetch has ended, whether it succeeded, failed
// or had nothing to do, and it hands back what the fetch found, prepared against the list's snapshot; a second
// load shows a fresh dialog with a fresh fetch.

#include "client/FirstLoadDialog.h"

#include "service/tst_servicecall_support.h"

#include "platform/BackgroundWork.h"
#include "service/VmListRefresher.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace servicetest;

namespace {

// Notes each load dialog that comes up, with its label text. It watches the dialogs' show events rather than
// polling: the UI thread waits for its events as it does for a user, and a dialog that closes at once is still
// seen.
class DialogWatch : public QObject
{
public:
    DialogWatch() { QCoreApplication::instance()->installEventFilter(this); }
    int shown = 0;
    bool modal = false;
    QString label;
    QString name;
    QSize size;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<FirstLoadDialog*>(watched);
        if (event->type() == QEvent::Show && dialog && dialog != m_last) {
            m_last = dialog;
            ++shown;
            modal = dialog->isModal();
            label = dialog->findChild<QLabel*>(u"Label1"_s)->text();
            name = dialog->objectName();
            size = dialog->size();
        }
        return false;
    }

private:
    QPointer<QWidget> m_last;
};

// The first load of a new session's list, as the main window runs it after a login: a new worker and an empty
// list.
RefreshResult firstLoad(const VmListRequest& request)
{
    VmListRefresher::SessionWorker session;
    return FirstLoadDialog::run(session, request, VmListSnapshot());
}

// The names of the VMs that the prepared result adds to the empty list.
QStringList appendedNames(const RefreshResult& result)
{
    QStringList names;
    if (result.changes) {
        for (const OZVM& vm : result.changes->appended)
            names.append(vm.name_());
    }
    return names;
}

const QStringList demoNames{u"办公桌面"_s, u"测试机 XP"_s, u"开发机"_s};

} // namespace

class TestFirstLoadDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loadsTheList();
    void workerWithNothingToDoClosesAtOnce();
    void failingFetchClosesToo();
    void secondLoadShowsFreshDialog();
    void closeRequestWaitsForTheWorker();
    void loadWhileTheUiThreadNeverWaits();

private:
    std::unique_ptr<SimulatedService> m_sim;
};

void TestFirstLoadDialog::initTestCase()
{
    testSession().transport.receiveTimeout = 30000;
}

void TestFirstLoadDialog::init()
{
    startLoggedIn(m_sim);
}

void TestFirstLoadDialog::cleanup()
{
    QTRY_COMPARE_WITH_TIMEOUT(platform::BackgroundWork::runningCount(), 0, 20000);
}

void TestFirstLoadDialog::loadsTheList()
{
    DialogWatch watch;
    m_sim->setFault(SimulatedService::Fault::Delay, 1, 200);
    const RefreshResult result = firstLoad(testRequest());
    QCOMPARE(watch.shown, 1);
    QVERIFY(watch.modal);
    QCOMPARE(watch.label, u"获取计算机列表中 ..."_s);
    QCOMPARE(watch.name, u"frmRefreshComputerList"_s);
    QCOMPARE(watch.size, QSize(415, 117));
    QCOMPARE(result.errorText, QString());
    QCOMPARE(appendedNames(result), demoNames);
}

void TestFirstLoadDialog::workerWithNothingToDoClosesAtOnce()
{
    VmListRequest request = testRequest();
    request.user = u"  "_s;
    DialogWatch watch;
    const qsizetype before = m_sim->requestBodies().size();
    const RefreshResult result = firstLoad(request);
    QCOMPARE(watch.shown, 1);
    QCOMPARE(m_sim->requestBodies().size(), before);
    QVERIFY(result.packed.isEmpty());
    QVERIFY(!result.changes);
    QCOMPARE(result.errorText, QString());
}

void TestFirstLoadDialog::failingFetchClosesToo()
{
    m_sim->setFault(SimulatedService::Fault::SoapFault, 1, 0, u"Session timeout: expired"_s);
    const RefreshResult result = firstLoad(testRequest());
    QCOMPARE(result.errorText, u"Session timeout: expired"_s);
    QVERIFY(result.packed.isEmpty());
    QVERIFY(!result.changes);
}

void TestFirstLoadDialog::secondLoadShowsFreshDialog()
{
    DialogWatch watch;
    const qsizetype before = m_sim->requestBodies().size();
    firstLoad(testRequest());
    const RefreshResult second = firstLoad(testRequest());
    QCOMPARE(watch.shown, 2);
    QCOMPARE(m_sim->requestBodies().size(), before + 2);
    QCOMPARE(appendedNames(second), demoNames);
}

void TestFirstLoadDialog::closeRequestWaitsForTheWorker()
{
    // A close request while the fetch runs (the window manager's close, Alt+F4, Escape) is refused: the
    // dialog ends with its worker, and the caller finds the fetched list.
    m_sim->setFault(SimulatedService::Fault::Delay, 1, 1500);
    int requests = 0;
    QTimer closer;
    connect(&closer, &QTimer::timeout, &closer, [&] {
        auto* dialog = qobject_cast<FirstLoadDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        ++requests;
        QCloseEvent close;
        QCoreApplication::sendEvent(dialog->windowHandle(), &close);
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    closer.start(300);
    const RefreshResult result = firstLoad(testRequest());
    closer.stop();
    QVERIFY(requests >= 2);
    QCOMPARE(result.errorText, QString());
    QCOMPARE(appendedNames(result), demoNames);
}

// A UI thread that never waits (a zero-interval timer keeps it turning) gets the fetched list whole; the list made
// on the worker's thread is handed over through a lock that the race checkers see (CI runs this under one).
void TestFirstLoadDialog::loadWhileTheUiThreadNeverWaits()
{
    QTimer spin;
    connect(&spin, &QTimer::timeout, &spin, [] {});
    spin.start(0);
    const RefreshResult result = firstLoad(testRequest());
    QCOMPARE(result.errorText, QString());
    QCOMPARE(appendedNames(result), demoNames);
}

QTEST_MAIN(TestFirstLoadDialog)
#include "tst_FirstLoadDialog.moc"
