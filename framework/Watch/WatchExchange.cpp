/*
 * Turns the two watch message structs into JSON text and back, and answers a watch request.
 * Writing builds an object member by member and dumps it, leaving out optionals that are not set.
 * Reading goes through one shared decode step that limits the input, parses it and turns
 * exceptions into an error result, so the field readers can simply throw.
 */
#include "framework/Watch/WatchExchange.h"

#include "../Intents/BoundedJson.h"
#include "../Keychain/KeychainJson.h"
#include "../Models/VelistoAuthTokenJson.h"

namespace framework {

namespace {

using nlohmann::json;
using namespace keychainjson;

// Present and not null.
const json* watchMember(const json& object, const char* key) {
    // The returned pointer points into `object`, so it must not outlive it.
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

json errorToJson(const ExchangeError& error) { return json{{"text", error.text}}; }

std::optional<ExchangeError> errorFromJson(const json& object) {
    const json* value = watchMember(object, "error");
    if (!value) return std::nullopt;
    expectObject(*value, "error");
    return ExchangeError{requiredString(*value, "text")};
}

json responseToJson(const OAuthResponse& response) {
    json object = {{"token", velistoAuthTokenToJson(response.token)}, {"basePath", response.basePath}};
    if (response.pushInfo) {
        object["pushInfo"] = {{"appID", response.pushInfo->appID}, {"deviceID", response.pushInfo->deviceID}};
    }
    return object;
}

OAuthResponse responseFromJson(const json& object) {
    expectObject(object, "oAuthToken");
    OAuthResponse response;
    response.token = velistoAuthTokenFromJson(required(object, "token"));
    response.basePath = requiredString(object, "basePath");
    if (const json* info = watchMember(object, "pushInfo")) {
        expectObject(*info, "pushInfo");
        response.pushInfo = WatchPushTokenInfo{requiredString(*info, "appID"), requiredString(*info, "deviceID")};
    }
    return response;
}

// Watch messages nest three objects deep; anything much deeper is refused
// while it is read.
constexpr int kMaxDepth = 16;


// The size is checked before any parsing. The readers signal a bad or absent field by throwing;
// the catch makes that a result with code 0 and the exception's text, so a half-filled message is
// never returned.
template <class Decode>
auto decode(std::string_view text, Decode decodeObject) -> platform::Result<decltype(decodeObject(json{}))> {
    if (text.size() > kMaxWatchMessageSize) return platform::Error{0, "the message is too large"};
    try {
        const json object = detail::parseBoundedJson(text, kMaxDepth);
        expectObject(object, "message");
        return decodeObject(object);
    } catch (const std::exception& e) {
        return platform::Error{0, failureText(e)};
    }
}

}  // namespace

std::string WatchToIOSExchangeFormat::toJSON() const {
    // Starting from an explicit object makes a message with nothing set dump as {}; a default json
    // value would dump as null, which is not an object.
    json object = json::object();
    // The request has no fields on the wire: its presence is the signal, as in
    // {"oauthRequest":{}}.
    if (oauthRequest) object["oauthRequest"] = json::object();
    if (error) object["error"] = errorToJson(*error);
    return object.dump();
}

platform::Result<WatchToIOSExchangeFormat> WatchToIOSExchangeFormat::fromJSON(std::string_view text) {
    return decode(text, [](const json& object) {
        WatchToIOSExchangeFormat message;
        if (const json* request = watchMember(object, "oauthRequest")) {
            expectObject(*request, "oauthRequest");
            // Members inside the request object are not read.
            message.oauthRequest = OAuthRequest{};
        }
        message.error = errorFromJson(object);
        return message;
    });
}

std::string iOSToWatchExchangeFormat::toJSON() const {
    json object = json::object();
    if (oAuthToken) object["oAuthToken"] = responseToJson(*oAuthToken);
    if (error) object["error"] = errorToJson(*error);
    return object.dump();
}

platform::Result<iOSToWatchExchangeFormat> iOSToWatchExchangeFormat::fromJSON(std::string_view text) {
    return decode(text, [](const json& object) {
        iOSToWatchExchangeFormat message;
        if (const json* response = watchMember(object, "oAuthToken")) message.oAuthToken = responseFromJson(*response);
        // Token and error are read independently, so a message may carry both or neither.
        message.error = errorFromJson(object);
        return message;
    });
}

// Every path answers with an error message, checked in order: unreadable text gives the decode
// failure, {} or {"oauthRequest":null} gives "missing request", and {"oauthRequest":{}} reaches
// the last line.
iOSToWatchExchangeFormat replyToWatchMessage(std::string_view text) {
    const auto request = WatchToIOSExchangeFormat::fromJSON(text);
    if (!request.ok()) return iOSToWatchExchangeFormat::withErrorMessage(request.error().message);
    if (!request.value().oauthRequest) return iOSToWatchExchangeFormat::withErrorMessage("missing request");
    return iOSToWatchExchangeFormat::withErrorMessage("not logged in ");
}

}  // namespace framework
