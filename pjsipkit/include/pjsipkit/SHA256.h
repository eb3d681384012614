#pragma once
// SHA-256 (FIPS 180-4) of a byte buffer of any length, empty included.
// Used for call identifiers and network tokens.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace sip {

using SHA256Digest = std::array<std::uint8_t, 32>;

// None only when the crypto library fails (out of memory).
std::optional<SHA256Digest> sha256Digest(std::span<const std::uint8_t> bytes);
std::optional<SHA256Digest> sha256Digest(std::string_view bytes);

}  // namespace sip
