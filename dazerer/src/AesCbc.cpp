#include "dazerer/AesCbc.h"

#include "dazerer/Aes.h"
#include "dazerer/Constants.h"
#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"

#include <climits>
#include <cstring>

namespace duzi {
namespace {

constexpr size_t kAesBlock = 16;

template <typename Cipher>
int32_t setKey(Cipher& cipher, const std::string& key, const char* function)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(key.data());
    if (key.size() == 16) {
        cipher.key128(bytes);
    } else if (key.size() == 32) {
        cipher.key256(bytes);
    } else {
        LOGGER(ERROR, function, " <-- Unsupported key size: ", key.size());
        return UNSUPPORTED_KEY_SIZE;
    }
    return SUCCESS;
}

// The output string is written in place (its capacity is reused); when the
// caller hands the input as output too, a separate buffer is needed.
std::string& targetFor(std::string* output, const std::string& input, std::string& scratch)
{
    return output == &input ? scratch : *output;
}

} // namespace

int32_t aesCbcEncrypt(const std::string& key, const std::string& iv, const std::string& plainText, std::string* cryptText)
{
    if (iv.size() != kAesBlock) {
        LOGGER(ERROR, __func__, " <-- IV wrong block size.");
        return WRONG_BLK_SIZE;
    }
    AESencrypt aes;
    if (int32_t result = setKey(aes, key, __func__); result != SUCCESS) {
        return result;
    }
    if (cryptText == nullptr || plainText.size() > static_cast<size_t>(INT_MAX) - kAesBlock) {
        return GENERIC_ERROR;
    }
    const size_t fullLength = plainText.size() - plainText.size() % kAesBlock;
    const size_t padCount = kAesBlock - plainText.size() % kAesBlock;
    const size_t total = plainText.size() + padCount;

    uint8_t chain[kAesBlock];
    std::memcpy(chain, iv.data(), kAesBlock);
    uint8_t last[kAesBlock];
    std::memcpy(last, plainText.data() + fullLength, plainText.size() - fullLength);
    std::memset(last + (plainText.size() - fullLength), static_cast<int>(padCount), padCount);

    std::string scratch;
    std::string& out = targetFor(cryptText, plainText, scratch);
    out.resize(total);
    auto* outBytes = reinterpret_cast<uint8_t*>(out.data());
    int rc = aes.cbc_encrypt(reinterpret_cast<const uint8_t*>(plainText.data()), outBytes,
                             static_cast<int>(fullLength), chain);
    if (rc == 0) {
        rc = aes.cbc_encrypt(last, outBytes + fullLength, static_cast<int>(kAesBlock), chain);
    }
    Utilities::wipeMemory(last, sizeof(last));
    if (rc != 0) {
        LOGGER(ERROR, __func__, " <-- cipher failure.");
        return GENERIC_ERROR;
    }
    if (&out == &scratch) {
        cryptText->swap(scratch);
    }
    return SUCCESS;
}

int32_t aesCbcDecrypt(const std::string& key, const std::string& iv, const std::string& cryptText, std::string* plainText)
{
    if (iv.size() != kAesBlock) {
        LOGGER(ERROR, __func__, " <-- IV wrong block size.");
        return WRONG_BLK_SIZE;
    }
    AESdecrypt aes;
    if (int32_t result = setKey(aes, key, __func__); result != SUCCESS) {
        return result;
    }
    // A ciphertext that is not whole blocks cannot be decrypted; say so
    // rather than hand back the ciphertext as if it were plaintext.
    if (cryptText.size() % kAesBlock != 0) {
        LOGGER(ERROR, __func__, " <-- Ciphertext is not a multiple of the block size: ", cryptText.size());
        return WRONG_BLK_SIZE;
    }
    if (plainText == nullptr || cryptText.size() > static_cast<size_t>(INT_MAX)) {
        return GENERIC_ERROR;
    }
    uint8_t chain[kAesBlock];
    std::memcpy(chain, iv.data(), kAesBlock);
    std::string scratch;
    std::string& out = targetFor(plainText, cryptText, scratch);
    out.resize(cryptText.size());
    if (aes.cbc_decrypt(reinterpret_cast<const uint8_t*>(cryptText.data()), reinterpret_cast<uint8_t*>(out.data()),
                        static_cast<int>(cryptText.size()), chain) != 0) {
        Utilities::wipeString(out);
        LOGGER(ERROR, __func__, " <-- cipher failure.");
        return GENERIC_ERROR;
    }
    if (&out == &scratch) {
        plainText->swap(scratch);
    }
    return SUCCESS;
}

bool checkAndRemovePadding(std::string* data)
{
    if (data == nullptr || data->empty()) {
        return false;
    }
    const size_t length = data->size();
    const size_t count = static_cast<uint8_t>((*data)[length - 1]);
    if (count == 0 || count > kAesBlock || count > length) {
        LOGGER(ERROR, __func__, " <-- Wrong pad count: ", count, ", length: ", length);
        return false;
    }
    for (size_t i = 1; i <= count; ++i) {
        if (static_cast<uint8_t>((*data)[length - i]) != count) {
            // The position, not the byte: the byte may be plaintext.
            LOGGER(ERROR, __func__, " <-- Wrong pad data: at ", i, " from the end");
            return false;
        }
    }
    data->erase(length - count);
    return true;
}

} // namespace duzi
