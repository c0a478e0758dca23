/*
 * Writes, removes and reads the desktop autostart entry "<name>.desktop" under the configuration
 * folder. Writing quotes the program path for Exec (desktopExecValue) and then applies the value
 * escapes. Reading undoes the two in reverse order: unescapedValue first, then firstExecArgument.
 * For a path "a\b", the quoting gives "a\\b" and the value escaping doubles that again, so the
 * file holds four backslashes, and reading returns a\b. With no configuration folder the entry
 * path is empty: writing and deleting report noConfigFolder(), and reading finds no entry.
 */
#include "platform/Autostart.h"

#include "platform/ErrorTexts.h"
#include "platform/Files.h"
#include "platform/Folders.h"

#include <QFile>

namespace platform {
namespace {

QString entryPath(const QString& name)
{
    // An empty configuration folder gives an empty path, which callers treat as "no place for
    // entries".
    const QString dir = autostartDir();
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + name + QStringLiteral(".desktop");
}

// A value of a desktop entry is one line; its own escapes are \\, \n, \t, \r and \s.
QString escapedValue(const QString& text)
{
    // Blanks are written as they are; the "\s" escape is only understood when reading.
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else
            out += c;
    }
    return out;
}

QString unescapedValue(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text.at(i);
        // A backslash at the very end is kept as it is; an unknown escape such as "\x" yields just
        // "x", and "\\" yields one backslash.
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar next = text.at(++i);
            c = next == QLatin1Char('n')   ? QLatin1Char('\n')
                : next == QLatin1Char('r') ? QLatin1Char('\r')
                : next == QLatin1Char('t') ? QLatin1Char('\t')
                : next == QLatin1Char('s') ? QLatin1Char(' ')
                                           : next;
        }
        out += c;
    }
    return out;
}

// The first argument of an Exec line, undoing the quoting of desktopExecValue.
QString firstExecArgument(const QString& exec)
{
    QString out;
    // An unquoted value is cut at the first blank, with "%%" halved, so "/usr/bin/app %u" gives
    // "/usr/bin/app".
    if (!exec.startsWith(QLatin1Char('"')))
        return exec.section(QLatin1Char(' '), 0, 0).replace(QStringLiteral("%%"), QStringLiteral("%"));
    for (qsizetype i = 1; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        // The first unescaped quote ends the argument; without a closing quote, everything after
        // the opening one is taken.
        if (c == QLatin1Char('"'))
            break;
        if (c == QLatin1Char('\\') && i + 1 < exec.size())
            out += exec.at(++i);
        else if (c == QLatin1Char('%') && i + 1 < exec.size() && exec.at(i + 1) == QLatin1Char('%'))
            out += exec.at(++i);
        else
            out += c;
    }
    return out;
}

} // namespace

QString autostartDir()
{
    const QString config = configDir();
    return config.isEmpty() ? QString() : config + QStringLiteral("/autostart");
}

QString desktopExecValue(const QString& programPath)
{
    // Always quoted, so blanks and other reserved characters in the path stay one argument; inside the
    // quotes ", `, $ and \ are escaped, and % is doubled because it starts a field code.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : programPath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    // The value escapes are applied after quoting, so the backslashes added by the quoting are
    // doubled once more.
    return escapedValue(quoted);
}

bool writeAutostartEntry(const QString& name, const QString& title, const QString& programPath, QString* error)
{
    const QString path = entryPath(name);
    if (path.isEmpty()) {
        if (error)
            *error = noConfigFolder();
        return false;
    }
    if (!ensureDir(autostartDir(), error))
        return false;
    // The title goes through the value escapes, so a line break in it cannot begin another key of
    // the entry.
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + escapedValue(title) +
                         QStringLiteral("\nExec=") + desktopExecValue(programPath) +
                         QStringLiteral("\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    return writeFileAtomically(path, text.toUtf8(), error);
}

bool deleteAutostartEntry(const QString& name, QString* error)
{
    const QString path = entryPath(name);
    if (path.isEmpty()) {
        if (error)
            *error = noConfigFolder();
        return false;
    }
    QFile file(path);
    // A missing entry counts as removed; only a failed removal reports QFile's reason.
    if (!file.exists() || file.remove())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

std::optional<QString> autostartEntryProgram(const QString& name)
{
    QFile file(entryPath(name));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The first "Exec=" line wins wherever it stands; the group it belongs to is not checked.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.startsWith(QStringLiteral("Exec=")))
            return firstExecArgument(unescapedValue(line.mid(5).trimmed()));
    }
    // A readable entry without an Exec line gives an empty string, unlike a file that cannot be
    // opened, which gives nothing.
    return QString();
}

} // namespace platform
