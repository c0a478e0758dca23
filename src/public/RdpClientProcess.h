#pragma once

// The RDP client from its start to its end. It asks on its standard input where mstsc would ask in a window:
// whether to trust a certificate it cannot verify, and, for a server that wants them, a user name and a
// password. This object keeps its input and reads what it prints as it arrives (only the newest
// outputCeiling bytes are kept), has the client's windows answer the certificate question, gives a request
// for credentials no input (as the RDP client had none before), and has the windows tell the user why the
// RDP client ended with an error. It ends with the process.

#include "platform/ChildProcess.h"
#include "public/RdpClientOutput.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

// What the client's windows do for the RDP client.
struct RdpClientPrompts
{
    // Asks the user whether to trust the certificate; true: trusted and remembered for later connections.
    // Without it every certificate the RDP client cannot verify is refused.
    std::function<bool(const RdpCertificate&)> trustCertificate;
    // Tells the user, in Chinese, why the remote desktop did not open or ended with an error.
    std::function<void(const QString& message)> reportFailure;
};

class RdpClientProcess : public QObject
{
    Q_OBJECT

public:
    // What is kept of the RDP client's output, and so written to the log when it ends with an error.
    static constexpr qsizetype outputCeiling = 16 * 1024;

    // Starts the program for the host (the address the user asked for, named in the messages). Result: the
    // process id, or -1 (the reason reported, when there is a reportFailure) when it could not be started.
    static qint64 start(const QString& program, const QStringList& arguments, const QString& host,
                        RdpClientPrompts prompts);

    // The RDP clients that run now.
    static int runningCount();

    ~RdpClientProcess() override;

private:
    enum class Stage {
        Connecting, // its input open: it may ask a question
        Asking,     // the user answers its certificate question
        Answered,   // its input closed: nothing more is asked
    };

    RdpClientProcess(const QString& host, RdpClientPrompts prompts);

    void onOutput();
    void onInputPoll();
    void askAboutCertificate();
    void answer(bool trusted);
    void onFinished(int exitCode, bool crashed);
    void reportEnd();

    platform::ChildProcess m_process;
    QTimer m_inputPoll;
    QString m_host;
    RdpClientPrompts m_prompts;
    qint64 m_pid = -1;
    Stage m_stage = Stage::Connecting;
    QByteArray m_output;        // the newest outputCeiling bytes
    QByteArray m_sinceQuestion; // what came since the last question, to find the next one
    bool m_refused = false;     // the user refused its certificate
    bool m_ended = false;
    int m_exitCode = 0;
    bool m_crashed = false; // ended by a signal
};
