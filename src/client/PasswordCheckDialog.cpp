/*
 * A modal password prompt whose OK button is the only way to mark it confirmed; the caller reads
 * the typed text afterwards through password().
 */
#include "client/PasswordCheckDialog.h"

#include "ui_PasswordCheckDialog.h"

PasswordCheckDialog::PasswordCheckDialog(QWidget* parent) : QDialog(parent), m_ui(new Ui::PasswordCheckDialog)
{
    m_ui->setupUi(this);
    setFixedSize(424, 116);
    connect(m_ui->btnOK, &QPushButton::clicked, this, [this] {
        m_confirmed = true;
        accept();
    });
}

PasswordCheckDialog::~PasswordCheckDialog() = default;

QString PasswordCheckDialog::password() const
{
    return m_ui->edtPassword->text();
}

void PasswordCheckDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Reset on every show, so a reused dialog closed with Escape or the close button reports
    // unconfirmed.
    m_confirmed = false;
    m_ui->edtPassword->setFocus();
}
