// An error a handler lets through ends in one plain box titled with the program's title; the window that
// raised it stays open, and the event loop goes on.

#include "client/ClientApplication.h"
#include "client/UncaughtErrorReport.h"

#include "public/ClientState.h"
#include "public/Errors.h"

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <stdexcept>

namespace {

// Notes the first message box that comes up and closes it.
struct BoxWatch
{
    // Polls every 5 ms because a message box runs its own nested event loop and blocks the code
    // that raised it; the timer still fires inside that loop, records the box's title and text,
    // counts it and accepts it so the loop returns.
    BoxWatch()
    {
        QObject::connect(&poll, &QTimer::timeout, &poll, [this] {
            // Only a message box counts: the test window is shown without modality, so the active
            // modal widget is the box or nothing.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                title = box->windowTitle();
                text = box->text();
                ++count;
                box->accept();
            }
        });
        poll.start(5);
    }
    QTimer poll;
    QString title;
    QString text;
    int count = 0;
};

} // namespace

class TestUncaughtErrorReport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { branding().appName = QStringLiteral("Acme云桌面客户端"); }

    // The kind column picks the throw: 0 a client error whose own text is expected, 1 a standard
    // exception whose what() text is expected, 2 an int, for which a fixed fallback text is
    // expected.
    void guardedSlotReportsAndWindowStays_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("client error") << 0 << QStringLiteral("无法读取文件");
        QTest::newRow("standard error") << 1 << QStringLiteral("bad thing");
        QTest::newRow("anything else") << 2 << QStringLiteral("未知错误");
    }

    void guardedSlotReportsAndWindowStays()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QDialog window;
        auto* button = new QPushButton(&window);
        bool after = false;
        QObject::connect(button, &QPushButton::clicked, &window, guarded([&] {
                             if (kind == 0)
                                 throw FileError(QStringLiteral("无法读取文件"));
                             if (kind == 1)
                                 throw std::runtime_error("bad thing");
                             throw 42;
                         }));
        window.show();
        BoxWatch watch;
        // The click runs the slot at once; the box opens and the watch closes it before click()
        // returns, so the next line runs only if nothing unwound past the connection.
        button->click();
        after = true;
        QVERIFY(after);
        QCOMPARE(watch.count, 1);
        QCOMPARE(watch.title, QStringLiteral("Acme云桌面客户端"));
        QCOMPARE(watch.text, text);
        QVERIFY(window.isVisible());
    }

    void guardedPassesArguments()
    {
        int seen = 0;
        auto slot = guarded([&](int value) { seen = value; });
        slot(7);
        QCOMPARE(seen, 7);
    }
};

// The application object's own catch: an event handler that throws is reported, nothing unwinds further.
class Thrower : public QObject
{
public:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User)
            throw CorvaneError(QStringLiteral("事件出错"));
        return QObject::event(event);
    }
};

int main(int argc, char** argv)
{
    ClientApplication app(argc, argv);
    TestUncaughtErrorReport test;
    int failures = QTest::qExec(&test, argc, argv);
    // The application object itself.
    {
        BoxWatch watch;
        Thrower thrower;
        QEvent event(QEvent::User);
        // Goes through the application object's event delivery, which is expected to catch the
        // throw, report it once and return false, since no handler finished.
        const bool handled = QCoreApplication::sendEvent(&thrower, &event);
        if (handled || watch.count != 1 || watch.text != QStringLiteral("事件出错")) {
            qWarning("the application object did not report the error of an event handler");
            ++failures;
        }
    }
    // Any failure, from the slots or from this last check, gives a nonzero exit code.
    return failures;
}

#include "tst_UncaughtErrorReport.moc"
