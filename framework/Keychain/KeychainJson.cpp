/*
 * Picks typed members out of parsed JSON and describes what went wrong. The typed readers look a
 * member up, check its type and throw a DecodingError naming it; the optional ones return no value
 * when it is missing or null. Callers catch at the outer level and pass the exception to
 * failureText.
 */
#include "KeychainJson.h"

#include "platform/Base64.h"

namespace framework::keychainjson {
namespace {
std::string typeError(const char* key, const char* wanted) {
    return std::string("member \"") + key + "\" is not " + wanted;
}
}  // namespace

void expectObject(const json& value, const char* what) {
    if (!value.is_object()) throw DecodingError(std::string(what) + " is not a JSON object");
}

// The reference points into object and lasts no longer than it. On a value that is no object the
// lookup finds nothing and the error says "missing", so call expectObject first for a clearer one.
const json& required(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) throw DecodingError(std::string("member \"") + key + "\" is missing");
    if (it->is_null()) throw DecodingError(std::string("member \"") + key + "\" is null");
    return *it;
}

std::string requiredString(const json& object, const char* key) {
    const json& v = required(object, key);
    if (!v.is_string()) throw DecodingError(typeError(key, "a string"));
    return v.get<std::string>();
}

std::int64_t requiredInteger(const json& object, const char* key) {
    const json& v = required(object, key);
    // The library keeps large positive numbers as unsigned. 9223372036854775807 passes, one more
    // is refused instead of wrapping to a negative value, and 5.0 is refused as floating-point.
    if (v.is_number_integer() && !(v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX)) {
        return v.get<std::int64_t>();
    }
    throw DecodingError(typeError(key, "an integer"));
}

double requiredNumber(const json& object, const char* key) {
    const json& v = required(object, key);
    // Integers are numbers too, so 3 reads as 3.0.
    if (!v.is_number()) throw DecodingError(typeError(key, "a number"));
    return v.get<double>();
}

std::optional<std::string> optionalString(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw DecodingError(typeError(key, "a string"));
    return it->get<std::string>();
}

std::optional<double> optionalNumber(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_number()) throw DecodingError(typeError(key, "a number"));
    return it->get<double>();
}

std::optional<std::vector<std::uint8_t>> optionalBytes(const json& object, const char* key) {
    auto text = optionalString(object, key);
    if (!text) return std::nullopt;
    auto bytes = platform::base64Decode(*text);
    // Text that is present but malformed is an error; only a missing or null member gives no
    // value.
    if (!bytes) throw DecodingError(std::string("member \"") + key + "\" is not Base64 data");
    return bytes;
}

std::string failureText(const std::exception& error) {
    // parse_error derives from json::exception, so it has to be tested first or the byte position
    // would be lost.
    if (const auto* syntax = dynamic_cast<const json::parse_error*>(&error)) {
        return "not valid JSON (at byte " + std::to_string(syntax->byte) + ")";
    }
    if (dynamic_cast<const DecodingError*>(&error) != nullptr) return error.what();
    if (const auto* other = dynamic_cast<const json::exception*>(&error)) {
        // Only the library's numeric id is used, since its message may quote the value.
        return "JSON value not usable here (error " + std::to_string(other->id) + ")";
    }
    return "unexpected failure";
}

}  // namespace framework::keychainjson
