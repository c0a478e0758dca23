#pragma once

// The borderless "外网连接中" dialog: it runs the VPN dial it is given, counts the seconds in its label and
// closes when the dial has ended. The caller runs exec() and reads result().

#include "client/BackgroundWorkDialog.h"
#include "client/DialWorker.h"

#include <QScopedPointer>

namespace Ui {
class DialDialog;
}
class QTimer;

class DialDialog : public BackgroundWorkDialog
{
    Q_OBJECT

public:
    // Codes of the dialog itself: closed before the dial ended, and no result read.
    static constexpr int Unfinished = -111;
    static constexpr int NoResult = -1244;

    explicit DialDialog(DialWorker dial, QWidget* parent = nullptr);
    ~DialDialog() override;

    // The dial's code and message; Unfinished and "unfinish" when the dialog ended before the dial.
    const DialResult& result() const { return m_result; }

protected:
    void start() override;
    void showEvent(QShowEvent* event) override;
    // No cancel control: Escape does not close the dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void onSecondTick();

    QScopedPointer<Ui::DialDialog> m_ui;
    QTimer* m_secondTimer;
    const DialWorker m_dial;
    int m_seconds = 0;
    DialResult m_result{Unfinished, QStringLiteral("unfinish")};
};
