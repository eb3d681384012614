/*
 * Checks hashing, AES-256 in CBC mode, hex conversion, random bytes and text splitting against
 * known values and small tables. The hex decoder also builds the expected digests, keys and plain
 * text, so an error in it would surface in the hash and cipher cases too. Encryption, decryption
 * and random generation report failure through a result object, which the tests query with ok()
 * and, for the cipher, by its error code and message.
 */
#include <gtest/gtest.h>

#include <string>

#include "VIDodidOvar/Cryption.h"
#include "VIDodidOvar/HexEncoding.h"
#include "VIDodidOvar/RandomBytes.h"
#include "VIDodidOvar/Sha256.h"
#include "VIDodidOvar/TextComponents.h"

namespace vidodidovar {
namespace {

// Meant for literals that contain hex digits: text without one decodes to nullopt, and value()
// would throw.
Bytes hex(std::string_view text) { return hexadecimal(text).value(); }

TEST(Sha256, PublishedVectorsInAllThreeForms) {
    struct Case {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        // The failure text is cut to 60 characters because one input is a million characters long.
        EXPECT_EQ(sha256String(c.input), c.digest) << c.input.substr(0, 60);
        EXPECT_EQ(sha256(c.input), hex(c.digest));
        // text and its bytes hash alike
        EXPECT_EQ(sha256String(bytesOf(c.input)), c.digest);
    }
}

TEST(Sha256, DottedFormIsPairsJoinedByColons) {
    const std::string dotted = sha256StringDotted("");
    // 32 pairs of digits and 31 colons between them: 64 + 31 = 95.
    EXPECT_EQ(dotted.size(), 95u);
    EXPECT_EQ(dotted.substr(0, 12), "e3:b0:c4:42:");
    EXPECT_EQ(dotted.substr(dotted.size() - 5), "b8:55");
    std::string joined;
    for (const auto& piece : components(sha256String(""), 2)) joined += (joined.empty() ? "" : ":") + piece;
    EXPECT_EQ(joined, dotted);
}

// SP 800-38A F.2.5 (CBC-AES256) with its IV folded into the first plain
// block, so the zero-IV form must reproduce the published cipher blocks.
TEST(Cryption, ZeroIvCbcMatchesPublishedVector) {
    const Bytes key = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const Bytes plain = hex(
        "6bc0bce12a459991e134741a7f9e1925ae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    // The plain text is 64 bytes, exactly four blocks, so padding adds a fifth and the output has
    // 80 bytes.
    auto encrypted = encrypt(plain, key);
    ASSERT_TRUE(encrypted.ok());
    EXPECT_EQ(hexEncodedString(encrypted.value()),
              "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
              "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"
              "3f461796d6b0d6b2e0c2a72b4d80e644");  // the whole padding block
    auto decrypted = decrypt(encrypted.value(), key);
    ASSERT_TRUE(decrypted.ok());
    EXPECT_EQ(decrypted.value(), plain);
}

TEST(Cryption, LengthsRoundTripAndDeterminism) {
    const Bytes key(32, 0x42);
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 100u}) {
        Bytes plain(n, 0x5a);
        auto encrypted = encrypt(plain, key);
        ASSERT_TRUE(encrypted.ok());
        // Padding is added even to full blocks: n = 15 gives 16 bytes, n = 16 gives 32 and n = 0
        // gives 16. The integer division must happen before the multiplication.
        EXPECT_EQ(encrypted->size(), 16 * (n / 16 + 1)) << n;
        // With a fixed IV the same key and text give the same bytes each time; a random IV would
        // break this line.
        EXPECT_EQ(encrypted.value(), encrypt(plain, key).value());
        auto decrypted = decrypt(encrypted.value(), key);
        ASSERT_TRUE(decrypted.ok());
        EXPECT_EQ(decrypted.value(), plain);
    }
}

TEST(Cryption, RefusesWrongKeysAndBadInput) {
    const Bytes key(32, 1);
    const Bytes plain(20, 7);
    // Only 32 bytes are accepted. Shorter keys are not padded and a 64-byte key is not cut down,
    // and decrypt refuses the same lengths.
    for (std::size_t keyLength : {0u, 16u, 31u, 33u, 64u}) {
        auto e = encrypt(plain, Bytes(keyLength, 1));
        ASSERT_FALSE(e.ok()) << keyLength;
        EXPECT_EQ(e.error().message, "Encryption failed");
        EXPECT_EQ(e.error().code, kCryptionKeySizeError);
        EXPECT_FALSE(decrypt(Bytes(16, 0), Bytes(keyLength, 1)).ok());
    }
    // wrong key: padding almost never checks out; wrong bytes never come back
    auto encrypted = encrypt(plain, key).value();
    auto other = decrypt(encrypted, Bytes(32, 2));
    if (!other.ok()) {
        EXPECT_EQ(other.error().message, "Decryption failed");
        EXPECT_EQ(other.error().code, kCryptionDecodeError);
    } else {
        EXPECT_NE(other.value(), plain);
    }
    // 20 plain bytes encrypt to 32, so dropping one leaves 31, which is no multiple of 16. This is
    // reported with a different code than failed padding.
    auto truncated = decrypt(Bytes(encrypted.begin(), encrypted.end() - 1), key);
    ASSERT_FALSE(truncated.ok());
    EXPECT_EQ(truncated.error().code, kCryptionAlignmentError);
}

TEST(HexEncoding, EncodesLowerCasePairs) {
    EXPECT_EQ(hexEncodedString(Bytes{0x00, 0xAB, 0x0F}), "00ab0f");
    EXPECT_EQ(hexEncodedString(Bytes{}), "");
}

// Digits are read in pairs and a lone digit becomes the low half of its byte, so "abc" gives AB
// 0C. Any other character ends the current pair: in "0x1f" the 0 stands alone as 00 and 1f
// follows, where merely skipping the x would give 01 0F. Text without a single hex digit is
// nullopt, not an empty result.
TEST(HexEncoding, LenientDecodingTable) {
    struct Case {
        const char* text;
        std::optional<Bytes> bytes;
    } cases[] = {
        {"", std::nullopt},
        {"xyz -", std::nullopt},
        {"ABCDEF", Bytes{0xAB, 0xCD, 0xEF}},
        {"a", Bytes{0x0A}},
        {"abc", Bytes{0xAB, 0x0C}},
        {"ab cd", Bytes{0xAB, 0xCD}},
        {"ab:cd:e", Bytes{0xAB, 0xCD, 0x0E}},
        {"0x1f", Bytes{0x00, 0x1F}},
        {"aBc1", Bytes{0xAB, 0xC1}},
    };
    for (const Case& c : cases) EXPECT_EQ(hexadecimal(c.text), c.bytes) << c.text;
}

TEST(RandomBytes, LengthsAndRefusal) {
    auto a = randomOfLength(32);
    auto b = randomOfLength(32);
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(a->size(), 32u);
    // Two independent draws of 256 bits practically never coincide, so equality would mean the
    // source repeats itself.
    EXPECT_NE(a.value(), b.value());
    // Zero is a valid length with an empty result, while a negative length is an error.
    EXPECT_TRUE(randomOfLength(0).value().empty());
    EXPECT_FALSE(randomOfLength(-1).ok());
}

TEST(TextComponents, SplitsByUserPerceivedCharacters) {
    using V = std::vector<std::string>;
    // The last piece holds whatever is left, here one character of five.
    EXPECT_EQ(components("abcde", 2), (V{"ab", "cd", "e"}));
    EXPECT_EQ(components("abcd", 2), (V{"ab", "cd"}));
    EXPECT_EQ(components("abc", 10), (V{"abc"}));
    EXPECT_TRUE(components("", 2).empty());
    // A size of zero or less yields no pieces at all, rather than the whole text or an endless
    // loop.
    EXPECT_TRUE(components("abc", -1).empty());
    EXPECT_TRUE(components("abc", 0).empty());
    // "e" + combining acute and a flag (two code points) are one character each
    EXPECT_EQ(components("e\u0301x\U0001F1E9\U0001F1EAy", 2), (V{"e\u0301x", "\U0001F1E9\U0001F1EAy"}));
}

}  // namespace
}  // namespace vidodidovar
