#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringConverter>
#include <QStringList>

#include <optional>

// The client's text files (log, login history, saved logins): UTF-8, lines ended by CR LF, read and
// written whole. Reading honours a UTF-8 or UTF-16 byte-order mark and takes CR, LF or CR LF as a line
// end; a byte-order mark (U+FEFF) is never part of the text, wherever it stands. Writing puts no
// byte-order mark and replaces the file atomically, readable by its owner only.
namespace textfile {

// The lines of the file; a missing file gives no lines. Raises FileError when it cannot be read.
QStringList loadLines(const QString& path);

// Replaces the file with the lines, each ended by CR LF. Raises FileError when it cannot be written.
void saveLines(const QString& path, const QStringList& lines);

// Decodes a file's bytes by its byte-order mark (UTF-8 without one) and splits them into lines.
QStringList decodeLines(const QByteArray& bytes);

// One line as the file stores it, so that it can be written back byte for byte.
struct StoredLine
{
    QByteArray content; // the line's bytes without its line end
    QByteArray ending;  // its line end as stored (CR LF, LF or CR); empty for a last line without one
    QString text;       // the line decoded; what could not be decoded is U+FFFD, byte-order marks are left out
};

// A file's bytes taken apart: the byte-order mark it starts with, the encoding that selects and its lines.
struct StoredText
{
    QByteArray byteOrderMark;
    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    QList<StoredLine> lines;
};

StoredText splitStoredText(const QByteArray& bytes);

// The text in the encoding of a stored file, without a byte-order mark.
QByteArray encodeText(const QString& text, QStringConverter::Encoding encoding);

// The file's bytes; nothing for a missing file. Raises FileError when it cannot be read.
std::optional<QByteArray> loadBytes(const QString& path);

// Replaces the file with the bytes. Raises FileError when it cannot be written.
void saveBytes(const QString& path, const QByteArray& bytes);

} // namespace textfile
