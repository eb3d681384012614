/*
 * Turns a push payload into the XMPP text it carries and picks single parts out of it. extractXMPP
 * does the decoding, from Base64 through inflating to a UTF-8 check, and the other functions build
 * on it, each decoding the payload anew. A missing payload or a failed step gives nullopt, which
 * they pass on as no result or as false.
 */
#include "framework/Push/XMPPPayloadDecoder.h"

#include "framework/Icons/IconInfo.h"
#include "framework/Push/ZlibData.h"
#include "platform/Base64.h"
#include "platform/Utf8.h"

namespace framework {

namespace {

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
    // Checked before the bytes become a string, so the tag and attribute searches get valid UTF-8
    // only.
    if (!bytes || !platform::isValidUtf8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())))
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

std::optional<std::string> XMPPPayloadDecoder::extract(std::string_view tag, std::optional<std::string_view> payload) {
    const auto stanza = extractXMPP(payload);
    if (!stanza) return std::nullopt;
    // An element wins over an attribute of the same name, which is tried only when no element was
    // found.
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
