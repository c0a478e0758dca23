#include "CorvaneResources.h"
#include "client/LoginInfoSavedUnit.h"
#include "client/TfrmMain.h"
#include "client/wdRunOnce.h"
#include "public/CommonUnit.h"
#include "public/Errors.h"
#include "service/OZDesktopService.h"
#include "service/RefreshVMListThread.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QTimer>

#include <memory>

Q_LOGGING_CATEGORY(lcMain, "corvane.main")

namespace {

void applySkin(QApplication& app)
{
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/corvane.png")));
    QFile styleSheet(QStringLiteral(":/style/corvane.qss"));
    if (styleSheet.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(styleSheet.readAll()));
}

// An error nobody caught: a plain box with the program title, as the class library would show it.
void reportStartupError(const QString& message)
{
    qCCritical(lcMain).noquote() << message;
    QMessageBox::critical(nullptr, AppName, message);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    initCorvaneResources();
    applySkin(app);

    // Module start-ups, in this order; the shut-downs below run in the reverse order.
    // 1. The SOAP binding registers its interface and types.
    OZDesktopServiceStartup();
    // 2. The refresh lock is created.
    RefreshVMListThreadInitialization();
    // 3. The shared state's start-up sequence.
    try {
        commonUnitStartup();
    } catch (const CorvaneError& error) {
        reportStartupError(error.message());
        commonUnitShutdown();
        RefreshVMListThreadFinalization();
        return 1;
    }
    // 4. The saved-login alias store is created and loaded.
    createLoginSavedInfoes();
    // 5. The single-instance guard, asked last.
    CreateMapFile();

    int exitCode = 0;
    if (!AppHasRun()) {
        auto mainWindow = std::make_unique<TfrmMain>();
        setApplicationMainWindow(mainWindow.get());
        // Until the login window exists, the main window shows itself so that a start can be seen.
        mainWindow->show();
        QTimer::singleShot(0, mainWindow.get(), [] { qCInfo(lcMain) << "main window shown"; });
        exitCode = app.exec();
        setApplicationMainWindow(nullptr);
    }

    // Module shut-downs, in the reverse order of the start-ups.
    FreeMapFile();
    // 4. The saved-login alias store is freed.
    releaseLoginSavedInfoes();
    commonUnitShutdown();
    // 2. The refresh lock is deleted.
    RefreshVMListThreadFinalization();
    return exitCode;
}
