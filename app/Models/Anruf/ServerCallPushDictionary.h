#pragma once
// The call record of a VoIP push ("callername", "callernum", "sipaccount",
// "xvlcallid", "callback") and where the call event reports of the call go.
// The desktop program receives no VoIP push and decodes none; the record
// and its format are kept all the same.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Result.h"

namespace app {

// What the call event reports read from a stored push.
class CallPushDictionary {
public:
    virtual ~CallPushDictionary() = default;
    // (callback address, call identifier), or none without a callback.
    virtual std::optional<std::pair<std::string, std::string>> callbackInfo() const = 0;
};

struct ServerCallPushDictionary final : CallPushDictionary {
    std::optional<std::string> callername;
    std::string callernum;
    std::string sipaccount;
    std::string xvlcallid;
    std::optional<std::string> callback;

    // One JSON object, read with bounded size and depth; the three required
    // keys must be strings, the optional ones strings or null; other keys
    // are ignored. No partial record on failure.
    static platform::Result<ServerCallPushDictionary> decode(std::string_view json);
    // Absent optional fields are left out, not written as null.
    std::string encode() const;

    std::optional<std::pair<std::string, std::string>> callbackInfo() const override;
};

}  // namespace app
