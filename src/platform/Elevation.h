#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// Who we run as, starting a program with raised rights, and the few careful file and process steps that a
// program running with raised rights (the VPN dialler) takes.
namespace platform {

// The identity of this process: its effective user id and the names of every group it belongs to.
struct IdentityFacts
{
    qint64 effectiveUid = -1;
    QStringList groupNames;
};

// Raises std::runtime_error when the groups cannot be read. Tests replace the facts.
IdentityFacts identityFacts();
void setIdentityFactsForTesting(std::function<IdentityFacts()> facts);

// The program that asks for raised rights (pkexec). Tests point it at a stand-in.
QString elevationProgram();
void setElevationProgramForTesting(const QString& path);

// Message of a start whose authentication the user dismissed.
QString cancelledByUserMessage();

struct ProgramRun
{
    bool started = false;  // false: error says why, in the system's own words (for the log)
    bool finished = false; // the program ended while we waited
    int exitCode = 0;
    QString error;
};

// Starts a program with its arguments, without a shell. With elevate it runs through elevationProgram().
// Without wait it is left running on its own. With wait, it is polled every 50 ms until it ends or
// giveUp() returns true. A dismissed or refused authentication is a failed start. A standard input (only
// with wait, at most PIPE_BUF bytes) reaches the program through a pipe, never its command line; without one
// it reads /dev/null.
ProgramRun runProgram(const QString& program, const QStringList& arguments, bool elevate, bool hide, bool wait,
                      const std::function<bool()>& giveUp, const QByteArray& standardInput = QByteArray());

// ---- For a program that runs with raised rights ----

// The first line of our standard input, without its line end: read until a line end, the end of the input,
// maxBytes or waitMs, whichever comes first. Empty when there is nothing.
QByteArray readStandardInputLine(int maxBytes, int waitMs);

// Whether a process with that id exists and has not ended (an ended, unreaped process counts as ended).
bool isProcessRunning(qint64 pid);

} // namespace platform
