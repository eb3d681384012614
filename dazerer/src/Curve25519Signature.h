#pragma once
// Signatures over Curve25519 keys: Ed25519 group arithmetic and SHA-512 on
// the clamped Montgomery scalar, with the sign bit of the signer's Edwards
// public key carried in bit 7 of byte 63. Internal to the library; EcCurve
// is the public way in. Kept apart so tests can sign with a fixed random input.

#include <cstddef>
#include <cstdint>

namespace duzi::curve25519 {

constexpr size_t kMaxMessageLength = 8192;

// Signs with the 32-byte clamped scalar and the 64-byte random input.
// SUCCESS, or PUBKEY_SIGNING_FAILED with the signature zeroed.
int32_t sign(const uint8_t* privateScalar, const uint8_t* message, size_t messageLength,
             const uint8_t* random, uint8_t* signature);

// Verifies against the 32-byte Montgomery public key. SUCCESS or
// PUBKEY_PRE_KEY_VERIFY_FAILED.
int32_t verify(const uint8_t* publicKey, const uint8_t* message, size_t messageLength, const uint8_t* signature);

} // namespace duzi::curve25519
