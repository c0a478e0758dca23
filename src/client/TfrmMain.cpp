/*
 * Builds the main window from its designer form and titles it with AppName.
 */
#include "client/TfrmMain.h"

#include "ui_TfrmMain.h"

#include "public/CommonUnit.h"

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent), m_ui(new Ui::TfrmMain)
{
    m_ui->setupUi(this);
    setWindowTitle(AppName);
}

TfrmMain::~TfrmMain() = default;
