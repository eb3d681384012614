#pragma once
// The normaliser's cache file: one JSON object from number text to
// normalised text, both strings. Reading accepts nothing else (no nesting,
// no other value kinds) and at most kMaxBytes; anything unreadable reads as
// no map.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

namespace framework::contacts {

using StringMap = std::unordered_map<std::string, std::string>;

inline constexpr std::size_t kHelperCacheMaxBytes = 64u * 1024u * 1024u;

std::optional<StringMap> readHelperCache(const std::filesystem::path& file);
// Writes the map in place (a plain write). Returns the error text on failure.
std::optional<std::string> writeHelperCache(const std::filesystem::path& file, const StringMap& map);

}  // namespace framework::contacts
