/*
 * Gives the compiled-in version and fixed system facts, unless a test has stored an override in a
 * function-local static.
 */
#include "platform/Version.h"

namespace platform {
namespace {

// The outer optional says whether a test override is set. The inner one is the version it sets,
// which may be none.
std::optional<std::optional<FileVersion>>& versionOverride()
{
    static std::optional<std::optional<FileVersion>> version;
    return version;
}

std::optional<OsVersionFacts>& factsOverride()
{
    static std::optional<OsVersionFacts> facts;
    return facts;
}

} // namespace

std::optional<FileVersion> programFileVersion()
{
    if (versionOverride())
        return *versionOverride();
    // The four numbers come from build-time macros.
    return FileVersion{CORVANE_VERSION_MAJOR, CORVANE_VERSION_MINOR, CORVANE_VERSION_PATCH, CORVANE_VERSION_BUILD};
}

void setProgramFileVersionForTesting(std::optional<std::optional<FileVersion>> version)
{
    versionOverride() = std::move(version);
}

OsVersionFacts osVersionFacts()
{
    if (factsOverride())
        return *factsOverride();
    return OsVersionFacts{};
}

void setOsVersionFactsForTesting(std::optional<OsVersionFacts> facts)
{
    factsOverride() = std::move(facts);
}

} // namespace platform
