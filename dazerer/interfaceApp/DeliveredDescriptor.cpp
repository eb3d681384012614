#include "dazerer/interfaceApp/DeliveredDescriptor.h"

#include <string_view>

#include <nlohmann/json.hpp>

#include "dazerer/Utilities.h"
#include "dazerer/XmppConstants.h"
#include "platform/JsonString.h"

namespace duzi {

namespace {

std::string generalJson(const DeliveredDescriptor& d)
{
    nlohmann::json delivered;
    delivered[ADDRESS] = d.sender;
    delivered[ADDRESS_FULL] = d.addressFull;
    delivered[ADDRESS_CC] = d.addressCc;
    delivered[ADDRESS_FULL_CC] = d.addressFullCc;
    delivered[DEVICE_ID] = d.deviceId;
    delivered[MESSAGE_ID] = d.msgId;
    delivered[CONTENT] = d.content;
    delivered[SUBJECT] = d.subject;
    delivered[SIBLING_DEVICE] = d.sibling;
    delivered[SECURE] = true;
    delivered["msg_type"] = d.msgType;
    return delivered.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

std::string deliveredDescriptorJson(const DeliveredDescriptor& d)
{
    std::string out;
    out.reserve(160 + d.content.size() + d.subject.size() + d.sender.size() + d.addressFull.size());
    // Members in the order of their names, as the general writer sorts them.
    const auto text = [&out](const char* name, const std::string& value, bool first = false) {
        out += first ? "{\"" : ",\"";
        out += name;
        out += "\":";
        return platform::appendJsonString(out, value);
    };
    bool valid = text(ADDRESS, d.sender, true) && text(ADDRESS_CC, d.addressCc) &&
                 text(ADDRESS_FULL, d.addressFull) && text(ADDRESS_FULL_CC, d.addressFullCc) &&
                 text(CONTENT, d.content) && text(DEVICE_ID, d.deviceId) && text(MESSAGE_ID, d.msgId);
    if (valid) {
        out += ",\"msg_type\":";
        out += std::to_string(d.msgType);
        out += ",\"";
        out += SECURE;
        out += "\":true,\"";
        out += SIBLING_DEVICE;
        out += d.sibling ? "\":true" : "\":false";
        valid = text(SUBJECT, d.subject);
        out += '}';
    }
    if (!valid) {
        Utilities::wipeString(out);
        return generalJson(d);
    }
    return out;
}

} // namespace duzi
