#pragma once

#include <QString>

#include <stdexcept>

// The error the client's routines raise; windows catch it where the user acts and show its message.
class CorvaneError : public std::runtime_error
{
public:
    explicit CorvaneError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// A file that cannot be read or written.
class FileError : public CorvaneError
{
public:
    using CorvaneError::CorvaneError;
};

// Errors raised in several places, each in the same words wherever it arises.

// A text that should read as an integer and does not.
CorvaneError notAnIntegerError(const QString& text);

// A file that cannot be opened, read or created. reason is what the system or Qt said; it may be empty.
FileError fileOpenError(const QString& path, const QString& reason);
FileError fileReadError(const QString& path, const QString& reason);
FileError fileCreateError(const QString& path, const QString& reason);
