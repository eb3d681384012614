#include "dazerer/Hkdf.h"

#include "HmacSha256.h"

#include "dazerer/Digest.h"
#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"

#include <cstring>
#include <vector>

namespace duzi {
namespace {

const uint8_t kDefaultSalt[32] = {};

// The 0xFF bytes put in front of the input key material.
const uint8_t kPrefix[64] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

} // namespace

void HKDF::deriveSecrets(const uint8_t* inputKeyMaterial, size_t inputKeyMaterialLength,
                         const uint8_t* info, size_t infoLength,
                         uint8_t* output, size_t outputLength, size_t prefixCount)
{
    deriveSecrets(inputKeyMaterial, inputKeyMaterialLength, kDefaultSalt, sizeof(kDefaultSalt),
                  info, infoLength, output, outputLength, prefixCount);
}

void HKDF::deriveSecrets(const uint8_t* inputKeyMaterial, size_t inputKeyMaterialLength,
                         const uint8_t* salt, size_t saltLength,
                         const uint8_t* info, size_t infoLength,
                         uint8_t* output, size_t outputLength, size_t prefixCount)
{
    uint8_t prk[PRK_LENGTH];
    if (prefixCount <= sizeof(kPrefix)) {
        // The extraction's input is prefix || ikm: MAC the two pieces
        // without copying the key material into a joined buffer.
        const uint8_t* ikm = inputKeyMaterialLength > 0 ? inputKeyMaterial : nullptr;
        if (salt == kDefaultSalt) {
            // The default salt's key schedule is the same every time.
            static const HmacSha256 defaultSalt(kDefaultSalt, sizeof(kDefaultSalt));
            defaultSalt.mac(kPrefix, prefixCount, ikm, inputKeyMaterialLength, prk);
        } else {
            hmacSha256(salt, salt == nullptr ? 0 : saltLength, kPrefix, prefixCount, ikm, inputKeyMaterialLength, prk);
        }
    } else {
        std::vector<uint8_t> buffer(prefixCount + inputKeyMaterialLength);
        std::memset(buffer.data(), 0xFF, prefixCount);
        if (inputKeyMaterialLength > 0) {
            std::memcpy(buffer.data() + prefixCount, inputKeyMaterial, inputKeyMaterialLength);
        }
        extract(salt, saltLength, buffer.data(), buffer.size(), prk);
        Utilities::wipeMemory(buffer.data(), buffer.size());
    }
    expand(prk, sizeof(prk), info, infoLength, output, outputLength);
    Utilities::wipeMemory(prk, sizeof(prk));
}

void HKDF::extract(const uint8_t* salt, size_t saltLength, const uint8_t* input, size_t inputLength, uint8_t* prk)
{
    hmacSha256(salt, salt == nullptr ? 0 : saltLength, input, input == nullptr ? 0 : inputLength, prk);
}

void HKDF::expand(const uint8_t* prk, size_t prkLength, const uint8_t* info, size_t infoLength,
                  uint8_t* output, size_t outputLength)
{
    if (outputLength == 0) {
        return;
    }
    if (outputLength > MAX_OUTPUT_LENGTH) {
        LOGGER(ERROR, __func__, " <-- output length too large: ", outputLength);
        std::memset(output, 0, outputLength);
        return;
    }
    const bool withInfo = info != nullptr && infoLength > 0;
    const size_t infoBytes = withInfo ? infoLength : 0;

    // Block i is HMAC(PRK, T(i-1) || info || i); the message is built in one
    // buffer (on the stack for the library's short labels), with room for
    // the previous block in front of the info.
    constexpr size_t kSlot = SHA256_DIGEST_LENGTH;
    constexpr size_t kStackMessage = 128;
    uint8_t stackMessage[kStackMessage];
    std::vector<uint8_t> heapMessage;
    uint8_t* message = stackMessage;
    if (kSlot + infoBytes + 1 > kStackMessage) {
        heapMessage.resize(kSlot + infoBytes + 1);
        message = heapMessage.data();
    }
    if (withInfo) {
        std::memcpy(message + kSlot, info, infoLength);
    }
    const HmacSha256 key(prk, prkLength);

    uint8_t block[kSlot];
    size_t done = 0;
    for (unsigned counter = 1; done < outputLength; ++counter) {
        // The first block has no previous block in front of the info.
        const size_t previous = counter == 1 ? 0 : sizeof(block);
        uint8_t* start = message + kSlot - previous;
        if (previous > 0) {
            std::memcpy(start, block, previous);
        }
        message[kSlot + infoBytes] = static_cast<uint8_t>(counter);
        key.mac(start, previous + infoBytes + 1, nullptr, 0, block);
        const size_t take = outputLength - done < sizeof(block) ? outputLength - done : sizeof(block);
        std::memcpy(output + done, block, take);
        done += take;
    }
    Utilities::wipeMemory(block, sizeof(block));
    Utilities::wipeMemory(message, kSlot + infoBytes + 1);
}

} // namespace duzi
