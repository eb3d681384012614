#pragma once
// Curve25519 operations: key pairs, X25519 agreement (RFC 7748), signatures
// over Curve25519 keys (Ed25519 group and SHA-512, the signer's sign bit in
// the top bit of the last signature byte) and decoding of stored keys.
// int32_t results are SUCCESS (0) or a negative code of Constants.h, except
// where stated.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace duzi {

class DhKeyPair;
class DhPrivateKey;
class DhPublicKey;

class EcCurve {
public:
    static constexpr size_t SIGNATURE_LENGTH = 64;
    static constexpr size_t AGREEMENT_LENGTH = 32;
    static constexpr size_t MAX_SIGNED_MESSAGE_LENGTH = 8192;

    // Empty for a curve type other than Curve25519, or when the system's
    // random source fails.
    static std::unique_ptr<const DhKeyPair> generateKeyPair(int32_t curveType);

    // Writes the 32-byte X25519 output; returns 32 on success, else
    // PUBKEY_KEY_TYPE_MISMATCH, PUBKEY_NO_SUCH_CURVE, BUFFER_TOO_SMALL, or
    // ILLEGAL_ARGUMENT for a public key of small order (all-zero output).
    static int32_t calculateAgreement(const DhPublicKey& publicKey, const DhPrivateKey& privateKey,
                                      uint8_t* out, size_t outLength);

    // 64-byte signature with a fresh 64-byte random input. PUBKEY_NO_SUCH_CURVE,
    // BUFFER_TOO_SMALL, or PUBKEY_SIGNING_FAILED (signature zeroed) for a
    // message over 8192 bytes or a failing random source.
    static int32_t calculateSignature(const DhPrivateKey& signingKey, const uint8_t* message, size_t messageLength,
                                      uint8_t* signature, size_t signatureLength);

    // SUCCESS, PUBKEY_NO_SUCH_CURVE, BUFFER_TOO_SMALL, or
    // PUBKEY_PRE_KEY_VERIFY_FAILED for a bad signature or a message over 8192 bytes.
    static int32_t verifySignature(const DhPublicKey& publicKey, const uint8_t* message, size_t messageLength,
                                   const uint8_t* signature, size_t signatureLength);

    // False when bit 255 of a raw 32-byte public key is set. X25519 ignores
    // that bit, so such a key agrees like the key without it but compares
    // and stores as a different one; no genuine key has it, and a received
    // key with it is refused.
    static bool isTopBitClear(const uint8_t* rawPublicKey) { return (rawPublicKey[31] & 0x80) == 0; }

    // Reads 33 bytes; empty unless the type byte is 1.
    static std::unique_ptr<const DhPublicKey> decodePoint(const uint8_t* encoded);

    // Private key from the first 32 bytes of data; empty when length is below
    // 32 or curveType is not Curve25519.
    static std::unique_ptr<const DhPrivateKey> decodePrivatePoint(const uint8_t* data, size_t length, int32_t curveType);
};

// Fills out with 32 bytes of a clamped random X25519 scalar. SUCCESS, or
// GENERIC_ERROR (out zeroed) when the system's random source failed.
int32_t ecGenerateRandomNumber25519(uint8_t* out);

} // namespace duzi
