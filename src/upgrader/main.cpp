// Quillet HOST CURRENT_VERSION NEWEST_VERSION: downloads the newest client installer from the service
// host and starts it silently.
#include "CorvaneResources.h"
#include "platform/BackgroundWork.h"
#include "platform/QtTranslations.h"
#include "platform/StopSignals.h"
#include "upgrader/UpgraderWindow.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv)
{
    // From the first moment a stop signal ends the program through its normal end, which takes the
    // unfinished download away.
    platform::StopSignals::install();
    QApplication app(argc, argv);
    platform::loadQtTranslations();
    initCorvaneResources();
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/corvane.png")));

    int status = 0;
    {
        UpgraderWindow window(QApplication::arguments().mid(1));
        platform::StopSignals::whenStopped(&window, [&window](int) {
            window.close();
            QCoreApplication::quit();
        });
        window.show();
        status = app.exec();
        // A download still running ends its request and closes its file; no thread outlives the window it
        // reported to.
        platform::BackgroundWork::stopAll(std::chrono::seconds(5));
        // A failed upgrade must not look like a finished one to whoever started us.
        if (window.hasFailed())
            status = 1;
    } // the window takes away what it downloaded unless it started it
    if (const int signal = platform::StopSignals::wait(0))
        return 128 + signal;
    return status;
}
