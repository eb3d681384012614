/*
 * Turns the JSON text of a received message descriptor into a ReceivedDescriptor in two stages. A
 * strict scan over the raw text runs first; when it refuses, its partial result is dropped and a
 * general JSON parse decides instead. Both stages walk one table that ties member names to
 * descriptor fields, while the key list is handled separately. The general stage records a wrong
 * type per field instead of rejecting the whole descriptor.
 */
#include "dazerer/interfaceApp/ReceivedDescriptor.h"

#include <array>
#include <cstdint>

#include "dazerer/XmppConstants.h"
#include "dazerer/util/BoundedJson.h"
#include "dazerer/util/JsonScanner.h"

namespace duzi {

namespace {

// Descriptors are flat but for the key list; deeper unknown members go to
// the general reader, which allows more.
constexpr int kScanDepth = 16;

// A null leaves the field untouched. The scan never writes ok, so that flag keeps its initial
// value; a false from here ends the scan and leaves it to readText to record a wrong type.
bool scanText(JsonScanner& s, ReceivedDescriptor::Text& out)
{
    if (s.peek() == 'n') {
        return s.literal("null");
    }
    return s.string(out.value);
}

bool scanFlag(JsonScanner& s, ReceivedDescriptor::Flag& out)
{
    if (s.peek() == 'n') {
        return s.literal("null");
    }
    return (s.peek() == 't' || s.peek() == 'f') && s.boolean(out.value);
}

bool scanKeys(JsonScanner& s, ReceivedDescriptor& out)
{
    if (s.peek() == 'n') {
        return s.literal("null");
    }
    if (!s.take('[')) {
        return false;
    }
    // Set as soon as the bracket opens, so [] gives hasKeys true with no entries, while null
    // leaves hasKeys unchanged.
    out.hasKeys = true;
    if (s.take(']')) {
        return true;
    }
    do {
        if (s.peek() != '{') {
            return false;
        }
        // Entry and mask are fresh for each element, so the same names may come again in the next
        // element.
        ReceivedDescriptor::KeyEntry entry;
        uint64_t seen = 0;
        const bool ok = s.object([&](std::string_view name) {
            if (name == OMEMO_RID) {
                return firstTime(seen, 0) && scanText(s, entry.rid);
            }
            if (name == OMEMO_KEY_DATA) {
                return firstTime(seen, 1) && scanText(s, entry.keyData);
            }
            return s.skipValue(2);
        });
        if (!ok) {
            return false;
        }
        out.keys.push_back(std::move(entry));
    } while (s.take(','));
    return s.take(']');
}

void readText(const nlohmann::json& object, const char* name, ReceivedDescriptor::Text& out)
{
    out.ok = readOptionalText(object, name, out.value);
    // A failed read must not leave a half-usable value beside ok == false.
    if (!out.ok) {
        out.value.clear();
    }
}

void readFlag(const nlohmann::json& object, const char* name, ReceivedDescriptor::Flag& out)
{
    out.ok = readOptionalBool(object, name, out.value);
    if (!out.ok) {
        out.value = false;
    }
}

// The members besides the key list, each with its place in a descriptor.
struct Member {
    const char* name;
    // Exactly one of text and flag is set in each row; both readers test text and dereference flag
    // when it is null.
    ReceivedDescriptor::Text* text;
    ReceivedDescriptor::Flag* flag;
};
constexpr int kMemberCount = 13;

// The rows point into d, so the table may be used only while d is alive and stays at the same
// address.
std::array<Member, kMemberCount> memberTable(ReceivedDescriptor& d)
{
    return {{
        {MESSAGE_ID, &d.msgId, nullptr},
        {ADDRESS, &d.sender, nullptr},
        {CONTENT, &d.content, nullptr},
        {XMPP_CONTENT, &d.xmppContent, nullptr},
        {OMEMO_SRC_ID, &d.sourceDeviceId, nullptr},
        {OMEMO_IV, &d.iv, nullptr},
        {ADDRESS_FULL, &d.addressFull, nullptr},
        {ADDRESS_CC, &d.addressCc, nullptr},
        {ADDRESS_FULL_CC, &d.addressFullCc, nullptr},
        {SUBJECT, &d.subject, nullptr},
        {XMPP_ID, &d.xmppId, nullptr},
        {SECURE, nullptr, &d.secure},
        {SIBLING_DEVICE, nullptr, &d.sibling},
    }};
}

} // namespace

bool scanReceivedDescriptor(std::string_view text, ReceivedDescriptor& out)
{
    const auto members = memberTable(out);
    // The table rows use bits 0 to 12 of the mask and the key list takes bit 13, so no two names
    // share a bit.
    constexpr int kKeysBit = kMemberCount;
    if (text.size() > JSON_DEFAULT_MAX_BYTES) {
        return false;
    }
    JsonScanner s(text, kScanDepth);
    uint64_t seen = 0;
    const bool ok = s.object([&](std::string_view name) {
        if (name == OMEMO_KEYS) {
            return firstTime(seen, kKeysBit) && scanKeys(s, out);
        }
        for (int i = 0; i < kKeysBit; ++i) {
            if (name == members[i].name) {
                if (!firstTime(seen, i)) {
                    return false;
                }
                return members[i].text != nullptr ? scanText(s, *members[i].text) : scanFlag(s, *members[i].flag);
            }
        }
        return s.skipValue(1);
    });
    return ok && s.atEnd();
}

ReceivedDescriptor readReceivedDescriptor(const nlohmann::json& object)
{
    ReceivedDescriptor out;
    for (const Member& member : memberTable(out)) {
        if (member.text != nullptr) {
            readText(object, member.name, *member.text);
        } else {
            readFlag(object, member.name, *member.flag);
        }
    }
    const auto keys = object.find(OMEMO_KEYS);
    out.hasKeys = keys != object.end() && keys->is_array();
    if (out.hasKeys) {
        out.keys.reserve(keys->size());
        for (const auto& element : *keys) {
            ReceivedDescriptor::KeyEntry entry;
            // An element that is no object still gets an entry, so keys has as many entries as the
            // array and the caller can see which one was malformed.
            entry.isObject = element.is_object();
            if (entry.isObject) {
                readText(element, OMEMO_RID, entry.rid);
                readText(element, OMEMO_KEY_DATA, entry.keyData);
            }
            out.keys.push_back(std::move(entry));
        }
    }
    return out;
}

std::optional<ReceivedDescriptor> parseReceivedDescriptor(std::string_view text)
{
    ReceivedDescriptor scanned;
    if (scanReceivedDescriptor(text, scanned)) {
        return scanned;
    }
    auto parsed = parseBoundedJson(text);
    // Text that parses but is no object, such as [], gives nullopt; an object with badly typed
    // members still gives a descriptor.
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    return readReceivedDescriptor(*parsed);
}

} // namespace duzi
