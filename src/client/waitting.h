#pragma once

// The reusable borderless waiting dialog: one timer tick after it is shown it runs its three work steps
// in order; a descendant fills them in and closes the dialog when its work has ended.

#include <QDialog>
#include <QScopedPointer>

namespace Ui {
class Tfrmwaitting;
}
class QMovie;
class QTimer;

class Tfrmwaitting : public QDialog
{
    Q_OBJECT

public:
    explicit Tfrmwaitting(QWidget* parent = nullptr);
    ~Tfrmwaitting() override;

protected:
    // Run on the user-interface thread, in this order; the results are not read here.
    virtual bool beforeDoInBackground();
    virtual bool doInBackground();
    virtual bool afterDoInBackground();

    void FormCreate();
    void FormShow();
    void tmStartTimer();

    void showEvent(QShowEvent* event) override;
    // The dialog has no button: Escape does not close it while its work runs.
    void keyPressEvent(QKeyEvent* event) override;

    QScopedPointer<Ui::Tfrmwaitting> ui;
    QTimer* tmStart;

private:
    QMovie* m_movie = nullptr;
};
