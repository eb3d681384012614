/*
 * Encrypts and decrypts whole buffers with AES-256 in CBC mode through OpenSSL's EVP interface.
 * Both public functions go through crypt, which checks its input first and reports every failure
 * as an error result with a code.
 */
#include "VIDodidOvar/Cryption.h"

#include <openssl/evp.h>

#include <limits>
#include <memory>

namespace vidodidovar {
namespace {

enum class Direction { encrypt, decrypt };

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

platform::Result<Bytes> crypt(Direction direction, ByteView input, ByteView key) {
    const bool enc = direction == Direction::encrypt;
    auto failure = [enc](std::int32_t code) {
        return platform::Error{code, enc ? "Encryption failed" : "Decryption failed"};
    };
    if (key.size() != kCryptionKeyLength) return failure(kCryptionKeySizeError);
    // Only ciphertext must fill whole blocks; on encryption the padding completes the last one.
    if (!enc && input.size() % 16 != 0) return failure(kCryptionAlignmentError);
    // EVP takes lengths as int, so the size plus the 48 spare bytes below must still fit one.
    if (input.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() - 48)) {
        return failure(kCryptionUnspecifiedError);
    }

    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return failure(kCryptionUnspecifiedError);
    static constexpr unsigned char kZeroIv[16] = {};
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), kZeroIv, enc ? 1 : 0) != 1) {
        return failure(kCryptionUnspecifiedError);
    }
    // Padding adds up to a full block: 16 bytes of plaintext give 16 from the update and 16 more
    // from the final call.
    Bytes out(input.size() + 48, 0);
    int moved = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &moved, input.data(), static_cast<int>(input.size())) != 1) {
        return failure(kCryptionUnspecifiedError);
    }
    int tail = 0;
    // When decrypting, this step checks the padding, so a failure here means undecodable data
    // rather than a library fault.
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + moved, &tail) != 1) {
        return failure(enc ? kCryptionUnspecifiedError : kCryptionDecodeError);
    }
    out.resize(static_cast<std::size_t>(moved + tail));
    return out;
}

}  // namespace

platform::Result<Bytes> encrypt(ByteView plain, ByteView keyData) {
    return crypt(Direction::encrypt, plain, keyData);
}

platform::Result<Bytes> decrypt(ByteView encrypted, ByteView keyData) {
    return crypt(Direction::decrypt, encrypted, keyData);
}

}  // namespace vidodidovar
