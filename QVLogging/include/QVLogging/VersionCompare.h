#pragma once
// Tolerant comparison of dotted version texts ("v2.18 beta" compares like 2.18).

#include <string_view>

namespace qvlogging {

enum class VersionOrder { ascending, same, descending };

// `version` against `other`: ascending when `version` is lower.
VersionOrder compareSystemVersion(std::string_view version, std::string_view other);
// True unless `version` is lower than `minVersion`.
bool versionSuppored(std::string_view version, std::string_view minVersion);

}  // namespace qvlogging
