#pragma once

// The reusable borderless waiting dialog: one timer tick after it is shown it runs its three work steps
// in order; a descendant fills them in, starting its background work in work() (runWork()), and the dialog
// ends when that work's result has arrived.

#include "client/BackgroundWorkDialog.h"

#include <QScopedPointer>

namespace Ui {
class WaitingDialog;
}

class WaitingDialog : public BackgroundWorkDialog
{
    Q_OBJECT

public:
    explicit WaitingDialog(QWidget* parent = nullptr);
    ~WaitingDialog() override;

    // The dialog has no button: neither Escape nor a close request (the window manager's close, Alt+F4)
    // ends it, so that it never ends before its work.
    void reject() override;

protected:
    // Run on the user-interface thread, in this order; the results are not read here.
    virtual bool beforeWork();
    virtual bool work();
    virtual bool afterWork();

    void start() override;

    QScopedPointer<Ui::WaitingDialog> ui;
};
