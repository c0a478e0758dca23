/*
 * Passes every event delivery through runGuarded, so that an exception a handler throws is
 * reported there.
 */
#include "client/ClientApplication.h"

#include "client/UncaughtErrorReport.h"

ClientApplication::ClientApplication(int& argc, char** argv) : QApplication(argc, argv)
{}

bool ClientApplication::notify(QObject* receiver, QEvent* event)
{
    bool handled = false;
    runGuarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
