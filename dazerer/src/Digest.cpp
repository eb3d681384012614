#include "dazerer/Digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

namespace duzi {
namespace {
const uint8_t kEmpty[1] = {0};
}

void sha256(const uint8_t* data, size_t length, uint8_t* out)
{
    SHA256(length == 0 ? kEmpty : data, length, out);
}

void sha512(const uint8_t* data, size_t length, uint8_t* out)
{
    SHA512(length == 0 ? kEmpty : data, length, out);
}

void hmacSha256(const uint8_t* key, size_t keyLength, const uint8_t* data, size_t dataLength, uint8_t* out)
{
    unsigned int outLength = 0;
    HMAC(EVP_sha256(), keyLength == 0 ? kEmpty : key, static_cast<int>(keyLength),
         dataLength == 0 ? kEmpty : data, dataLength, out, &outLength);
}

bool constantTimeEqual(const void* a, const void* b, size_t length)
{
    return CRYPTO_memcmp(a, b, length) == 0;
}

} // namespace duzi
