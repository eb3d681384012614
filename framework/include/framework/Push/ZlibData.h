#pragma once
// zlib streams (RFC 1950) and their Adler-32 checksum, for push payloads.
// Pure functions of their input; any thread.

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace framework {

using Bytes = std::vector<std::uint8_t>;

// The algorithms a compression stream offers. No operation takes it.
enum class CompressionAlgorithm { zlib, lzfse, lzma, lz4 };

// Which routine computes a checksum: the system's zlib `adler32` (the one
// every computation uses) or the built-in byte loop, kept so tests can show
// that both give the same values.
enum class Adler32Routine { system, builtInLoop };

// A running Adler-32 checksum, starting at 1.
struct Adler32 {
    std::uint32_t checksum = 1;

    explicit Adler32(Adler32Routine routine = Adler32Routine::system) : routine_(routine) {}

    // Feeds `chunk`; several chunks give the same value as their concatenation.
    void advance(std::span<const std::uint8_t> chunk);
    // The checksum as eight lower-case hexadecimal digits.
    std::string description() const;

private:
    Adler32Routine routine_;
};

// The Adler-32 of all of `data`.
Adler32 adler32(std::span<const std::uint8_t> data, Adler32Routine routine = Adler32Routine::system);

// The most bytes a stream is inflated to. Pushes are a few kilobytes; a
// stream that inflates further is refused rather than followed.
inline constexpr std::size_t kMaxInflatedSize = 256 * 1024;

// The inflated bytes of the zlib stream in `data`: nothing when it is
// shorter than 7 bytes, its header is not a deflate header, its data does
// not inflate or inflates past kMaxInflatedSize, or (unless skipped) its
// trailer is not the Adler-32 of the result.
std::optional<Bytes> unzip(std::span<const std::uint8_t> data, bool skipCheckSumValidation);

}  // namespace framework
