#pragma once

// Asks whether a TCP endpoint answers: a worker tries one connection while the window title counts the
// remaining seconds down. probePort() wraps the dialog.

#include <QDialog>
#include <QScopedPointer>

#include <memory>

namespace Ui {
class PortProbeDialog;
}
namespace platform {
class BackgroundWork;
}
class QTimer;

class PortProbeDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PortProbeDialog(QWidget* parent = nullptr);
    ~PortProbeDialog() override;

    void setEndpoint(const QString& host, const QString& port);
    void setTimeoutSeconds(int seconds) { m_secondsLeft = seconds; }
    void setWaitingText(const QString& text);

    bool portOpen() const { return m_portOpen; }
    // True when the probe ended by itself (the worker reported, or the countdown ran out).
    bool finishedByItself() const { return m_finishedByItself; }

    // The worker's end, on this dialog's thread.
    void onWorkerFinished(bool portOpen);

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onCountdownTick();
    void showSecondsLeft();
    void detachWorker();

    QScopedPointer<Ui::PortProbeDialog> m_ui;
    QTimer* m_countdown;
    std::shared_ptr<platform::BackgroundWork> m_worker;
    QString m_host;
    QString m_port;
    int m_secondsLeft = 0;
    bool m_portOpen = false;
    bool m_finishedByItself = false;
};

// True when a TCP connection to server:port was made within the time-out. cancelledByUser is True exactly
// when the user closed the dialog before the probe ended by itself. A blank waitingText keeps the
// dialog's own "正在连接: ".
bool probePort(const QString& server, const QString& port, int timeoutSeconds, bool& cancelledByUser,
               const QString& waitingText = QString());
