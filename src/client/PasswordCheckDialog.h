#pragma once

// Asks for the login password again before a restore.

#include <QDialog>
#include <QScopedPointer>

namespace Ui {
class PasswordCheckDialog;
}

class PasswordCheckDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PasswordCheckDialog(QWidget* parent = nullptr);
    ~PasswordCheckDialog() override;

    // True only when the dialog was left through "确定".
    bool isConfirmed() const { return m_confirmed; }
    QString password() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QScopedPointer<Ui::PasswordCheckDialog> m_ui;
    bool m_confirmed = false;
};
