/*
 * Forwards byte-to-text conversion and back to the platform's base64 functions, adding no checks
 * of its own.
 */
#include "Base64.h"

#include "platform/Base64.h"

namespace framework::detail {

std::string toBase64(const std::vector<std::uint8_t>& bytes) {
    return platform::base64Encode(bytes);
}

std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view text) {
    return platform::base64Decode(text);
}

}  // namespace framework::detail
