#pragma once

#include <QList>
#include <QString>

#include <optional>

// A small typed settings store standing in for the Windows registry: keys (paths separated by '\') hold
// named values that are either a DWORD or a string. Key paths and value names are found without regard
// to case. The store is a text file: the user's lives in $XDG_CONFIG_HOME/corvane/, the system-wide one
// beside the installed program. A value keeps its type, so a value of the wrong type is recognisable.
//
// Use: load(), read or change, save(). save() replaces the file atomically.
namespace platform {

enum class RegistryHive { CurrentUser, LocalMachine };

enum class RegistryValueType { None, DWord, String, Other };

class Registry
{
public:
    explicit Registry(RegistryHive hive);
    explicit Registry(const QString& storeFile, bool privateToUser = true);

    // The file of a hive's store.
    static QString storeFileOf(RegistryHive hive);

    QString storeFile() const { return m_file; }

    // Reads the store. A missing file is an empty store. False, with the reason, when the file exists but
    // cannot be read.
    bool load(QString* error = nullptr);
    // Replaces the file with the store (its folder is created when missing). False, with the reason, when
    // it cannot be written.
    bool save(QString* error = nullptr) const;

    bool keyExists(const QString& key) const;
    void createKey(const QString& key);

    RegistryValueType valueType(const QString& key, const QString& name) const;
    // The value, or nothing when it is missing or of another type.
    std::optional<quint32> readDword(const QString& key, const QString& name) const;
    std::optional<QString> readString(const QString& key, const QString& name) const;

    // Writing a value creates its key when missing and replaces a value of the same name, whatever its type.
    void writeDword(const QString& key, const QString& name, quint32 value);
    void writeString(const QString& key, const QString& name, const QString& value);
    // True when the value existed.
    bool deleteValue(const QString& key, const QString& name);

private:
    struct Value
    {
        QString name;
        RegistryValueType type = RegistryValueType::None;
        QString data; // decimal for a DWORD, the text for a string, as stored for another type
        QString rawType;
    };
    struct Key
    {
        QString path;
        QList<Value> values;
    };

    const Key* findKey(const QString& key) const;
    Key& keyFor(const QString& key);
    const Value* findValue(const QString& key, const QString& name) const;
    void setValue(const QString& key, Value value);

    QString m_file;
    bool m_private = true;
    QList<Key> m_keys;
};

} // namespace platform
