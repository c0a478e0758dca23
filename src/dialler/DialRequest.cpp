/*
 * Checks what the client hands the dialler. parseDialArguments turns three or four command-line
 * arguments into a DialRequest, checking server, port and time-out with anchored patterns.
 * takePasswordInput then adds the scrambled password from the standard input, checking only its
 * shape.
 */
#include "dialler/DialRequest.h"

#include <QRegularExpression>

namespace {

// A host name or an IPv4/IPv6 address; never something OpenVPN would read as an option.
bool validServer(const QString& server)
{
    // Anchored at the true end: "$" would also let a final line feed through.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9:][A-Za-z0-9.:\\-]{0,252}")));
    // The first character cannot be '-', so "-x" fails. The whole text is at most 253 characters.
    return pattern.match(server).hasMatch();
}

bool validPort(const QString& port)
{
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,5}")));
    // Leading zeros pass: "00080" gives port 80, while "0" and "70000" fail the range.
    return digits.match(port).hasMatch() && port.toInt() >= 1 && port.toInt() <= 65535;
}

} // namespace

bool looksScrambled(const QString& text)
{
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+")));
    // Example: 42 digits pass, while 40 digits or 39 characters holding a letter fail.
    return text.size() >= 39 && text.size() % 3 == 0 && digits.match(text).hasMatch();
}

std::optional<DialRequest> parseDialArguments(const QStringList& arguments, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return std::optional<DialRequest>();
    };
    // Five arguments get their own message before the general count check.
    if (arguments.size() == 5)
        return fail(QStringLiteral("invalid command line: the password is read from the standard input"));
    if (arguments.size() < 3 || arguments.size() > 4)
        return fail(QStringLiteral("invalid command line: %1 fields").arg(arguments.size()));
    DialRequest request;
    request.server = arguments.at(0);
    request.port = arguments.at(1);
    // The time-out is always the last argument. Example: ["host", "1194", "30"] leaves the user
    // empty and gives a time-out of 30.
    if (arguments.size() == 4)
        request.user = arguments.at(2);
    if (!validServer(request.server))
        return fail(QStringLiteral("invalid server address"));
    if (!validPort(request.port))
        return fail(QStringLiteral("invalid port"));
    // Nine digits at most keep toInt within an int.
    static const QRegularExpression seconds(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,9}")));
    if (!seconds.match(arguments.constLast()).hasMatch())
        return fail(QStringLiteral("invalid time-out"));
    request.timeoutSeconds = arguments.constLast().toInt();
    return request;
}

bool takePasswordInput(DialRequest& request, const QByteArray& line, QString* error)
{
    const QString text = QString::fromLatin1(line);
    // Empty input is accepted and leaves the password empty.
    if (!text.isEmpty() && !looksScrambled(text)) {
        if (error)
            *error = QStringLiteral("invalid password input");
        return false;
    }
    request.scrambledPassword = text;
    return true;
}
