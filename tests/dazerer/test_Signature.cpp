/*
 * Tests signing and verifying with Curve25519 keys, and the map from a Montgomery u to an Edwards
 * y beneath them. Stored vectors hand curve25519::sign a known random input, so its output can be
 * compared byte by byte. The EcCurve tests draw fresh randomness instead and check a signature by
 * verifying it. Further cases change one input at a time and expect a particular error code. The
 * map is compared with libsodium on random keys and with worked values at the ends of the field.
 */
#include "Curve25519Signature.h"
#include "Field25519.h"
#include "GoodRandomTesting.h"
#include "VectorFile.h"
#include "dazerer/Constants.h"
#include "dazerer/DhKeyPair.h"
#include "dazerer/Ec255PrivateKey.h"
#include "dazerer/Ec255PublicKey.h"
#include "dazerer/EcCurve.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>

using namespace duzi;
using namespace dazerer_test;

namespace {

struct SignatureVector {
    std::vector<uint8_t> privateKey, publicKey, random, message, signature;
};

std::vector<SignatureVector> loadVectors()
{
    std::vector<SignatureVector> out;
    for (const auto& block : readVectorFile("signatures.txt")) {
        out.push_back({fromHex(block.at("PRIVATE")), fromHex(block.at("PUBLIC")), fromHex(block.at("RANDOM")),
                       fromHex(block.at("MESSAGE")), fromHex(block.at("SIGNATURE"))});
    }
    return out;
}

// Takes the key from the vector but message and signature separately, so a test can alter one of
// them and leave the rest intact.
int32_t verify(const SignatureVector& v, const std::vector<uint8_t>& message, const std::vector<uint8_t>& signature)
{
    return EcCurve::verifySignature(Ec255PublicKey(v.publicKey.data()), message.data(), message.size(),
                                    signature.data(), signature.size());
}

} // namespace

// The vectors come from an independent big-integer implementation (and agree
// with python3-axolotl-curve25519); with the same random input our signer
// must produce the same bytes, and our verifier must accept theirs.
TEST(Signature, MatchesIndependentImplementationByteForByte)
{
    const auto vectors = loadVectors();
    ASSERT_EQ(vectors.size(), 12u);
    // The top bit of the last signature byte is the sign bit. The flag makes sure the vectors
    // include at least one signature with it set, or that path would go untested unnoticed.
    bool sawSignBitSet = false;
    for (size_t i = 0; i < vectors.size(); ++i) {
        const auto& v = vectors[i];
        std::vector<uint8_t> signature(64);
        ASSERT_EQ(curve25519::sign(v.privateKey.data(), v.message.data(), v.message.size(), v.random.data(),
                                   signature.data()),
                  SUCCESS);
        EXPECT_EQ(toHex(signature), toHex(v.signature)) << "vector " << i;
        EXPECT_EQ(verify(v, v.message, v.signature), SUCCESS) << "vector " << i;
        sawSignBitSet = sawSignBitSet || (v.signature[63] & 0x80) != 0;
    }
    EXPECT_TRUE(sawSignBitSet);
}

TEST(Signature, AnyFlippedBitFailsVerification)
{
    const auto v = loadVectors()[1];  // message "abc"
    ASSERT_EQ(verify(v, v.message, v.signature), SUCCESS);
    // The message has 3 bytes, so 24 flips are tried. Each round starts from a new copy, so
    // exactly one bit differs from the signed text.
    for (size_t bit = 0; bit < v.message.size() * 8; ++bit) {
        auto message = v.message;
        message[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        EXPECT_EQ(verify(v, message, v.signature), PUBKEY_PRE_KEY_VERIFY_FAILED) << "message bit " << bit;
    }
    // Every bit of R and s, the sign bit included.
    for (size_t bit = 0; bit < 512; ++bit) {
        auto signature = v.signature;
        // Bit 511, for example, is byte 63 with mask 0x80, the sign bit.
        signature[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        EXPECT_EQ(verify(v, v.message, signature), PUBKEY_PRE_KEY_VERIFY_FAILED) << "signature bit " << bit;
    }
    // Message and signature stay a valid pair here; the key alone belongs to another vector.
    auto otherKey = v;
    otherKey.publicKey = loadVectors()[2].publicKey;
    EXPECT_EQ(verify(otherKey, v.message, v.signature), PUBKEY_PRE_KEY_VERIFY_FAILED);
}

TEST(Signature, SignsAndVerifiesThroughTheCurveWithFreshRandomness)
{
    auto pair = EcCurve::generateKeyPair(Curve25519);
    const std::string encodedKey = pair->getPublicKey().serialize();  // what a signed pre-key signs
    uint8_t first[64], second[64];
    // The empty text checks that a message of length 0 can be signed and verified too.
    for (const std::string& text : {std::string(), encodedKey}) {
        const auto* message = reinterpret_cast<const uint8_t*>(text.data());
        ASSERT_EQ(EcCurve::calculateSignature(pair->getPrivateKey(), message, text.size(), first, 64), SUCCESS);
        // Same key and same message as the call before, so a difference between the two results
        // can come from the random input alone.
        ASSERT_EQ(EcCurve::calculateSignature(pair->getPrivateKey(), message, text.size(), second, 64), SUCCESS);
        EXPECT_NE(std::memcmp(first, second, 64), 0) << "the random input makes each signature unique";
        EXPECT_EQ(EcCurve::verifySignature(pair->getPublicKey(), message, text.size(), first, 64), SUCCESS);
        EXPECT_EQ(EcCurve::verifySignature(pair->getPublicKey(), message, text.size(), second, 64), SUCCESS);
    }
}

TEST(Signature, LengthLimitsAndBufferSizes)
{
    auto pair = EcCurve::generateKeyPair(Curve25519);
    // One byte more than the limit of 8192, so the over-long calls below still point at real
    // memory.
    std::vector<uint8_t> message(8193, 0x5A);
    uint8_t signature[64];

    ASSERT_EQ(EcCurve::calculateSignature(pair->getPrivateKey(), message.data(), 8192, signature, 64), SUCCESS);
    EXPECT_EQ(EcCurve::verifySignature(pair->getPublicKey(), message.data(), 8192, signature, 64), SUCCESS);

    EXPECT_EQ(EcCurve::calculateSignature(pair->getPrivateKey(), message.data(), 8193, signature, 64),
              PUBKEY_SIGNING_FAILED);
    const uint8_t zeros[64] = {};
    // The buffer held a valid signature from the call with 8192 bytes. A failed signing has to
    // overwrite it with zeros, so that a caller who misses the error code is not left with an old
    // signature.
    EXPECT_EQ(std::memcmp(signature, zeros, 64), 0);
    EXPECT_EQ(EcCurve::verifySignature(pair->getPublicKey(), message.data(), 8193, signature, 64),
              PUBKEY_PRE_KEY_VERIFY_FAILED);

    // One byte short of the 64 a signature takes. Both directions report this with a code of its
    // own, not as a failed signing or verification.
    EXPECT_EQ(EcCurve::calculateSignature(pair->getPrivateKey(), message.data(), 10, signature, 63), BUFFER_TOO_SMALL);
    EXPECT_EQ(EcCurve::verifySignature(pair->getPublicKey(), message.data(), 10, signature, 63), BUFFER_TOO_SMALL);
}

TEST(Signature, NoSignatureWithoutSystemRandomness)
{
    auto pair = EcCurve::generateKeyPair(Curve25519);
    uint8_t signature[64];
    // A pattern other than zero, so the zeros found at the end must have been written by the
    // failing call.
    std::memset(signature, 0x77, sizeof(signature));
    // A source that delivers 0 bytes stands for a system without randomness. The key pair is made
    // before this, since a new key needs random bytes itself.
    testhooks::setSystemRandomSource([](uint8_t*, size_t) -> size_t { return 0; });
    const int32_t result = EcCurve::calculateSignature(pair->getPrivateKey(), nullptr, 0, signature, 64);
    // The source is put back before the checks, so whatever they find, later tests do not run with
    // the empty one.
    testhooks::setSystemRandomSource(nullptr);
    EXPECT_EQ(result, PUBKEY_SIGNING_FAILED);
    const uint8_t zeros[64] = {};
    EXPECT_EQ(std::memcmp(signature, zeros, 64), 0);
}

// The Montgomery-to-Edwards map checked against libsodium's inverse map, on
// enough keys to reach the rarer paths of the variable-time inverse.
TEST(Signature, EdwardsMapInvertsLibsodiumConversion)
{
    // sodium_init returns 0 the first time, 1 if the library was already set up and -1 on failure,
    // so 1 has to pass as well.
    ASSERT_GE(sodium_init(), 0);
    for (int i = 0; i < 2000; ++i) {
        unsigned char edPublic[32], edSecret[64], u[32];
        crypto_sign_keypair(edPublic, edSecret);
        ASSERT_EQ(crypto_sign_ed25519_pk_to_curve25519(u, edPublic), 0);
        uint8_t y[32];
        // libsodium computed u = (1 + y) / (1 - y) from the key; the map goes back with y = (u -
        // 1) / (u + 1).
        field25519::montgomeryToEdwardsY(u, y);
        // The top bit of an Ed25519 public key is the sign of x. It is lost in u, so it must be
        // cleared before the y values can be compared.
        edPublic[31] &= 0x7F;
        EXPECT_EQ(toHex(y, 32), toHex(edPublic, 32));
    }
    // u = -1 has no Edwards image; the map gives 0, which verification rejects.
    uint8_t minusOne[32];
    // Builds p - 1 in little-endian order, with p = 2^255 - 19: low byte 0xEC, top byte 0x7F, 0xFF
    // between. For this u the divisor u + 1 is 0 modulo p, which has no inverse.
    std::memset(minusOne, 0xFF, sizeof(minusOne));
    minusOne[0] = 0xEC;
    minusOne[31] = 0x7F;
    uint8_t y[32];
    field25519::montgomeryToEdwardsY(minusOne, y);
    const uint8_t zeros[32] = {};
    EXPECT_EQ(std::memcmp(y, zeros, 32), 0);
}

// Inputs at the ends of the field, also in their non-canonical encodings
// (u >= p, and bit 255 set, which the map ignores).
TEST(Signature, EdwardsMapAtFieldEdges)
{
    // The strings list the lowest byte first, so p - 1, p and p + 1 differ in the first two
    // digits: ec, ed, ee.
    const std::string p = "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f";
    const std::string pMinusOne = "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f";
    const std::string zero(64, '0');
    const std::string one = "01" + std::string(62, '0');
    struct Case {
        std::string u, y;
    };
    const Case cases[] = {
        {zero, pMinusOne},                       // u = 0: y = -1
        {one, zero},                             // u = 1: y = 0
        {p, pMinusOne},                          // u = p is 0
        {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", zero},  // u = p + 1 is 1
        {"01" + std::string(60, '0') + "80", zero},  // bit 255 dropped: 1
    };
    for (const auto& c : cases) {
        const auto u = fromHex(c.u);
        uint8_t y[32];
        // The result must be fully reduced, since it is compared as text: p - 1 is expected for y
        // = -1, and zero for y = 0.
        field25519::montgomeryToEdwardsY(u.data(), y);
        EXPECT_EQ(toHex(y, 32), c.y) << c.u;
    }
}
