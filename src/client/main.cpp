#include "CorvaneResources.h"
#include "client/ClientApplication.h"
#include "client/LoginWindow.h"
#include "client/MainWindow.h"
#include "client/SavedLogins.h"
#include "client/SingleInstance.h"
#include "client/Skin.h"
#include "platform/BackgroundWork.h"
#include "platform/QtTranslations.h"
#include "public/ClientStartup.h"
#include "public/ClientState.h"
#include "public/Errors.h"
#include "service/OZDesktopService.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QTimer>

#include <memory>

using namespace std::chrono_literals;

Q_LOGGING_CATEGORY(lcMain, "corvane.main")

namespace {

// An error nobody caught: a plain box with the program title, as the class library would show it.
void reportStartupError(const QString& message)
{
    qCCritical(lcMain).noquote() << message;
    QMessageBox::critical(nullptr, branding().appName, message);
}

// How long the program's end waits for work still running (a refresh or a call inside its request) to
// stop; the transports end their requests as soon as they are asked to.
constexpr auto workStopTimeout = 5s;

} // namespace

int main(int argc, char** argv)
{
    ClientApplication app(argc, argv);
    platform::loadQtTranslations();
    initCorvaneResources();
    applyClientSkin(app);

    // The start-up, in this order; the shut-down below runs in the reverse order.
    startUpService();
    ServiceTimeouts timeouts;
    try {
        timeouts = startUpClient();
    } catch (const CorvaneError& error) {
        reportStartupError(error.message());
        shutDownClient();
        return 1;
    }
    // How every call of the program reaches the service; the windows that make calls are given them.
    const SoapTransport::Options transport = serviceTransportOptions(timeouts, clientIni());
    createSavedLogins();
    singleInstance::claim();

    int exitCode = 0;
    if (!singleInstance::anotherIsRunning()) {
        // The login window comes first; the main window appears after a successful login, and leaving the
        // login window ends the program.
        std::unique_ptr<LoginWindow> login;
        LoginWindowSetup loginSetup;
        loginSetup.transport = transport;
        loginSetup.firstLoginOfRun = true;
        loginSetup.anonymousLogin = settings().anonymousLogin;
        auto mainWindow = std::make_unique<MainWindow>(transport);
        mainWindow->setLoginPrompt([&login, loginSetup](const LoginRequest& request) {
            QTimer::singleShot(0, [] { qCInfo(lcMain) << "main window shown"; });
            return LoginWindow::prompt(login, loginSetup, request);
        });
        singleInstance::setMainWindow(mainWindow.get());
        QTimer::singleShot(0, mainWindow.get(), &MainWindow::showAfterLogin);
        exitCode = app.exec();
        // The login window goes after the main window, while the application object is there.
        mainWindow.reset();
        login.reset();
    }

    // No work may outlive what it uses.
    platform::BackgroundWork::stopAll(workStopTimeout);
    singleInstance::release();
    releaseSavedLogins();
    shutDownClient();
    return exitCode;
}
