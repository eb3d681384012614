#pragma once
// Internal: HMAC-SHA256 fed piece by piece (a chunk file's MAC).

#include <cstddef>
#include <cstdint>

struct evp_mac_ctx_st;

namespace duzi {

class ChunkMac {
public:
    static constexpr size_t MAC_SIZE = 32;

    ChunkMac(const uint8_t* key, size_t keyLength);
    ~ChunkMac();
    ChunkMac(const ChunkMac&) = delete;
    ChunkMac& operator=(const ChunkMac&) = delete;

    bool ok() const { return ctx_ != nullptr; }
    void update(const uint8_t* data, size_t length);
    // out receives 32 bytes; false when the MAC could not be computed.
    bool finish(uint8_t* out);

private:
    evp_mac_ctx_st* ctx_ = nullptr;
    bool failed_ = false;
};

} // namespace duzi
