#pragma once

#include <QString>
#include <QStringList>

// The client's text files (log, login history, saved logins): UTF-8, lines ended by CR LF, read and
// written whole. Reading honours a UTF-8 or UTF-16 byte-order mark and takes CR, LF or CR LF as a line
// end; writing puts no byte-order mark and replaces the file atomically, readable by its owner only.
namespace textfile {

// The lines of the file; a missing file gives no lines. Raises FileError when it cannot be read.
QStringList loadLines(const QString& path);

// Replaces the file with the lines, each ended by CR LF. Raises FileError when it cannot be written.
void saveLines(const QString& path, const QStringList& lines);

// Decodes a file's bytes by its byte-order mark (UTF-8 without one) and splits them into lines.
QStringList decodeLines(const QByteArray& bytes);

} // namespace textfile
