#include "client/MainWindow.h"

#include "ui_MainWindow.h"

#include "public/ClientState.h"

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), m_ui(new Ui::MainWindow)
{
    m_ui->setupUi(this);
    setWindowTitle(branding().appName);
}

MainWindow::~MainWindow() = default;
