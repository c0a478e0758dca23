// The port probe: an open port ends it at once, a closed one too; a silent one counts the caption down and
// gives up; closing the dialog cancels; a worker still connecting after its dialog has gone touches nothing.

#include "client/PortProbeDialog.h"
#include "client/PortProbeWorker.h"
#include "platform/BackgroundWork.h"

#include "LoginTestSupport.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace logintest;

namespace {

// A loopback port whose accept queue is full, so a new connection attempt gets no answer at all.
class SilentPort
{
public:
    SilentPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 0);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Fill the queue; it is never accepted from.
        for (int i = 0; i < 2; ++i) {
            auto* filler = new QTcpSocket;
            filler->connectToHost(QHostAddress::LocalHost, m_port);
            filler->waitForConnected(300);
            m_fillers.append(filler);
        }
    }
    ~SilentPort()
    {
        qDeleteAll(m_fillers);
        ::close(m_fd);
    }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    QList<QTcpSocket*> m_fillers;
};

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace

class TestPortProbeDialog : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        // Every worker has ended before the next test, so none outlives the program.
        QTRY_COMPARE_WITH_TIMEOUT(platform::BackgroundWork::runningCount(), 0, 10000);
    }

    void openPort();
    void closedPortFailsAtOnce();
    void silentPortCountsDown();
    void zeroTimeoutGivesUpAtFirstTick();
    void closingCancels();
    void lateWorkerFindsDialogGone();
    void waitingText();
};

void TestPortProbeDialog::openPort()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    bool cancelled = true;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(probePort(u"127.0.0.1"_s, QString::number(server.serverPort()), 5, cancelled));
    QVERIFY(!cancelled);
    QVERIFY(clock.elapsed() < 900);
}

void TestPortProbeDialog::closedPortFailsAtOnce()
{
    bool cancelled = true;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!probePort(u"127.0.0.1"_s, QString::number(closedPort()), 5, cancelled));
    QVERIFY(!cancelled);
    QVERIFY(clock.elapsed() < 900);
    QVERIFY(!probePort(u"127.0.0.1"_s, u"not a port"_s, 5, cancelled));
    QVERIFY(!cancelled);
}

void TestPortProbeDialog::silentPortCountsDown()
{
    SilentPort silent;
    QStringList captions;
    QStringList insideCaptions;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &poll, [&] {
        if (auto* dialog = qobject_cast<PortProbeDialog*>(QApplication::activeModalWidget())) {
            const QString caption = dialog->windowTitle();
            if (captions.isEmpty() || captions.constLast() != caption)
                captions.append(caption);
            // The title bar is the window system's: nothing inside the window draws a caption or a close button.
            for (const QWidget* inside : dialog->findChildren<QWidget*>()) {
                const auto* label = qobject_cast<const QLabel*>(inside);
                if (qobject_cast<const QAbstractButton*>(inside) || (label && label->text().startsWith(u"端口较验"_s)))
                    insideCaptions.append(inside->objectName());
            }
        }
    });
    poll.start(20);
    bool cancelled = true;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!probePort(u"127.0.0.1"_s, QString::number(silent.port()), 2, cancelled));
    QVERIFY(!cancelled);
    QVERIFY(clock.elapsed() >= 1800 && clock.elapsed() < 4500);
    // The worker's own time-out and the countdown's last tick end it at about the same moment.
    const QStringList countdown{u"端口较验 (2)"_s, u"端口较验 (1)"_s, u"端口较验 (0)"_s};
    QVERIFY2(captions.size() >= 2 && countdown.mid(0, captions.size()) == captions, qPrintable(captions.join(u'|')));
    QVERIFY2(insideCaptions.isEmpty(), qPrintable(insideCaptions.join(u'|')));
}

void TestPortProbeDialog::zeroTimeoutGivesUpAtFirstTick()
{
    SilentPort silent;
    PortProbeDialog dialog(u"127.0.0.1"_s, QString::number(silent.port()), 0);
    QString caption;
    QTimer::singleShot(300, &dialog, [&] { caption = dialog.windowTitle(); });
    QElapsedTimer clock;
    clock.start();
    dialog.exec();
    QCOMPARE(caption, u"端口较验 (0)"_s);
    QVERIFY(clock.elapsed() >= 800 && clock.elapsed() < 3000);
    QVERIFY(dialog.finishedByItself());
    QVERIFY(!dialog.portOpen());
}

void TestPortProbeDialog::closingCancels()
{
    SilentPort silent;
    QTimer::singleShot(300, this, [] {
        auto* dialog = qobject_cast<PortProbeDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        // The close button of the window's title bar.
        dialog->close();
    });
    bool cancelled = false;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!probePort(u"127.0.0.1"_s, QString::number(silent.port()), 5, cancelled));
    QVERIFY(cancelled);
    QVERIFY(clock.elapsed() < 1500);
    QCOMPARE(platform::BackgroundWork::runningCount(), 1);
}

void TestPortProbeDialog::lateWorkerFindsDialogGone()
{
    // The worker connects for two seconds; its dialog is gone after a fraction of one.
    SilentPort silent;
    {
        PortProbeDialog dialog(u"127.0.0.1"_s, QString::number(silent.port()), 2);
        QTimer::singleShot(200, &dialog, &QDialog::reject);
        dialog.exec();
        QVERIFY(!dialog.finishedByItself());
    }
    QCOMPARE(platform::BackgroundWork::runningCount(), 1);
    // Its late report arrives at a dialog that no longer exists and is dropped.
    QTRY_COMPARE_WITH_TIMEOUT(platform::BackgroundWork::runningCount(), 0, 5000);
    QTest::qWait(50);
}

void TestPortProbeDialog::waitingText()
{
    // A silent port: the dialog stays up for a second.
    SilentPort silent;
    QStringList seen;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &poll, [&] {
        if (auto* dialog = qobject_cast<PortProbeDialog*>(QApplication::activeModalWidget()))
            seen.append(dialog->findChild<QLabel*>(u"lblWaitMsg"_s)->text() + u'|' +
                        dialog->findChild<QLabel*>(u"lblHostPort"_s)->text());
    });
    poll.start(10);
    bool cancelled = false;
    const QString port = QString::number(silent.port());
    probePort(u"127.0.0.1"_s, port, 1, cancelled, u"  "_s);
    probePort(u"127.0.0.1"_s, port, 1, cancelled, u"检查中 "_s);
    QVERIFY(seen.contains(u"正在连接: |127.0.0.1:"_s + port));
    QVERIFY(seen.contains(u"检查中 |127.0.0.1:"_s + port));
}

QTEST_MAIN(TestPortProbeDialog)
#include "tst_PortProbeDialog.moc"
