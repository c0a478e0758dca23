/*
 * Keeps the store in memory as a list of keys, each holding its values in order, and reads and
 * writes it as a line-based text file. load() parses "[key]" header lines and "name=tag:data"
 * lines, using the escaping of escaped and unescaped, into Value records; save() writes them back
 * in the same order. Lookups go through findKey and findValue, which compare normalized paths and
 * names without regard to case. Writes go through keyFor, which creates a key with its missing
 * parents, and setValue. A value of an unknown type keeps its tag and text as read, so a load
 * followed by a save writes it back unchanged.
 */
#include "platform/Registry.h"

#include "platform/ErrorTexts.h"
#include "platform/Files.h"
#include "platform/Folders.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace platform {
namespace {

// The tags written before the colon of a value line; a value with any other tag is read as Other.
const QString kDwordTag = QStringLiteral("dword");
const QString kStringTag = QStringLiteral("sz");

// "SOFTWARE\\Velmar\\" and "software\\velmar" name one key.
QString normalizedKey(const QString& key)
{
    // Splitting on '\' and skipping empty parts drops leading, trailing and doubled separators, so
    // "\A\\B\" becomes "A\B"; case is left alone, because every comparison goes through sameName.
    return key.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\'));
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Names and texts may hold anything; in the file every character that means something to the format is
// escaped with a backslash.
QString escaped(const QString& text)
{
    // Newline and carriage return become "\n" and "\r", so a value stays on one line. A backslash
    // goes before '\', '=', '[' and ';', so a name is never taken for the separator, a key header
    // or a comment: "a=b" is written "a\=b".
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char('\\') || c == QLatin1Char('=') || c == QLatin1Char('[') || c == QLatin1Char(';'))
            out += QLatin1Char('\\') + c;
        else
            out += c;
    }
    return out;
}

// A backslash takes the next character as it stands, except 'n' and 'r', which become newline and
// carriage return; a backslash that ends the text is kept as it is.
QString unescaped(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text.at(i);
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            c = text.at(++i);
            if (c == QLatin1Char('n'))
                c = QLatin1Char('\n');
            else if (c == QLatin1Char('r'))
                c = QLatin1Char('\r');
        }
        out += c;
    }
    return out;
}

// Position of the first '=' that is not escaped, or -1.
qsizetype separatorOf(const QString& line)
{
    // A backslash skips the character after it, so an escaped '=' in a name is passed over: in
    // "a\=b=sz:x" the result is 4.
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == QLatin1Char('\\'))
            ++i;
        else if (line.at(i) == QLatin1Char('='))
            return i;
    }
    return -1;
}

} // namespace

Registry::Registry(RegistryHive hive) : m_file(storeFileOf(hive)), m_private(hive == RegistryHive::CurrentUser)
{}

Registry::Registry(const QString& storeFile, bool privateToUser) : m_file(storeFile), m_private(privateToUser)
{}

// An empty path, when there is no config folder, makes load and save fail with noConfigFolder's
// text.
QString Registry::storeFileOf(RegistryHive hive)
{
    if (hive == RegistryHive::LocalMachine)
        return programDir() + QStringLiteral("/machine.reg");
    const QString config = configDir();
    return config.isEmpty() ? QString() : config + QStringLiteral("/corvane/settings.reg");
}

bool Registry::load(QString* error)
{
    // Emptied before any check, so a failed load leaves an empty store rather than the previous
    // contents.
    m_keys.clear();
    if (m_file.isEmpty()) {
        if (error)
            *error = noConfigFolder();
        return false;
    }
    QFile file(m_file);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QString text = QString::fromUtf8(file.readAll());
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return false;
    }
    Key* current = nullptr;
    // Splitting on '\n' and chopping a trailing '\r' reads files with either line ending.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // keyFor normalizes the header and merges a repeated header, in any case, into the key
            // that already exists.
            current = &keyFor(line.mid(1, line.size() - 2));
            continue;
        }
        const qsizetype eq = separatorOf(line);
        // eq <= 0 drops a line with no '=' or with an empty name; a value line before the first
        // header is dropped too.
        if (!current || eq <= 0)
            continue; // a line we do not understand is dropped rather than guessed at
        Value value;
        value.name = unescaped(QStringView(line).left(eq));
        const QString rest = line.mid(eq + 1);
        // The first colon splits tag from data: "x=sz:a:b" gives tag "sz" and data "a:b". With no
        // colon the tag is empty and the value is Other.
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        value.rawType = colon < 0 ? QString() : rest.left(colon);
        const QString data = colon < 0 ? rest : rest.mid(colon + 1);
        bool isNumber = false;
        // The dword tag counts only when the data parses as an unsigned 32-bit decimal;
        // "n=dword:abc" stays Other with its tag, so readDword gives nothing for it.
        if (value.rawType == kDwordTag && (data.toUInt(&isNumber), isNumber)) {
            value.type = RegistryValueType::DWord;
            value.data = data;
        } else if (value.rawType == kStringTag) {
            value.type = RegistryValueType::String;
            value.data = unescaped(data);
        } else {
            value.type = RegistryValueType::Other;
            value.data = data;
        }
        // A later line of the same name, in any case, replaces the earlier one, and the kept value
        // moves to the end of the key's list.
        current->values.removeIf([&](const Value& v) { return sameName(v.name, value.name); });
        current->values.append(value);
    }
    return true;
}

bool Registry::save(QString* error) const
{
    if (m_file.isEmpty()) {
        if (error)
            *error = noConfigFolder();
        return false;
    }
    // The whole text is built first: a comment line, then each key's header followed by its
    // values. Keys without values are written too, so createKey survives a save.
    QString text = QStringLiteral("; Corvane settings: [key], then name=dword:<number> or name=sz:<text>\n");
    for (const Key& key : m_keys) {
        text += QLatin1Char('[') + key.path + QStringLiteral("]\n");
        for (const Value& value : key.values) {
            QString data;
            switch (value.type) {
            case RegistryValueType::DWord:
                data = kDwordTag + QLatin1Char(':') + value.data;
                break;
            case RegistryValueType::String:
                data = kStringTag + QLatin1Char(':') + escaped(value.data);
                break;
            // Other values go back with their stored tag and data untouched, or the data alone
            // when there was no tag, so "x=hex:01" is written as it was read.
            default:
                data = value.rawType.isEmpty() ? value.data : value.rawType + QLatin1Char(':') + value.data;
                break;
            }
            text += escaped(value.name) + QLatin1Char('=') + data + QLatin1Char('\n');
        }
    }
    const QString folder = QFileInfo(m_file).absolutePath();
    if (m_private) {
        if (!ensurePrivateDir(folder, error))
            return false;
        return writeFileAtomically(m_file, text.toUtf8(), error);
    }
    if (!ensureDir(folder, error))
        return false;
    // The system-wide store is read by every user.
    QSaveFile file(m_file);
    const bool opened = file.open(QIODevice::WriteOnly);
    if (opened)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                            QFileDevice::ReadOther);
    // A failure to open, write or commit is reported with the file's error string.
    if (!opened || file.write(text.toUtf8()) < 0 || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

// Linear search after normalizing. The pointer points into m_keys and is good only until m_keys
// next grows.
const Registry::Key* Registry::findKey(const QString& key) const
{
    const QString path = normalizedKey(key);
    for (const Key& k : m_keys) {
        if (sameName(k.path, path))
            return &k;
    }
    return nullptr;
}

// Returns the existing key if any spelling of it matches. Otherwise each missing ancestor is
// appended first: "A\B\C" in an empty store adds "A", "A\B" and "A\B\C" in that order.
Registry::Key& Registry::keyFor(const QString& key)
{
    const QString path = normalizedKey(key);
    for (Key& k : m_keys) {
        if (sameName(k.path, path))
            return k;
    }
    // A key brings its parents with it, as in the registry.
    const QStringList parts = path.split(QLatin1Char('\\'));
    for (qsizetype n = 1; n < parts.size(); ++n) {
        const QString parent = parts.first(n).join(QLatin1Char('\\'));
        if (!findKey(parent))
            m_keys.append(Key{parent, {}});
    }
    m_keys.append(Key{path, {}});
    return m_keys.last();
}

bool Registry::keyExists(const QString& key) const
{
    return findKey(key) != nullptr;
}

void Registry::createKey(const QString& key)
{
    keyFor(key);
}

// A missing key and a missing name both give null.
const Registry::Value* Registry::findValue(const QString& key, const QString& name) const
{
    const Key* k = findKey(key);
    if (!k)
        return nullptr;
    for (const Value& v : k->values) {
        if (sameName(v.name, name))
            return &v;
    }
    return nullptr;
}

RegistryValueType Registry::valueType(const QString& key, const QString& name) const
{
    const Value* v = findValue(key, name);
    return v ? v->type : RegistryValueType::None;
}

// The type check means a string value "5" gives nothing. DWord data was either checked by load or
// written by writeDword, so toUInt parses it.
std::optional<quint32> Registry::readDword(const QString& key, const QString& name) const
{
    const Value* v = findValue(key, name);
    if (!v || v->type != RegistryValueType::DWord)
        return std::nullopt;
    return v->data.toUInt();
}

std::optional<QString> Registry::readString(const QString& key, const QString& name) const
{
    const Value* v = findValue(key, name);
    if (!v || v->type != RegistryValueType::String)
        return std::nullopt;
    return v->data;
}

// A value of the same name is replaced in place, so it keeps its position; the new one may have
// another type.
void Registry::setValue(const QString& key, Value value)
{
    Key& k = keyFor(key);
    for (Value& v : k.values) {
        if (sameName(v.name, value.name)) {
            value.name = v.name; // the first spelling stays, as in the registry
            v = value;
            return;
        }
    }
    k.values.append(value);
}

void Registry::writeDword(const QString& key, const QString& name, quint32 value)
{
    setValue(key, Value{name, RegistryValueType::DWord, QString::number(value), kDwordTag});
}

void Registry::writeString(const QString& key, const QString& name, const QString& value)
{
    setValue(key, Value{name, RegistryValueType::String, value, kStringTag});
}

// Never creates the key. It removes every value of that name, in any case, and leaves the key even
// when it becomes empty.
bool Registry::deleteValue(const QString& key, const QString& name)
{
    const QString path = normalizedKey(key);
    for (Key& k : m_keys) {
        if (sameName(k.path, path))
            return k.values.removeIf([&](const Value& v) { return sameName(v.name, name); }) > 0;
    }
    return false;
}

} // namespace platform
