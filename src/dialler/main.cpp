// wendrel: brings the external-network VPN tunnel up with OpenVPN and leaves the result for the client.
// Command line: server port user scrambled-password time-out-seconds (fields joined by blanks).

#include "dialler/Dialler.h"
#include "platform/Folders.h"
#include "platform/QtTranslations.h"
#include "platform/RunIdentity.h"
#include "platform/StopSignals.h"
#include "public/Scrambler.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstring>

int main(int argc, char** argv)
{
    // From the first moment a stop signal ends the dial cleanly instead of leaving OpenVPN and the
    // credentials behind.
    QString error;
    const bool stoppable = platform::StopSignals::install(&error);

    // With root's rights taken for another user, the caller's environment must not choose where we create,
    // write or remove files, nor which "cfg.ini" we trust: only the fixed system places count then.
    if (platform::runsElevated(platform::currentRunIdentity()))
        platform::dropFolderOverrides();

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const std::optional<DialRequest> request = parseDialArguments(arguments, &error);
    // The scrambled password reads back to the password: keep it out of the process list from here on.
    if (request && request->passwordArgument >= 0)
        std::memset(argv[request->passwordArgument + 1], 0, std::strlen(argv[request->passwordArgument + 1]));

    QCoreApplication app(argc, argv);
    platform::loadQtTranslations();
    DialOutcome outcome;
    if (!request) {
        outcome = {kDialBadCommandLine, error};
    } else {
        // The program's own folder, never one named from outside: what runs with our rights is chosen there.
        const QString programFile = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
        const QString password = unscramblePassword(request->scrambledPassword);
        outcome = dialOpenVpn(*request, password, setupBesideProgram(programFile),
                              stoppable ? StopWait(&platform::StopSignals::wait) : StopWait());
    }
    const bool written = writeResultFile(platform::commonAppDataDir(), outcome, &error);
    if (const int signal = platform::StopSignals::wait(0))
        return 128 + signal;
    return written ? 0 : 1;
}
