/*
 * Paints a frameless window that refuses focus and input with a vertical blue gradient. Each time
 * the window system activates it, it raises the main window and any other visible modal window
 * above it again.
 */
#include "client/FullScreenBackdrop.h"

#include "ui_FullScreenBackdrop.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>

FullScreenBackdrop::FullScreenBackdrop(QWidget* mainWindow)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      m_ui(new Ui::FullScreenBackdrop), m_mainWindow(mainWindow)
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setEnabled(false);
    resize(12, 12);
}

FullScreenBackdrop::~FullScreenBackdrop() = default;

void FullScreenBackdrop::bringWindowsToFront()
{
    if (m_mainWindow && m_mainWindow->isVisible())
        m_mainWindow->raise();
    if (QWidget* login = QApplication::activeModalWidget(); login && login != this && login->isVisible())
        login->raise();
}

void FullScreenBackdrop::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Only a gain of activation counts. Losing it also sends ActivationChange, and
    // isActiveWindow() is false then.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        bringWindowsToFront();
}

void FullScreenBackdrop::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The gradient runs from the top edge (y 0) to the bottom edge (height()), so it stretches
    // with whatever size the window is given.
    QLinearGradient face(0, 0, 0, height());
    face.setColorAt(0, QColor(24, 74, 140));
    face.setColorAt(1, QColor(8, 32, 70));
    painter.fillRect(rect(), face);
}
