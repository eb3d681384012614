/*
 * Screens JSON text by size and bracket depth before nlohmann::json parses it, then reads optional
 * members from a parsed object. The depth scan is a plain loop without recursion, so text nested
 * too deeply never reaches the parser. The readers accept an absent or null member as empty or
 * false and return false only for a wrong type.
 */
#include "dazerer/util/BoundedJson.h"

namespace duzi {

size_t jsonNestingDepth(std::string_view text, size_t limit)
{
    size_t depth = 0;
    size_t deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and brackets after it stay uncounted.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) {
                deepest = depth;
                // Stops at limit + 1: with limit 2, "[[[[" returns 3 at the third bracket.
                if (deepest > limit) {
                    return deepest;
                }
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

std::optional<nlohmann::json> parseBoundedJson(std::string_view text, size_t maxBytes, size_t maxDepth)
{
    if (text.size() > maxBytes || jsonNestingDepth(text, maxDepth) > maxDepth) {
        return std::nullopt;
    }
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

} // namespace duzi

namespace duzi {

bool readOptionalText(const nlohmann::json& object, const char* name, std::string& out)
{
    // Cleared first, so a false return never leaves the caller's old text behind.
    out.clear();
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) {
        return true;
    }
    if (!it->is_string()) {
        return false;
    }
    out = it->get<std::string>();
    return true;
}

bool readOptionalBool(const nlohmann::json& object, const char* name, bool& out)
{
    out = false;
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) {
        return true;
    }
    if (!it->is_boolean()) {
        return false;
    }
    out = it->get<bool>();
    return true;
}

} // namespace duzi
