#pragma once

// The single-instance guard: one client per user session. A second start asks the running client to
// bring its last active window forward and ends without a window of its own.

#include <QString>

class QWidget;

// The name of the guard's lock and socket.
namespace singleInstance {

inline const QString mapFileName = QStringLiteral("{3F9A6C21-7B4E-4D8A-9E15-C26B0A7D43F8}");

// Opens the guard; the last of the client's module start-ups.
void claim();
// Releases the guard; the first of the client's module shut-downs.
void release();
// False: this is the first instance (or no guard could be had) and goes on. True: another instance runs
// and has been asked to come forward.
bool anotherIsRunning();

// The window that comes back first when another start asks; the program sets its main window.
void setMainWindow(QWidget* window);

// Brings this client's last active window forward: the active modal window, else the window the user
// last worked in, else the main window. A minimised window is restored first.
void raiseLastActiveWindow();

} // namespace singleInstance
