#pragma once
// Padded standard base64, strict on input (the JSON form of bytes).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework::detail {

std::string toBase64(const std::vector<std::uint8_t>& bytes);
// None for anything but padded standard base64.
std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view text);

}  // namespace framework::detail
