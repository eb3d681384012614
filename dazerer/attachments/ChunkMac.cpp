/*
 * Computes HMAC-SHA256 piece by piece through OpenSSL's EVP_MAC. The constructor keys a context,
 * update feeds it and finish writes the result; a failed setup or update surfaces as false from
 * finish.
 */
#include "ChunkMac.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace duzi {
namespace {

EVP_MAC* hmacAlgorithm()
{
    // Fetched once and kept for the life of the process.
    static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return mac;
}

} // namespace

ChunkMac::ChunkMac(const uint8_t* key, size_t keyLength)
{
    if (hmacAlgorithm() == nullptr || (ctx_ = EVP_MAC_CTX_new(hmacAlgorithm())) == nullptr) {
        return;
    }
    // A writable array, because the parameter constructor takes a non-const char pointer; its
    // length argument 0 means strlen.
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    if (EVP_MAC_init(ctx_, key, keyLength, params) != 1) {
        EVP_MAC_CTX_free(ctx_);
        ctx_ = nullptr;
    }
}

ChunkMac::~ChunkMac()
{
    EVP_MAC_CTX_free(ctx_);
}

void ChunkMac::update(const uint8_t* data, size_t length)
{
    if (ctx_ == nullptr || length == 0) {
        return;
    }
    if (EVP_MAC_update(ctx_, data, length) != 1) {
        // Stays set, since a lost piece would otherwise yield a MAC over incomplete data.
        failed_ = true;
    }
}

bool ChunkMac::finish(uint8_t* out)
{
    size_t written = 0;
    return ctx_ != nullptr && !failed_ && EVP_MAC_final(ctx_, out, &written, MAC_SIZE) == 1 && written == MAC_SIZE;
}

} // namespace duzi
