/*
 * Converts status and do-not-disturb intents and their responses to JSON text and back, and raw
 * numbers to enum values. Each fromJSON goes through decodeArchive, which limits size and nesting
 * and turns exceptions into an error result. Numbers out of range become unknown instead of
 * failing the whole archive.
 */
#include "framework/Intents/StatusIntents.h"

#include <nlohmann/json.hpp>

#include "BoundedJson.h"

namespace framework {

namespace {

using nlohmann::json;

// Tested before parsing: 16384 bytes are accepted, one more is refused.
constexpr std::size_t kMaxArchiveSize = 16 * 1024;

// Intent archives are flat objects: a nested value is refused while read.
template <class Decode>
auto decodeArchive(std::string_view text, Decode decodeObject) -> platform::Result<decltype(decodeObject(json{}))> {
    if (text.size() > kMaxArchiveSize) return platform::Error{0, "the archive is too large"};
    try {
        // A bound of 1 allows two open containers, which a response needs for its userActivity
        // object; a third is refused.
        const json object = detail::parseBoundedJson(text, 1);
        keychainjson::expectObject(object, "archive");
        return decodeObject(object);
    } catch (const std::exception& e) {
        return platform::Error{0, keychainjson::failureText(e)};
    }
}

// A missing key, a text and a fraction such as 2.0 all read as 0, which the caller then passes
// through its range check.
std::int64_t integerOr0(const json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_number_integer() ? found->get<std::int64_t>() : 0;
}

}  // namespace

std::optional<Status> statusFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<Status>(raw);
}

std::optional<DNDIntentState> dndIntentStateFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<DNDIntentState>(raw);
}

std::optional<UpdateStatusIntentResponseCode> updateStatusIntentResponseCodeFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 6) return std::nullopt;
    return static_cast<UpdateStatusIntentResponseCode>(raw);
}

std::optional<DNDChangeIntentResponseCode> dndChangeIntentResponseCodeFromRaw(std::int64_t raw) {
    // 100 is the one value accepted outside 0 to 6; 7 and 99 give an empty optional.
    if ((raw < 0 || raw > 6) && raw != 100) return std::nullopt;
    return static_cast<DNDChangeIntentResponseCode>(raw);
}

std::string UpdateStatusIntent::toJSON() const {
    json object = {{"status", static_cast<std::int64_t>(status)}};
    // Unset optionals write no key at all, so reading the text back leaves them unset too.
    if (useOwnText) object["useOwnText"] = *useOwnText;
    if (message) object["message"] = *message;
    return object.dump();
}

platform::Result<UpdateStatusIntent> UpdateStatusIntent::fromJSON(std::string_view text) {
    return decodeArchive(text, [](const json& object) {
        UpdateStatusIntent intent;
        // An unknown number reads as not given, as for any unset parameter.
        intent.status = statusFromRaw(integerOr0(object, "status")).value_or(Status::unknown);
        if (auto found = object.find("useOwnText"); found != object.end() && found->is_boolean())
            intent.useOwnText = found->get<bool>();
        intent.message = keychainjson::optionalString(object, "message");
        return intent;
    });
}

std::string DNDChangeIntent::toJSON() const {
    return json{{"dndState", static_cast<std::int64_t>(dndState)}}.dump();
}

platform::Result<DNDChangeIntent> DNDChangeIntent::fromJSON(std::string_view text) {
    return decodeArchive(text, [](const json& object) {
        return DNDChangeIntent{dndIntentStateFromRaw(integerOr0(object, "dndState")).value_or(DNDIntentState::unknown)};
    });
}

template <class Code>
std::string IntentResponse<Code>::toJSON() const {
    // Starting from an explicit object matters: a default json value without a user activity would
    // dump as null instead of {}.
    json object = json::object();
    if (userActivity) object["userActivity"] = {{"activityType", userActivity->activityType}};
    return object.dump();
}

template <class Code>
platform::Result<IntentResponse<Code>> IntentResponse<Code>::fromJSON(std::string_view text) {
    return decodeArchive(text, [](const json& object) {
        IntentResponse response;
        if (auto found = object.find("userActivity"); found != object.end() && found->is_object()) {
            // A userActivity object without an activityType leaves the response's activity unset.
            if (auto type = keychainjson::optionalString(*found, "activityType")) response.userActivity = UserActivity{*type};
        }
        return response;
    });
}

// The member bodies are defined in this file, so other files can link only against the
// instantiations listed here; a further code type needs its own line.
template struct IntentResponse<UpdateStatusIntentResponseCode>;
template struct IntentResponse<DNDChangeIntentResponseCode>;

}  // namespace framework
