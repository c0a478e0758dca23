// The dialler's command line and its standard input: any arguments are taken or refused with a reason, no
// argument is ever taken for the password, any input line is taken or refused with a reason, and a password
// scrambled by the client reads back as it was typed.
//
// Input: the arguments, separated by NUL bytes; the first of them is also tried as the input line.

#include "fuzz/FuzzCheck.h"

#include "dialler/DialRequest.h"
#include "public/Routines.h"
#include "public/Scrambler.h"

#include <QStringList>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList arguments;
    for (const QByteArray& argument : bytes.split('\0'))
        arguments += QString::fromLocal8Bit(argument);

    QString error;
    const std::optional<DialRequest> request = parseDialArguments(arguments, &error);
    fuzzcheck::check(request.has_value() != !error.isEmpty(), "a command line neither taken nor refused with a reason");
    if (request) {
        fuzzcheck::check(request->timeoutSeconds >= 0, "a negative time-out");
        fuzzcheck::check(request->scrambledPassword.isEmpty(), "a password taken from the command line");
        DialRequest withInput = *request;
        QString inputError;
        const bool taken = takePasswordInput(withInput, bytes.split('\0').value(0), &inputError);
        fuzzcheck::check(taken != !inputError.isEmpty(), "an input line neither taken nor refused with a reason");
        if (taken)
            unscramblePassword(withInput.scrambledPassword);
    }

    // The client scrambles what the user typed; the dialler must read the same text back.
    // A blank password is sent as nothing at all.
    for (const QString& typed : std::as_const(arguments)) {
        if (trimmedText(typed).isEmpty())
            continue;
        const QString scrambled = scramblePassword(typed);
        fuzzcheck::check(looksScrambled(scrambled), "a scrambled password the dialler would take for a user name",
                         scrambled);
        fuzzcheck::check(unscramblePassword(scrambled) == typed, "a password that does not read back", typed);
    }
    return 0;
}
