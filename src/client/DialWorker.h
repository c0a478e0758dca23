#pragma once

// The VPN dial itself: runs the dialler with raised rights, waits for it and reads its result file from
// this user's own folder. It runs off the UI thread (DialDialog starts it) and touches nothing of the dialog.

#include <QByteArray>
#include <QString>

struct DialResult
{
    int code = 0;
    QString text;
};

class DialWorker
{
public:
    // The standard input reaches the dialler through a pipe (the password, kept off every command line).
    DialWorker(const QString& program, const QString& parameters, const QByteArray& standardInput = QByteArray());

    // The dial on the calling thread: code 0 and no message when an error ended it early.
    DialResult run() const;

    // The dialler's result file in this user's folder.
    static QString resultFilePath();

private:
    void dial(int& code, QString& text) const;

    QString m_program;
    QString m_parameters;
    QByteArray m_standardInput;
};
