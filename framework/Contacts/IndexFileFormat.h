#pragma once
// What the index file's writer and reader share: its binary property-list
// markers and its top-level keys.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace framework::indexfile {

// The top-level names in the order the document holds them.
inline constexpr std::array<std::string_view, 4> kNames{"numberOfContacts", "creationDate", "numberCache",
                                                        "imCache"};

inline constexpr std::string_view kMagic = "bplist00";
inline constexpr std::size_t kTrailerBytes = 32;

inline constexpr std::uint8_t kInt = 0x10;
inline constexpr std::uint8_t kDate = 0x33;
inline constexpr std::uint8_t kAscii = 0x50;
inline constexpr std::uint8_t kUtf16 = 0x60;
inline constexpr std::uint8_t kDict = 0xD0;

}  // namespace framework::indexfile
