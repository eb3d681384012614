#include "dazerer/Hkdf.h"

#include "dazerer/Digest.h"
#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <vector>

namespace duzi {
namespace {

const uint8_t kDefaultSalt[32] = {};

EVP_MAC* hmacAlgorithm()
{
    // Fetched once for the life of the process.
    static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return mac;
}

struct MacContext {
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(hmacAlgorithm());
    ~MacContext() { EVP_MAC_CTX_free(ctx); }
    MacContext() = default;
    MacContext(const MacContext&) = delete;
    MacContext& operator=(const MacContext&) = delete;
};

} // namespace

void HKDF::deriveSecrets(const uint8_t* inputKeyMaterial, size_t inputKeyMaterialLength,
                         const uint8_t* info, size_t infoLength,
                         uint8_t* output, size_t outputLength, size_t prefixCount)
{
    deriveSecrets(inputKeyMaterial, inputKeyMaterialLength, kDefaultSalt, sizeof(kDefaultSalt),
                  info, infoLength, output, outputLength, prefixCount);
}

void HKDF::deriveSecrets(const uint8_t* inputKeyMaterial, size_t inputKeyMaterialLength,
                         const uint8_t* salt, size_t saltLength,
                         const uint8_t* info, size_t infoLength,
                         uint8_t* output, size_t outputLength, size_t prefixCount)
{
    std::vector<uint8_t> buffer(prefixCount + inputKeyMaterialLength);
    std::memset(buffer.data(), 0xFF, prefixCount);
    if (inputKeyMaterialLength > 0) {
        std::memcpy(buffer.data() + prefixCount, inputKeyMaterial, inputKeyMaterialLength);
    }
    uint8_t prk[PRK_LENGTH];
    extract(salt, saltLength, buffer.data(), buffer.size(), prk);
    expand(prk, sizeof(prk), info, infoLength, output, outputLength);
    Utilities::wipeMemory(prk, sizeof(prk));
    Utilities::wipeMemory(buffer.data(), buffer.size());
}

void HKDF::extract(const uint8_t* salt, size_t saltLength, const uint8_t* input, size_t inputLength, uint8_t* prk)
{
    hmacSha256(salt, salt == nullptr ? 0 : saltLength, input, input == nullptr ? 0 : inputLength, prk);
}

void HKDF::expand(const uint8_t* prk, size_t prkLength, const uint8_t* info, size_t infoLength,
                  uint8_t* output, size_t outputLength)
{
    if (outputLength == 0) {
        return;
    }
    if (outputLength > MAX_OUTPUT_LENGTH) {
        LOGGER(ERROR, __func__, " <-- output length too large: ", outputLength);
        std::memset(output, 0, outputLength);
        return;
    }
    const bool withInfo = info != nullptr && infoLength > 0;

    // One context, keyed once with the PRK and re-initialised per block.
    MacContext mac;
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    static const uint8_t kEmptyKey[1] = {0};
    bool ok = mac.ctx != nullptr &&
              EVP_MAC_init(mac.ctx, prkLength == 0 ? kEmptyKey : prk, prkLength, params) == 1;

    uint8_t block[32];
    size_t blockLength = 0;
    size_t done = 0;
    for (unsigned counter = 1; ok && done < outputLength; ++counter) {
        if (counter > 1) {
            ok = EVP_MAC_init(mac.ctx, nullptr, 0, nullptr) == 1;
        }
        const uint8_t counterByte = static_cast<uint8_t>(counter);
        size_t macLength = 0;
        ok = ok && (blockLength == 0 || EVP_MAC_update(mac.ctx, block, blockLength) == 1) &&
             (!withInfo || EVP_MAC_update(mac.ctx, info, infoLength) == 1) &&
             EVP_MAC_update(mac.ctx, &counterByte, 1) == 1 &&
             EVP_MAC_final(mac.ctx, block, &macLength, sizeof(block)) == 1 && macLength == sizeof(block);
        if (!ok) {
            break;
        }
        blockLength = sizeof(block);
        const size_t take = outputLength - done < blockLength ? outputLength - done : blockLength;
        std::memcpy(output + done, block, take);
        done += take;
    }
    Utilities::wipeMemory(block, sizeof(block));
    if (!ok) {
        // Cannot happen with a working OpenSSL; never hand out partial keys.
        LOGGER(ERROR, __func__, " <-- HMAC failure");
        std::memset(output, 0, outputLength);
    }
}

} // namespace duzi
