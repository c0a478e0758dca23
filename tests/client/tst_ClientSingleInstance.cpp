/*
 * Checks that only one client runs at a time and how the running one comes forward. Client starts
 * the real client program and gathers its merged output, which the tests search for diagnostic
 * lines such as "first instance" and "main window shown". The two registry helpers set and read
 * the PinConnectionBar value, so the second start's own start-up can be seen from outside. The
 * other tests run in this process: they register a main window with singleInstance::setMainWindow,
 * and cleanup() clears it again, before calling raiseLastActiveWindow and checking which window
 * ends up active.
 */
#include "client/SingleInstance.h"
#include "platform/Registry.h"
#include "public/ClientState.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Registry key that holds the PinConnectionBar value; the second start is expected to leave 0
// there.
const QString kPinKey = QStringLiteral("Software\\Microsoft\\Terminal Server Client");

// A client process whose diagnostic output is collected as it comes.
class Client
{
public:
    Client()
    {
        // Merged channels put stderr diagnostics into the same buffer that waitForOutput searches.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(CORVANE_PROGRAM), {});
    }
    ~Client()
    {
        // Kills a client that is still running, so a failed check does not leave it running into
        // the next test.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    bool waitForOutput(const QByteArray& text, int ms = 60000)
    {
        const QDeadlineTimer deadline(ms);
        // Polls in 50 ms slices and appends whatever has arrived, so text split across two reads
        // is still found; it gives up once the deadline passes or the process has stopped.
        while (!m_output.contains(text)) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return m_output.contains(text);
            m_process.waitForReadyRead(50);
            m_output += m_process.readAll();
        }
        return true;
    }

    bool waitForEnd(int ms = 60000)
    {
        // Reading after the wait keeps output written just before exit in output() and in the
        // failure messages.
        const bool ended = m_process.waitForFinished(ms);
        m_output += m_process.readAll();
        return ended;
    }

    QProcess& process() { return m_process; }
    QByteArray output() const { return m_output; }

private:
    QProcess m_process;
    QByteArray m_output;
};

void setPinConnectionBar(quint32 value)
{
    // QVERIFY returns only from this helper, not from the calling test, so the caller goes on even
    // after a failed load or save.
    platform::Registry registry(platform::RegistryHive::CurrentUser);
    QVERIFY(registry.load());
    registry.writeDword(kPinKey, QStringLiteral("PinConnectionBar"), value);
    QVERIFY(registry.save());
}

std::optional<quint32> pinConnectionBar()
{
    platform::Registry registry(platform::RegistryHive::CurrentUser);
    // The load result is not checked; with no stored value the optional is empty.
    registry.load();
    return registry.readDword(kPinKey, QStringLiteral("PinConnectionBar"));
}

} // namespace

class TestClientSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void secondStartRaisesFirstAndEnds();
    void minimisedMainWindowReturnsToItsState_data();
    void minimisedMainWindowReturnsToItsState();
    void activeModalWindowComesForward();
    void hiddenMainWindowStaysHidden();
};

void TestClientSingleInstance::cleanup()
{
    // Each test's main window is a local that is destroyed at its end, so the registration is
    // dropped before the next test.
    singleInstance::setMainWindow(nullptr);
}

void TestClientSingleInstance::secondStartRaisesFirstAndEnds()
{
    Client first;
    // The first start must reach its main window before the second start, so that the second finds
    // it running.
    QVERIFY2(first.waitForOutput("main window shown"), first.output().constData());
    QVERIFY2(first.output().contains("first instance"), first.output().constData());

    // What the second start's own start-up does can be seen: it ends the console helper and writes
    // PinConnectionBar again.
    QTemporaryDir dir;
    const QString helper = dir.filePath(QStringLiteral("velmarlink"));
    QVERIFY(QFile::copy(QStringLiteral(CORVANE_STANDIN), helper));
    QVERIFY(QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcess velmarlink;
    velmarlink.start(helper, {});
    QVERIFY(velmarlink.waitForStarted());
    // Set to 1 so that reading 0 afterwards proves the second start wrote the value.
    setPinConnectionBar(1);

    Client second;
    QVERIFY2(second.waitForEnd(), second.output().constData());
    QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process().exitCode(), 0);
    QVERIFY2(second.output().contains("another instance runs"), second.output().constData());
    QVERIFY(!second.output().contains("main window shown"));
    // The first instance stays running and logs the request to come forward that the second start
    // sent.
    QVERIFY2(first.waitForOutput("asked this instance to come forward"), first.output().constData());
    QCOMPARE(first.process().state(), QProcess::Running);
    QVERIFY(velmarlink.waitForFinished(10000));
    QCOMPARE(pinConnectionBar(), std::optional<quint32>(0));

    // A first client that died leaves no block: the next start is a first instance again.
    first.process().kill();
    // A killed client gets no clean shutdown, yet the third start must still be a first instance.
    QVERIFY(first.waitForEnd());
    Client third;
    QVERIFY2(third.waitForOutput("main window shown"), third.output().constData());
    QVERIFY2(third.output().contains("first instance"), third.output().constData());
}

void TestClientSingleInstance::minimisedMainWindowReturnsToItsState_data()
{
    QTest::addColumn<Qt::WindowState>("before");
    QTest::newRow("normal") << Qt::WindowNoState;
    QTest::newRow("maximised") << Qt::WindowMaximized;
    QTest::newRow("full screen") << Qt::WindowFullScreen;
}

void TestClientSingleInstance::minimisedMainWindowReturnsToItsState()
{
    QFETCH(Qt::WindowState, before);
    QMainWindow mainWindow;
    singleInstance::setMainWindow(&mainWindow);
    // Setting the state before showing means the raise must restore maximised or full screen, not
    // just a normal window.
    mainWindow.setWindowState(before);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
    mainWindow.showMinimized();
    QTRY_VERIFY(mainWindow.isMinimized());

    singleInstance::raiseLastActiveWindow();
    QVERIFY(!mainWindow.isMinimized());
    // WindowActive is masked out because activating the window adds it to the state.
    QCOMPARE(mainWindow.windowState() & ~Qt::WindowActive, Qt::WindowStates(before));
    QTRY_COMPARE(QApplication::activeWindow(), &mainWindow);
}

void TestClientSingleInstance::activeModalWindowComesForward()
{
    QMainWindow mainWindow;
    singleInstance::setMainWindow(&mainWindow);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
    QDialog box(&mainWindow);
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(QApplication::activeModalWidget(), &box);

    // The main window is activated behind the modal box; the raise must still bring the box
    // forward.
    mainWindow.activateWindow();
    singleInstance::raiseLastActiveWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &box);
}

void TestClientSingleInstance::hiddenMainWindowStaysHidden()
{
    // While the login window shows, the main window is hidden; the login window comes forward instead.
    QMainWindow mainWindow;
    // Registered but never shown, like a main window while the login dialog is up.
    singleInstance::setMainWindow(&mainWindow);
    QDialog login;
    login.show();
    QVERIFY(QTest::qWaitForWindowExposed(&login));
    singleInstance::raiseLastActiveWindow();
    QVERIFY(!mainWindow.isVisible());
    QTRY_COMPARE(QApplication::activeWindow(), &login);
}

QTEST_MAIN(TestClientSingleInstance)
#include "tst_ClientSingleInstance.moc"
