#pragma once
// The normaliser's cache file: one JSON object from number text to
// normalised text, both strings. Reading accepts nothing else (no nesting,
// no other value kinds) and at most kMaxBytes; anything unreadable reads as
// no map.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace framework::contacts {

using StringMap = std::unordered_map<std::string, std::string>;

inline constexpr std::size_t kHelperCacheMaxBytes = 64u * 1024u * 1024u;

std::optional<StringMap> readHelperCache(const std::filesystem::path& file);
// Writes the map in place of the file, keys in increasing byte order.
// Returns the error text on failure.
std::optional<std::string> writeHelperCache(const std::filesystem::path& file, const StringMap& map);

// The same file for entries that `visit` hands to its argument one at a
// time, in increasing byte order of their distinct keys: the text goes out
// a piece at a time, so a long map is never copied for it. The file is
// replaced only after `visit` returns.
using HelperCacheEntry = std::function<void(std::string_view key, std::string_view value)>;
std::optional<std::string> writeHelperCache(const std::filesystem::path& file,
                                            const std::function<void(const HelperCacheEntry&)>& visit);

}  // namespace framework::contacts
