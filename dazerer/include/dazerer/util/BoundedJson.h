#pragma once
// Parsing JSON that comes from outside with a bound on its size and nesting,
// so a hostile text can neither exhaust memory nor recurse without end.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace duzi {

constexpr size_t JSON_DEFAULT_MAX_BYTES = 1 << 20;
constexpr size_t JSON_DEFAULT_MAX_DEPTH = 64;

// The parsed value, or none when the text is longer than maxBytes, nests
// deeper than maxDepth (arrays and objects) or is not JSON.
std::optional<nlohmann::json> parseBoundedJson(std::string_view text, size_t maxBytes = JSON_DEFAULT_MAX_BYTES,
                                               size_t maxDepth = JSON_DEFAULT_MAX_DEPTH);

// Nesting depth of arrays and objects, counted outside strings; stops early
// (returning a value above limit) once limit is passed.
size_t jsonNestingDepth(std::string_view text, size_t limit);

} // namespace duzi

namespace duzi {

// Reads a text member of a JSON object: a missing or null member gives the
// empty text, one of another type gives false (out then empty).
bool readOptionalText(const nlohmann::json& object, const char* name, std::string& out);

// The same for a boolean member; a missing or null member gives false.
bool readOptionalBool(const nlohmann::json& object, const char* name, bool& out);

} // namespace duzi
