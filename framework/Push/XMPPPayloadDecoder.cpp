#include "framework/Push/XMPPPayloadDecoder.h"

#include "framework/Icons/IconInfo.h"
#include "framework/Push/ZlibData.h"
#include "platform/Base64.h"

namespace framework {

namespace {

bool isValidUtf8(std::span<const std::uint8_t> bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t lead = bytes[i];
        size_t length = 0;
        std::uint32_t point = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            point = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            point = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            point = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > bytes.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
            point = (point << 6) | (bytes[i + k] & 0x3F);
        }
        static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < kSmallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

std::optional<std::string> body(std::optional<std::string_view> payload) {
    const auto stanza = XMPPPayloadDecoder::extractXMPP(payload);
    if (!stanza) return std::nullopt;
    return extractXMLTagContent("body", *stanza);
}

}  // namespace

std::optional<std::string> XMPPPayloadDecoder::extractXMPP(std::optional<std::string_view> payload) {
    if (!payload) return std::nullopt;
    const auto compressed = platform::base64Decode(*payload);
    if (!compressed) return std::nullopt;
    const auto bytes = unzip(*compressed, true);
    if (!bytes || !isValidUtf8(*bytes)) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

std::optional<std::string> XMPPPayloadDecoder::extract(std::string_view tag, std::optional<std::string_view> payload) {
    const auto stanza = extractXMPP(payload);
    if (!stanza) return std::nullopt;
    if (auto element = extractXMLTagContent(tag, *stanza)) return element;
    return extractXMLAttributeValue(tag, *stanza);
}

std::optional<std::string> XMPPPayloadDecoder::extractMessageIfPossible(std::optional<std::string_view> payload) {
    auto text = body(payload);
    if (!text || *text == kEncryptedMessageBody || *text == kEncryptedCommandBody) return std::nullopt;
    return text;
}

bool XMPPPayloadDecoder::extractIsCommand(std::optional<std::string_view> payload) {
    const auto text = body(payload);
    return text && *text == kEncryptedCommandBody;
}

}  // namespace framework
