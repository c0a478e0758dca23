// The smallest Qt Widgets program that shows a main window and says so, as the client does.
#include <QApplication>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QTimer>

Q_LOGGING_CATEGORY(lcMain, "corvane.main")

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(800, 560);
    window.show();
    QTimer::singleShot(0, &window, [] { qCInfo(lcMain) << "main window shown"; });
    return app.exec();
}
