#pragma once

// Starting a program with raised rights, the identity tests that decide whether to ask for them, and the
// reading of the VPN dialler's result text.

#include "public/WindowsVersion.h"

#include <QString>

#include <cstdint>
#include <initializer_list>

class QWidget;

enum TExecuteFileOption : std::uint8_t { eoHide = 0, eoWait = 1, eoElevate = 2 };

// A set of TExecuteFileOption: one byte, bit n for the value n.
class TExecuteFileOptions
{
public:
    constexpr TExecuteFileOptions() = default;
    constexpr TExecuteFileOptions(std::initializer_list<TExecuteFileOption> options)
    {
        for (TExecuteFileOption option : options)
            m_bits = static_cast<std::uint8_t>(m_bits | bit(option));
    }
    constexpr bool contains(TExecuteFileOption option) const { return (m_bits & bit(option)) != 0; }
    constexpr std::uint8_t toByte() const { return m_bits; }

private:
    static constexpr std::uint8_t bit(TExecuteFileOption option) { return static_cast<std::uint8_t>(1u << option); }
    std::uint8_t m_bits = 0;
};

// The exit code read while a program still runs.
inline constexpr std::uint32_t STILL_ACTIVE = 259;

// Root, or a member of the sudo, wheel or admin group. Raises CorvaneError when the groups cannot be read.
bool IsAdministrator();
// Running with effective user id 0.
bool IsElevated();

// Whether a start asks for raised rights ("runas"): with eoElevate, always except on Windows XP when the
// client already has them.
bool RequestsElevation(TExecuteFileOptions options, TWinVersion version, bool elevated);

// Starts a program (parameters split by the Windows quoting rules, never through a shell). Raised rights
// are asked for through pkexec when RequestsElevation holds and we are not root yet. With eoWait it waits
// while the program runs and the application is not terminating. Result: 0 without eoWait, else the exit
// code (STILL_ACTIVE when the wait was given up); 0xFFFFFFFF on a failed start with the reason in
// errorText, which is emptied on success.
std::uint32_t RunUACExeFile(QWidget* owner, const QString& fileName, const QString& parameters,
                            TExecuteFileOptions options, QString& errorText);

// Tells a waiting RunUACExeFile that the application is terminating (also set when Qt's event loop ends).
void setApplicationTerminating(bool terminating);

// Result code and message of the dialler's result text; -1654 when a tag is missing, -199 when the code
// is not an integer.
int decodeOZVPNDialResult(const QString& text, QString& message);
