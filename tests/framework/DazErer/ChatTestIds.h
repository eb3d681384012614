#pragma once
// Time-based message identifiers for a chosen time.

#include <chrono>
#include <cstdint>

#include "DazErerKit/UUID.h"

namespace chatmodeltest {

// A version 1 identifier carrying `secondsSince1970` (whole seconds) and a
// fixed node, varied by `sequence`.
inline dazererkit::UUID timeBasedId(int64_t secondsSince1970, uint16_t sequence = 0)
{
    const uint64_t t = static_cast<uint64_t>(secondsSince1970) * 10000000ULL + 122192928000000000ULL;
    dazererkit::UUID::Bytes b{};
    b[0] = static_cast<uint8_t>(t >> 24);
    b[1] = static_cast<uint8_t>(t >> 16);
    b[2] = static_cast<uint8_t>(t >> 8);
    b[3] = static_cast<uint8_t>(t);
    b[4] = static_cast<uint8_t>(t >> 40);
    b[5] = static_cast<uint8_t>(t >> 32);
    b[6] = static_cast<uint8_t>(0x10 | ((t >> 56) & 0x0F));
    b[7] = static_cast<uint8_t>(t >> 48);
    b[8] = static_cast<uint8_t>(0x80 | (sequence >> 8));
    b[9] = static_cast<uint8_t>(sequence);
    for (int i = 10; i < 16; ++i) b[i] = static_cast<uint8_t>(0xA0 + i);
    return dazererkit::UUID(b);
}

inline int64_t nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace chatmodeltest
