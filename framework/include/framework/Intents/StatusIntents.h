#pragma once
// The system's own assistant intents: setting the presence status and
// switching do-not-disturb, with their parameters, responses, response
// codes and resolution results. There is no assistant on the desktop: these
// are plain values with a JSON form (the archive), built for donations and
// shortcut lists. Values; any thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Result.h"

namespace framework {

enum class Status : std::int64_t { unknown = 0, online = 1, away = 2, dnd = 3 };
enum class DNDIntentState : std::int64_t { unknown = 0, dndOn = 1, dndOff = 2 };

// The platform's fixed codes of custom intents.
enum class UpdateStatusIntentResponseCode : std::int64_t {
    unspecified = 0,
    ready = 1,
    continueInApp = 2,
    inProgress = 3,
    success = 4,
    failure = 5,
    failureRequiringAppLaunch = 6,
};
// The same seven codes and one custom code without parameters.
enum class DNDChangeIntentResponseCode : std::int64_t {
    unspecified = 0,
    ready = 1,
    continueInApp = 2,
    inProgress = 3,
    success = 4,
    failure = 5,
    failureRequiringAppLaunch = 6,
    custom = 100,
};

// Construction from a raw value: nothing for a number outside the table.
std::optional<Status> statusFromRaw(std::int64_t raw);
std::optional<DNDIntentState> dndIntentStateFromRaw(std::int64_t raw);
std::optional<UpdateStatusIntentResponseCode> updateStatusIntentResponseCodeFromRaw(std::int64_t raw);
std::optional<DNDChangeIntentResponseCode> dndChangeIntentResponseCodeFromRaw(std::int64_t raw);

// An activity handed back with a response: its type names what to continue.
struct UserActivity {
    std::string activityType;
    bool operator==(const UserActivity&) const = default;
};

struct UpdateStatusIntent {
    static constexpr std::string_view kClassName = "UpdateStatusIntent";
    Status status = Status::unknown;
    std::optional<bool> useOwnText;
    std::optional<std::string> message;

    std::string toJSON() const;
    static platform::Result<UpdateStatusIntent> fromJSON(std::string_view json);
    bool operator==(const UpdateStatusIntent&) const = default;
};

struct DNDChangeIntent {
    static constexpr std::string_view kClassName = "DNDChangeIntent";
    DNDIntentState dndState = DNDIntentState::unknown;

    // dndOn for true, dndOff for false.
    static DNDChangeIntent withDnd(bool dnd) { return {dnd ? DNDIntentState::dndOn : DNDIntentState::dndOff}; }
    std::string toJSON() const;
    static platform::Result<DNDChangeIntent> fromJSON(std::string_view json);
    bool operator==(const DNDChangeIntent&) const = default;
};

// A response's code is not part of its archive: a decoded response reads
// code 0 (unspecified).
template <class Code>
struct IntentResponse {
    Code code = Code{0};
    std::optional<UserActivity> userActivity;

    std::string toJSON() const;
    static platform::Result<IntentResponse> fromJSON(std::string_view json);
    bool operator==(const IntentResponse&) const = default;
};
using UpdateStatusIntentResponse = IntentResponse<UpdateStatusIntentResponseCode>;
using DNDChangeIntentResponse = IntentResponse<DNDChangeIntentResponseCode>;

// The outcome of resolving an enumerated parameter.
template <class Value>
struct EnumResolutionResult {
    enum class Kind { success, confirmationRequired };
    Kind kind = Kind::success;
    Value value{};

    static EnumResolutionResult success(Value resolved) { return {Kind::success, resolved}; }
    static EnumResolutionResult confirmationRequired(Value toConfirm) { return {Kind::confirmationRequired, toConfirm}; }
    bool operator==(const EnumResolutionResult&) const = default;
};
using StatusResolutionResult = EnumResolutionResult<Status>;
using DNDIntentStateResolutionResult = EnumResolutionResult<DNDIntentState>;

// What a handler of the intents implements; the system has none of its own.
class UpdateStatusIntentHandling {
public:
    virtual ~UpdateStatusIntentHandling() = default;
    virtual void handleUpdateStatus(const UpdateStatusIntent&, std::function<void(UpdateStatusIntentResponse)>) = 0;
    virtual void resolveStatus(const UpdateStatusIntent&, std::function<void(StatusResolutionResult)>) = 0;
    virtual void resolveUseOwnText(const UpdateStatusIntent&, std::function<void(std::optional<bool>)>) = 0;
    virtual void resolveMessage(const UpdateStatusIntent&, std::function<void(std::optional<std::string>)>) = 0;
    virtual void confirmUpdateStatus(const UpdateStatusIntent&, std::function<void(UpdateStatusIntentResponse)> done) {
        done(UpdateStatusIntentResponse{UpdateStatusIntentResponseCode::ready, std::nullopt});
    }
};

class DNDChangeIntentHandling {
public:
    virtual ~DNDChangeIntentHandling() = default;
    virtual void handleDNDChange(const DNDChangeIntent&, std::function<void(DNDChangeIntentResponse)>) = 0;
    virtual void resolveDndState(const DNDChangeIntent&, std::function<void(DNDIntentStateResolutionResult)>) = 0;
    virtual void confirmDNDChange(const DNDChangeIntent&, std::function<void(DNDChangeIntentResponse)> done) {
        done(DNDChangeIntentResponse{DNDChangeIntentResponseCode::ready, std::nullopt});
    }
};

}  // namespace framework
