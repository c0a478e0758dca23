// wendrel: brings the external-network VPN tunnel up with OpenVPN and leaves the result for the client.
// Command line: server port user (empty) time-out-seconds, fields joined by blanks; the scrambled password
// comes as one line on the standard input, so that no command line ever shows it.

#include "dialler/Dialler.h"
#include "platform/Elevation.h"
#include "platform/Folders.h"
#include "platform/QtTranslations.h"
#include "platform/RunIdentity.h"
#include "platform/StopSignals.h"
#include "public/Scrambler.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

constexpr int kPasswordInputBytes = 4096;
constexpr int kPasswordInputWaitMs = 10000;

} // namespace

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
    const qint64 owner = platform::invokingUserId();

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    std::optional<DialRequest> request = parseDialArguments(arguments, &error);
    // Only a dial with a user name needs the password; without one the input is not waited for.
    if (request && !request->user.isEmpty() &&
        !takePasswordInput(*request, platform::readStandardInputLine(kPasswordInputBytes, kPasswordInputWaitMs),
                           &error))
        request.reset();

    QCoreApplication app(argc, argv);
    platform::loadQtTranslations();
    DialOutcome outcome;
    if (!request) {
        outcome = {kDialBadCommandLine, error};
    } else {
        // The program's own folder, never one named from outside: what runs with our rights is chosen there.
        const QString programFile = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
        const QString password = unscramblePassword(request->scrambledPassword);
        DialSetup setup = setupBesideProgram(programFile);
        setup.ownerUid = owner;
        outcome =
            dialOpenVpn(*request, password, setup, stoppable ? StopWait(&platform::StopSignals::wait) : StopWait());
    }
    const bool written = writeResultFile(platform::commonAppDataDir(), outcome, &error);
    if (const int signal = platform::StopSignals::wait(0))
        return 128 + signal;
    return written ? 0 : 1;
}
