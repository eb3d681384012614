#pragma once
// The key stream of one attachment chunk: AES-256 in counter mode where only
// the last four bytes of the 16-byte counter block count (big-endian, +1 per
// block, wrapping to zero without carrying into byte 11). The stream position
// carries over from one transform call to the next, whatever the lengths, so
// a chunk's header and all of its pieces form one stream. Encryption and
// decryption are the same transform.
//
// One object per chunk, used by one thread at a time.

#include <cstddef>
#include <cstdint>

struct evp_cipher_ctx_st;

namespace duzi {

class ChunkCipher {
public:
    ChunkCipher() = default;
    ~ChunkCipher();
    ChunkCipher(const ChunkCipher&) = delete;
    ChunkCipher& operator=(const ChunkCipher&) = delete;

    // Starts the stream at the initial counter block. The caller wipes its
    // copy of the key afterwards; this object keeps only the cipher's schedule.
    // False when the cipher cannot be set up.
    bool start(const uint8_t key[32], const uint8_t initialCounter[16]);

    // XORs length bytes with the next key-stream bytes; in and out may be the
    // same buffer. False (and out undefined) without a started stream.
    bool transform(const uint8_t* in, uint8_t* out, size_t length);

private:
    bool restartAt(uint32_t counterLow);

    evp_cipher_ctx_st* ctx_ = nullptr;
    uint8_t prefix_[12] = {};
    uint64_t position_ = 0;      // key-stream bytes used so far
    uint64_t nextWrapByte_ = 0;  // stream position where the low counter wraps to 0
};

// Advances a counter block by one: bytes 12-15 as a big-endian 32-bit number,
// modulo 2^32; bytes 0-11 stay as they are.
void incrementCounter(uint8_t* counterBlock);

} // namespace duzi
