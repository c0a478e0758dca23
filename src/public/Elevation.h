#pragma once

// Starting a program with raised rights, the identity tests that decide whether to ask for them, and the
// reading of the VPN dialler's result text.

#include "public/WindowsVersion.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>

enum class ExecuteOption : std::uint8_t { Hide = 0, Wait = 1, Elevate = 2 };

// A set of ExecuteOption: one byte, bit n for the value n.
class ExecuteOptions
{
public:
    constexpr ExecuteOptions() = default;
    constexpr ExecuteOptions(std::initializer_list<ExecuteOption> options)
    {
        for (ExecuteOption option : options)
            m_bits = static_cast<std::uint8_t>(m_bits | bit(option));
    }
    constexpr bool contains(ExecuteOption option) const { return (m_bits & bit(option)) != 0; }
    constexpr std::uint8_t toByte() const { return m_bits; }

private:
    static constexpr std::uint8_t bit(ExecuteOption option)
    {
        return static_cast<std::uint8_t>(1u << static_cast<unsigned>(option));
    }
    std::uint8_t m_bits = 0;
};

// The exit code read while a program still runs.
inline constexpr std::uint32_t stillActiveExitCode = 259;

// Root, or a member of the sudo, wheel or admin group. Raises CorvaneError when the groups cannot be read.
bool isAdministrator();
// Running with effective user id 0.
bool isElevated();

// Whether a start asks for raised rights ("runas"): with ExecuteOption::Elevate, always except on Windows XP when the
// client already has them.
bool requestsElevation(ExecuteOptions options, WindowsVersion version, bool elevated);

// Starts a program (parameters split by the Windows quoting rules, never through a shell). Raised rights
// are asked for through pkexec when requestsElevation holds and we are not root yet. With ExecuteOption::Wait it waits
// while the program runs and the application is not terminating. Result: 0 without ExecuteOption::Wait, else the exit
// code (stillActiveExitCode when the wait was given up); 0xFFFFFFFF on a failed start with the reason in
// errorText, which is emptied on success. A standard input (with ExecuteOption::Wait only) reaches the program
// through a pipe: what must not stand on a command line, where every local user can read it.
std::uint32_t runElevated(const QString& fileName, const QString& parameters, ExecuteOptions options,
                          QString& errorText, const QByteArray& standardInput = QByteArray());

// Tells a waiting runElevated that the application is terminating (also set when Qt's event loop ends).
void setApplicationTerminating(bool terminating);

// The dialler's result file, in the dialling user's folder (dialResultFolder() in ClientFolders.h), and
// the most it may hold: the client refuses a larger one, the dialler never writes one.
inline constexpr char dialResultFileName[] = "ozvpn.data";
inline constexpr qint64 dialResultMaxBytes = 8192;

// Result code and message of the dialler's result text; -1654 when a tag is missing, -199 when the code
// is not an integer.
int decodeDialResult(const QString& text, QString& message);
