#pragma once
// Internal to the library: HMAC-SHA256 with its key schedule computed once,
// for code that MACs several messages under one key (the HKDF expansion, the
// chain key's two derivations). Each MAC then costs two SHA-256 blocks for a
// short message instead of four.

// Digest.h first: OpenSSL's header defines SHA256_DIGEST_LENGTH as a macro,
// which must come after the library's constant of the same name and value.
#include "dazerer/Digest.h"

#include <openssl/sha.h>

#include <cstddef>
#include <cstdint>

namespace duzi {

class HmacSha256 {
public:
    HmacSha256(const uint8_t* key, size_t keyLength);
    ~HmacSha256();
    HmacSha256(const HmacSha256&) = delete;
    HmacSha256& operator=(const HmacSha256&) = delete;

    // out receives the 32-byte MAC of data || data2 (either may be empty).
    void mac(const uint8_t* data, size_t dataLength, const uint8_t* data2, size_t data2Length, uint8_t* out) const;

private:
    SHA256_CTX inner_;  // after the key ^ ipad block
    SHA256_CTX outer_;  // after the key ^ opad block
};

} // namespace duzi
