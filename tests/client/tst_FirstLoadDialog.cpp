// The first VM-list load dialog: shown until the refresh worker has ended, whether the fetch succeeded,
// failed or had nothing to do; a second load shows a fresh dialog with a fresh worker.

#include "client/FirstLoadDialog.h"
#include "public/ClientState.h"

#include "service/tst_servicecall_support.h"

#include "service/VmListRefresher.h"

#include "support/MessageBoxAnswerer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace servicetest;

namespace {

// Notes each load dialog that comes up, with its label text.
class DialogWatch : public QObject
{
public:
    DialogWatch()
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<FirstLoadDialog*>(QApplication::activeModalWidget());
            if (dialog && dialog != m_last) {
                m_last = dialog;
                ++shown;
                label = dialog->findChild<QLabel*>(u"Label1"_s)->text();
                name = dialog->objectName();
                size = dialog->size();
            }
        });
        m_poll.start(0);
    }
    int shown = 0;
    QString label;
    QString name;
    QSize size;

private:
    QTimer m_poll;
    QPointer<QWidget> m_last;
};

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
    void workerThatCannotStartClosesToo();
    void closeRequestWaitsForTheWorker();

private:
    void settle();

    std::unique_ptr<SimulatedService> m_sim;
    std::unique_ptr<SoapTransport> m_shared;
};

void TestFirstLoadDialog::initTestCase()
{
    m_shared = std::make_unique<SoapTransport>();
    m_shared->setReceiveTimeout(30000);
    sharedTransport() = m_shared.get();
}

void TestFirstLoadDialog::init()
{
    initRefresher();
    startLoggedIn(m_sim);
}

void TestFirstLoadDialog::cleanup()
{
    settle();
    takeResult();
    finalizeRefresher();
}

// The caller's part after the dialog: clear the worker and let it free itself.
void TestFirstLoadDialog::settle()
{
    runningRefresher() = nullptr;
    QTRY_COMPARE_WITH_TIMEOUT(VmListRefresher::runningCount(), 0, 20000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestFirstLoadDialog::loadsTheList()
{
    DialogWatch watch;
    m_sim->setFault(SimulatedService::Fault::Delay, 1, 200);
    FirstLoadDialog::run(WId(7));
    QCOMPARE(watch.shown, 1);
    QCOMPARE(watch.label, u"获取计算机列表中 ..."_s);
    QCOMPARE(watch.name, u"frmRefreshComputerList"_s);
    QCOMPARE(watch.size, QSize(415, 117));
    QCOMPARE(firstLoadReceiver, WId(7));
    // The dialog leaves the worker recorded for its caller.
    QVERIFY(runningRefresher() != nullptr);
    QCOMPARE(runningRefresher()->receiver, WId(7));
    QCOMPARE(refreshResult().errorText, QString());
    QCOMPARE(takeResult().size(), 3);
}

void TestFirstLoadDialog::workerWithNothingToDoClosesAtOnce()
{
    session().user = u"  "_s;
    DialogWatch watch;
    const qsizetype before = m_sim->requestBodies().size();
    FirstLoadDialog::run(WId(1));
    QCOMPARE(watch.shown, 1);
    QCOMPARE(m_sim->requestBodies().size(), before);
    QVERIFY(takeResult().isEmpty());
}

void TestFirstLoadDialog::failingFetchClosesToo()
{
    m_sim->setFault(SimulatedService::Fault::SoapFault, 1, 0, u"Session timeout: expired"_s);
    FirstLoadDialog::run(WId(1));
    QCOMPARE(refreshResult().errorText, u"Session timeout: expired"_s);
    QVERIFY(takeResult().isEmpty());
}

void TestFirstLoadDialog::secondLoadShowsFreshDialog()
{
    DialogWatch watch;
    const qsizetype before = m_sim->requestBodies().size();
    FirstLoadDialog::run(WId(1));
    settle();
    FirstLoadDialog::run(WId(2));
    QCOMPARE(watch.shown, 2);
    QCOMPARE(m_sim->requestBodies().size(), before + 2);
    QCOMPARE(firstLoadReceiver, WId(2));
}

void TestFirstLoadDialog::workerThatCannotStartClosesToo()
{
    // Without the refresh unit no worker can be made; the error goes on to the default report.
    finalizeRefresher();
    testsupport::MessageBoxAnswerer messageBoxes;
    bool stuck = false;
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, &guard, [&] {
        if (auto* dialog = qobject_cast<FirstLoadDialog*>(QApplication::activeModalWidget())) {
            stuck = true;
            dialog->done(QDialog::Rejected);
        }
    });
    guard.start(15000);
    FirstLoadDialog::run(WId(1));
    initRefresher();
    QVERIFY(!stuck);
    QVERIFY2(!messageBoxes.lastText().isEmpty(), "the error was not reported");
    QCOMPARE(runningRefresher(), nullptr);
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
    FirstLoadDialog::run(WId(1));
    closer.stop();
    QVERIFY(requests >= 2);
    QCOMPARE(refreshResult().errorText, QString());
    QCOMPARE(takeResult().size(), 3);
}

QTEST_MAIN(TestFirstLoadDialog)
#include "tst_FirstLoadDialog.moc"
