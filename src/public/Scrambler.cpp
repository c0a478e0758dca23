/*
 * Scrambles passwords into decimal digits and reads them back, using a byte-by-byte stream
 * scrambler driven by a 32-bit key register. The fixed keys come from cfg.ini once per process and
 * scramble only the three heads. The per-call keys come from the clock, are written into those
 * heads and scramble the password itself. unscramblePassword reads the heads with the fixed keys
 * to get the call keys back, then reads the body with them; anything that fails to read comes back
 * unchanged.
 */
#include "public/Scrambler.h"

#include "platform/Folders.h"
#include "platform/Text.h"
#include "public/Errors.h"
#include "public/IniFile.h"

using platform::isBlank;

namespace {

constexpr ScramblerKeys kDefaultKeys{40503, 61417, 523829};

// Weight of k1 in k2 and k3: with k1 at most 999 it keeps both within five digits.
constexpr int kCallKeyWeight = 37;

bool isDigits(QByteArrayView bytes)
{
    // Empty bytes are not a number, so a head that decrypts to nothing is refused.
    if (bytes.isEmpty())
        return false;
    for (const char c : bytes) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

quint32 keyValue(const QString& text, quint32 low, quint32 high, quint32 fallback)
{
    bool ok = false;
    // A blank or non-numeric text fails toUInt and gives the fallback, as does a number outside
    // low..high. Example: MultKey "123" is below 10000, so the default is used.
    const uint value = text.toUInt(&ok, 10);
    return ok && value >= low && value <= high ? value : fallback;
}

// Reads one head of a scrambled text back to its number; raises when it is not one.
int headNumber(const QString& digits, const ScramblerKeys& keys)
{
    // A piece whose length is not a multiple of three gives no bytes here, and isDigits then
    // refuses it.
    const QByteArray head =
        scrambler::decryptBytes(scrambler::digitsToBytes(digits), keys.startKey, keys.multKey, keys.addKey);
    if (!isDigits(head))
        throw notAnIntegerError(QString::fromLatin1(head));
    return head.toInt();
}

} // namespace

ScramblerKeys defaultScramblerKeys()
{
    return kDefaultKeys;
}

ScramblerKeys readScramblerKeys(const QString& cfgIniPath)
{
    ScramblerKeys keys = kDefaultKeys;
    try {
        const IniFile cfg(cfgIniPath);
        const QString section = QStringLiteral("Scrambler");
        const auto read = [&](const char* key) {
            return cfg.readString(section, QLatin1String(key), QString()).trimmed();
        };
        keys.startKey = keyValue(read("StartKey"), 0, 65535, kDefaultKeys.startKey);
        keys.multKey = keyValue(read("MultKey"), 10000, 99999, kDefaultKeys.multKey);
        keys.addKey = keyValue(read("AddKey"), 100000, 999999, kDefaultKeys.addKey);
    } catch (const FileError&) {
        // An unreadable file gives the default keys, as a missing one does.
    }
    return keys;
}

const ScramblerKeys& scramblerKeys()
{
    // A function-local static is initialised once, on first use, and the language makes that
    // initialisation thread-safe; edits to cfg.ini take effect only at the next start.
    static const ScramblerKeys keys = readScramblerKeys(platform::programDir() + QStringLiteral("/cfg.ini"));
    return keys;
}

ScramblerCallKeys scramblerCallKeys(const QDateTime& now)
{
    const QDate date = now.date();
    const QTime time = now.time();
    // k1 never below 100, so the key register starts with some high bits set.
    const int k1 = 100 + time.msec() % 900;
    const int datePart = ((date.year() % 100) * 372 + date.month() * 31 + date.day()) % 60000;
    const int timePart = (time.hour() * 3600 + time.minute() * 60 + time.second()) % 60000;
    // k2 and k3 stay within five digits: each part is below 60000, and 37 × 999 = 36963, so each
    // is at most 96962. Example: msec 950 gives k1 = 100 + 50 = 150.
    return {k1, datePart + kCallKeyWeight * k1, timePart + kCallKeyWeight * k1};
}

namespace scrambler {

QByteArray encryptBytes(const QByteArray& bytes, quint32 startKey, quint32 multKey, quint32 addKey)
{
    QByteArray out(bytes.size(), Qt::Uninitialized);
    quint32 key = startKey;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Only bits 8 to 15 of the register mask a byte, and the register wraps modulo 2^32.
        // Example: a register of 0x1234 masks with 0x12.
        const quint8 scrambled = quint8(bytes.at(i)) ^ quint8(key >> 8);
        out[i] = char(scrambled);
        key = (scrambled + key) * multKey + addKey;
    }
    return out;
}

QByteArray decryptBytes(const QByteArray& bytes, quint32 startKey, quint32 multKey, quint32 addKey)
{
    QByteArray out(bytes.size(), Qt::Uninitialized);
    quint32 key = startKey;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const quint8 scrambled = quint8(bytes.at(i));
        out[i] = char(scrambled ^ quint8(key >> 8));
        // The scrambled input byte is fed back, as in encryptBytes, so both sides advance the
        // register alike; one altered byte garbles every byte after it.
        key = (scrambled + key) * multKey + addKey;
    }
    return out;
}

QString zeroPadded(int value, int width)
{
    return QString::number(value).rightJustified(width, QLatin1Char('0'));
}

QString bytesToDigits(const QByteArray& bytes)
{
    QString digits;
    digits.reserve(bytes.size() * 3);
    for (const char c : bytes)
        digits += zeroPadded(quint8(c), 3);
    return digits;
}

QByteArray digitsToBytes(const QString& digits)
{
    if (digits.size() % 3 != 0)
        return {};
    QByteArray bytes;
    bytes.reserve(digits.size() / 3);
    for (qsizetype i = 0; i < digits.size(); i += 3) {
        int value = 0;
        for (qsizetype j = i; j < i + 3; ++j) {
            const char16_t c = digits.at(j).unicode();
            if (c < u'0' || c > u'9')
                throw notAnIntegerError(digits.mid(i, 3));
            value = value * 10 + (c - u'0');
        }
        // A group above 255 keeps its low 8 bits: "300" gives 44.
        bytes += char(quint8(value & 0xFF));
    }
    return bytes;
}

} // namespace scrambler

QString scramblePassword(const QString& plainText)
{
    if (isBlank(plainText))
        return {};
    using namespace scrambler;
    const ScramblerKeys& keys = scramblerKeys();
    const ScramblerCallKeys call = scramblerCallKeys(QDateTime::currentDateTime());
    const auto head = [&keys](int value, int width) {
        return bytesToDigits(
            encryptBytes(zeroPadded(value, width).toLatin1(), keys.startKey, keys.multKey, keys.addKey));
    };
    // The heads are padded to 3 and 5 digits, so their 3 + 5 + 5 bytes give 39 digits. The body
    // uses the clock-based call keys, so two scrambles of one password usually differ.
    return head(call.k1, 3) + head(call.k2, 5) + head(call.k3, 5) +
           bytesToDigits(encryptBytes(plainText.toUtf8(), call.k1, call.k2, call.k3));
}

QString unscramblePassword(const QString& scrambledText)
{
    if (isBlank(scrambledText))
        return {};
    const ScramblerKeys& keys = scramblerKeys();
    try {
        // The offsets 0, 9 and 24 follow from the 9 + 15 + 15 head digits. A text too short to
        // reach a head leaves it empty, and headNumber refuses an empty head.
        const int k1 = headNumber(scrambledText.mid(0, 9), keys);
        const int k2 = headNumber(scrambledText.mid(9, 15), keys);
        const int k3 = headNumber(scrambledText.mid(24, 15), keys);
        // A body whose length is not a multiple of three gives no bytes and so reads as an empty
        // password.
        return QString::fromUtf8(scrambler::decryptBytes(scrambler::digitsToBytes(scrambledText.mid(39)), k1, k2, k3));
    } catch (const CorvaneError&) {
        // Any CorvaneError, the non-number errors above included, gives back the input unchanged.
        return scrambledText;
    }
}
