#pragma once
// AES-256-CBC with PKCS#7 padding under an all-zero initialisation vector,
// without header or authentication tag.
//
// This form exists only because the remote log service reads it: equal
// plain texts give equal cipher texts and nothing detects tampering. Do not
// use it for anything new; new data wants an AEAD with a random nonce.

#include <cstdint>
#include <string>

#include "VIDodidOvar/Bytes.h"
#include "platform/Result.h"

namespace vidodidovar {

// A failure carries the message "Encryption failed" or "Decryption failed"
// and one of the status codes below.
// Status codes, numbered as the original cipher call numbered them so that
// callers comparing codes keep working.
inline constexpr std::int32_t kCryptionAlignmentError = -4303;  // input not whole blocks
inline constexpr std::int32_t kCryptionDecodeError = -4304;     // padding does not check out
inline constexpr std::int32_t kCryptionUnspecifiedError = -4308;
inline constexpr std::int32_t kCryptionKeySizeError = -4310;    // key is not 32 bytes

inline constexpr std::size_t kCryptionKeyLength = 32;

// Both refuse a key that is not exactly 32 bytes long.
platform::Result<Bytes> encrypt(ByteView plain, ByteView keyData);
platform::Result<Bytes> decrypt(ByteView encrypted, ByteView keyData);

}  // namespace vidodidovar
