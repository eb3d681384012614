/*
 * Checks the Base64 and hex converters and the key-to-text functions built on them. The fixed
 * cases cover padding, stray characters and buffers that are one byte too small. The key and
 * binary texts are then read back through the same decode helper. The status conventions differ
 * between the functions: some return a length, with 0 for failure, while others return 0 for
 * success.
 */
#include "dazerer/DhKeyPair.h"
#include "dazerer/DhPublicKey.h"
#include "dazerer/EcCurve.h"
#include "dazerer/Utilities.h"
#include "dazerer/util/Base64.h"
#include "dazerer/util/Hex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace duzi;

namespace {
// The pointer is valid only as long as the string. With a temporary argument that is the end of
// the full expression, which is enough for the calls below.
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// capacity is what the decoder is told, and it must not exceed the 64 bytes really there. A
// refused text and an empty one both come back as an empty string.
std::string decode(const std::string& text, size_t capacity = 64)
{
    uint8_t out[64];
    size_t n = b64Decode(text.data(), text.size(), out, capacity);
    return std::string(reinterpret_cast<char*>(out), n);
}
} // namespace

TEST(Encoding, Base64Encode)
{
    struct Case {
        std::string data;
        std::string text;
    };
    for (const Case& c : {Case{"abc", "YWJj"}, Case{"ab", "YWI="}, Case{"a", "YQ=="}, Case{"", ""},
                          Case{std::string("\xff\xfe\xfd\x00", 4), "//79AA=="}}) {
        char out[16];
        // The filler makes a missing NUL visible, since the string comparison would run on into
        // the X characters.
        std::memset(out, 'X', sizeof(out));
        EXPECT_EQ(b64Encode(bytes(c.data), c.data.size(), out, sizeof(out)), c.text.size());
        EXPECT_STREQ(out, c.text.c_str());
    }
    char small[4];
    // Three bytes make four characters, and the NUL needs a fifth. b64Encode reports the shortage
    // as length 0, base64encode as status 1.
    EXPECT_EQ(b64Encode(bytes(std::string("abc")), 3, small, sizeof(small)), 0u) << "no room for the NUL";
    EXPECT_EQ(base64encode(bytes(std::string("abc")), 3, small, sizeof(small)), 1);
    char exact[5];
    EXPECT_EQ(base64encode(bytes(std::string("abc")), 3, exact, sizeof(exact)), 0);
}

TEST(Encoding, Base64Decode)
{
    EXPECT_EQ(decode("YWI="), "ab");
    // A line feed is skipped, but a space or carriage return rejects the whole text. Missing
    // padding is accepted, and decoding ends at the first '='.
    EXPECT_EQ(decode("YW\nI="), "ab");
    EXPECT_EQ(decode("YW I="), "");
    EXPECT_EQ(decode("YW\rI="), "");
    EXPECT_EQ(decode("YQ"), "a");
    EXPECT_EQ(decode("YWJj=garbage"), "abc");
    EXPECT_EQ(decode("YWJj", 1), "");
    EXPECT_EQ(decode("YWJj", 3), "abc");
    EXPECT_EQ(decode(""), "");
    // Where char is signed these bytes are negative, so they must be refused and not used as a
    // table index.
    EXPECT_EQ(decode("\xc3\xa4"), "");

    uint8_t out[8];
    // length goes in as the buffer size and comes out as the decoded size, so it must be set again
    // before each call.
    size_t length = sizeof(out);
    EXPECT_EQ(base64decode("YWI=", 4, out, &length), 0);
    EXPECT_EQ(length, 2u);
    length = 1;
    EXPECT_EQ(base64decode("YWI=", 4, out, &length), 1);
}

TEST(Encoding, Hex)
{
    const uint8_t data[] = {0x00, 0xAB};
    char out[4];
    // The four digits fill the buffer exactly and no NUL follows, so the string is built with an
    // explicit length.
    EXPECT_EQ(bin2hex(data, 2, out), 4u);
    EXPECT_EQ(std::string(out, 4), "00AB");

    uint8_t back[4] = {};
    EXPECT_EQ(hex2bin("00ab", back), 0);
    EXPECT_EQ(back[0], 0x00);
    EXPECT_EQ(back[1], 0xAB);
    EXPECT_EQ(hex2bin("0g", back), -1);
    uint8_t odd[2] = {0, 0x77};
    EXPECT_EQ(hex2bin("abc", odd), 0);
    EXPECT_EQ(odd[0], 0xAB);
    EXPECT_EQ(odd[1], 0x77) << "the trailing digit is ignored";

    struct Case {
        char c;
        int value;
    };
    for (const Case c : {Case{'0', 0}, Case{'9', 9}, Case{'a', 10}, Case{'F', 15}, Case{'g', -1}, Case{' ', -1}}) {
        EXPECT_EQ(char2int(c.c), c.value) << c.c;
    }
}

TEST(Encoding, KeyAndBinaryTexts)
{
    auto pair = EcCurve::generateKeyPair(Curve25519);
    const std::string text = encodePubKeyString(pair->getPublicKey());
    // The type byte and 32 key bytes make 33, which encode to 33 / 3 * 4 = 44 characters without
    // padding. The type byte is 1, so its top six bits are 0 and the text starts with 'A'.
    ASSERT_EQ(text.size(), 44u);
    EXPECT_EQ(text[0], 'A');
    EXPECT_EQ(decode(text), pair->getPublicKey().serialize());

    // Every length comes out as full base64, the short ones included.
    for (const std::string& data : {std::string("a"), std::string("ab"), std::string("abc"), std::string("abcd"),
                                    std::string(32, '\x7f')}) {
        // The work buffer has two bytes for each data byte. For "a" that is 2, less than the 4
        // characters returned, so the result cannot depend on fitting into it.
        std::string work(2 * data.size(), '\0');
        const std::string encoded = encodeBinToString(bytes(data), data.size(), work.data());
        EXPECT_EQ(decode(encoded), data) << data.size();
        EXPECT_EQ(encoded.size() % 4, 0u);
    }
    EXPECT_EQ(encodeBinToString(nullptr, 0, nullptr), "");
}
