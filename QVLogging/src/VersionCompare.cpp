/*
 * Compares dotted version texts number by number, so "1.10" is newer than "1.9". Text around the
 * version is cut off first, and whatever cannot be read counts as 0 instead of failing.
 */
#include "QVLogging/VersionCompare.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

namespace qvlogging {
namespace {

std::vector<std::uint64_t> components(std::string_view text) {
    constexpr std::string_view kept = "0123456789.";
    const auto first = text.find_first_of(kept);
    if (first == std::string_view::npos) return {0};
    // Keeps everything from the first digit or dot to the last: "v1.2b3.4 beta" becomes "1.2b3.4".
    text = text.substr(first, text.find_last_of(kept) - first + 1);

    std::vector<std::uint64_t> numbers;
    for (;;) {
        const auto dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        // A part must be a number throughout and fit 64 bits. In "1.2b3.4" the middle part stops
        // at "b", giving 1, 0, 4.
        if (part.empty() || error != std::errc() || end != part.data() + part.size()) value = 0;
        numbers.push_back(value);
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return numbers;
}

}  // namespace

VersionOrder compareSystemVersion(std::string_view version, std::string_view other) {
    const auto mine = components(version);
    const auto theirs = components(other);
    const std::size_t length = std::max(mine.size(), theirs.size());
    for (std::size_t i = 0; i < length; ++i) {
        // The shorter version is padded with zeros, so "1.2" and "1.2.0" are the same.
        const std::uint64_t a = i < mine.size() ? mine[i] : 0;
        const std::uint64_t b = i < theirs.size() ? theirs[i] : 0;
        if (a < b) return VersionOrder::ascending;
        if (a > b) return VersionOrder::descending;
    }
    return VersionOrder::same;
}

bool versionSuppored(std::string_view version, std::string_view minVersion) {
    return compareSystemVersion(version, minVersion) != VersionOrder::ascending;
}

}  // namespace qvlogging
