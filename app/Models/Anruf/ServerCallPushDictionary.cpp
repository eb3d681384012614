#include "app/Models/Anruf/ServerCallPushDictionary.h"

#include <cerrno>

#include <nlohmann/json.hpp>

#include "dazerer/util/BoundedJson.h"

namespace app {

namespace {

constexpr std::size_t kPushPayloadMaxBytes = 64 * 1024;
constexpr std::size_t kPushPayloadMaxDepth = 4;

// Present and a string: the text; absent or null: none; anything else: a fault.
bool pushOptionalText(const nlohmann::json& object, const char* key, std::optional<std::string>& out) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return true;
    if (!found->is_string()) return false;
    out = found->get<std::string>();
    return true;
}

bool pushRequiredText(const nlohmann::json& object, const char* key, std::string& out) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return false;
    out = found->get<std::string>();
    return true;
}

}  // namespace

platform::Result<ServerCallPushDictionary> ServerCallPushDictionary::decode(std::string_view json) {
    const auto parsed = duzi::parseBoundedJson(json, kPushPayloadMaxBytes, kPushPayloadMaxDepth);
    if (!parsed || !parsed->is_object()) return platform::Error{EINVAL, "call push: not a JSON object"};
    ServerCallPushDictionary record;
    if (!pushOptionalText(*parsed, "callername", record.callername) ||
        !pushRequiredText(*parsed, "callernum", record.callernum) ||
        !pushRequiredText(*parsed, "sipaccount", record.sipaccount) ||
        !pushRequiredText(*parsed, "xvlcallid", record.xvlcallid) ||
        !pushOptionalText(*parsed, "callback", record.callback))
        return platform::Error{EINVAL, "call push: a key is missing or not a string"};
    return record;
}

std::string ServerCallPushDictionary::encode() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    if (callername) out["callername"] = *callername;
    out["callernum"] = callernum;
    out["sipaccount"] = sipaccount;
    out["xvlcallid"] = xvlcallid;
    if (callback) out["callback"] = *callback;
    return out.dump();
}

std::optional<std::pair<std::string, std::string>> ServerCallPushDictionary::callbackInfo() const {
    if (!callback) return std::nullopt;
    return std::make_pair(*callback, xvlcallid);
}

}  // namespace app
