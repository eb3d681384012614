#include "PepItemParser.h"

#include <charconv>
#include <cmath>

#include <gloox/tag.h>

#include "dazerer/EcCurve.h"
#include "dazerer/Logger.h"
#include "dazerer/util/Base64.h"

namespace duzi {

namespace {

// Keys and signatures are short: longer texts are not decoded.
constexpr size_t MAX_DECODED = 130;
constexpr size_t ENCODED_KEY_SIZE = 33;

const gloox::Tag* firstPayload(const gloox::PubSub::ItemList& items)
{
    return items.empty() ? nullptr : items.front()->payload();
}

// Decimal, in range of T, nothing else; false otherwise.
template <typename T>
bool readDecimal(const std::string& text, T& out)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return !text.empty() && ec == std::errc() && ptr == end;
}

// An absent or empty attribute is 0; false when the text is no number.
template <typename T>
bool readNumberAttribute(const gloox::Tag* tag, const char* name, T& out)
{
    out = 0;
    const std::string& text = tag->findAttribute(name);
    if (text.empty()) {
        return true;
    }
    if (!readDecimal(text, out)) {
        out = 0;
        return false;
    }
    return true;
}

std::string decodeBase64(const std::string& text)
{
    uint8_t buffer[MAX_DECODED];
    const size_t length = b64Decode(text.data(), text.size(), buffer, sizeof(buffer));
    return std::string(reinterpret_cast<const char*>(buffer), length);
}

std::unique_ptr<const DhPublicKey> decodeKey(const std::string& text)
{
    const std::string bytes = decodeBase64(text);
    if (bytes.size() != ENCODED_KEY_SIZE) {
        return nullptr;
    }
    return EcCurve::decodePoint(reinterpret_cast<const uint8_t*>(bytes.data()));
}

std::unique_ptr<KeyProvisioning::PreKeyData> readPreKey(const gloox::Tag* tag, const char* idAttribute, bool& ok)
{
    auto key = std::make_unique<KeyProvisioning::PreKeyData>();
    ok = readDecimal(tag->findAttribute(idAttribute), key->keyId) && ok;
    key->key = decodeKey(tag->cdata());
    return key;
}

// The writer stores at most 512 bytes of a status text.
constexpr size_t MAX_STATUS_TEXT = 512;

std::string decodeStatusText(const std::string& text)
{
    uint8_t buffer[2 * MAX_STATUS_TEXT];
    const size_t length = b64Decode(text.data(), text.size(), buffer, sizeof(buffer));
    return std::string(reinterpret_cast<const char*>(buffer), std::min(length, MAX_STATUS_TEXT));
}

void parseStatusMessage(const gloox::Tag* tag, std::unique_ptr<std::string>& out)
{
    const std::string text = tag->cdata();
    out = std::make_unique<std::string>(text.empty() ? tag->findAttribute("msg") : decodeStatusText(text));
}

} // namespace

std::unique_ptr<DeviceInfoList> parseOmemoDeviceList(const gloox::PubSub::ItemList& items)
{
    auto list = std::make_unique<DeviceInfoList>();
    const gloox::Tag* payload = firstPayload(items);
    if (payload == nullptr) {
        return list;
    }
    for (const gloox::Tag* device : payload->children()) {
        list->push_back(std::make_unique<ServerDeviceInfoData_>(device->findAttribute("id"),
                                                                device->findAttribute("name"),
                                                                device->findAttribute("created"),
                                                                device->findAttribute("hwidentifier")));
    }
    return list;
}

ParsedKeyBundle parseOmemoKeyBundle(const gloox::PubSub::ItemList& items, const RandomFloat& random)
{
    LOGGER(DEBUGGING, "parseOmemoKeyBundle", "-->");
    ParsedKeyBundle parsed;
    parsed.bundle = std::make_unique<KeyProvisioning::KeyBundleOmemo>();
    auto& bundle = *parsed.bundle;
    const gloox::Tag* payload = firstPayload(items);
    if (payload == nullptr || payload->children().empty()) {
        return parsed;
    }
    bool numbersOk = true;
    for (const gloox::Tag* child : payload->children()) {
        const std::string& name = child->name();
        if (name == "signedPreKeyPublic") {
            bundle.signedPreKey = readPreKey(child, "signedPreKeyId", numbersOk);
        } else if (name == "signedPreKeySignature") {
            bundle.signature = std::make_unique<std::string>(decodeBase64(child->cdata()));
        } else if (name == "identityKey") {
            bundle.identityKey = decodeKey(child->cdata());
        } else if (name == "prekeys" && !child->children().empty()) {
            const auto& keys = child->children();
            // floor((n - 1) * r) in single precision: the last key is never
            // chosen unless it is the only one.
            const float r = random();
            const auto chosen = static_cast<int32_t>(std::floor(static_cast<float>(keys.size() - 1) * r));
            int32_t index = 0;
            for (const gloox::Tag* key : keys) {
                auto preKey = readPreKey(key, "preKeyId", numbersOk);
                if (index++ == chosen) {
                    bundle.preKeys->push_front(std::move(preKey));
                } else {
                    bundle.preKeys->push_back(std::move(preKey));
                }
            }
        }
    }
    parsed.complete = numbersOk && bundle.identityKey && bundle.signature && bundle.signedPreKey &&
                      bundle.signedPreKey->key;
    LOGGER(DEBUGGING, "parseOmemoKeyBundle", " <--");
    return parsed;
}

namespace {

bool parseGlobalStatus(const gloox::Tag* tag, GlobalStatusData_& data)
{
    parseStatusMessage(tag, data.statusMessage);
    return readNumberAttribute(tag, "status", data.status);
}

bool parseAutoStatus(const gloox::Tag* tag, GlobalStatusData_& data)
{
    parseStatusMessage(tag, data.autoMessage);
    const bool status = readNumberAttribute(tag, "status", data.autoStatus);
    return readNumberAttribute(tag, "validUntil", data.autoValidUntil) && status;
}

bool parsePhoneStatus(const gloox::Tag* tag, GlobalStatusData_& data)
{
    const bool status = readNumberAttribute(tag, "status", data.phoneStatus);
    return readNumberAttribute(tag, "validUntil", data.phoneValidUntil) && status;
}

bool parseStatusOwner(const gloox::Tag* tag, GlobalStatusData_& data)
{
    data.owner = std::make_unique<std::string>(tag->findAttribute("name"));
    return true;
}

} // namespace

ParsedGlobalStatus parseGlobalStatusList(const gloox::PubSub::ItemList& items)
{
    ParsedGlobalStatus parsed;
    parsed.status = std::make_unique<GlobalStatusData_>();
    auto& data = *parsed.status;
    const gloox::Tag* payload = firstPayload(items);
    if (payload == nullptr) {
        return parsed;
    }
    if (payload->children().empty()) {
        parsed.readable = parseGlobalStatus(payload, data);
        return parsed;
    }
    for (const gloox::Tag* child : payload->children()) {
        const std::string& name = child->name();
        bool ok = true;
        if (name == "GlobalStatus") {
            ok = parseGlobalStatus(child, data);
        } else if (name == "AutoStatus") {
            ok = parseAutoStatus(child, data);
        } else if (name == "PhoneStatus") {
            ok = parsePhoneStatus(child, data);
        } else if (name == "Owner") {
            ok = parseStatusOwner(child, data);
        }
        parsed.readable = parsed.readable && ok;
    }
    return parsed;
}

} // namespace duzi
