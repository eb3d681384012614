#include "dazerer/Aes.h"

#include "dazerer/Utilities.h"

#include <openssl/evp.h>

#include <cstring>

namespace duzi {
namespace {

enum class Mode { Ecb, Cbc };

// Fetched once: an implicit fetch on every initialisation costs more than the
// small requests of the random generator themselves. Kept for the life of the
// process on purpose (OpenSSL may be torn down before static destructors).
const EVP_CIPHER* cipherFor(Mode mode, int keyLength)
{
    struct Ciphers {
        EVP_CIPHER* ecb128 = EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr);
        EVP_CIPHER* ecb256 = EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr);
        EVP_CIPHER* cbc128 = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
        EVP_CIPHER* cbc256 = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    };
    static const Ciphers* ciphers = new Ciphers();
    if (mode == Mode::Ecb) {
        return keyLength == 16 ? ciphers->ecb128 : ciphers->ecb256;
    }
    return keyLength == 16 ? ciphers->cbc128 : ciphers->cbc256;
}

void incrementBigEndian(uint8_t* counter)
{
    for (int i = 15; i >= 0; --i) {
        if (++counter[i] != 0) {
            break;
        }
    }
}

bool runCipher(EVP_CIPHER_CTX* ctx, const uint8_t* in, uint8_t* out, int length)
{
    int written = 0;
    return EVP_CipherUpdate(ctx, out, &written, in, length) == 1 && written == length;
}

} // namespace

AESencrypt::AESencrypt() = default;

AESencrypt::~AESencrypt()
{
    Utilities::wipeMemory(key_, sizeof(key_));
    EVP_CIPHER_CTX_free(ecb_);
    EVP_CIPHER_CTX_free(cbc_);
}

int AESencrypt::key128(const uint8_t* key)
{
    std::memcpy(key_, key, 16);
    keyLength_ = 16;
    ecbReady_ = false;
    return 0;
}

int AESencrypt::key256(const uint8_t* key)
{
    std::memcpy(key_, key, 32);
    keyLength_ = 32;
    ecbReady_ = false;
    return 0;
}

bool AESencrypt::ensureEcb()
{
    if (ecbReady_) {
        return true;
    }
    if (keyLength_ == 0) {
        return false;
    }
    if (ecb_ == nullptr && (ecb_ = EVP_CIPHER_CTX_new()) == nullptr) {
        return false;
    }
    if (EVP_EncryptInit_ex(ecb_, cipherFor(Mode::Ecb, keyLength_), nullptr, key_, nullptr) != 1) {
        return false;
    }
    EVP_CIPHER_CTX_set_padding(ecb_, 0);
    ecbReady_ = true;
    return true;
}

int AESencrypt::encrypt(const uint8_t* in, uint8_t* out)
{
    if (!ensureEcb()) {
        return -1;
    }
    return runCipher(ecb_, in, out, 16) ? 0 : -1;
}

int AESencrypt::cbc_encrypt(const uint8_t* in, uint8_t* out, int length, uint8_t* iv)
{
    if (length < 0 || length % 16 != 0 || keyLength_ == 0) {
        return -1;
    }
    if (length == 0) {
        return 0;
    }
    if (cbc_ == nullptr && (cbc_ = EVP_CIPHER_CTX_new()) == nullptr) {
        return -1;
    }
    if (EVP_EncryptInit_ex(cbc_, cipherFor(Mode::Cbc, keyLength_), nullptr, key_, iv) != 1) {
        return -1;
    }
    EVP_CIPHER_CTX_set_padding(cbc_, 0);
    if (!runCipher(cbc_, in, out, length)) {
        return -1;
    }
    std::memcpy(iv, out + length - 16, 16);
    return 0;
}

int AESencrypt::ctr_crypt(const uint8_t* in, uint8_t* out, int length, uint8_t* counter, void (*increment)(uint8_t*))
{
    if (length < 0 || !ensureEcb()) {
        return -1;
    }
    if (increment == nullptr) {
        increment = incrementBigEndian;
    }
    // Encrypt a batch of counter blocks at once so the cipher runs on its
    // wide path, then XOR the key stream into the data.
    constexpr int kBatchBlocks = 64;
    uint8_t stream[kBatchBlocks * 16];
    int done = 0;
    int result = 0;
    while (done < length) {
        int bytes = length - done < kBatchBlocks * 16 ? length - done : kBatchBlocks * 16;
        int blocks = (bytes + 15) / 16;
        for (int b = 0; b < blocks; ++b) {
            std::memcpy(stream + b * 16, counter, 16);
            increment(counter);
        }
        if (!runCipher(ecb_, stream, stream, blocks * 16)) {
            result = -1;
            break;
        }
        for (int i = 0; i < bytes; ++i) {
            out[done + i] = in[done + i] ^ stream[i];
        }
        done += bytes;
    }
    Utilities::wipeMemory(stream, sizeof(stream));
    return result;
}

AESdecrypt::AESdecrypt() = default;

AESdecrypt::~AESdecrypt()
{
    Utilities::wipeMemory(key_, sizeof(key_));
    EVP_CIPHER_CTX_free(cbc_);
}

int AESdecrypt::key128(const uint8_t* key)
{
    std::memcpy(key_, key, 16);
    keyLength_ = 16;
    return 0;
}

int AESdecrypt::key256(const uint8_t* key)
{
    std::memcpy(key_, key, 32);
    keyLength_ = 32;
    return 0;
}

int AESdecrypt::cbc_decrypt(const uint8_t* in, uint8_t* out, int length, uint8_t* iv)
{
    if (length < 0 || length % 16 != 0 || keyLength_ == 0) {
        return -1;
    }
    if (length == 0) {
        return 0;
    }
    if (cbc_ == nullptr && (cbc_ = EVP_CIPHER_CTX_new()) == nullptr) {
        return -1;
    }
    if (EVP_DecryptInit_ex(cbc_, cipherFor(Mode::Cbc, keyLength_), nullptr, key_, iv) != 1) {
        return -1;
    }
    EVP_CIPHER_CTX_set_padding(cbc_, 0);
    // in and out may be the same buffer: keep the chaining block first.
    uint8_t nextIv[16];
    std::memcpy(nextIv, in + length - 16, 16);
    if (!runCipher(cbc_, in, out, length)) {
        return -1;
    }
    std::memcpy(iv, nextIv, 16);
    return 0;
}

} // namespace duzi
