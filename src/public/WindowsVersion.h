#pragma once

// The Windows version classes by which the client chooses remote desktop templates and process rules.
// This platform reports itself through platform::osVersionFacts(); tests inject other systems.

#include <cstdint>

enum TWinVersion : std::uint8_t {
    wvUnknown,
    wvWin95,
    wvWin98,
    wvWin98SE,
    wvWinNT,
    wvWinME,
    wvWin2000,
    wvWinXP,
    wvWinVista,
    wvXPorBelow,
    wvWin7,
    wvWin8orHigh
};

TWinVersion GetWinVersion();
TWinVersion GetWinVersionEx();
