// Quillet HOST CURRENT_VERSION NEWEST_VERSION: downloads the newest client installer from the service
// host and starts it silently.
#include "CorvaneResources.h"
#include "platform/BackgroundWork.h"
#include "platform/QtTranslations.h"
#include "upgrader/UpgraderWindow.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    platform::loadQtTranslations();
    initCorvaneResources();
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/corvane.png")));

    UpgraderWindow window(QApplication::arguments().mid(1));
    window.show();
    const int status = app.exec();
    // A download still running ends its request; no thread outlives the window it reported to.
    platform::BackgroundWork::stopAll(std::chrono::seconds(5));
    // A failed upgrade must not look like a finished one to whoever started us.
    return window.hasFailed() ? 1 : status;
}
