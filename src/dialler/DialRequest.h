#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the client asks the dialler for: server, port, user name, scrambled password and time-out, given as
// fields joined by single blanks.
struct DialRequest
{
    QString server;
    QString port;
    QString user;
    QString scrambledPassword;
    int timeoutSeconds = 0;
    int passwordArgument = -1; // index of the password among the arguments, -1 when there was none
};

// Reads the arguments. The client joins five fields by blanks and an empty user name and password leave
// blanks that the argument split drops, so three arguments mean no user and password, and of four the
// middle one is the password when it has the scrambler's form, else the user name. Server and port are
// checked here because they go on OpenVPN's command line. Returns nothing with the reason in error.
std::optional<DialRequest> parseDialArguments(const QStringList& arguments, QString* error);

// Whether a text has the form of a scrambled password: decimal digits, 39 of head and three per byte.
bool looksScrambled(const QString& text);
