/*
 * Computes the playing time of a WAVE file in seconds from its chunk headers, without reading the
 * samples. There is a result only if a format chunk with a non-zero byte rate comes before the
 * data chunk.
 */
#include "platform/SoundFile.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace platform {
namespace {

constexpr int kMaxWaveChunks = 16;

std::uint32_t littleEndian32(const unsigned char* bytes) {
    // Each byte is widened before its shift: as a plain int, a high byte of 128 or more would
    // overflow at 24 bits.
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

}  // namespace

std::optional<double> soundFileDuration(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::array<unsigned char, 12> riff{};
    if (!in.read(reinterpret_cast<char*>(riff.data()), riff.size())) return std::nullopt;
    if (std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(riff.data() + 8, "WAVE", 4) != 0) return std::nullopt;
    std::uint32_t byteRate = 0;
    for (int chunk = 0; chunk < kMaxWaveChunks; ++chunk) {
        std::array<unsigned char, 8> header{};
        if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return std::nullopt;
        const std::uint32_t size = littleEndian32(header.data() + 4);
        if (std::memcmp(header.data(), "fmt ", 4) == 0) {
            if (size < 16) return std::nullopt;
            std::array<unsigned char, 16> format{};
            if (!in.read(reinterpret_cast<char*>(format.data()), format.size())) return std::nullopt;
            byteRate = littleEndian32(format.data() + 8);
            // Chunks are padded to an even length: a size of 17 leaves one byte of format and one
            // of padding, so 2 are skipped.
            in.seekg(std::streamoff(size - 16 + (size & 1)), std::ios::cur);
        } else if (std::memcmp(header.data(), "data", 4) == 0) {
            if (byteRate == 0) return std::nullopt;
            // 176400 bytes at 88200 bytes per second give 2.0.
            return double(size) / double(byteRate);
        } else {
            in.seekg(std::streamoff(size) + (size & 1), std::ios::cur);
        }
        if (!in) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace platform
