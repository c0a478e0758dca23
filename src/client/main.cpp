#include "CorvaneResources.h"
#include "client/ClientApplication.h"
#include "client/LoginWindow.h"
#include "client/MainWindow.h"
#include "client/SavedLogins.h"
#include "client/SingleInstance.h"
#include "client/Skin.h"
#include "platform/QtTranslations.h"
#include "public/ClientState.h"
#include "public/Errors.h"
#include "service/OZDesktopService.h"
#include "service/VmListRefresher.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QTimer>

#include <memory>

Q_LOGGING_CATEGORY(lcMain, "corvane.main")

namespace {

// An error nobody caught: a plain box with the program title, as the class library would show it.
void reportStartupError(const QString& message)
{
    qCCritical(lcMain).noquote() << message;
    QMessageBox::critical(nullptr, branding().appName, message);
}

} // namespace

int main(int argc, char** argv)
{
    ClientApplication app(argc, argv);
    platform::loadQtTranslations();
    initCorvaneResources();
    applyClientSkin(app);

    // Module start-ups, in this order; the shut-downs below run in the reverse order.
    // 1. The SOAP binding registers its interface and types.
    startUpService();
    // 2. The refresh lock is created.
    initRefresher();
    // 3. The shared state's start-up sequence.
    try {
        startUpClient();
    } catch (const CorvaneError& error) {
        reportStartupError(error.message());
        shutDownClient();
        finalizeRefresher();
        return 1;
    }
    // 4. The saved-login alias store is created and loaded.
    createSavedLogins();
    // 5. The single-instance guard, asked last.
    singleInstance::claim();

    int exitCode = 0;
    if (!singleInstance::anotherIsRunning()) {
        // The login window comes first; the main window appears after a successful login, and leaving the
        // login window ends the program.
        MainWindow::setDefaultLoginPrompt([](QWidget*) {
            LoginWindow login;
            login.setUnreachableNoticeVisible(programState().refreshFailures >= 3);
            QTimer::singleShot(0, &login, [] { qCInfo(lcMain) << "main window shown"; });
            return login.exec() == QDialog::Accepted;
        });
        auto mainWindow = std::make_unique<MainWindow>();
        setApplicationMainWindow(mainWindow.get());
        QTimer::singleShot(0, mainWindow.get(), &MainWindow::showAfterLogin);
        exitCode = app.exec();
        setApplicationMainWindow(nullptr);
    }

    // Module shut-downs, in the reverse order of the start-ups.
    singleInstance::release();
    // 4. The saved-login alias store is freed.
    releaseSavedLogins();
    shutDownClient();
    // 2. The refresh lock is deleted.
    finalizeRefresher();
    return exitCode;
}
