#include "platform/RunIdentity.h"

#include <unistd.h>

namespace platform {

RunIdentity currentRunIdentity()
{
    RunIdentity identity;
    identity.effectiveUid = static_cast<qint64>(::geteuid());
    identity.realUid = static_cast<qint64>(::getuid());
    for (const char* name : {"PKEXEC_UID", "SUDO_UID"}) {
        if (qEnvironmentVariableIsSet(name))
            identity.invokerUids.append(qEnvironmentVariable(name));
    }
    return identity;
}

bool runsElevated(const RunIdentity& identity)
{
    if (identity.effectiveUid != 0)
        return false;
    if (identity.realUid != 0)
        return true;
    for (const QString& uid : identity.invokerUids) {
        if (uid != QLatin1String("0"))
            return true;
    }
    return false;
}

QStringList folderOverrideVariables()
{
    return {QStringLiteral("TMPDIR"), QStringLiteral("CORVANE_COMMON_APPDATA"), QStringLiteral("CORVANE_PROGRAM_DIR")};
}

void dropFolderOverrides()
{
    for (const QString& name : folderOverrideVariables())
        qunsetenv(name.toLatin1().constData());
}

} // namespace platform
