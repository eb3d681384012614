/*
 * Converts channels to text and back through one switch, so the lookup accepts exactly what
 * rawValue writes; a new channel must also join allVersions to be found.
 */
#include "app/Service/AppCastInfo.h"

namespace app {

std::string_view AppCastInfo::rawValue(Version version) {
    switch (version) {
        case Version::live: return "live";
        case Version::beta: return "beta";
        case Version::alpha: return "alpha";
    }
    return "live";
}

std::optional<AppCastInfo::Version> AppCastInfo::versionFromRawValue(std::string_view text) {
    for (Version version : allVersions)
        if (rawValue(version) == text) return version;
    return std::nullopt;
}

}  // namespace app
