#pragma once
// Hash and MAC helpers over OpenSSL: SHA-256, SHA-512, HMAC-SHA256, and the
// constant-time comparison that every MAC check of the library uses.

#include <cstddef>
#include <cstdint>

namespace duzi {

constexpr size_t SHA256_DIGEST_LENGTH = 32;
constexpr size_t SHA512_DIGEST_LENGTH = 64;

// out receives 32 bytes.
void sha256(const uint8_t* data, size_t length, uint8_t* out);

// out receives 64 bytes.
void sha512(const uint8_t* data, size_t length, uint8_t* out);

// HMAC-SHA256 (RFC 2104); out receives 32 bytes. A null key or data pointer
// counts as empty when its length is 0.
void hmacSha256(const uint8_t* key, size_t keyLength, const uint8_t* data, size_t dataLength, uint8_t* out);

// HMAC-SHA256 over the concatenation of two pieces (second may be empty),
// without building the joined message.
void hmacSha256(const uint8_t* key, size_t keyLength, const uint8_t* data, size_t dataLength,
                const uint8_t* data2, size_t data2Length, uint8_t* out);

// True when the two buffers hold the same bytes. The time taken depends only
// on length, never on where the buffers differ.
bool constantTimeEqual(const void* a, const void* b, size_t length);

} // namespace duzi
