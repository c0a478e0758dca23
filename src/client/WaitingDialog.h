#pragma once

// The reusable borderless waiting dialog: one timer tick after it is shown it runs its three work steps
// in order; a descendant fills them in and closes the dialog when its work has ended.

#include <QDialog>
#include <QScopedPointer>

namespace Ui {
class WaitingDialog;
}
class QMovie;
class QTimer;

class WaitingDialog : public QDialog
{
    Q_OBJECT

public:
    explicit WaitingDialog(QWidget* parent = nullptr);
    ~WaitingDialog() override;

protected:
    // Run on the user-interface thread, in this order; the results are not read here.
    virtual bool beforeWork();
    virtual bool work();
    virtual bool afterWork();

    void setUp();
    void onShown();
    void onStartTimer();

    void showEvent(QShowEvent* event) override;
    // The dialog has no button: Escape does not close it while its work runs.
    void keyPressEvent(QKeyEvent* event) override;

    QScopedPointer<Ui::WaitingDialog> ui;
    QTimer* m_startTimer;

private:
    QMovie* m_movie = nullptr;
};
