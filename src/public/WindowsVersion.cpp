#include "public/WindowsVersion.h"

#include "platform/Version.h"

namespace {
constexpr int kPlatformWin95Family = 1;
constexpr int kPlatformNtFamily = 2;
} // namespace

TWinVersion GetWinVersion()
{
    const platform::OsVersionFacts facts = platform::osVersionFacts();
    if (!facts.queried)
        return wvUnknown;
    if (facts.platformId == kPlatformWin95Family) {
        if (facts.major != 4)
            return wvUnknown;
        switch (facts.minor) {
        case 0:
            return wvWin95;
        case 10:
            return facts.servicePack.size() > 1 && facts.servicePack.at(1) == QLatin1Char('A') ? wvWin98SE : wvWin98;
        case 90:
            return wvWinME;
        default:
            return wvUnknown;
        }
    }
    if (facts.platformId == kPlatformNtFamily) {
        if (facts.major <= 4)
            return wvWinNT;
        if (facts.major == 5)
            return facts.minor == 0 ? wvWin2000 : facts.minor == 1 ? wvWinXP : wvUnknown;
        return wvWinVista;
    }
    return wvUnknown;
}

TWinVersion GetWinVersionEx()
{
    const platform::OsVersionFacts facts = platform::osVersionFacts();
    if (!facts.queried)
        return wvUnknown;
    if (facts.major <= 5)
        return wvXPorBelow;
    if (facts.major == 6 && facts.minor == 0)
        return wvWinVista;
    if (facts.major == 6 && facts.minor == 1)
        return wvWin7;
    return wvWin8orHigh;
}
