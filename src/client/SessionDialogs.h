#pragma once

// The dialogs and message boxes that open while a session lives belong to it. When the session ends they
// close with it, unanswered: whatever waits for their answer gets none, and a late answer reaches nobody. A
// dialog that the ended session's code still opens on its way out is closed as it comes, until the next login
// begins; the login window's own dialogs belong to nobody, and so do the dialogs marked to outlive sessions (the
// report of an error nobody caught, which must be read).

#include <QList>
#include <QObject>
#include <QPointer>

class QDialog;

class SessionDialogs : public QObject
{
    Q_OBJECT

public:
    explicit SessionDialogs(QObject* parent = nullptr);
    ~SessionDialogs() override;

    // A session has begun: the dialogs shown from now on are its own.
    void sessionBegan();
    // The session ends: its open dialogs and pop-up menus close, the innermost first.
    void sessionEnded();
    // The next login begins.
    void loginBegins();

    // Marks a dialog as nobody's session's: it stays open when a session ends.
    static void outlivesSessions(QDialog* dialog);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Phase { BetweenSessions, InSession, Ending };

    Phase m_phase = Phase::BetweenSessions;
    QList<QPointer<QDialog>> m_dialogs; // in the order they were shown
};
