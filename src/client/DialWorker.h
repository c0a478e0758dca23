#pragma once

// Runs the VPN dialler with raised rights on a thread of its own, waits for it and reads its result
// file. The end reaches the dialog that started it on the dialog's thread, unless the dialog has
// detached itself before: a late result is then dropped.

#include "client/DialogWorker.h"

#include <QByteArray>
#include <QString>

class DialDialog;

class DialWorker : public DialogWorker<DialDialog, DialWorker>
{
public:
    // The standard input reaches the dialler through a pipe (the password, kept off every command line).
    static std::shared_ptr<DialWorker> create(DialDialog* dialog, const QString& program, const QString& parameters,
                                              const QByteArray& standardInput = QByteArray());

    // The result, read on the dialog's thread after the end was reported: 0 and an empty message when the
    // worker ended by an error.
    int resultCode() const;
    QString resultText() const;

    // The dialler's result file in the folder shared with it.
    static QString resultFilePath();

private:
    DialWorker(DialDialog* dialog, const QString& program, const QString& parameters, const QByteArray& standardInput);
    void run() override;
    void dial(int& code, QString& text);

    const QString m_program;
    const QString m_parameters;
    const QByteArray m_standardInput;
    int m_code = 0;
    QString m_text;
};
