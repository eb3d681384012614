#include "Curve25519Signature.h"

#include "Field25519.h"
#include "SodiumInit.h"
#include "dazerer/Constants.h"
#include "dazerer/Utilities.h"

#include <sodium.h>

#include <cstring>

namespace duzi::curve25519 {
namespace {

// Domain prefix of the nonce hash: one byte 0xFE, then 31 bytes 0xFF.
const uint8_t kNoncePrefix[32] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

const uint8_t kNoMessage[1] = {0};

// Reduces a 64-byte little-endian number modulo the group order.
void hashToScalar(crypto_hash_sha512_state* state, uint8_t* scalar)
{
    uint8_t digest[64];
    crypto_hash_sha512_final(state, digest);
    crypto_core_ed25519_scalar_reduce(scalar, digest);
    Utilities::wipeMemory(digest, sizeof(digest));
}

} // namespace

int32_t sign(const uint8_t* privateScalar, const uint8_t* message, size_t messageLength,
             const uint8_t* random, uint8_t* signature)
{
    if (messageLength > kMaxMessageLength) {
        std::memset(signature, 0, 64);
        return PUBKEY_SIGNING_FAILED;
    }
    ensureSodium();
    if (message == nullptr) {
        message = kNoMessage;
        messageLength = 0;
    }

    // A = a·B; its sign bit travels in the signature.
    uint8_t edPublic[32];
    if (crypto_scalarmult_ed25519_base_noclamp(edPublic, privateScalar) != 0) {
        std::memset(signature, 0, 64);
        return PUBKEY_SIGNING_FAILED;
    }
    const uint8_t signBit = edPublic[31] & 0x80;

    // r = SHA-512(prefix || a || M || Z) mod L
    uint8_t r[32];
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    crypto_hash_sha512_update(&state, kNoncePrefix, sizeof(kNoncePrefix));
    crypto_hash_sha512_update(&state, privateScalar, 32);
    crypto_hash_sha512_update(&state, message, messageLength);
    crypto_hash_sha512_update(&state, random, 64);
    hashToScalar(&state, r);

    // R = r·B
    uint8_t R[32];
    int32_t result = SUCCESS;
    if (crypto_scalarmult_ed25519_base_noclamp(R, r) != 0) {
        result = PUBKEY_SIGNING_FAILED;
    }

    if (result == SUCCESS) {
        // h = SHA-512(R || A || M) mod L
        uint8_t h[32];
        crypto_hash_sha512_init(&state);
        crypto_hash_sha512_update(&state, R, sizeof(R));
        crypto_hash_sha512_update(&state, edPublic, sizeof(edPublic));
        crypto_hash_sha512_update(&state, message, messageLength);
        hashToScalar(&state, h);

        // s = (r + h·a) mod L, with a itself reduced first (same value mod L).
        uint8_t wide[64] = {};
        std::memcpy(wide, privateScalar, 32);
        uint8_t aReduced[32];
        crypto_core_ed25519_scalar_reduce(aReduced, wide);
        uint8_t ha[32];
        crypto_core_ed25519_scalar_mul(ha, h, aReduced);
        uint8_t s[32];
        crypto_core_ed25519_scalar_add(s, r, ha);

        std::memcpy(signature, R, 32);
        std::memcpy(signature + 32, s, 32);
        signature[63] = static_cast<uint8_t>((signature[63] & 0x7F) | signBit);

        Utilities::wipeMemory(wide, sizeof(wide));
        Utilities::wipeMemory(aReduced, sizeof(aReduced));
        Utilities::wipeMemory(ha, sizeof(ha));
        Utilities::wipeMemory(s, sizeof(s));
    } else {
        std::memset(signature, 0, 64);
    }
    Utilities::wipeMemory(r, sizeof(r));
    Utilities::wipeMemory(&state, sizeof(state));
    return result;
}

int32_t verify(const uint8_t* publicKey, const uint8_t* message, size_t messageLength, const uint8_t* signature)
{
    if (messageLength > kMaxMessageLength) {
        return PUBKEY_PRE_KEY_VERIFY_FAILED;
    }
    ensureSodium();
    if (message == nullptr) {
        message = kNoMessage;
        messageLength = 0;
    }
    // The Edwards public key: y from the Montgomery u, sign bit from the signature.
    uint8_t edPublic[32];
    field25519::montgomeryToEdwardsY(publicKey, edPublic);
    edPublic[31] = static_cast<uint8_t>((edPublic[31] & 0x7F) | (signature[63] & 0x80));

    uint8_t plain[64];
    std::memcpy(plain, signature, 64);
    plain[63] &= 0x7F;
    // libsodium's check is the reference equation plus the rejection of
    // non-canonical s and of small-order points, which no honest signer
    // produces.
    if (crypto_sign_ed25519_verify_detached(plain, message, messageLength, edPublic) != 0) {
        return PUBKEY_PRE_KEY_VERIFY_FAILED;
    }
    return SUCCESS;
}

} // namespace duzi::curve25519
