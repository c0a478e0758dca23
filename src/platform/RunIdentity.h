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

// The real user id of this process: the user it runs for.
qint64 realUserId();

// Root's rights taken by another user: effective uid 0 while the real uid is not 0 (a set-uid start) or an
// elevation tool names a caller other than root. sudo and pkexec set their variable themselves, so a caller
// cannot hide behind a value of their own; any value but "0" counts as another user.
bool runsElevated(const RunIdentity& identity);

// What tells who asked for our raised rights. A variable is only a claim: which one counts depends on the
// program that started us.
struct InvokerFacts
{
    qint64 realUid = -1;
    qint64 parentRealUid = -1; // -1 when the parent cannot be read
    bool parentIsSudo = false; // the parent runs the system's set-uid sudo
    QString pkexecUid;         // PKEXEC_UID, null when unset
    QString sudoUid;           // SUDO_UID, null when unset
};

InvokerFacts currentInvokerFacts();

// The user who asked for our rights. sudo stays our parent and sets SUDO_UID itself, so under sudo that
// is the answer. pkexec sets PKEXEC_UID and then becomes the program, so our parent is its caller: the
// value counts when it names that caller. Otherwise the real uid; a variable kept from a caller's
// environment never counts.
qint64 invokingUser(const InvokerFacts& facts);

// Whether invokingUser names the user who really asked. Not so when we run as root and an elevation tool's
// note names another user whom nothing confirms: pkexec's caller has ended (we then belong to another
// parent), or the note was kept from someone's environment. invokingUser then answers root, and what we
// did for root nobody else could undo.
bool invokerConfirmed(const InvokerFacts& facts);

// The environment variables that move the private, program and tunnel control folders (TMPDIR,
// CORVANE_PROGRAM_DIR, CORVANE_TUNNEL_DIR).
QStringList folderOverrideVariables();

// Removes those variables from our environment, so that the fixed system places apply: the system's
// temporary folder, the folder of the program file and /run/corvane. Called before anything reads them.
void dropFolderOverrides();

} // namespace platform
