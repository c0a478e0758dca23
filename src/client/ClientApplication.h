#pragma once

// The client's application object: an error that a handler let through is reported where Qt delivers
// the event, so it never unwinds through the event loop.

#include <QApplication>

class ClientApplication : public QApplication
{
    Q_OBJECT

public:
    ClientApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
