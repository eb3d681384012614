#pragma once
// Reproducible pseudo-random bytes for attachment tests: the same size and
// seed give the same bytes in every process.

#include <cstdint>
#include <random>
#include <vector>

namespace apptest {

inline std::vector<std::uint8_t> patternBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

}  // namespace apptest
