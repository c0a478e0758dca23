/*
 * Starts OpenVPN detached for a DialRequest and watches its log. The dial ends when the tunnel is
 * up, it fails, it times out or a stop signal arrives. setupBesideProgram takes the configuration
 * and working folder from the dialler's own folder. It takes an OpenVPN path from the settings
 * file only when that file passes the ownership and write-permission checks. dialOpenVpn stops the
 * process it started for every outcome but Connected, and returns a message on one line.
 * writeResultFile stores that outcome as tagged UTF-8 text, mode 0600, for the owner in the tunnel
 * control folder.
 */
#include "dialler/Dialler.h"

#include "dialler/OpenVpnLog.h"
#include "platform/Elevation.h"
#include "platform/Files.h"
#include "platform/PrivateFolder.h"
#include "platform/Processes.h"
#include "platform/RunIdentity.h"
#include "platform/StopSignals.h"
#include "platform/TunnelControl.h"
#include "public/Elevation.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

namespace {

// The polling interval, and so the longest delay before a stop signal or the end of OpenVPN is
// noticed.
constexpr int kPollMs = 100;
constexpr int kStopWaitMs = 5000;
// The result stays within the client's limit whatever the message holds: UTF-8 takes at most three bytes
// for a UTF-16 unit, and the tags and the code take less than 128.
constexpr qsizetype kMaxMessageUnits = (dialResultMaxBytes - 128) / 3;

QString settingValue(const QString& settingsFile, const QString& key)
{
    QFile file(settingsFile);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // The first line whose text before its first '=' trims to the key wins; trimming also drops a
    // '\r' from CRLF files. A missing file or key gives an empty string. Example: "openvpn =
    // /opt/ovpn" gives "/opt/ovpn".
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0 && line.left(equals).trimmed() == key)
            return line.mid(equals + 1).trimmed();
    }
    return QString();
}

// Only a setting file that nobody but the dialler's owner could have written may choose the program we
// run with raised rights.
bool trustworthySettings(const QFileInfo& settings, const QFileInfo& program)
{
    // A symbolic link is refused whatever it points to. The file's owner must also be the owner of
    // the dialler's own file.
    if (!settings.exists() || settings.isSymLink() || !settings.isFile())
        return false;
    if (settings.ownerId() != program.ownerId())
        return false;
    return !(settings.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther));
}

void stopOpenVpn(qint64 pid)
{
    platform::terminateProcess(pid);
    QDeadlineTimer deadline(kStopWaitMs);
    // Polls every 20 ms and returns after five seconds whether or not the process has ended.
    while (platform::isProcessRunning(pid) && !deadline.hasExpired())
        QThread::msleep(20);
}

QString oneLine(QString text)
{
    // "\r\n" becomes two blanks, which keeps a message on one line of the result file.
    return text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

} // namespace

DialSetup setupBesideProgram(const QString& programFile)
{
    const QFileInfo program(programFile);
    const QString folder = program.absolutePath();
    DialSetup setup;
    setup.openvpnProgram = QStringLiteral("/usr/sbin/openvpn");
    setup.configFile = folder + QStringLiteral("/wendrel.ovpn");
    setup.workingDir = folder;
    setup.controlRoot = platform::tunnelControlRoot();
    const QFileInfo settings(folder + QStringLiteral("/wendrel.conf"));
    if (trustworthySettings(settings, program)) {
        const QString openvpn = settingValue(settings.filePath(), QStringLiteral("openvpn"));
        // An empty or relative value is not absolute and keeps the default program.
        if (QDir::isAbsolutePath(openvpn))
            setup.openvpnProgram = openvpn;
    }
    return setup;
}

DialOutcome dialOpenVpn(const DialRequest& request, const QString& password, const DialSetup& setup,
                        const StopWait& waitForStop)
{
    // Without a waitForStop the wait only sleeps and reports no signal. The loop then ends only by
    // verdict, process end or deadline.
    const auto stopSignal = [&waitForStop](int milliseconds) {
        if (waitForStop)
            return waitForStop(milliseconds);
        QThread::msleep(static_cast<unsigned long>(milliseconds));
        return 0;
    };
    const auto stopped = [](int signal) {
        return DialOutcome{kDialStopped, QStringLiteral("stopped by %1").arg(platform::StopSignals::name(signal))};
    };
    if (!QFileInfo(setup.configFile).isFile())
        return {kDialCannotStart, QStringLiteral("missing OpenVPN configuration %1").arg(setup.configFile)};
    const auto breaksLine = [](const QString& text) {
        return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    };
    // User and password become separate lines of the credentials file, so a line break in either
    // would shift them.
    if (breaksLine(request.user) || breaksLine(password))
        return {kDialBadCommandLine, QStringLiteral("invalid user name or password")};

    // The tunnel outlives us; only its owner may end it, through OpenVPN's management socket.
    const qint64 owner = setup.ownerUid >= 0 ? setup.ownerUid : platform::realUserId();
    const std::optional<platform::UserAccount> account = platform::userAccount(owner);
    if (!account)
        return {kDialCannotStart, QStringLiteral("no user with the id %1").arg(owner)};
    QString controlError;
    const QString controlDir = platform::prepareTunnelControlDir(setup.controlRoot, owner, &controlError);
    if (controlDir.isEmpty())
        return {kDialCannotStart, QStringLiteral("cannot prepare the tunnel control: %1").arg(controlError)};

    // Credentials and log live in a folder only we can enter; it goes when we return.
    platform::TemporaryPrivateFolder work(QDir::tempPath(), QStringLiteral("wendrel"));
    if (!work.isValid())
        return {kDialCannotStart, QStringLiteral("cannot create a private folder: %1").arg(work.errorString())};
    const QString logFile = work.filePath(QStringLiteral("openvpn.log"));
    QStringList arguments{QStringLiteral("--config"),
                          setup.configFile,
                          QStringLiteral("--remote"),
                          request.server,
                          request.port,
                          QStringLiteral("--log"),
                          logFile,
                          QStringLiteral("--management"),
                          platform::tunnelSocketPath(owner, setup.controlRoot),
                          QStringLiteral("unix"),
                          QStringLiteral("--management-client-user"),
                          account->name};
    // Without a user, no credentials file is written and --auth-user-pass is left off.
    if (!request.user.isEmpty()) {
        QString error;
        if (!work.writeNewFile(QStringLiteral("credentials"),
                               (request.user + QLatin1Char('\n') + password + QLatin1Char('\n')).toUtf8(), &error))
            return {kDialCannotStart, error};
        arguments << QStringLiteral("--auth-user-pass") << work.filePath(QStringLiteral("credentials"));
    }

    QProcess openvpn;
    openvpn.setProgram(setup.openvpnProgram);
    openvpn.setArguments(arguments);
    openvpn.setWorkingDirectory(setup.workingDir);
    openvpn.setStandardInputFile(QProcess::nullDevice());
    openvpn.setStandardOutputFile(QProcess::nullDevice());
    openvpn.setStandardErrorFile(QProcess::nullDevice());
    // Checked just before the start, so a stop that arrived during the setup starts nothing.
    if (const int signal = stopSignal(0))
        return stopped(signal);
    qint64 pid = 0;
    // Detached: when the tunnel is up OpenVPN outlives us.
    if (!openvpn.startDetached(&pid))
        return {kDialCannotStart,
                QStringLiteral("cannot start %1: %2").arg(setup.openvpnProgram, openvpn.errorString())};

    GrowingFileReader log(logFile);
    OpenVpnLogClassifier classifier;
    // readLog stops at the first line that decides, so the failure line kept is that one.
    const auto readLog = [&] {
        for (const QString& line : log.newLines()) {
            if (classifier.feed(line) != OpenVpnLogClassifier::Verdict::Undecided)
                return;
        }
    };
    // The multiplication is done in qint64 because 999999999 seconds in milliseconds exceeds an
    // int. A time-out of 0 gives a deadline that has already expired.
    QDeadlineTimer deadline(qint64(request.timeoutSeconds) * 1000);
    DialOutcome outcome;
    for (;;) {
        readLog();
        if (classifier.verdict() == OpenVpnLogClassifier::Verdict::Up)
            return {kDialConnected, QStringLiteral("connected")};
        if (classifier.verdict() == OpenVpnLogClassifier::Verdict::Failed) {
            outcome = {kDialFailed, classifier.failureLine()};
            break;
        }
        if (!platform::isProcessRunning(pid)) {
            // OpenVPN may have written its last lines after the previous read, so the log is read
            // once more before the end is judged.
            readLog();
            if (classifier.verdict() == OpenVpnLogClassifier::Verdict::Up)
                return {kDialConnected, QStringLiteral("connected")};
            const QString line = classifier.failureLine();
            outcome = {kDialFailed, line.isEmpty() ? QStringLiteral("openvpn ended") : line};
            break;
        }
        if (deadline.hasExpired()) {
            outcome = {kDialTimedOut, QStringLiteral("connecting timed out")};
            break;
        }
        if (const int signal = stopSignal(kPollMs)) {
            outcome = stopped(signal);
            break;
        }
    }
    stopOpenVpn(pid);
    outcome.message = oneLine(outcome.message);
    return outcome;
}

QByteArray resultFileText(const DialOutcome& outcome)
{
    // The message is made one line before truncation. Truncation at kMaxMessageUnits keeps the
    // UTF-8 result within dialResultMaxBytes.
    return (QStringLiteral("<ozvpnerrcode>") + QString::number(outcome.code) + QStringLiteral("</ozvpnerrcode>") +
            QStringLiteral("<ozvpnerrdata>") + oneLine(outcome.message).left(kMaxMessageUnits) +
            QStringLiteral("</ozvpnerrdata>\r\n"))
        .toUtf8();
}

bool writeResultFile(const QString& controlRoot, qint64 ownerUid, const DialOutcome& outcome, QString* error)
{
    // The folder is prepared here too, so a result can be written even when dialOpenVpn returned
    // before preparing it.
    const QString folder = platform::prepareTunnelControlDir(controlRoot, ownerUid, error);
    if (folder.isEmpty())
        return false;
    // The result is written without following links, owned by ownerUid and readable only by that
    // user.
    return platform::writeFileWithoutFollowingLinks(folder, QLatin1StringView(dialResultFileName),
                                                    resultFileText(outcome), ownerUid, error, 0600);
}
