/*
 * Holds HMAC-SHA-256, SHA-256 and SHA-512 to known results, and checks the byte comparison with a
 * single differing byte at several positions.
 */
#include "VectorFile.h"
#include "dazerer/Digest.h"

#include <gtest/gtest.h>

using namespace duzi;
using namespace dazerer_test;

TEST(Digest, HmacSha256MeetsRfc4231)
{
    const auto blocks = readVectorFile("hmac_sha256.txt");
    // Without the count, a file that yields no blocks would let the loop pass with nothing
    // checked.
    ASSERT_EQ(blocks.size(), 6u);
    for (const auto& block : blocks) {
        const auto key = fromHex(block.at("KEY"));
        const auto data = fromHex(block.at("DATA"));
        uint8_t mac[32];
        hmacSha256(key.data(), key.size(), data.data(), data.size(), mac);
        EXPECT_EQ(toHex(mac, 32), block.at("MAC"));
    }
}

TEST(Digest, ShaOfEmptyInput)
{
    uint8_t out256[32], out512[64];
    // A null pointer is accepted when the length is 0.
    sha256(nullptr, 0, out256);
    sha512(nullptr, 0, out512);
    EXPECT_EQ(toHex(out256, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(toHex(out512, 8), "cf83e1357eefb8bd");
}

TEST(Digest, ConstantTimeEqualComparesAllBytes)
{
    uint8_t a[32] = {}, b[32] = {};
    EXPECT_TRUE(constantTimeEqual(a, b, 32));
    for (size_t i : {size_t{0}, size_t{17}, size_t{31}}) {
        // Each difference is undone before the next, so exactly one byte differs at a time.
        b[i] = 1;
        EXPECT_FALSE(constantTimeEqual(a, b, 32)) << i;
        b[i] = 0;
    }
    EXPECT_TRUE(constantTimeEqual(a, b, 0));
}
