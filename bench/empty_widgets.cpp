// The smallest Qt Widgets program that shows a main window and says so, as the client does: the yardstick of
// the start-up benchmark. It also says which platform plug-in it runs on.
// With --chinese-label the window shows one Chinese label in the client's font setup (its style sheet), so
// that loading a font for Chinese text is paid here as in the client: the floor below which the client's own
// start-up cannot go.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QTimer>

Q_LOGGING_CATEGORY(lcMain, "corvane.main")

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool chineseLabel = app.arguments().contains(QStringLiteral("--chinese-label"));
    QMainWindow window;
    if (chineseLabel) {
        QFile styleSheet(QStringLiteral(":/style/corvane.qss"));
        if (styleSheet.open(QIODevice::ReadOnly))
            app.setStyleSheet(QString::fromUtf8(styleSheet.readAll()));
        window.setCentralWidget(new QLabel(QStringLiteral("用户名：")));
    }
    window.resize(800, 560);
    window.show();
    QTimer::singleShot(0, &window, [] {
        qCInfo(lcMain).noquote() << "platform" << QGuiApplication::platformName();
        qCInfo(lcMain) << "main window shown";
    });
    return app.exec();
}
