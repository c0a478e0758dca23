#pragma once

// Small routines that many windows share.

#include "platform/Text.h"

#include <QString>
#include <QStringList>

using platform::isBlank;
using platform::trimmedText;

// Lower-cases the letters A to Z only, whatever the locale.
QString asciiLower(const QString& text);
// A saved flag ("true"/"false") counts as set when it reads "true", trimmed and without regard to case.
bool isFlagSet(const QString& flag);

void splitServerAddress(const QString& serverText, QString& host, QString& port);
// A service error that says the session sessionId has timed out: the words "timeout" and "session" and the
// id, without regard to case.
bool isSessionTimeout(const QString& sessionId, const QString& errorText);
int osImageIndex(const QString& osText, bool poweredOff);
void splitText(QString text, const QString& separator, QStringList* list, bool allowEmpty);
QString leftText(const QString& text, int count);
// Ends every running process of the program (platform::isProcessOf) that runs for this user (real user id as
// ours; as root, root's only), with a log line for each: the name where the signal went out, the process and
// the reason where the system refused or failed it. Each call looks at the process table afresh.
void endProcessesNamed(const QString& programName);
