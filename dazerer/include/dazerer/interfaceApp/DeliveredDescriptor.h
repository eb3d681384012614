#pragma once
// The descriptor a decrypted message is delivered with: the JSON object the
// application's receive callback gets, in one fixed text form (members in
// name order, compact, text as UTF-8 with only what JSON requires escaped).
#include <cstdint>
#include <string>

namespace duzi {

struct DeliveredDescriptor {
    std::string sender, addressFull, addressCc, addressFullCc, deviceId, msgId, content, subject;
    bool sibling = false;
    uint32_t msgType = 0;
};

// The descriptor's text. Written directly; texts that are not valid UTF-8
// go through the general JSON writer, which replaces the bad bytes.
std::string deliveredDescriptorJson(const DeliveredDescriptor& descriptor);

} // namespace duzi
