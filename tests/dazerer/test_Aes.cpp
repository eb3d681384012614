/*
 * Runs the raw AES-256 CBC and CTR calls against the file vectors, then the string-level CBC
 * helpers that add padding. One lookup picks the vector block by mode, and its hex is decoded into
 * bytes. The raw CBC test decrypts the vector's own ciphertext, not the output it just produced,
 * so two matching mistakes cannot cancel out. The raw calls change the IV or counter buffer they
 * are given, so it is decoded again before each run that has to match a vector. Decrypting a
 * string leaves its padding on, and checkAndRemovePadding is the separate last step.
 */
#include "VectorFile.h"
#include "dazerer/Aes.h"
#include "dazerer/AesCbc.h"
#include "dazerer/Constants.h"

#include <gtest/gtest.h>

using namespace duzi;
using namespace dazerer_test;

namespace {

// Returns a copy, because the blocks read from the file are gone once the loop ends. Without a
// match the test is marked as failed and the caller gets a block with no entries.
dazerer_test::VectorBlock vectorFor(const std::string& mode)
{
    for (const auto& block : readVectorFile("aes256.txt")) {
        if (block.at("MODE") == mode) {
            return block;
        }
    }
    ADD_FAILURE() << "no " << mode << " vector";
    return {};
}

} // namespace

TEST(Aes, CbcMeetsSp80038a)
{
    const auto v = vectorFor("CBC");
    const auto key = fromHex(v.at("KEY"));
    const auto plain = fromHex(v.at("PLAINTEXT"));
    const auto cipher = fromHex(v.at("CIPHERTEXT"));

    AESencrypt enc;
    enc.key256(key.data());
    auto iv = fromHex(v.at("IV"));
    std::vector<uint8_t> out(plain.size());
    ASSERT_EQ(enc.cbc_encrypt(plain.data(), out.data(), static_cast<int>(plain.size()), iv.data()), 0);
    EXPECT_EQ(toHex(out), v.at("CIPHERTEXT"));
    // The plaintext is 64 bytes, so the IV buffer must now hold ciphertext bytes 48 to 63, and a
    // further call would continue the same chain.
    EXPECT_EQ(iv, std::vector<uint8_t>(cipher.end() - 16, cipher.end())) << "IV advances to the last block";

    AESdecrypt dec;
    dec.key256(key.data());
    // The encrypt call overwrote iv, so decryption has to start again from the vector's value.
    iv = fromHex(v.at("IV"));
    // Each CBC plaintext block needs the ciphertext block before it, so decrypting in place works
    // only if that block is kept before it is overwritten.
    std::vector<uint8_t> back = cipher;  // in place
    ASSERT_EQ(dec.cbc_decrypt(back.data(), back.data(), static_cast<int>(back.size()), iv.data()), 0);
    EXPECT_EQ(back, plain);

    // The raw calls do no padding: 15 and 17 are not multiples of 16 and must give a nonzero
    // result.
    EXPECT_NE(enc.cbc_encrypt(plain.data(), out.data(), 15, iv.data()), 0);
    EXPECT_NE(dec.cbc_decrypt(cipher.data(), out.data(), 17, iv.data()), 0);
}

TEST(Aes, PaddedCbcExtendsTheStandardCiphertextByOneBlock)
{
    const auto v = vectorFor("CBC");
    const std::string key = asString(fromHex(v.at("KEY")));
    const std::string iv = asString(fromHex(v.at("IV")));
    const std::string plain = asString(fromHex(v.at("PLAINTEXT")));
    std::string cipher;
    ASSERT_EQ(aesCbcEncrypt(key, iv, plain, &cipher), SUCCESS);
    // 64 bytes already fill four blocks, yet padding must be present to be removable, so a whole
    // fifth block is added: 64 + 16 = 80.
    ASSERT_EQ(cipher.size(), 80u);
    EXPECT_EQ(toHex(cipher.substr(0, 64)), v.at("CIPHERTEXT"));

    std::string back;
    ASSERT_EQ(aesCbcDecrypt(key, iv, cipher, &back), SUCCESS);
    EXPECT_EQ(back.size(), 80u);
    // The padding block is 16 bytes that each hold their own count, 16.
    EXPECT_EQ(back.substr(64), std::string(16, '\x10'));
    ASSERT_TRUE(checkAndRemovePadding(&back));
    EXPECT_EQ(back, plain);
}

TEST(Aes, CtrMeetsSp80038aForWholeAndPartialBlocks)
{
    const auto v = vectorFor("CTR");
    const auto key = fromHex(v.at("KEY"));
    const auto plain = fromHex(v.at("PLAINTEXT"));
    const auto cipher = fromHex(v.at("CIPHERTEXT"));
    AESencrypt aes;
    aes.key256(key.data());
    // 64 is four whole blocks, 1 stays inside the first, 17 crosses into the second by one byte
    // and 63 stops one short of the end. The size_t{} forms give the list a single element type.
    for (size_t length : {plain.size(), size_t{1}, size_t{17}, size_t{63}}) {
        auto counter = fromHex(v.at("IV"));
        std::vector<uint8_t> out(plain.begin(), plain.begin() + static_cast<long>(length));
        ASSERT_EQ(aes.ctr_crypt(out.data(), out.data(), static_cast<int>(length), counter.data(), nullptr), 0);
        EXPECT_EQ(toHex(out), toHex(cipher.data(), length)) << length;
    }
    // Decryption is the same operation.
    auto counter = fromHex(v.at("IV"));
    std::vector<uint8_t> back(cipher.size());
    ASSERT_EQ(aes.ctr_crypt(cipher.data(), back.data(), static_cast<int>(back.size()), counter.data(), nullptr), 0);
    EXPECT_EQ(back, plain);
}

TEST(Aes, CtrAdvancesTheCounterWithTheCallersIncrement)
{
    uint8_t key[32] = {3};
    AESencrypt aes;
    aes.key256(key);
    // A lambda without captures cannot reach locals, so the count lives in static storage. It is
    // set separately because an initializer would run once, even if the test is repeated in one
    // process.
    static int calls;
    calls = 0;
    uint8_t counter[16] = {};
    uint8_t data[40] = {};
    ASSERT_EQ(aes.ctr_crypt(data, data, sizeof(data), counter, [](uint8_t* c) {
        ++calls;
        c[0] += 1;  // a little-endian counter of the caller's choosing
    }), 0);
    // 40 bytes are 16 + 16 + 8, so three blocks are used. The increment also runs after the
    // partial one, which takes counter byte 0 from 0 to 3.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(counter[0], 3);
    // Block 2 of the stream is E(counter with byte 0 = 1).
    uint8_t block[16] = {1}, expected[16];
    ASSERT_EQ(aes.encrypt(block, expected), 0);
    // The data was all zero, so the XOR leaves the bare key stream in it and bytes 16 to 31
    // compare directly with one encrypted counter block.
    EXPECT_EQ(toHex(data + 16, 16), toHex(expected, 16));
}

TEST(Aes, CbcSizesOfPaddedOutput)
{
    const std::string key(32, 'k'), iv(16, 'i');
    struct Case {
        size_t plain;
        size_t cipher;
    };
    // The ciphertext size is (plain / 16 + 1) * 16 in whole numbers: 15 gives 16, 16 gives 32, and
    // 1000 gives (62 + 1) * 16 = 1008.
    for (const Case c : {Case{0, 16}, Case{15, 16}, Case{16, 32}, Case{17, 32}, Case{1000, 1008}}) {
        const std::string plain(c.plain, 'p');
        std::string cipher, back;
        ASSERT_EQ(aesCbcEncrypt(key, iv, plain, &cipher), SUCCESS);
        EXPECT_EQ(cipher.size(), c.cipher) << c.plain;
        ASSERT_EQ(aesCbcDecrypt(key, iv, cipher, &back), SUCCESS);
        ASSERT_TRUE(checkAndRemovePadding(&back));
        EXPECT_EQ(back, plain);
    }
    // AES-128 works the same way, and output may alias input.
    std::string text = "sixteen byte msg plus";
    const std::string original = text;
    // The same string is input and output, so the helper must not clear or resize the output
    // before it has read the input. Here 21 bytes grow to 32.
    ASSERT_EQ(aesCbcEncrypt(std::string(16, 'k'), iv, text, &text), SUCCESS);
    ASSERT_EQ(aesCbcDecrypt(std::string(16, 'k'), iv, text, &text), SUCCESS);
    ASSERT_TRUE(checkAndRemovePadding(&text));
    EXPECT_EQ(text, original);
}

TEST(Aes, CbcArgumentErrorsLeaveOutputUntouched)
{
    struct Case {
        size_t key;
        size_t iv;
        size_t text;
        int32_t encrypt;
        int32_t decrypt;
    };
    const Case cases[] = {
        {24, 16, 16, UNSUPPORTED_KEY_SIZE, UNSUPPORTED_KEY_SIZE},
        {32, 15, 16, WRONG_BLK_SIZE, WRONG_BLK_SIZE},
        {24, 15, 16, WRONG_BLK_SIZE, WRONG_BLK_SIZE},  // the IV is checked first
        {32, 16, 17, SUCCESS, WRONG_BLK_SIZE},          // ciphertext not whole blocks
    };
    for (const Case& c : cases) {
        const std::string key(c.key, 'k'), iv(c.iv, 'i'), text(c.text, 't');
        std::string out = "untouched";
        EXPECT_EQ(aesCbcEncrypt(key, iv, text, &out), c.encrypt);
        // The last row encrypts successfully and replaces out, so the untouched check applies to
        // the refused rows alone.
        if (c.encrypt != SUCCESS) {
            EXPECT_EQ(out, "untouched");
        }
        out = "untouched";
        EXPECT_EQ(aesCbcDecrypt(key, iv, text, &out), c.decrypt);
        EXPECT_EQ(out, "untouched");
    }
}

TEST(Aes, PaddingCheck)
{
    struct Case {
        std::string data;
        bool valid;
        std::string after;
    };
    // Valid padding ends in a count from 1 to 16, and that many trailing bytes hold the same
    // value. The 0x11 row is 17 bytes long, so its count fits the string but exceeds a block.
    // Refused data must come back unchanged. The explicit length 4 keeps the trailing zero byte in
    // the string.
    const Case cases[] = {
        {"", false, ""},
        {std::string("abc\x00", 4), false, std::string("abc\x00", 4)},
        {std::string(16, 'a') + "\x11", false, std::string(16, 'a') + "\x11"},
        {"ab\x05", false, "ab\x05"},                 // count larger than the string
        {"abc\x03\x02\x03", false, "abc\x03\x02\x03"}, // one wrong byte
        {std::string(16, '\x10'), true, ""},
        {"abc\x01", true, "abc"},
        {"abc\x02\x02", true, "abc"},
    };
    for (const Case& c : cases) {
        std::string data = c.data;
        EXPECT_EQ(checkAndRemovePadding(&data), c.valid) << toHex(c.data);
        EXPECT_EQ(data, c.after);
    }
    EXPECT_FALSE(checkAndRemovePadding(nullptr));
}
