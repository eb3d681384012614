/*
 * Unpacks zlib-wrapped data and computes Adler-32 checksums. unzip checks the two-byte header
 * itself, hands the raw deflate data between header and trailer to a RawInflater, and compares the
 * result's checksum with the trailer unless told to skip that. The checksum comes from zlib or
 * from a built-in loop, as the routine chosen for an Adler32 says.
 */
#include "framework/Push/ZlibData.h"

#include <zlib.h>

#include <cstdio>

namespace framework {

namespace {

// The largest prime below 65536, so both sums fit in 16 bits.
constexpr std::uint32_t kAdlerModulus = 65521;

std::uint32_t builtInAdler32(std::uint32_t checksum, std::span<const std::uint8_t> chunk) {
    std::uint32_t s1 = checksum & 0xFFFF;
    std::uint32_t s2 = checksum >> 16;
    for (std::uint8_t byte : chunk) {
        // Reducing at each byte keeps the sums far from 32-bit overflow. From checksum 1, the
        // single byte 97 gives s1 = 98 and s2 = 98, so 0x00620062.
        s1 = (s1 + byte) % kAdlerModulus;
        s2 = (s2 + s1) % kAdlerModulus;
    }
    return (s2 << 16) | s1;
}

// Owns an inflate stream for its scope.
class RawInflater {
public:
    // Negative window bits make zlib expect raw deflate data without header or trailer; 15 is the
    // largest window, 32 KB.
    RawInflater() { ok_ = inflateInit2(&stream_, -15) == Z_OK; }
    ~RawInflater() {
        if (ok_) inflateEnd(&stream_);
    }
    RawInflater(const RawInflater&) = delete;
    RawInflater& operator=(const RawInflater&) = delete;

    // The whole of `input` inflated, or nothing on bad data, data that ends
    // early, or output past the bound.
    std::optional<Bytes> inflateAll(std::span<const std::uint8_t> input) {
        if (!ok_) return std::nullopt;
        // An input of 10 bytes gets a 64-byte buffer, 1000 bytes get 1000 and 100000 get 65536;
        // larger output takes more rounds of the loop.
        const size_t bufferSize = input.size() <= 64 ? 64 : std::min<size_t>(input.size(), 65536);
        Bytes buffer(bufferSize);
        Bytes result;
        stream_.next_in = const_cast<Bytef*>(input.data());
        stream_.avail_in = static_cast<uInt>(input.size());
        while (true) {
            stream_.next_out = buffer.data();
            stream_.avail_out = static_cast<uInt>(buffer.size());
            const int status = inflate(&stream_, Z_NO_FLUSH);
            const size_t filled = buffer.size() - stream_.avail_out;
            // Checked before appending, so result never grows past the bound, however far the
            // input expands.
            if (result.size() + filled > kMaxInflatedSize) return std::nullopt;
            if (status == Z_STREAM_END) {
                result.insert(result.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(filled));
                return result;
            }
            // More output is only worth asking for when the buffer was filled;
            // room left means the input ended before the stream did.
            if (status != Z_OK || stream_.avail_out != 0) return std::nullopt;
            result.insert(result.end(), buffer.begin(), buffer.end());
        }
    }

private:
    z_stream stream_{};
    bool ok_ = false;
};

}  // namespace

void Adler32::advance(std::span<const std::uint8_t> chunk) {
    if (routine_ == Adler32Routine::builtInLoop) {
        checksum = builtInAdler32(checksum, chunk);
        return;
    }
    // zlib's length is 32 bits wide: feed longer chunks in pieces.
    constexpr size_t kPiece = 1u << 30;
    // An empty chunk skips the loop and leaves the checksum as it was; zlib would return its start
    // value for a null pointer.
    for (size_t at = 0; at < chunk.size(); at += kPiece) {
        const auto piece = chunk.subspan(at, std::min(kPiece, chunk.size() - at));
        checksum = static_cast<std::uint32_t>(::adler32(checksum, piece.data(), static_cast<uInt>(piece.size())));
    }
}

std::string Adler32::description() const {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", checksum);
    return text;
}

Adler32 adler32(std::span<const std::uint8_t> data, Adler32Routine routine) {
    Adler32 sum(routine);
    sum.advance(data);
    return sum;
}

std::optional<Bytes> unzip(std::span<const std::uint8_t> data, bool skipCheckSumValidation) {
    // Two header bytes, four trailer bytes and at least one byte of deflate data.
    if (data.size() < 7) return std::nullopt;
    const unsigned header = (unsigned{data[0]} << 8) | data[1];
    // The low four bits of the first byte must name deflate (8), and both bytes, read big-endian,
    // must divide by 31: 0x789C is 30876 = 31 * 996.
    if ((header & 0x0F00) != 0x0800 || header % 31 != 0) return std::nullopt;
    auto inflated = RawInflater().inflateAll(data.subspan(2, data.size() - 6));
    // The trailer must be present even when its check is skipped, since its four bytes are cut off
    // above.
    if (!inflated || skipCheckSumValidation) return inflated;
    const auto trailer = data.last(4);
    const std::uint32_t expected = (std::uint32_t{trailer[0]} << 24) | (std::uint32_t{trailer[1]} << 16) |
                                   (std::uint32_t{trailer[2]} << 8) | trailer[3];
    if (adler32(*inflated).checksum != expected) return std::nullopt;
    return inflated;
}

}  // namespace framework
