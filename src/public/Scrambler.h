#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The password scrambler of the login history and of the VPN dialler's command line.
//
// A scrambled text is decimal digits only: three heads of 3, 5 and 5 scrambled bytes (the per-call
// start key, multiplier and addend, 39 digits in all), then three digits per byte of the password's
// UTF-8 form. Texts of any length are scrambled whole and read back whole; nothing is cut at 255 bytes.
QString scramblePassword(const QString& plainText);
QString unscramblePassword(const QString& scrambledText); // the input itself when it cannot be read

// The fixed keys that scramble and read the heads. The client and the VPN dialler must use the same
// three values, so both read them from the branding file "cfg.ini" beside the programs.
struct ScramblerKeys
{
    quint32 startKey; // below 65536
    quint32 multKey;  // five decimal digits
    quint32 addKey;   // six decimal digits
};

ScramblerKeys defaultScramblerKeys();

// Section "Scrambler", keys "StartKey", "MultKey", "AddKey". A missing or unreadable file, a missing key
// or a value out of its range gives that key's default.
ScramblerKeys readScramblerKeys(const QString& cfgIniPath);

// The keys in use: read once per process from the program folder's "cfg.ini".
const ScramblerKeys& scramblerKeys();

// The per-call numbers taken from the clock: k1 100..999, k2 and k3 at most 99999.
struct ScramblerCallKeys
{
    int k1;
    int k2;
    int k3;
};

ScramblerCallKeys scramblerCallKeys(const QDateTime& now);

namespace scrambler {

// One output byte per input byte; both directions advance the key register with the scrambled byte.
QByteArray encryptBytes(const QByteArray& bytes, quint32 startKey, quint32 multKey, quint32 addKey);
QByteArray decryptBytes(const QByteArray& bytes, quint32 startKey, quint32 multKey, quint32 addKey);

// The value in decimal, "0" put in front up to the width; a longer number stays unpadded.
QString zeroPadded(int value, int width);
// Three decimal digits per byte.
QString bytesToDigits(const QByteArray& bytes);
// One byte (the low 8 bits) per group of three digits; empty when the length is not a multiple of 3.
// Raises CorvaneError when a group is not a number.
QByteArray digitsToBytes(const QString& digits);

} // namespace scrambler
