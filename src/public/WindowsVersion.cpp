/*
 * Maps the version facts the platform reports to WindowsVersion values. windowsVersion tells the
 * 9x family from the NT family by platform id and picks a release by major and minor number.
 * windowsVersionClass ignores the platform id and sorts by major and minor alone. Both give
 * Unknown when the facts could not be queried.
 */
#include "public/WindowsVersion.h"

#include "platform/Version.h"

namespace {
constexpr int kPlatformWin95Family = 1;
constexpr int kPlatformNtFamily = 2;
} // namespace

WindowsVersion windowsVersion()
{
    const platform::OsVersionFacts facts = platform::osVersionFacts();
    if (!facts.queried)
        return WindowsVersion::Unknown;
    if (facts.platformId == kPlatformWin95Family) {
        if (facts.major != 4)
            return WindowsVersion::Unknown;
        switch (facts.minor) {
        case 0:
            return WindowsVersion::Win95;
        case 10:
            // Win98SE when the service-pack text has 'A' as its second character, as in " A";
            // shorter or other text gives Win98.
            return facts.servicePack.size() > 1 && facts.servicePack.at(1) == QLatin1Char('A') ? WindowsVersion::Win98SE
                                                                                               : WindowsVersion::Win98;
        case 90:
            return WindowsVersion::WinME;
        default:
            return WindowsVersion::Unknown;
        }
    }
    if (facts.platformId == kPlatformNtFamily) {
        if (facts.major <= 4)
            return WindowsVersion::WinNT;
        if (facts.major == 5)
            return facts.minor == 0   ? WindowsVersion::Win2000
                   : facts.minor == 1 ? WindowsVersion::WinXP
                                      : WindowsVersion::Unknown;
        // Every NT release from major 6 on is WinVista here, so this function never gives Win7 or
        // Win8orHigh.
        return WindowsVersion::WinVista;
    }
    return WindowsVersion::Unknown;
}

WindowsVersion windowsVersionClass()
{
    const platform::OsVersionFacts facts = platform::osVersionFacts();
    if (!facts.queried)
        return WindowsVersion::Unknown;
    if (facts.major <= 5)
        return WindowsVersion::XPorBelow;
    if (facts.major == 6 && facts.minor == 0)
        return WindowsVersion::WinVista;
    if (facts.major == 6 && facts.minor == 1)
        return WindowsVersion::Win7;
    // Anything past 6.1, such as 6.2 or 10.0, is Win8orHigh.
    return WindowsVersion::Win8orHigh;
}
