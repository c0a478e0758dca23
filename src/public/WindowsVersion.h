#pragma once

// The Windows version classes by which the client chooses remote desktop templates and process rules.
// This platform reports itself through platform::osVersionFacts(); tests inject other systems.

#include <cstdint>

enum class WindowsVersion : std::uint8_t {
    Unknown,
    Win95,
    Win98,
    Win98SE,
    WinNT,
    WinME,
    Win2000,
    WinXP,
    WinVista,
    XPorBelow,
    Win7,
    Win8orHigh
};

WindowsVersion windowsVersion();
WindowsVersion windowsVersionClass();
