// The block-level SHA-256 calls below are deprecated in OpenSSL 3 (but kept
// there); the define must come before any OpenSSL header.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "dazerer/Digest.h"

#include "HmacSha256.h"
#include "dazerer/Utilities.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <cstring>

namespace duzi {
namespace {
const uint8_t kEmpty[1] = {0};
constexpr size_t kShaBlock = 64;  // SHA-256 block size

// The block-level SHA-256 interface: the library's MACs are a few blocks
// each, where the generic digest interface's dispatch per call costs about as
// much as the hashing. It is deprecated in OpenSSL 3 but kept there, and it
// runs the same assembly (SHA extensions where the CPU has them).
class Sha256 {
public:
    Sha256() { SHA256_Init(&ctx_); }
    ~Sha256() { OPENSSL_cleanse(&ctx_, sizeof(ctx_)); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(const uint8_t* data, size_t length)
    {
        if (length > 0) {
            SHA256_Update(&ctx_, data, length);
        }
    }
    void final(uint8_t* out) { SHA256_Final(out, &ctx_); }

private:
    SHA256_CTX ctx_;
};

} // namespace

void sha256(const uint8_t* data, size_t length, uint8_t* out)
{
    Sha256 digest;
    digest.update(data, length);
    digest.final(out);
}

void sha512(const uint8_t* data, size_t length, uint8_t* out)
{
    SHA512(length == 0 ? kEmpty : data, length, out);
}

void hmacSha256(const uint8_t* key, size_t keyLength, const uint8_t* data, size_t dataLength, uint8_t* out)
{
    hmacSha256(key, keyLength, data, dataLength, nullptr, 0, out);
}

// RFC 2104: H((K ^ opad) || H((K ^ ipad) || m)).
HmacSha256::HmacSha256(const uint8_t* key, size_t keyLength)
{
    uint8_t block[kShaBlock] = {};
    if (keyLength > kShaBlock) {
        Sha256 longKey;
        longKey.update(key, keyLength);
        longKey.final(block);
    } else if (keyLength > 0) {
        std::memcpy(block, key, keyLength);
    }
    for (uint8_t& b : block) {
        b ^= 0x36;
    }
    SHA256_Init(&inner_);
    SHA256_Update(&inner_, block, kShaBlock);
    for (uint8_t& b : block) {
        b ^= 0x36 ^ 0x5c;
    }
    SHA256_Init(&outer_);
    SHA256_Update(&outer_, block, kShaBlock);
    Utilities::wipeMemory(block, sizeof(block));
}

HmacSha256::~HmacSha256()
{
    OPENSSL_cleanse(&inner_, sizeof(inner_));
    OPENSSL_cleanse(&outer_, sizeof(outer_));
}

void HmacSha256::mac(const uint8_t* data, size_t dataLength, const uint8_t* data2, size_t data2Length,
                     uint8_t* out) const
{
    SHA256_CTX ctx = inner_;
    if (dataLength > 0) {
        SHA256_Update(&ctx, data, dataLength);
    }
    if (data2Length > 0) {
        SHA256_Update(&ctx, data2, data2Length);
    }
    uint8_t inner[SHA256_DIGEST_LENGTH];
    SHA256_Final(inner, &ctx);
    ctx = outer_;
    SHA256_Update(&ctx, inner, sizeof(inner));
    SHA256_Final(out, &ctx);
    OPENSSL_cleanse(&ctx, sizeof(ctx));
    Utilities::wipeMemory(inner, sizeof(inner));
}

void hmacSha256(const uint8_t* key, size_t keyLength, const uint8_t* data, size_t dataLength, const uint8_t* data2,
                size_t data2Length, uint8_t* out)
{
    HmacSha256(key, keyLength).mac(data, dataLength, data2, data2Length, out);
}

bool constantTimeEqual(const void* a, const void* b, size_t length)
{
    return CRYPTO_memcmp(a, b, length) == 0;
}

} // namespace duzi
