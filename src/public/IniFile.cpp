#include "public/IniFile.h"

#include "platform/Files.h"
#include "public/Errors.h"
#include "public/TextFile.h"

#include <QFile>

namespace {

enum class LineKind { Other, Section, Entry };

struct Line
{
    LineKind kind = LineKind::Other;
    QString text;  // the line as read or written
    QString name;  // section name or key, trimmed
    QString value; // an entry's value, everything after the first '='
    // The line's bytes as read, so that a line nothing changed is written back exactly as it was, also
    // when it could not be decoded exactly; empty for a line made or changed here.
    QByteArray stored;
    QByteArray ending; // the line end as read; empty for a new line or a last line without one
};

Line parseLine(const QString& text)
{
    Line line;
    line.text = text;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#')))
        return line;
    if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
        line.kind = LineKind::Section;
        line.name = trimmed.mid(1, trimmed.size() - 2).trimmed();
        return line;
    }
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return line;
    line.kind = LineKind::Entry;
    line.name = text.left(eq).trimmed();
    line.value = text.mid(eq + 1);
    return line;
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A value is one line of the file: a line break in it would make keys or sections of its own.
QString oneLine(QString value)
{
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return value;
}

} // namespace

struct IniFile::Data
{
    QString fileName;
    QList<Line> lines;
    // New and changed lines are written in the file's own encoding, after its byte-order mark, and end as
    // its first line does (CR LF in a new file).
    QByteArray byteOrderMark;
    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    QByteArray lineEnd = QByteArrayLiteral("\r\n");

    // Index of the section's header line, or -1.
    qsizetype sectionStart(const QString& section) const
    {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines.at(i).kind == LineKind::Section && sameName(lines.at(i).name, section))
                return i;
        }
        return -1;
    }

    // One past the section's last line.
    qsizetype sectionEnd(qsizetype start) const
    {
        qsizetype i = start + 1;
        while (i < lines.size() && lines.at(i).kind != LineKind::Section)
            ++i;
        return i;
    }

    qsizetype entryIndex(const QString& section, const QString& key) const
    {
        const qsizetype start = sectionStart(section);
        if (start < 0)
            return -1;
        const qsizetype end = sectionEnd(start);
        for (qsizetype i = start + 1; i < end; ++i) {
            if (lines.at(i).kind == LineKind::Entry && sameName(lines.at(i).name, key))
                return i;
        }
        return -1;
    }
};

IniFile::IniFile(const QString& fileName, Contents contents) : d(new Data)
{
    d->fileName = fileName;
    if (contents == Contents::Empty)
        return;
    std::optional<QByteArray> bytes;
    try {
        bytes = textfile::loadBytes(fileName);
    } catch (...) {
        delete d;
        throw;
    }
    if (!bytes)
        return;
    textfile::StoredText stored = textfile::splitStoredText(*bytes);
    d->byteOrderMark = stored.byteOrderMark;
    d->encoding = stored.encoding;
    d->lineEnd = stored.lines.isEmpty() || stored.lines.constFirst().ending.isEmpty()
                     ? textfile::encodeText(QStringLiteral("\r\n"), d->encoding)
                     : stored.lines.constFirst().ending;
    for (textfile::StoredLine& storedLine : stored.lines) {
        Line line = parseLine(storedLine.text);
        line.stored = std::move(storedLine.content);
        line.ending = std::move(storedLine.ending);
        d->lines.append(std::move(line));
    }
}

IniFile::~IniFile()
{
    delete d;
}

QString IniFile::fileName() const
{
    return d->fileName;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const qsizetype i = d->entryIndex(section, key);
    return i < 0 ? defaultValue : d->lines.at(i).value;
}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const
{
    const QString text = readString(section, key, QString()).trimmed();
    bool ok = false;
    int value = text.toInt(&ok, 10);
    if (!ok && (text.startsWith(QStringLiteral("0x")) || text.startsWith(QStringLiteral("0X"))))
        value = text.mid(2).toInt(&ok, 16);
    return ok ? value : defaultValue;
}

bool IniFile::readBool(const QString& section, const QString& key, bool defaultValue) const
{
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool IniFile::sectionExists(const QString& section) const
{
    return d->sectionStart(section) >= 0;
}

bool IniFile::valueExists(const QString& section, const QString& key) const
{
    return d->entryIndex(section, key) >= 0;
}

QStringList IniFile::readSection(const QString& section) const
{
    QStringList keys;
    const qsizetype start = d->sectionStart(section);
    if (start < 0)
        return keys;
    const qsizetype end = d->sectionEnd(start);
    for (qsizetype i = start + 1; i < end; ++i) {
        if (d->lines.at(i).kind == LineKind::Entry)
            keys.append(d->lines.at(i).name);
    }
    return keys;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    const QString clean = oneLine(value);
    const qsizetype existing = d->entryIndex(section, key);
    if (existing >= 0) {
        Line& line = d->lines[existing];
        line.value = clean;
        line.text = line.name + QLatin1Char('=') + clean;
        line.stored.clear();
        return;
    }
    const Line entry = parseLine(key.trimmed() + QLatin1Char('=') + clean);
    const qsizetype start = d->sectionStart(section);
    if (start < 0) {
        if (!d->lines.isEmpty() && !d->lines.last().text.trimmed().isEmpty())
            d->lines.append(Line{});
        d->lines.append(parseLine(QLatin1Char('[') + section + QLatin1Char(']')));
        d->lines.append(entry);
        return;
    }
    // After the section's last entry: blank lines and comments before the next section belong to that one.
    qsizetype at = d->sectionEnd(start);
    while (at > start + 1 && d->lines.at(at - 1).kind == LineKind::Other)
        --at;
    d->lines.insert(at, entry);
}

void IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::deleteKey(const QString& section, const QString& key)
{
    const qsizetype i = d->entryIndex(section, key);
    if (i >= 0)
        d->lines.removeAt(i);
}

void IniFile::eraseSection(const QString& section)
{
    qsizetype start;
    while ((start = d->sectionStart(section)) >= 0)
        d->lines.remove(start, d->sectionEnd(start) - start);
}

void IniFile::updateFile()
{
    const qsizetype unit = d->encoding == QStringConverter::Utf8 ? 1 : 2;
    QByteArray bytes = d->byteOrderMark;
    for (qsizetype i = 0; i < d->lines.size(); ++i) {
        const Line& line = d->lines.at(i);
        const bool last = i + 1 == d->lines.size();
        // Half of a UTF-16 code unit at the end of the file would shift every line written after it.
        const bool keep = !line.stored.isEmpty() && (line.stored.size() % unit == 0 || last);
        bytes += keep ? line.stored : textfile::encodeText(line.text, d->encoding);
        // A line that ended the file without a line end gets one when others now follow it.
        if (!line.ending.isEmpty())
            bytes += line.ending;
        else if (!keep || !last)
            bytes += d->lineEnd;
    }
    textfile::saveBytes(d->fileName, bytes);
}
