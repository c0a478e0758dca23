#pragma once

#include <QString>
#include <QStringList>

// An ini file: sections of key=value lines. Sections and keys are found without regard to case;
// values are kept exactly as written. Writing the file back keeps every line that was not changed byte
// for byte (comments, blank lines, line ends, other sections and keys, also a value that could not be
// decoded exactly) and writes new and changed lines in the file's own encoding (UTF-8 or, after a
// byte-order mark, UTF-16), ended as the file's first line (CR LF in a new file). Changes stay in memory
// until updateFile().
class IniFile
{
public:
    enum class Contents { FromFile, Empty };
    // Reads the file when it exists (a missing file is empty; one that cannot be read raises FileError).
    // Contents::Empty starts without reading it; the file is reached only by updateFile().
    explicit IniFile(const QString& fileName, Contents contents = Contents::FromFile);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    QString fileName() const;

    QString readString(const QString& section, const QString& key, const QString& defaultValue) const;
    int readInteger(const QString& section, const QString& key,
                    int defaultValue) const; // a non-number gives the default
    bool readBool(const QString& section, const QString& key, bool defaultValue) const; // "0" false, other numbers true
    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    QStringList readSection(const QString& section) const; // the section's keys, in file order

    // A line break in the value becomes a blank: a value is one line of the file.
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value); // written as 1 or 0
    void deleteKey(const QString& section, const QString& key);
    void eraseSection(const QString& section);

    // Writes the file (aside, then replaced; readable by its owner only). Raises FileError on failure.
    void updateFile();

private:
    struct Data;
    Data* d;
};
