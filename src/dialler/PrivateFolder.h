#pragma once

#include <QByteArray>
#include <QString>

// A fresh folder that only we can enter, for the credentials file and OpenVPN's log. It is held open, so
// files are written and removed through the folder we made even if its name is swapped for a link
// meanwhile: the clean-up never empties a folder someone else pointed us at.
class PrivateFolder
{
public:
    // Creates "<parent>/wendrel-XXXXXX" with mode 0700.
    explicit PrivateFolder(const QString& parent);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    bool isValid() const { return m_fd >= 0; }
    QString errorString() const { return m_error; }
    QString path() const { return m_path; }
    QString filePath(const QString& name) const { return m_path + QLatin1Char('/') + name; }

    // Creates the file new in the folder, readable and writable by us only.
    bool writeNewFile(const QString& name, const QByteArray& data, QString* error);

    // Removes what the folder holds, then the folder's name if it still names an empty folder. Runs once.
    void remove();

private:
    QString m_path;
    QString m_error;
    int m_fd = -1;
};
