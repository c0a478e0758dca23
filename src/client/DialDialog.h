#pragma once

// The borderless "外网连接中" dialog: it runs the VPN dialler through a worker, counts the seconds in its
// label and closes when the worker has ended. The caller sets the program, its parameters and input, runs
// exec() and reads resultCode() and resultText().

#include <QDialog>
#include <QScopedPointer>

#include <memory>

namespace Ui {
class DialDialog;
}
namespace platform {
class BackgroundWork;
}
struct DialResult;
class QTimer;

class DialDialog : public QDialog
{
    Q_OBJECT

public:
    // Codes of the dialog itself: closed before the worker ended, and no result read.
    static constexpr int Unfinished = -111;
    static constexpr int NoResult = -1244;

    explicit DialDialog(QWidget* parent = nullptr);
    ~DialDialog() override;

    // The standard input goes to the dialler through a pipe, never on its command line.
    void setProgram(const QString& program, const QString& parameters, const QByteArray& standardInput = QByteArray());
    int resultCode() const { return m_resultCode; }
    QString resultText() const { return m_resultText; }

    // The dial's end, on this dialog's thread.
    void onWorkerFinished(const DialResult& result);

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    // No cancel control: Escape does not close the dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void startWorker();
    void onSecondTick();

    QScopedPointer<Ui::DialDialog> m_ui;
    QTimer* m_startTimer;
    QTimer* m_secondTimer;
    std::shared_ptr<platform::BackgroundWork> m_worker;
    QString m_program;
    QString m_parameters;
    QByteArray m_standardInput;
    int m_seconds = 0;
    int m_resultCode = Unfinished;
    QString m_resultText = QStringLiteral("unfinish");
};
