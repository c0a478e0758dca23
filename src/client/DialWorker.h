#pragma once

// Runs the VPN dialler with raised rights on a thread of its own, waits for it and reads its result
// file. The end reaches the dialog that started it on the dialog's thread, unless the dialog has
// detached itself before: a late result is then dropped.

#include <QString>

#include <memory>
#include <mutex>

class DialDialog;

class DialWorker : public std::enable_shared_from_this<DialWorker>
{
public:
    static std::shared_ptr<DialWorker> create(DialDialog* dialog, const QString& program, const QString& parameters);

    void start();
    void detach();
    // The result, read on the dialog's thread after the end was reported: 0 and an empty message when the
    // worker ended by an error.
    int resultCode() const;
    QString resultText() const;

    // The dialler's result file in the folder shared with it.
    static QString resultFilePath();
    // Workers whose run has not yet ended, detached ones included.
    static int runningCount();

private:
    DialWorker(DialDialog* dialog, const QString& program, const QString& parameters);
    void run();
    void dial(int& code, QString& text);

    mutable std::mutex m_lock;
    DialDialog* m_dialog;
    const QString m_program;
    const QString m_parameters;
    int m_code = 0;
    QString m_text;
};
