/*
 * Creates key pairs, derives shared secrets, signs, verifies and decodes keys for Curve25519,
 * turning away other key types. Key generation and signing start from GoodRandom and give up when
 * it delivers fewer bytes than asked for. Signing and verifying check types and buffer sizes here
 * and leave the arithmetic to curve25519::sign and curve25519::verify, while key agreement calls
 * libsodium directly. Failures come back as status codes or, from the methods that make objects,
 * as a null pointer.
 */
#include "dazerer/EcCurve.h"

#include "Curve25519Signature.h"
#include "SodiumInit.h"
#include "dazerer/Constants.h"
#include "dazerer/DhKeyPair.h"
#include "dazerer/Ec255PrivateKey.h"
#include "dazerer/Ec255PublicKey.h"
#include "dazerer/GoodRandom.h"
#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"

#include <sodium.h>

#include <cstring>

namespace duzi {

// Works in a local buffer, so out receives either a finished scalar or zeros, never unclamped
// random bytes.
int32_t ecGenerateRandomNumber25519(uint8_t* out)
{
    LOGGER(DEBUGGING, __func__, " -->");
    uint8_t scalar[32];
    if (GoodRandom::getRandomData(scalar, sizeof(scalar)) != static_cast<int>(sizeof(scalar))) {
        // Never make a key from a pool that got no fresh system entropy.
        Utilities::wipeMemory(scalar, sizeof(scalar));
        std::memset(out, 0, sizeof(scalar));
        LOGGER(ERROR, __func__, " <-- no system randomness");
        return GENERIC_ERROR;
    }
    // Clamping: clearing the low three bits makes the scalar a multiple of the cofactor 8;
    // clearing bit 255 and setting bit 254 fixes the position of its top bit. A first byte of 0xFF
    // becomes 0xF8, a last byte of 0x83 becomes 0x43.
    scalar[0] &= 0xF8;
    scalar[31] &= 0x7F;
    scalar[31] |= 0x40;
    std::memcpy(out, scalar, sizeof(scalar));
    Utilities::wipeMemory(scalar, sizeof(scalar));
    LOGGER(DEBUGGING, __func__, " <--");
    return SUCCESS;
}

std::unique_ptr<const DhKeyPair> EcCurve::generateKeyPair(int32_t curveType)
{
    LOGGER(DEBUGGING, __func__, " -->");
    if (curveType != Curve25519) {
        LOGGER(WARNING, __func__, " <-- unsupported curve type");
        return nullptr;
    }
    ensureSodium();
    uint8_t privateBytes[32];
    if (ecGenerateRandomNumber25519(privateBytes) != SUCCESS) {
        LOGGER(ERROR, __func__, " <-- no key without system randomness");
        return nullptr;
    }
    uint8_t publicBytes[32];
    crypto_scalarmult_curve25519_base(publicBytes, privateBytes);
    const Ec255PrivateKey privateKey(privateBytes);
    const Ec255PublicKey publicKey(publicBytes);
    // The array can be wiped once privateKey holds its own copy. The pair copies the keys again,
    // and the two local key objects clear theirs when they go out of scope.
    Utilities::wipeMemory(privateBytes, sizeof(privateBytes));
    auto pair = std::make_unique<const DhKeyPair>(publicKey, privateKey);
    LOGGER(DEBUGGING, __func__, " <--");
    return pair;
}

int32_t EcCurve::calculateAgreement(const DhPublicKey& publicKey, const DhPrivateKey& privateKey,
                                    uint8_t* out, size_t outLength)
{
    LOGGER(DEBUGGING, __func__, " -->");
    if (publicKey.getType() != privateKey.getType()) {
        LOGGER(ERROR, __func__, " <-- key types don't match");
        return PUBKEY_KEY_TYPE_MISMATCH;
    }
    // The types are known to be equal here, so testing one key covers both.
    if (publicKey.getType() != Curve25519) {
        LOGGER(DEBUGGING, __func__, " <-- unsupported curve type");
        return PUBKEY_NO_SUCH_CURVE;
    }
    if (out == nullptr || outLength < AGREEMENT_LENGTH) {
        LOGGER(ERROR, __func__, " <-- key buffer too small");
        return BUFFER_TOO_SMALL;
    }
    ensureSodium();
    // libsodium refuses public keys of small order, whose output would be all
    // zeros whatever our private key: a peer could fix the shared secret.
    if (crypto_scalarmult_curve25519(out, privateKey.privateData(), publicKey.getPublicKeyPointer()) != 0) {
        std::memset(out, 0, AGREEMENT_LENGTH);
        LOGGER(ERROR, __func__, " <-- public key of small order");
        return ILLEGAL_ARGUMENT;
    }
    // Success is reported as the number of bytes written, not as SUCCESS.
    return static_cast<int32_t>(AGREEMENT_LENGTH);
}

int32_t EcCurve::calculateSignature(const DhPrivateKey& signingKey, const uint8_t* message, size_t messageLength,
                                    uint8_t* signature, size_t signatureLength)
{
    if (signingKey.getType() != Curve25519) {
        return PUBKEY_NO_SUCH_CURVE;
    }
    if (signature == nullptr || signatureLength < SIGNATURE_LENGTH) {
        return BUFFER_TOO_SMALL;
    }
    // Comes after the buffer check because this failure already writes SIGNATURE_LENGTH zeros.
    if (messageLength > MAX_SIGNED_MESSAGE_LENGTH) {
        std::memset(signature, 0, SIGNATURE_LENGTH);
        return PUBKEY_SIGNING_FAILED;
    }
    // Drawn anew for each signature; sign() hashes it with the private key and the message to get
    // the nonce.
    uint8_t random[64];
    if (GoodRandom::getRandomData(random, sizeof(random)) != static_cast<int>(sizeof(random))) {
        Utilities::wipeMemory(random, sizeof(random));
        std::memset(signature, 0, SIGNATURE_LENGTH);
        return PUBKEY_SIGNING_FAILED;
    }
    int32_t result = curve25519::sign(signingKey.privateData(), message, messageLength, random, signature);
    Utilities::wipeMemory(random, sizeof(random));
    return result;
}

int32_t EcCurve::verifySignature(const DhPublicKey& publicKey, const uint8_t* message, size_t messageLength,
                                 const uint8_t* signature, size_t signatureLength)
{
    if (publicKey.getType() != Curve25519) {
        return PUBKEY_NO_SUCH_CURVE;
    }
    // A longer buffer is accepted; verify() reads just the first 64 bytes.
    if (signature == nullptr || signatureLength < SIGNATURE_LENGTH) {
        return BUFFER_TOO_SMALL;
    }
    return curve25519::verify(publicKey.getPublicKeyPointer(), message, messageLength, signature);
}

// No length is passed, so a non-null encoded must hold the type byte and, for a Curve25519 key,
// KEY_LENGTH bytes after it.
std::unique_ptr<const DhPublicKey> EcCurve::decodePoint(const uint8_t* encoded)
{
    LOGGER(DEBUGGING, __func__, " -->");
    if (encoded == nullptr || encoded[0] != Curve25519) {
        LOGGER(WARNING, __func__, " <-- unsupported curve type");
        return nullptr;
    }
    auto key = std::make_unique<const Ec255PublicKey>(encoded + 1);
    LOGGER(DEBUGGING, __func__, " <--");
    return key;
}

std::unique_ptr<const DhPrivateKey> EcCurve::decodePrivatePoint(const uint8_t* data, size_t length, int32_t curveType)
{
    // Longer input is accepted and the bytes past KEY_LENGTH are ignored; the scalar is taken over
    // without clamping.
    if (data == nullptr || length < Ec255PrivateKey::KEY_LENGTH || curveType != Curve25519) {
        return nullptr;
    }
    return std::make_unique<const Ec255PrivateKey>(data);
}

} // namespace duzi
