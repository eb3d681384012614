/*
 * Checks X25519 agreement against vectors, then key generation, error results and a failing random
 * source. A helper wraps raw bytes in key objects and runs one agreement, and the vector test
 * builds its scalar, iterated and two-party cases from it. Public keys are checked by the same
 * route, since a public key is the agreement of the private key with the base point. One test
 * swaps the random source behind key generation and must put the real one back before it generates
 * again.
 */
#include "GoodRandomTesting.h"
#include "VectorFile.h"
#include "dazerer/Constants.h"
#include "dazerer/DhKeyPair.h"
#include "dazerer/Ec255PrivateKey.h"
#include "dazerer/Ec255PublicKey.h"
#include "dazerer/EcCurve.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace duzi;
using namespace dazerer_test;

namespace {

// Runs one agreement on raw bytes. The key constructors get bare pointers without a length, so
// both vectors must hold 32 bytes. A failed agreement is recorded but does not stop the caller.
std::vector<uint8_t> agree(const std::vector<uint8_t>& scalar, const std::vector<uint8_t>& u)
{
    const Ec255PrivateKey privateKey(scalar.data());
    const Ec255PublicKey publicKey(u.data());
    std::vector<uint8_t> out(32);
    EXPECT_EQ(EcCurve::calculateAgreement(publicKey, privateKey, out.data(), out.size()), 32);
    return out;
}

// The curve's base point has u = 9, stored little-endian, so the 9 goes in byte 0 and the other 31
// bytes are zero.
const std::vector<uint8_t> kBasePoint = [] {
    std::vector<uint8_t> b(32, 0);
    b[0] = 9;
    return b;
}();

} // namespace

TEST(EcCurve, AgreementMeetsRfc7748Vectors)
{
    const auto blocks = readVectorFile("x25519.txt");
    ASSERT_EQ(blocks.size(), 5u);
    int checked = 0;
    for (const auto& block : blocks) {
        if (block.count("SCALAR")) {
            EXPECT_EQ(toHex(agree(fromHex(block.at("SCALAR")), fromHex(block.at("U")))), block.at("OUTPUT"));
            ++checked;
        } else if (block.count("ITERATIONS")) {
            std::vector<uint8_t> k = kBasePoint;
            std::vector<uint8_t> u = kBasePoint;
            const int iterations = std::stoi(block.at("ITERATIONS"));
            for (int i = 0; i < iterations; ++i) {
                // Each round's output becomes the next scalar and the old scalar becomes the next
                // u. The result needs its own variable, because both old values are still in use
                // when it is computed.
                std::vector<uint8_t> next = agree(k, u);
                u = k;
                k = next;
            }
            EXPECT_EQ(toHex(k), block.at("OUTPUT")) << iterations << " iterations";
            ++checked;
        } else {
            // Section 6.1: public keys from the base point, then the shared secret both ways.
            const auto alice = fromHex(block.at("ALICE_PRIVATE"));
            const auto bob = fromHex(block.at("BOB_PRIVATE"));
            EXPECT_EQ(toHex(agree(alice, kBasePoint)), block.at("ALICE_PUBLIC"));
            EXPECT_EQ(toHex(agree(bob, kBasePoint)), block.at("BOB_PUBLIC"));
            EXPECT_EQ(toHex(agree(alice, fromHex(block.at("BOB_PUBLIC")))), block.at("SHARED"));
            EXPECT_EQ(toHex(agree(bob, fromHex(block.at("ALICE_PUBLIC")))), block.at("SHARED"));
            ++checked;
        }
    }
    // Each kind of block raises the counter, so this shows that all five were really compared.
    EXPECT_EQ(checked, 5);
}

TEST(EcCurve, GeneratedPairsAreClampedAndAgree)
{
    for (int i = 0; i < 16; ++i) {
        auto a = EcCurve::generateKeyPair(Curve25519);
        auto b = EcCurve::generateKeyPair(Curve25519);
        ASSERT_TRUE(a && b);
        // Points into the key held by a, so it is valid only while a lives.
        const uint8_t* scalar = a->getPrivateKey().privateData();
        // Clamping clears the low three bits, which makes the scalar a multiple of 8, clears the
        // top bit and sets the one below it. The last byte therefore lies between 0x40 and 0x7F.
        EXPECT_EQ(scalar[0] & 0x07, 0);
        EXPECT_EQ(scalar[31] & 0x80, 0);
        EXPECT_EQ(scalar[31] & 0x40, 0x40);
        // The public key is X25519(private, 9).
        const Ec255PublicKey base(kBasePoint.data());
        uint8_t derived[32];
        ASSERT_EQ(EcCurve::calculateAgreement(base, a->getPrivateKey(), derived, sizeof(derived)), 32);
        EXPECT_EQ(std::memcmp(derived, a->getPublicKey().getPublicKeyPointer(), 32), 0);

        uint8_t ab[32], ba[32];
        ASSERT_EQ(EcCurve::calculateAgreement(b->getPublicKey(), a->getPrivateKey(), ab, sizeof(ab)), 32);
        ASSERT_EQ(EcCurve::calculateAgreement(a->getPublicKey(), b->getPrivateKey(), ba, sizeof(ba)), 32);
        EXPECT_EQ(std::memcmp(ab, ba, 32), 0);
        EXPECT_FALSE(a->getPublicKey() == b->getPublicKey());
    }
    // An unsupported curve type gives null, not a pair with empty keys.
    EXPECT_EQ(EcCurve::generateKeyPair(2), nullptr);
}

TEST(EcCurve, AgreementErrors)
{
    auto pair = EcCurve::generateKeyPair(Curve25519);
    uint8_t out[32];
    // The output needs 32 bytes. A null buffer gives the same code even when the stated size is
    // right.
    EXPECT_EQ(EcCurve::calculateAgreement(pair->getPublicKey(), pair->getPrivateKey(), out, 31), BUFFER_TOO_SMALL);
    EXPECT_EQ(EcCurve::calculateAgreement(pair->getPublicKey(), pair->getPrivateKey(), nullptr, 32), BUFFER_TOO_SMALL);

    // A public key of small order would fix the shared secret at zero.
    const uint8_t zeroPoint[32] = {};
    uint8_t onePoint[32] = {1};
    // The cast is needed because a braced list must have one element type, and the two arrays
    // would otherwise decay to different pointer types.
    for (const uint8_t* point : {zeroPoint, static_cast<const uint8_t*>(onePoint)}) {
        // Filling the buffer first shows that the zeros found below were written by the refused
        // call.
        std::memset(out, 0xAA, sizeof(out));
        EXPECT_EQ(EcCurve::calculateAgreement(Ec255PublicKey(point), pair->getPrivateKey(), out, sizeof(out)),
                  ILLEGAL_ARGUMENT);
        const uint8_t zeros[32] = {};
        EXPECT_EQ(std::memcmp(out, zeros, 32), 0);
    }
}

TEST(EcCurve, KeyGenerationFailsWhenSystemRandomFails)
{
    // A source that delivers 0 bytes stands for a failing system. The hook stays in force until it
    // is reset, so it is reset before the checks, the last of which needs working randomness.
    testhooks::setSystemRandomSource([](uint8_t*, size_t) -> size_t { return 0; });
    auto pair = EcCurve::generateKeyPair(Curve25519);
    uint8_t scalar[32];
    const int32_t scalarResult = ecGenerateRandomNumber25519(scalar);
    testhooks::setSystemRandomSource(nullptr);

    EXPECT_EQ(pair, nullptr);
    EXPECT_EQ(scalarResult, GENERIC_ERROR);
    const uint8_t zeros[32] = {};
    // scalar was never initialized here, so the zeros must come from the failed call.
    EXPECT_EQ(std::memcmp(scalar, zeros, 32), 0);
    EXPECT_NE(EcCurve::generateKeyPair(Curve25519), nullptr);
}
