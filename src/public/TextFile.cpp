/*
 * Reads the client's text files into lines and writes them back. splitStoredText takes the
 * encoding from a leading byte-order mark and splits the bytes at CR, LF or CR LF, in units of
 * that encoding. It keeps each line's raw bytes and ending beside its decoded text, so a caller
 * can rewrite one line and leave the others byte for byte. decodeLines and loadLines take only the
 * text, and every save goes through saveBytes' atomic replace.
 */
#include "public/TextFile.h"

#include "platform/Files.h"
#include "public/Errors.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace textfile {

namespace {

constexpr QChar byteOrderMark(0xFEFF);

// The code unit at i: a byte of UTF-8, two bytes of UTF-16 (the caller makes sure both are there).
uint unitAt(const QByteArray& bytes, qsizetype i, QStringConverter::Encoding encoding)
{
    // Example: the bytes 0x0A 0x00 read as 0x000A in UTF-16LE and as 0x0A00 in UTF-16BE.
    const uint first = uchar(bytes.at(i));
    if (encoding == QStringConverter::Utf8)
        return first;
    const uint second = uchar(bytes.at(i + 1));
    return encoding == QStringConverter::Utf16LE ? (second << 8 | first) : (first << 8 | second);
}

// The decoder takes UTF-16 as it stands; half of a surrogate pair is no character, and written out it
// would come back as something else.
void replaceLoneSurrogates(QString& text)
{
    // A valid high-low pair is stepped over whole. Any other surrogate, whether a high one with no
    // low after it or a low one on its own, becomes U+FFFD.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
}

QString decodeLine(const QByteArray& content, QStringConverter::Encoding encoding)
{
    // Stateless decodes each line on its own. ConvertInitialBom keeps a leading mark as a
    // character, so the removal below strips it together with any inner ones.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(content);
    if (encoding != QStringConverter::Utf8)
        replaceLoneSurrogates(text);
    // A file put together from others carries their byte-order marks inside; none is ever part of a field.
    text.remove(byteOrderMark);
    return text;
}

} // namespace

StoredText splitStoredText(const QByteArray& bytes)
{
    StoredText stored;
    qsizetype skip = 0;
    // Without a mark the bytes are read as UTF-8, StoredText's default; a UTF-8 mark is only
    // skipped.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        skip = 3;
    } else if (bytes.startsWith("\xFF\xFE")) {
        stored.encoding = QStringConverter::Utf16LE;
        skip = 2;
    } else if (bytes.startsWith("\xFE\xFF")) {
        stored.encoding = QStringConverter::Utf16BE;
        skip = 2;
    }
    stored.byteOrderMark = bytes.left(skip);

    const QStringConverter::Encoding encoding = stored.encoding;
    const auto addLine = [&](QByteArray content, QByteArray ending) {
        QString text = decodeLine(content, encoding);
        stored.lines.append({std::move(content), std::move(ending), std::move(text)});
    };
    // Line ends are searched unit by unit, so a 0x0A byte inside a UTF-16 character is not taken
    // for an LF.
    const qsizetype unit = encoding == QStringConverter::Utf8 ? 1 : 2;
    const qsizetype size = bytes.size();
    qsizetype start = skip;
    qsizetype i = skip;
    // In UTF-16 an odd last byte never forms a unit; it stays in the last line's content.
    while (i + unit <= size) {
        const uint c = unitAt(bytes, i, encoding);
        if (c != '\r' && c != '\n') {
            i += unit;
            continue;
        }
        qsizetype end = i + unit;
        // CR then LF is one ending, and a lone CR or LF ends a line too. Example: "a\r\nb\n" gives
        // "a" ended by CR LF and "b" ended by LF, with no empty line after it.
        if (c == '\r' && end + unit <= size && unitAt(bytes, end, encoding) == '\n')
            end += unit;
        addLine(bytes.mid(start, i - start), bytes.mid(i, end - i));
        start = i = end;
    }
    // Bytes after the last line end form a line with an empty ending; empty input gives no lines.
    if (start < size)
        addLine(bytes.mid(start), QByteArray());
    return stored;
}

QByteArray encodeText(const QString& text, QStringConverter::Encoding encoding)
{
    QStringEncoder encoder(encoding, QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

QStringList decodeLines(const QByteArray& bytes)
{
    QStringList lines;
    for (const StoredLine& line : splitStoredText(bytes).lines)
        lines.append(line.text);
    return lines;
}

std::optional<QByteArray> loadBytes(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    // A missing file is not an error, but one that exists and cannot be opened or read raises.
    if (!file.open(QIODevice::ReadOnly))
        throw fileOpenError(path, file.errorString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw fileReadError(path, file.errorString());
    return bytes;
}

QStringList loadLines(const QString& path)
{
    const std::optional<QByteArray> bytes = loadBytes(path);
    return bytes ? decodeLines(*bytes) : QStringList();
}

void saveBytes(const QString& path, const QByteArray& bytes)
{
    QString error;
    if (!platform::writeFileAtomically(path, bytes, &error))
        throw fileCreateError(path, error);
}

void saveLines(const QString& path, const QStringList& lines)
{
    QByteArray bytes;
    // Every line, the last included, gets CR LF; an empty list writes an empty file.
    for (const QString& line : lines) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    saveBytes(path, bytes);
}

} // namespace textfile
