#pragma once
// AES block-cipher objects (FIPS-197) as the library uses them: single blocks,
// CBC without padding and counter mode with a caller-supplied increment.
// The CBC and counter operations update the IV or counter they are given, so
// callers pass a copy.

#include <cstdint>

struct evp_cipher_ctx_st;

namespace duzi {

class AESencrypt {
public:
    AESencrypt();
    ~AESencrypt();
    AESencrypt(const AESencrypt&) = delete;
    AESencrypt& operator=(const AESencrypt&) = delete;

    // Set a 16- or 32-byte encryption key; 0 on success.
    int key128(const uint8_t* key);
    int key256(const uint8_t* key);

    // Encrypts one 16-byte block; 0 on success, non-zero without a key.
    int encrypt(const uint8_t* in, uint8_t* out);

    // CBC over length bytes; non-zero and nothing processed when length is
    // not a multiple of 16. iv receives the last ciphertext block.
    int cbc_encrypt(const uint8_t* in, uint8_t* out, int length, uint8_t* iv);

    // Counter mode over length bytes (any length). After each block the
    // 16-byte counter is advanced by increment (a 128-bit big-endian +1 when
    // increment is null). in and out may be the same buffer.
    int ctr_crypt(const uint8_t* in, uint8_t* out, int length, uint8_t* counter, void (*increment)(uint8_t*));

private:
    bool ensureEcb();

    uint8_t key_[32] = {};
    int keyLength_ = 0;
    evp_cipher_ctx_st* ecb_ = nullptr;
    evp_cipher_ctx_st* cbc_ = nullptr;
    bool ecbReady_ = false;
};

class AESdecrypt {
public:
    AESdecrypt();
    ~AESdecrypt();
    AESdecrypt(const AESdecrypt&) = delete;
    AESdecrypt& operator=(const AESdecrypt&) = delete;

    int key128(const uint8_t* key);
    int key256(const uint8_t* key);

    // CBC over length bytes; non-zero and nothing processed when length is
    // not a multiple of 16. iv receives the last ciphertext block.
    int cbc_decrypt(const uint8_t* in, uint8_t* out, int length, uint8_t* iv);

private:
    uint8_t key_[32] = {};
    int keyLength_ = 0;
    evp_cipher_ctx_st* cbc_ = nullptr;
};

} // namespace duzi
