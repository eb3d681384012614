/*
 * Turns a push identifier into a call UUID: text that parses as a UUID is used as it stands, other
 * text is hashed together with the app identifier, so equal inputs give the same UUID each time.
 * Text that is too short or begins like an error message gives none.
 */
#include <pjsipkit/SIPIdentifier.h>

#include <pjsipkit/SHA256.h>
#include <pjsipkit/SIPSettings.h>

#include <string>

namespace sip {

namespace {

// Characters as a reader counts them: UTF-8 code points (continuation bytes
// do not count). Bytes that are not UTF-8 count one each.
std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++count;
    }
    return count;
}

bool beginsWithErrorIgnoringCase(std::string_view text) {
    static constexpr std::string_view kError = "error";
    if (text.size() < kError.size()) return false;
    for (std::size_t i = 0; i < kError.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kError[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<UUID> SIPIdentifier::callIdentifier(std::string_view qvpushID, std::string_view appIdentifier) {
    if (std::optional<UUID> given = UUID::parse(qvpushID)) return given;
    if (qvpushID.empty() || characterCount(qvpushID) < 10) return std::nullopt;
    // "Error 12345" has 11 characters and passes the length test, so it is refused here instead of
    // becoming an identifier.
    if (beginsWithErrorIgnoringCase(qvpushID)) return std::nullopt;

    std::string hashed;
    hashed.reserve(qvpushID.size() + appIdentifier.size());
    hashed.append(qvpushID).append(appIdentifier);
    const std::optional<SHA256Digest> digest = sha256Digest(std::string_view(hashed));
    if (!digest) return std::nullopt;

    UUID::Bytes bytes{};
    // Takes every second digest byte, 0, 2 and so on up to 30, to fill the 16 bytes. Another
    // choice would change the derived identifiers.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = (*digest)[2 * i];
    return UUID(bytes);
}

std::optional<UUID> SIPIdentifier::callIdentifier(std::string_view qvpushID) {
    const std::string appIdentifier = SIPSettings::shared().appIdentifier();
    return callIdentifier(qvpushID, appIdentifier);
}

}  // namespace sip
