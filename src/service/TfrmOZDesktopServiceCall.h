#pragma once

// The waiting dialog of the service call runner and its worker. The worker gets its own copies of the
// call's inputs and session values and its own transport, so that after the dialog has closed (the user
// cancelled) it never touches the dialog, the caller's lists or their objects: its late result is dropped.

#include "service/OZDesktopServiceCallUnit.h"
#include "service/THTTPRIO.h"

#include <QDialog>
#include <QScopedPointer>
#include <QTimer>

#include <memory>
#include <mutex>

namespace Ui {
class TfrmOZDesktopServiceCall;
}
class QMovie;
class TfrmOZDesktopServiceCall;

class TOZDesktopServiceCallThread : public std::enable_shared_from_this<TOZDesktopServiceCallThread>
{
public:
    // Everything the worker reads, copied on the user-interface thread before it starts.
    struct Call
    {
        QString method;
        TOZStringList input;
        QString sessionId;
        QString loginUserName;
        QString serverUrl;
        THTTPRIO::Transport transport;
    };

    // Parent receives the end (OZDesktopServiceCallThreadOnTerminate) on its own thread unless the
    // worker has been asked to stop before.
    static std::shared_ptr<TOZDesktopServiceCallThread> Create(TfrmOZDesktopServiceCall* Parent, Call call);

    // Runs the body on a thread of its own; the thread keeps the worker alive until it ends.
    void Start();
    // Marks the result as unwanted. The call in progress runs to its end; afterwards the worker writes
    // nothing and reports nothing.
    void Terminate();
    // The result, for the end handler on the parent's thread.
    void takeResult(TOZStringList& output, QString& errorMessage);

    // Workers whose body has not yet returned, abandoned ones included.
    static int runningCount();

private:
    TOZDesktopServiceCallThread(TfrmOZDesktopServiceCall* Parent, Call call);
    void Execute();

    std::mutex m_lock;
    bool m_stopped = false;
    TfrmOZDesktopServiceCall* Parent;
    const Call m_call;
    TOZStringList m_output;
    QString m_errorMessage;
};

class TfrmOZDesktopServiceCall : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmOZDesktopServiceCall(QWidget* parent = nullptr);
    ~TfrmOZDesktopServiceCall() override;

    void setCaption(const QString& text);
    void setCancelVisible(bool visible);

    TOZStringList* OutputList = nullptr;
    const TOZStringList* InputList = nullptr;
    bool CanCancel = false;
    QString Method;
    QString ErrorMessage;
    std::shared_ptr<TOZDesktopServiceCallThread> OZDesktopServiceCallThread;
    bool isCanCaneledManually = false;

    void OZDesktopServiceCallThreadOnTerminate();

    // Every close, the cancel button's and the worker's end, passes here.
    void done(int result) override;
    // The dialog has no close button: Escape and the window manager's close do nothing, so that a call
    // the caller did not allow to be cancelled is never abandoned.
    void reject() override;

private:
    void FormCreate();
    void tmStartTimer();
    void MlSkinButton1Click();
    void FormClose();

    QScopedPointer<Ui::TfrmOZDesktopServiceCall> ui;
    QTimer* tmStart;
    THTTPRIO* HTTPRIO1;
    QMovie* m_movie = nullptr;
};
