#pragma once

// The full-screen backdrop behind the main and login windows: a borderless picture that takes no input
// and brings those windows to the front whenever it is activated, so it never covers them.

#include <QPointer>
#include <QScopedPointer>
#include <QWidget>

namespace Ui {
class FullScreenBackdrop;
}

class FullScreenBackdrop : public QWidget
{
    Q_OBJECT

public:
    // The main window is kept in front of it; the backdrop is a window of its own, not the main window's
    // child, so that the window system does not keep it above the main window.
    explicit FullScreenBackdrop(QWidget* mainWindow);
    ~FullScreenBackdrop() override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void bringWindowsToFront();

    QScopedPointer<Ui::FullScreenBackdrop> m_ui;
    QPointer<QWidget> m_mainWindow;
};
