#include "dazerer/interfaceApp/StructuredMessage.h"

#include <nlohmann/json.hpp>

#include "dazerer/Constants.h"
#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"
#include "dazerer/util/BoundedJson.h"
#include "dazerer/util/JsonScanner.h"
#include "platform/JsonString.h"

namespace duzi {

namespace {
// A payload is one chat message with its descriptors; anything larger is
// not one the engine wrote.
constexpr size_t kMaxPayloadSize = 4 * 1024 * 1024;

// The usual payload, a text and a subject without supplement, read straight
// into them; false leaves the payload to the general reader, and message
// and subject as they were.
bool scanPlainPayload(const std::string& payload, std::string& message, std::string& subject)
{
    if (payload.size() > kMaxPayloadSize) {
        return false;
    }
    JsonScanner s(payload, 8);
    std::string text, title;
    uint64_t seen = 0;
    const bool ok = s.object([&](std::string_view name) {
        if (name == STRUCT_MSG) {
            return firstTime(seen, 0) && s.string(text);
        }
        if (name == STRUCT_SUBJECT) {
            return firstTime(seen, 1) && s.string(title);
        }
        // A supplement is handed on as the general reader writes it.
        return name != STRUCT_SUPPLEMENT && s.skipValue(1);
    });
    if (!ok || !s.atEnd() || seen != 3) {
        Utilities::wipeString(text);
        return false;
    }
    message = std::move(text);
    subject = std::move(title);
    return true;
}
} // namespace

std::string createStructuredMsg(const std::string& message, const std::string& subject,
                                const std::string& attachment, const std::string& attributes)
{
    LOGGER(DEBUGGING, __func__, " -->");
    if (attachment.empty() && attributes.empty()) {
        // The usual payload written directly, as the JSON writer would.
        std::string text;
        text.reserve(16 + message.size() + subject.size());
        text += "{\"";
        text += STRUCT_MSG;
        text += "\":";
        bool valid = platform::appendJsonString(text, message);
        if (valid) {
            text += ",\"";
            text += STRUCT_SUBJECT;
            text += "\":";
            valid = platform::appendJsonString(text, subject);
        }
        if (valid) {
            text += '}';
            LOGGER(DEBUGGING, __func__, " <--");
            return text;
        }
        Utilities::wipeString(text);
    }
    nlohmann::json object = {{STRUCT_MSG, message}, {STRUCT_SUBJECT, subject}};
    if (!attachment.empty() || !attributes.empty()) {
        nlohmann::json supplement = nlohmann::json::object();
        if (!attachment.empty()) {
            LOGGER(VERBOSE, "Adding an attachment descriptor supplement");
            supplement[STRUCT_SUPP_ATTACHMENT] = attachment;
        }
        if (!attributes.empty()) {
            LOGGER(VERBOSE, "Adding an message attribute supplement");
            supplement[STRUCT_SUPP_ATTRIBUTE] = attributes;
        }
        object[STRUCT_SUPPLEMENT] = std::move(supplement);
    }
    // Texts that are not valid UTF-8 are written with replacement characters
    // rather than ending the send.
    std::string text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    LOGGER(DEBUGGING, __func__, " <--");
    return text;
}

int32_t parseStructuredMsg(const std::string& payload, std::string& message, std::string& subject,
                           std::string& supplement)
{
    if (scanPlainPayload(payload, message, subject)) {
        return SUCCESS;
    }
    const auto parsed = parseBoundedJson(payload, kMaxPayloadSize);
    if (!parsed || !parsed->is_object()) {
        return CORRUPT_DATA;
    }
    const nlohmann::json& object = *parsed;
    const auto ms = object.find(STRUCT_MSG);
    const auto su = object.find(STRUCT_SUBJECT);
    if (ms == object.end() || !ms->is_string() || su == object.end() || !su->is_string()) {
        return CORRUPT_DATA;
    }
    message = ms->get<std::string>();
    subject = su->get<std::string>();
    const auto supp = object.find(STRUCT_SUPPLEMENT);
    if (supp != object.end()) {
        supplement = supp->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    return SUCCESS;
}

// Every send job reports once: written directly, in the general writer's
// member order, texts that are not valid UTF-8 with replacement characters
// as that writer puts them.
std::string createSendStatusJson(const CmdQueueInfo_& job, int32_t code, int32_t messageType)
{
    std::string out;
    out.reserve(64 + job.text1.size() + job.text3.size());
    out += "{\"address\":";
    platform::appendJsonString(out, job.text1, platform::BadUtf8::Replace);
    out += ",\"msg_id\":";
    platform::appendJsonString(out, job.text3, platform::BadUtf8::Replace);
    out += ",\"msg_type\":";
    out += std::to_string(messageType);
    out += ",\"status_code\":";
    out += std::to_string(code);
    out += '}';
    return out;
}

std::string generateMsgIdTime() { return Utilities::generateUuidTime(); }

} // namespace duzi
