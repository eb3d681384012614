#include "dazerer/attachments/ChunkCipher.h"

#include "dazerer/Utilities.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace duzi {
namespace {

constexpr uint64_t BLOCKS_PER_WRAP = uint64_t{1} << 32;

const EVP_CIPHER* aes256Ctr()
{
    // Fetched once and kept for the life of the process, like the library's
    // other ciphers: OpenSSL may be torn down before static destructors run.
    static const EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CTR", nullptr);
    return cipher;
}

} // namespace

void incrementCounter(uint8_t* counterBlock)
{
    Utilities::store32(Utilities::load32(counterBlock + 12) + 1, counterBlock + 12);
}

ChunkCipher::~ChunkCipher()
{
    EVP_CIPHER_CTX_free(ctx_);
}

bool ChunkCipher::start(const uint8_t key[32], const uint8_t initialCounter[16])
{
    if (aes256Ctr() == nullptr) {
        return false;
    }
    if (ctx_ == nullptr && (ctx_ = EVP_CIPHER_CTX_new()) == nullptr) {
        return false;
    }
    if (EVP_EncryptInit_ex(ctx_, aes256Ctr(), nullptr, key, initialCounter) != 1) {
        return false;
    }
    std::memcpy(prefix_, initialCounter, sizeof(prefix_));
    const uint32_t low = Utilities::load32(initialCounter + 12);
    position_ = 0;
    // OpenSSL's counter mode carries into all 16 bytes; ours wraps the low 32
    // bits alone, so the stream is restarted by hand at every wrap.
    nextWrapByte_ = (BLOCKS_PER_WRAP - low) * 16;
    return true;
}

bool ChunkCipher::restartAt(uint32_t counterLow)
{
    uint8_t block[16];
    std::memcpy(block, prefix_, sizeof(prefix_));
    Utilities::store32(counterLow, block + 12);
    return EVP_EncryptInit_ex(ctx_, nullptr, nullptr, nullptr, block) == 1;
}

bool ChunkCipher::transform(const uint8_t* in, uint8_t* out, size_t length)
{
    if (ctx_ == nullptr) {
        return false;
    }
    while (length > 0) {
        const uint64_t untilWrap = nextWrapByte_ - position_;
        // EVP takes an int length; stay well inside it.
        const size_t step = static_cast<size_t>(
            std::min<uint64_t>({length, untilWrap, uint64_t{1} << 30}));
        int written = 0;
        if (EVP_EncryptUpdate(ctx_, out, &written, in, static_cast<int>(step)) != 1
            || written != static_cast<int>(step)) {
            return false;
        }
        in += step;
        out += step;
        length -= step;
        position_ += step;
        if (position_ == nextWrapByte_) {
            if (!restartAt(0)) {
                return false;
            }
            nextWrapByte_ += BLOCKS_PER_WRAP * 16;
        }
    }
    return true;
}

} // namespace duzi
