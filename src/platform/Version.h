#pragma once

#include <QString>

#include <optional>

// What the program knows about itself and the system it runs on.
namespace platform {

// The program's four-part version, compiled in from the one version the build sets.
struct FileVersion
{
    quint16 major = 0;
    quint16 minor = 0;
    quint16 release = 0;
    quint16 build = 0;
};

// Nothing when the program carries no version (only a test can make that so).
std::optional<FileVersion> programFileVersion();
// Tests set another version, or none; std::nullopt brings back the compiled-in one.
void setProgramFileVersionForTesting(std::optional<std::optional<FileVersion>> version);

// The answer of Windows' version query: the platform identifier (1 the Windows 95 family, 2 the NT
// family), major and minor version and the service-pack text. This platform reports itself as platform
// 2, version 10.0, so the rules for current Windows systems apply.
struct OsVersionFacts
{
    bool queried = true; // false: the query failed
    int platformId = 2;
    int major = 10;
    int minor = 0;
    QString servicePack;
};

OsVersionFacts osVersionFacts();
// Tests put in the facts of another system; std::nullopt brings back this platform's own.
void setOsVersionFactsForTesting(std::optional<OsVersionFacts> facts);

} // namespace platform
