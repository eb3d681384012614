#pragma once
// Reads the chat message a push carries: its "xmpp" value is base64 of a
// zlib stream of the message stanza. Every failure gives no value (false for
// `extractIsCommand`); nothing is logged. Any thread.

#include <optional>
#include <string>
#include <string_view>

namespace framework {

// The plain bodies the sender puts into encrypted stanzas.
inline constexpr std::string_view kEncryptedMessageBody = "Encrypted message";
inline constexpr std::string_view kEncryptedCommandBody = "Encrypted command";

struct XMPPPayloadDecoder {
    XMPPPayloadDecoder() = delete;

    // The stanza text (possibly empty).
    static std::optional<std::string> extractXMPP(std::optional<std::string_view> payload);
    // The text of the first `<tag>` element on one line, or else the value
    // of the first `tag="..."` attribute; names compared without case, the
    // text returned as written (references not decoded).
    static std::optional<std::string> extract(std::string_view tag, std::optional<std::string_view> payload);
    // The first body's text unless it is one of the encrypted placeholders.
    static std::optional<std::string> extractMessageIfPossible(std::optional<std::string_view> payload);
    // Whether the first body is the encrypted-command placeholder.
    static bool extractIsCommand(std::optional<std::string_view> payload);
};

}  // namespace framework
