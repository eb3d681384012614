// The chunk key stream against the published counter-mode vectors, its
// 32-bit wrap, and the chunk key derivation against OpenSSL's own HKDF.

#include <cstring>

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include "VectorFile.h"
#include "dazerer/Aes.h"
#include "dazerer/DerivationLabels.h"
#include "dazerer/attachments/Attachments.h"
#include "dazerer/attachments/ChunkCipher.h"

using dazerer_test::fromHex;
using dazerer_test::toHex;

namespace {

// Picks the first CTR block of the vector file. ADD_FAILURE records the failure without returning,
// which a function with a return value needs; the caller then gets an empty block.
dazerer_test::VectorBlock ctrVector()
{
    for (const auto& block : dazerer_test::readVectorFile("aes256.txt")) {
        if (block.at("MODE") == "CTR") {
            return block;
        }
    }
    ADD_FAILURE() << "no CTR block in aes256.txt";
    return {};
}

// The vector fed in pieces of the given sizes (cycled) gives the ciphertext.
TEST(ChunkCipher, ReproducesTheCounterModeVectorInAnyPieces)
{
    const auto vector = ctrVector();
    const auto key = fromHex(vector.at("KEY"));
    const auto counter = fromHex(vector.at("IV"));
    const auto plain = fromHex(vector.at("PLAINTEXT"));
    // Sizes that are no multiple of 16 end inside an AES block, so the cipher has to keep the
    // unused rest of that block's key stream for the next call.
    const std::vector<std::vector<size_t>> splits = {{64}, {16}, {1}, {7, 13}, {31, 3, 17}, {15, 1, 33}};
    for (const auto& split : splits) {
        duzi::ChunkCipher cipher;
        ASSERT_TRUE(cipher.start(key.data(), counter.data()));
        std::vector<uint8_t> out(plain.size());
        size_t done = 0;
        for (size_t i = 0; done < plain.size(); ++i) {
            // Cycles through the split and cuts the last piece to what is left. With {7, 13} and
            // 64 bytes the pieces are 7, 13, 7, 13, 7, 13 and 4.
            const size_t step = std::min(split[i % split.size()], plain.size() - done);
            ASSERT_TRUE(cipher.transform(plain.data() + done, out.data() + done, step));
            done += step;
        }
        EXPECT_EQ(toHex(out), vector.at("CIPHERTEXT")) << "first piece " << split[0];

        // Decryption is the same transform.
        duzi::ChunkCipher back;
        ASSERT_TRUE(back.start(key.data(), counter.data()));
        // Input and output are the same buffer, so this also checks that the transform works in
        // place.
        ASSERT_TRUE(back.transform(out.data(), out.data(), out.size()));
        EXPECT_EQ(out, plain);
    }
}

// Key-stream blocks made one by one: AES of each counter block, with the
// library's own 32-bit increment.
std::vector<uint8_t> referenceStream(const uint8_t* key, const uint8_t* initial, size_t blocks)
{
    // Encrypts one counter block at a time without ChunkCipher, so an error in how that class
    // steps its counter or joins pieces shows up as a difference.
    duzi::AESencrypt aes;
    aes.key256(key);
    uint8_t counter[16];
    std::memcpy(counter, initial, 16);
    std::vector<uint8_t> stream(blocks * 16);
    for (size_t b = 0; b < blocks; ++b) {
        aes.encrypt(counter, stream.data() + b * 16);
        duzi::incrementCounter(counter);
    }
    return stream;
}

TEST(ChunkCipher, LowCounterWrapsWithoutCarryingIntoTheNonce)
{
    uint8_t counter[16];
    std::memset(counter, 0xA5, 12);
    // Two steps before the 32-bit wrap: the five blocks use the low counters fffffffe, ffffffff,
    // 00000000, 00000001 and 00000002, so the wrap falls at byte 32 of the stream.
    const uint8_t lowBytes[4] = {0xff, 0xff, 0xff, 0xfe};
    std::memcpy(counter + 12, lowBytes, 4);
    uint8_t key[32];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i * 3);

    uint8_t step[16];
    std::memcpy(step, counter, 16);
    duzi::incrementCounter(step);
    duzi::incrementCounter(step);
    // Checks the increment by itself first, because referenceStream relies on it. A carry out of
    // the low four bytes would turn the last a5 into a6.
    EXPECT_EQ(toHex(step, 16), "a5a5a5a5a5a5a5a5a5a5a5a500000000");

    const auto expected = referenceStream(key, counter, 5);
    // Pieces that straddle the wrap at odd offsets.
    for (const size_t first : {size_t{1}, size_t{17}, size_t{32}, size_t{35}, size_t{80}}) {
        duzi::ChunkCipher cipher;
        ASSERT_TRUE(cipher.start(key, counter));
        // Zero bytes as input make the output the bare key stream, which can be compared with the
        // reference directly.
        std::vector<uint8_t> stream(80, 0);
        ASSERT_TRUE(cipher.transform(stream.data(), stream.data(), first));
        ASSERT_TRUE(cipher.transform(stream.data() + first, stream.data() + first, 80 - first));
        EXPECT_EQ(stream, expected) << "first piece " << first;
    }
}

TEST(ChunkCipher, TransformWithoutKeyFails)
{
    duzi::ChunkCipher cipher;
    uint8_t data[4] = {};
    // No start() call came before, so the transform must report failure instead of producing
    // output under an undefined key.
    EXPECT_FALSE(cipher.transform(data, data, sizeof(data)));
}

TEST(ChunkKeys, MatchOpenSslHkdfOverFfPrefixZeroSaltAndChunkLabel)
{
    uint8_t random[32];
    for (int i = 0; i < 32; ++i) random[i] = static_cast<uint8_t>(0x40 + i);
    uint8_t aesKey[32];
    uint8_t hmacKey[32];
    duzi::deriveChunkKeys(random, aesKey, hmacKey);

    // The input key material is 64 bytes: 32 bytes of 0xFF, then the 32 random bytes.
    std::vector<uint8_t> ikm(32, 0xFF);
    ikm.insert(ikm.end(), random, random + 32);
    std::vector<uint8_t> salt(32, 0);
    // Built with an explicit length, so exactly CHUNK_DERIVE_LENGTH bytes of the label go in, with
    // no terminator added.
    std::string info(duzi::CHUNK_DERIVE, duzi::CHUNK_DERIVE_LENGTH);
    uint8_t expected[64];
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    char digest[] = "SHA256";
    // A length of 0 for the digest name lets OpenSSL measure the string itself; the other entries
    // are raw bytes and need their sizes. The end marker closes the list.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ikm.data(), ikm.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt.data(), salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
        OSSL_PARAM_construct_end(),
    };
    ASSERT_EQ(EVP_KDF_derive(ctx, expected, sizeof(expected), params), 1);
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);

    // One 64-byte output is cut in two: bytes 0 to 31 are the AES key and bytes 32 to 63 the HMAC
    // key. Separate checks show which half differs, and swapped halves would fail both.
    EXPECT_EQ(toHex(aesKey, 32), toHex(expected, 32));
    EXPECT_EQ(toHex(hmacKey, 32), toHex(expected + 32, 32));
}

} // namespace
