#pragma once

// A program's command (its path or name first, then its arguments) as posix_spawn takes it: each part in the
// system's encoding for file names, the list ended by a null. Inside the platform layer only.

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <vector>

namespace platform {

class SpawnArguments
{
public:
    explicit SpawnArguments(const QStringList& command)
    {
        m_encoded.reserve(size_t(command.size()));
        for (const QString& part : command)
            m_encoded.push_back(QFile::encodeName(part));
        for (QByteArray& part : m_encoded)
            m_argv.push_back(part.data());
        m_argv.push_back(nullptr);
    }
    SpawnArguments(const SpawnArguments&) = delete;
    SpawnArguments& operator=(const SpawnArguments&) = delete;

    const char* program() const { return m_argv.front(); }
    char* const* argv() const { return m_argv.data(); }

private:
    std::vector<QByteArray> m_encoded;
    std::vector<char*> m_argv;
};

} // namespace platform
