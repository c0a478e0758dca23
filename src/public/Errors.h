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
