#pragma once

#include <QStringList>

namespace platform {

// Who a program runs as, and what follows from it for the folders it works in.
struct RunIdentity
{
    qint64 effectiveUid = -1;
    qint64 realUid = -1;
    // The values of the elevation tools' note of who asked (pkexec's PKEXEC_UID, sudo's SUDO_UID), where set.
    QStringList invokerUids;
};

RunIdentity currentRunIdentity();

// Root's rights taken by another user: effective uid 0 while the real uid is not 0 (a set-uid start) or an
// elevation tool names a caller other than root. sudo and pkexec set their variable themselves, so a caller
// cannot hide behind a value of their own; any value but "0" counts as another user.
bool runsElevated(const RunIdentity& identity);

// The environment variables that move the private, result and program folders (TMPDIR,
// CORVANE_COMMON_APPDATA, CORVANE_PROGRAM_DIR).
QStringList folderOverrideVariables();

// Removes those variables from our environment, so that the fixed system places apply: the system's
// temporary folder, /var/lib/corvane and the folder of the program file. Called before anything reads them.
void dropFolderOverrides();

} // namespace platform
