// wendrel: brings the external-network VPN tunnel up with OpenVPN and leaves the result for the client in
// the control folder of the user who asked for it.
// Command line: server port user (empty) time-out-seconds, fields joined by blanks; the scrambled password
// comes as one line on the standard input, so that no command line ever shows it.

#include "dialler/Dialler.h"
#include "platform/Elevation.h"
#include "platform/QtTranslations.h"
#include "platform/RunIdentity.h"
#include "platform/StopSignals.h"
#include "platform/TunnelControl.h"
#include "public/Scrambler.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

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
    // The tunnel and the result belong to the user who asked. When that user cannot be confirmed (pkexec's
    // caller has ended meanwhile) the tunnel would be root's, out of every user's reach: nothing is dialled,
    // and no result is written, since nobody can say for whom.
    const platform::InvokerFacts invoker = platform::currentInvokerFacts();
    if (!platform::invokerConfirmed(invoker)) {
        std::fputs("wendrel: cannot confirm which user asked for the dial (has the caller ended?); nothing dialled\n",
                   stderr);
        return kExitCallerUnconfirmed;
    }
    const qint64 owner = platform::invokingUser(invoker);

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
    const bool written = writeResultFile(platform::tunnelControlRoot(), owner, outcome, &error);
    if (!written)
        std::fprintf(stderr, "wendrel: cannot write the result: %s\n", qPrintable(error));
    if (const int signal = platform::StopSignals::wait(0))
        return 128 + signal;
    return written ? 0 : 1;
}
