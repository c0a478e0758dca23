#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// What the client asks the dialler for: server, port, user name and time-out on the command line, given as
// fields joined by single blanks, and the scrambled password on the standard input.
struct DialRequest
{
    QString server;
    QString port;
    QString user;
    QString scrambledPassword;
    int timeoutSeconds = 0;
};

// Reads the arguments. The client joins five fields by blanks and leaves the password's field empty (the
// password never stands on a command line), and an empty user name leaves blanks that the argument split
// drops: three arguments mean no user, four hold the user. Five would hold a password and are refused.
// Server and port are checked here because they go on OpenVPN's command line. Returns nothing with the
// reason in error.
std::optional<DialRequest> parseDialArguments(const QStringList& arguments, QString* error);

// Takes the scrambled password from the first line of the standard input: empty, or in the scrambler's
// form. False with the reason in error otherwise.
bool takePasswordInput(DialRequest& request, const QByteArray& line, QString* error);

// Whether a text has the form of a scrambled password: decimal digits, 39 of head and three per byte.
bool looksScrambled(const QString& text);
