#pragma once
// Standard base64 (RFC 4648 alphabet "+/", padded with "=").
//
// Decoding is strict: the length must be a multiple of four, "=" may only be
// the last one or two characters, and anything outside the alphabet
// (whitespace included) makes the whole text invalid. Empty text decodes to
// no bytes. Unused low bits of the last group are not checked.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::string base64Encode(std::span<const std::uint8_t> bytes);

// No value for text that is not padded standard base64.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace platform
