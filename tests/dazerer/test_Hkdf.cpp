/*
 * Checks HKDF-SHA-256 against vectors, in one call and as separate extract and expand steps, and
 * then its behaviour at different output lengths. Each vector names a prefix that is passed
 * through to the derivation. Those with prefix 0 also carry the intermediate key, so the two steps
 * can be compared on their own. The last test pins what happens at and beyond the longest allowed
 * output.
 */
#include "VectorFile.h"
#include "dazerer/Hkdf.h"

#include <gtest/gtest.h>

using namespace duzi;
using namespace dazerer_test;

TEST(Hkdf, MeetsRfc5869AndTheLibraryVariant)
{
    const auto blocks = readVectorFile("hkdf_sha256.txt");
    ASSERT_EQ(blocks.size(), 8u);
    for (const auto& block : blocks) {
        const auto ikm = fromHex(block.at("IKM"));
        const auto salt = fromHex(block.at("SALT"));
        const auto info = fromHex(block.at("INFO"));
        const auto expected = fromHex(block.at("OKM"));
        const size_t prefix = std::stoul(block.at("PREFIX"));
        std::vector<uint8_t> okm(expected.size());

        HKDF::deriveSecrets(ikm.data(), ikm.size(), salt.data(), salt.size(), info.data(), info.size(), okm.data(),
                            okm.size(), prefix);
        EXPECT_EQ(toHex(okm), block.at("OKM")) << block.at("IKM");

        if (prefix == 0) {
            // The two steps on their own (RFC cases include empty salt and info).
            uint8_t prk[32];
            // extract takes the salt first, while deriveSecrets takes the key material first. Both
            // are pointer and length pairs, so swapped arguments would still compile.
            HKDF::extract(salt.data(), salt.size(), ikm.data(), ikm.size(), prk);
            EXPECT_EQ(toHex(prk, 32), block.at("PRK"));
            std::vector<uint8_t> expanded(expected.size());
            // Empty info is passed as null with length 0, which expand must accept.
            HKDF::expand(prk, 32, info.empty() ? nullptr : info.data(), info.size(), expanded.data(),
                         expanded.size());
            EXPECT_EQ(toHex(expanded), block.at("OKM"));
        }
        // The short form can be compared only with vectors that spell out the 32 zero bytes. An
        // empty salt does not enter this branch.
        if (salt == std::vector<uint8_t>(32, 0)) {
            // The 7-argument form uses that default salt.
            std::vector<uint8_t> byDefault(expected.size());
            HKDF::deriveSecrets(ikm.data(), ikm.size(), info.data(), info.size(), byDefault.data(), byDefault.size(),
                                prefix);
            EXPECT_EQ(byDefault, expected);
        }
    }
}

TEST(Hkdf, ShorterOutputsArePrefixesOfLongerOnes)
{
    const std::vector<uint8_t> ikm(32, 0x42);
    const std::string info = "info";
    std::vector<uint8_t> longest(128);
    HKDF::deriveSecrets(ikm.data(), ikm.size(), reinterpret_cast<const uint8_t*>(info.data()), info.size(),
                        longest.data(), longest.size(), 32);
    // Output is made in 32-byte blocks that do not depend on the requested length. 1, 33 and 80
    // end inside a block, 32 and 64 on its edge.
    for (size_t length : {1, 32, 33, 64, 80}) {
        std::vector<uint8_t> out(length);
        HKDF::deriveSecrets(ikm.data(), ikm.size(), reinterpret_cast<const uint8_t*>(info.data()), info.size(),
                            out.data(), out.size(), 32);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), longest.begin())) << length;
    }
}

TEST(Hkdf, OversizedRequestGivesNoRepeatingKeyStream)
{
    uint8_t prk[32] = {1};
    // RFC 5869 limits output to 255 blocks because the block counter is one byte, and a longer
    // request would wrap it. One block too many must zero the whole buffer, and the 0xEE filler
    // shows that this was really written.
    std::vector<uint8_t> out(HKDF::MAX_OUTPUT_LENGTH + 32, 0xEE);
    HKDF::expand(prk, sizeof(prk), nullptr, 0, out.data(), out.size());
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0));

    std::vector<uint8_t> max(HKDF::MAX_OUTPUT_LENGTH);
    HKDF::expand(prk, sizeof(prk), nullptr, 0, max.data(), max.size());
    // A request of exactly the limit still works, down to its last block.
    EXPECT_NE(std::vector<uint8_t>(max.end() - 32, max.end()), std::vector<uint8_t>(32, 0));
}
