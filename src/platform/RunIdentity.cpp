/*
 * Finds out who the process runs as and who asked for its rights, from its uids, its parent
 * process and the variables PKEXEC_UID and SUDO_UID. currentRunIdentity and currentInvokerFacts
 * gather these facts; runsElevated, invokingUser and invokerConfirmed decide on the facts alone,
 * so they can be given facts made by hand. A uid taken from a variable counts only after parseUid
 * accepts it. SUDO_UID counts only when the parent runs a root-owned set-uid sudo, and PKEXEC_UID
 * only when it equals the parent's real uid read from /proc.
 */
#include "platform/RunIdentity.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// A user id as the elevation tools write it: decimal digits only.
qint64 parseUid(const QString& text)
{
    // Accepts one to ten decimal digits: "1000" gives 1000, while "+5", " 5", an empty string and
    // a null string (an unset variable) give -1.
    if (text.isEmpty() || text.size() > 10)
        return -1;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
    }
    return text.toLongLong();
}

// The real uid from /proc/<pid>/status ("Uid:\treal\teffective\tsaved\tfs").
qint64 processRealUid(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Uid:")) {
            // simplified() turns the tabs into single spaces, so "Uid:\t1000\t0\t0\t0" gives 1000.
            // A missing process or line gives -1.
            const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
            bool ok = false;
            const qint64 uid = fields.value(0).toLongLong(&ok);
            return ok ? uid : -1;
        }
    }
    return -1;
}

// Only root can make a root-owned set-uid file; a program of that name elsewhere is no sudo.
bool runsSystemSudo(qint64 pid)
{
    // An unreadable link gives an empty target, whose file name is not "sudo".
    const QString program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (QFileInfo(program).fileName() != QLatin1String("sudo"))
        return false;
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(program).constData(), &info) != 0)
        return false;
    // A regular file owned by root with the set-uid bit set.
    return S_ISREG(info.st_mode) && info.st_uid == 0 && (info.st_mode & S_ISUID);
}

} // namespace

RunIdentity currentRunIdentity()
{
    RunIdentity identity;
    identity.effectiveUid = static_cast<qint64>(::geteuid());
    identity.realUid = static_cast<qint64>(::getuid());
    // Only set variables are recorded, so an empty list means neither tool left a note.
    for (const char* name : {"PKEXEC_UID", "SUDO_UID"}) {
        if (qEnvironmentVariableIsSet(name))
            identity.invokerUids.append(qEnvironmentVariable(name));
    }
    return identity;
}

qint64 realUserId()
{
    return static_cast<qint64>(::getuid());
}

bool runsElevated(const RunIdentity& identity)
{
    if (identity.effectiveUid != 0)
        return false;
    if (identity.realUid != 0)
        return true;
    // Any note other than exactly "0" counts as another user, an empty one included.
    for (const QString& uid : identity.invokerUids) {
        if (uid != QLatin1String("0"))
            return true;
    }
    return false;
}

InvokerFacts currentInvokerFacts()
{
    InvokerFacts facts;
    facts.realUid = realUserId();
    const qint64 parent = static_cast<qint64>(::getppid());
    facts.parentRealUid = processRealUid(parent);
    facts.parentIsSudo = runsSystemSudo(parent);
    if (qEnvironmentVariableIsSet("PKEXEC_UID"))
        facts.pkexecUid = qEnvironmentVariable("PKEXEC_UID");
    if (qEnvironmentVariableIsSet("SUDO_UID"))
        facts.sudoUid = qEnvironmentVariable("SUDO_UID");
    return facts;
}

qint64 invokingUser(const InvokerFacts& facts)
{
    if (facts.parentIsSudo) {
        const qint64 uid = parseUid(facts.sudoUid);
        // Under the system's sudo, a SUDO_UID that parseUid refuses falls back to the real uid.
        return uid >= 0 ? uid : facts.realUid;
    }
    const qint64 pkexecUid = parseUid(facts.pkexecUid);
    // An unreadable parent gives -1, which never equals a uid that parseUid accepted.
    if (pkexecUid >= 0 && pkexecUid == facts.parentRealUid)
        return pkexecUid;
    return facts.realUid;
}

bool invokerConfirmed(const InvokerFacts& facts)
{
    if (facts.parentIsSudo && parseUid(facts.sudoUid) >= 0)
        return true;
    const qint64 pkexecUid = parseUid(facts.pkexecUid);
    if (pkexecUid >= 0 && pkexecUid == facts.parentRealUid)
        return true;
    // Not root: invokingUser's answer is our own real uid or a confirmed note.
    if (facts.realUid != 0)
        return true;
    // Root with nothing that confirms a caller: root by hand, unless a note says someone else asked.
    const auto namesAnotherUser = [](const QString& note) { return !note.isNull() && note != QLatin1String("0"); };
    // Null means unset. For example, root whose parent is no sudo but with SUDO_UID "1000" is not
    // confirmed.
    return !namesAnotherUser(facts.pkexecUid) && !namesAnotherUser(facts.sudoUid);
}

QStringList folderOverrideVariables()
{
    return {QStringLiteral("TMPDIR"), QStringLiteral("CORVANE_PROGRAM_DIR"), QStringLiteral("CORVANE_TUNNEL_DIR")};
}

void dropFolderOverrides()
{
    // Each variable is removed by its Latin-1 name.
    for (const QString& name : folderOverrideVariables())
        qunsetenv(name.toLatin1().constData());
}

} // namespace platform
