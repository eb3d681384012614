#pragma once
// HKDF over HMAC-SHA256 (RFC 5869), with an optional run of 0xFF bytes in
// front of the input key material.

#include <cstddef>
#include <cstdint>

namespace duzi {

class HKDF {
public:
    static constexpr size_t PRK_LENGTH = 32;
    static constexpr size_t MAX_OUTPUT_LENGTH = 255 * 32;

    // As the 9-argument form with the default salt of 32 zero bytes.
    static void deriveSecrets(const uint8_t* inputKeyMaterial, size_t inputKeyMaterialLength,
                              const uint8_t* info, size_t infoLength,
                              uint8_t* output, size_t outputLength, size_t prefixCount);

    // extract(salt, prefixCount bytes of 0xFF followed by the input key
    // material), then expand to outputLength bytes.
    static void deriveSecrets(const uint8_t* inputKeyMaterial, size_t inputKeyMaterialLength,
                              const uint8_t* salt, size_t saltLength,
                              const uint8_t* info, size_t infoLength,
                              uint8_t* output, size_t outputLength, size_t prefixCount);

    // PRK (32 bytes) = HMAC-SHA256(key = salt, message = input).
    static void extract(const uint8_t* salt, size_t saltLength, const uint8_t* input, size_t inputLength, uint8_t* prk);

    // RFC 5869 expansion. More than MAX_OUTPUT_LENGTH bytes cannot be made
    // with a one-byte counter: such a request is logged and the output is
    // zero-filled instead of repeating key material.
    static void expand(const uint8_t* prk, size_t prkLength, const uint8_t* info, size_t infoLength,
                       uint8_t* output, size_t outputLength);
};

} // namespace duzi
