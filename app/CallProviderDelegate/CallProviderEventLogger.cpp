/*
 * Builds JSON reports about answered and ended calls and posts them to the address named in the
 * call's push. A push is stored first under the call's UUID; a later event creates a report, looks
 * up that push, fills in its call identifier, encodes the report and sends it. An event without a
 * stored push is only logged, so store has to come before the event.
 */
#include "app/CallProviderDelegate/CallProviderEventLogger.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include <nlohmann/json.hpp>

namespace app {

namespace {

// An http(s) address with a host and no blank or control character. Other
// schemes are refused: the address comes from a push, and the HTTP client
// would also read local files or speak other protocols.
bool isReportAddress(const std::string& text) {
    std::string lower = text.substr(0, 8);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::size_t hostStart = 0;
    if (lower.rfind("https://", 0) == 0)
        hostStart = 8;
    else if (lower.rfind("http://", 0) == 0)
        hostStart = 7;
    else
        return false;
    if (text.size() <= hostStart || text[hostStart] == '/' || text.size() > 2048) return false;
    // The unsigned type matters: as negative signed values, UTF-8 bytes from 0x80 up would fall
    // under the 0x20 limit and be refused.
    return std::none_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

}  // namespace

CallProviderEventLogger::CallProviderEventLogger(Environment environment) : env_(std::move(environment)) {}

std::string CallProviderEventLogger::formatDate(Clock::time_point date) {
    const auto seconds = Clock::to_time_t(date);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char main[32];
    char offset[8];
    std::strftime(main, sizeof main, "%Y-%m-%dT%H:%M:%S", &local);
    std::strftime(offset, sizeof offset, "%z", &local);
    char ms[8];
    // Padded to three digits, so 7 ms becomes ".007"; without the padding it would read as 700 ms.
    std::snprintf(ms, sizeof ms, ".%03d", static_cast<int>(millis < 0 ? millis + 1000 : millis));
    return std::string(main) + ms + offset;
}

// The ordered JSON type keeps the fields in the order written here. dump() throws on text that is
// not valid UTF-8, so callers must be ready for that, as report is.
std::string CallProviderEventLogger::CallbackReport::encode() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    auto date = [&out](const char* key, const std::optional<Clock::time_point>& value) {
        if (value) out[key] = formatDate(*value);
    };
    out["uuid"] = uuid.toString();
    out["vlCallID"] = vlCallID;
    date("dateIncomingPush", dateIncomingPush);
    date("dateCallAnswerd", dateCallAnswerd);
    date("dateCallEnded", dateCallEnded);
    if (callEndReason) out["callEndReason"] = *callEndReason;
    date("dateCallInviteStateNull", dateCallInviteStateNull);
    date("dateCallInviteStateCalling", dateCallInviteStateCalling);
    date("dateCallInviteStateIncoming", dateCallInviteStateIncoming);
    date("dateCallInviteStateEarly", dateCallInviteStateEarly);
    date("dateCallInviteStateConnecting", dateCallInviteStateConnecting);
    date("dateCallInviteStateConfirmed", dateCallInviteStateConfirmed);
    date("dateCallInviteStateDisconnected", dateCallInviteStateDisconnected);
    // Absent and empty differ: no list leaves the key out, an empty list writes [].
    if (datesRegister) {
        auto list = nlohmann::ordered_json::array();
        for (const auto& d : *datesRegister) list.push_back(formatDate(d));
        out["datesRegister"] = list;
    }
    out["system"] = system;
    out["sV"] = sV;
    out["modelName"] = modelName;
    if (aV) out["aV"] = *aV;
    return out.dump();
}

void CallProviderEventLogger::store(CallInfo info) {
    std::lock_guard lock(mutex_);
    // The key is taken before info is moved from. A second push for the same UUID replaces the
    // first.
    const auto key = info.uuid.toString();
    pushPayloads_.insert_or_assign(key, std::move(info));
}

CallProviderEventLogger::CallbackReport CallProviderEventLogger::makeReport(const sip::UUID& uuid) const {
    CallbackReport report;
    report.uuid = uuid;
    report.sV = env_.systemVersion;
    report.modelName = env_.modelName;
    report.aV = env_.appVersion;
    return report;
}

void CallProviderEventLogger::callAnswered(const sip::UUID& uuid) {
    auto report = makeReport(uuid);
    report.dateCallAnswerd = env_.now();
    // The local variable hides the method of the same name, hence the explicit this.
    this->report(std::move(report));
}

void CallProviderEventLogger::callEnded(const sip::UUID& uuid, const std::string& reason) {
    auto report = makeReport(uuid);
    report.dateCallEnded = env_.now();
    report.callEndReason = reason;
    this->report(std::move(report));
}

// Copies the shared pointer under the lock and releases it before encoding and sending, so slow
// work does not block store. The entry stays in the map, which lets the answered and the ended
// report of one call both find it.
void CallProviderEventLogger::report(CallbackReport callback) {
    std::shared_ptr<const CallPushDictionary> push;
    {
        std::lock_guard lock(mutex_);
        auto found = pushPayloads_.find(callback.uuid.toString());
        if (found != pushPayloads_.end()) push = found->second.pushDictionary;
    }
    auto& log = *env_.logger;
    // Covers both an unknown UUID and an entry stored with a null dictionary.
    if (!push) return log.info("CallProviderEventLogger: No Info for callback. do nothing");
    auto info = push->callbackInfo();
    if (!info) return log.info("CallProviderEventLogger: No Callback for Callback. Do Nothing");
    callback.vlCallID = info->second;
    std::string body;
    try {
        body = callback.encode();
    } catch (const nlohmann::json::exception& error) {
        // Texts that are no valid UTF-8 cannot be encoded.
        return log.error(std::string("CallProviderEventLogger: Error In Sending Callback ") + error.what());
    }
    if (!isReportAddress(info->first)) return log.info("CallProviderEventLogger: Missformated callback. Do Nothing");
    platform::HttpRequest request;
    request.method = "POST";
    request.url = info->first;
    request.body = std::move(body);
    request.timeout = std::chrono::milliseconds(60000);
    request.maxResponseBytes = 64 * 1024;
    // The callback captures the logger rather than this object, so an answer arriving after the
    // object is gone can still be logged.
    auto logger = env_.logger;
    env_.http->send(std::move(request), [logger](platform::HttpOutcome outcome) {
        const auto bytes = outcome.body ? outcome.body->size() : 0;
        const auto response = outcome.response ? "status " + std::to_string(outcome.response->status) : std::string("-");
        const auto error = outcome.error ? outcome.error->message : std::string("-");
        logger->info("CallProviderEventLogger: Callback with data: " + std::to_string(bytes) + " resposne " + response +
                     " error: " + error);
    });
}

}  // namespace app
