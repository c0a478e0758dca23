#pragma once

// Asks whether a TCP endpoint answers: a worker tries one connection while the window title counts the
// remaining seconds down. probePort() wraps the dialog.

#include "client/BackgroundWorkDialog.h"

#include <QScopedPointer>

namespace Ui {
class PortProbeDialog;
}
class QTimer;

class PortProbeDialog : public BackgroundWorkDialog
{
    Q_OBJECT

public:
    // Probes host:port, counting down from timeoutSeconds.
    PortProbeDialog(const QString& host, const QString& port, int timeoutSeconds, QWidget* parent = nullptr);
    ~PortProbeDialog() override;

    void setWaitingText(const QString& text);

    bool portOpen() const { return m_portOpen; }
    // True when the probe ended by itself (the worker reported, or the countdown ran out).
    bool finishedByItself() const { return m_finishedByItself; }

    void done(int result) override;

protected:
    void start() override;

private:
    void onCountdownTick();
    void showSecondsLeft();

    QScopedPointer<Ui::PortProbeDialog> m_ui;
    QTimer* m_countdown;
    const QString m_host;
    const QString m_port;
    int m_secondsLeft = 0;
    bool m_portOpen = false;
    bool m_finishedByItself = false;
};

// True when a TCP connection to server:port was made within the time-out. cancelledByUser is True exactly
// when the user closed the dialog before the probe ended by itself. A blank waitingText keeps the
// dialog's own "正在连接: ".
bool probePort(const QString& server, const QString& port, int timeoutSeconds, bool& cancelledByUser,
               const QString& waitingText = QString());
