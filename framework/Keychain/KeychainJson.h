#pragma once
// JSON helpers shared by the keychain's coders (internal to the framework).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace framework::keychainjson {

using json = nlohmann::json;

// Members of a record: a required one throws a described error when it is
// missing, null or of another type; an optional one gives nothing when it is
// missing or null.
const json& required(const json& object, const char* key);
std::string requiredString(const json& object, const char* key);
std::int64_t requiredInteger(const json& object, const char* key);
double requiredNumber(const json& object, const char* key);
std::optional<std::string> optionalString(const json& object, const char* key);
std::optional<double> optionalNumber(const json& object, const char* key);
std::optional<std::vector<std::uint8_t>> optionalBytes(const json& object, const char* key);
void expectObject(const json& value, const char* what);

// Raised for a document that does not fit the record.
struct DecodingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What went wrong, fit for the log: the place of a syntax error and the
// names of members, never text of the document (the JSON parser's own
// messages quote the input, which may hold a password).
std::string failureText(const std::exception& error);

}  // namespace framework::keychainjson
