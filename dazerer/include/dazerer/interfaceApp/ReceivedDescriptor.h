#pragma once
// The members of a received message's descriptor that receiving reads, as
// the general JSON reader's look-ups would give them, read once.
//
// A descriptor comes with every received message and is mostly its
// base64 payload: building a JSON tree of it cost more than a tenth of a
// receive. The descriptor's usual form is read straight into these fields;
// anything else (escapes beyond ASCII, repeated members, values of another
// kind, numbers that are not plain integers) goes through the general reader,
// so a descriptor reads the same whichever reader took it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace duzi {

struct ReceivedDescriptor {
    // A text member: ok when it is missing or null (value empty) or a
    // string; a value of another kind is not ok, its value empty.
    struct Text {
        std::string value;
        bool ok = true;
    };
    // The same for a boolean member; missing or null reads false.
    struct Flag {
        bool value = false;
        bool ok = true;
    };
    // One element of the key list; its members are read only when it is an
    // object.
    struct KeyEntry {
        bool isObject = true;
        Text rid;
        Text keyData;
    };

    Text msgId, sender, content, xmppContent, sourceDeviceId, iv;
    Text addressFull, addressCc, addressFullCc, subject, xmppId;
    Flag secure, sibling;
    // Whether the key list is there as an array, and its elements.
    bool hasKeys = false;
    std::vector<KeyEntry> keys;
};

// The descriptor's members; none when the text is no JSON object within the
// general reader's bounds (size and nesting).
std::optional<ReceivedDescriptor> parseReceivedDescriptor(std::string_view text);

// The two readers, for their tests: the direct one (false when it leaves the
// text to the general one; out is then partly set) and the general one on a
// parsed object.
bool scanReceivedDescriptor(std::string_view text, ReceivedDescriptor& out);
ReceivedDescriptor readReceivedDescriptor(const nlohmann::json& object);

} // namespace duzi
