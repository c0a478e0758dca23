/*
 * Declares a main window whose generated form is held and freed through a scoped pointer.
 */
#pragma once

#include <QMainWindow>
#include <QScopedPointer>

namespace Ui {
class TfrmMain;
}

// The client's main window.
class TfrmMain : public QMainWindow
{
    Q_OBJECT

public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

private:
    QScopedPointer<Ui::TfrmMain> m_ui;
};
