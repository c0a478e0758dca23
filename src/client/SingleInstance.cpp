#include "client/SingleInstance.h"

#include "platform/SingleInstance.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace {

platform::SingleInstanceGuard* g_guard = nullptr;
QPointer<QWidget> g_lastActive;
QPointer<QWidget> g_mainWindow;

// Remembers the top-level window the user last worked in, so it can come forward while another program
// has the focus.
void trackLastActiveWindow()
{
    static bool tracking = false;
    if (tracking || !qApp)
        return;
    tracking = true;
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow* window) {
        if (!window)
            return;
        const QWidgetList topLevels = QApplication::topLevelWidgets();
        for (QWidget* widget : topLevels) {
            if (widget->windowHandle() == window) {
                g_lastActive = widget;
                return;
            }
        }
    });
}

bool usable(const QWidget* window)
{
    return window && window->isVisible() && window->isEnabled();
}

// Back from the taskbar into the state it had before: maximised and full screen are kept while a window
// is minimised, and showNormal() would clear them.
void restoreFromMinimised(QWidget* window)
{
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
}

} // namespace

void singleInstance::claim()
{
    if (g_guard)
        return;
    g_guard = new platform::SingleInstanceGuard(singleInstance::mapFileName);
    g_guard->claim();
}

void singleInstance::setMainWindow(QWidget* window)
{
    g_mainWindow = window;
}

void singleInstance::release()
{
    delete g_guard;
    g_guard = nullptr;
}

bool singleInstance::anotherIsRunning()
{
    if (!g_guard)
        return false;
    switch (g_guard->state()) {
    case platform::SingleInstanceGuard::State::Second:
        return true;
    case platform::SingleInstanceGuard::State::First:
        trackLastActiveWindow();
        QObject::connect(g_guard, &platform::SingleInstanceGuard::activationRequested, g_guard, &raiseLastActiveWindow);
        return false;
    case platform::SingleInstanceGuard::State::Unavailable:
        break;
    }
    return false;
}

void singleInstance::raiseLastActiveWindow()
{
    QWidget* mainWindow = g_mainWindow.data();
    // The application as a whole comes back from the taskbar first.
    if (mainWindow && mainWindow->isVisible())
        restoreFromMinimised(mainWindow);

    QWidget* target = QApplication::activeModalWidget();
    if (!usable(target))
        target = QApplication::activeWindow();
    if (!usable(target))
        target = g_lastActive.data();
    if (!usable(target))
        target = mainWindow;
    if (!target || !target->isVisible())
        return;
    restoreFromMinimised(target);
    target->raise();
    target->activateWindow();
}
