/*
 * Checks how Curve25519 key objects encode, decode, compare and assign, and how key pairs own
 * their keys. Public keys travel as a type byte plus 32 bytes, private keys as the bare 32 bytes.
 * A stub public key of another type reaches the branches that real keys cannot. The pair tests
 * copy, destroy and reassign pairs, and then compare serialized bytes to show that no storage is
 * shared.
 */
#include "dazerer/Constants.h"
#include "dazerer/DhKeyPair.h"
#include "dazerer/Ec255PrivateKey.h"
#include "dazerer/Ec255PublicKey.h"
#include "dazerer/EcCurve.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace duzi;

namespace {

// A key of another curve type, to reach the type checks.
class OtherPublicKey final : public DhPublicKey {
public:
    bool operator==(const DhPublicKey&) const override { return false; }
    DhPublicKey& operator=(const DhPublicKey&) override { return *this; }
    std::string serialize() const override { return std::string(33, '\x05'); }
    // Differs from the type byte 1 of the real keys, which is what sends this class into the
    // mismatch branches.
    int getType() const override { return 5; }
    size_t getEncodedSize() const override { return 33; }
    size_t getSize() const override { return 32; }
    // Copies 32 bytes without knowing the size of out, so the caller must provide that much room.
    uint8_t* getPublicKey(uint8_t* out) const override { std::memcpy(out, bytes, 32); return out; }
    std::string getPublicKey() const override { return std::string(reinterpret_cast<const char*>(bytes), 32); }
    const uint8_t* getPublicKeyPointer() const override { return bytes; }
    uint8_t bytes[32] = {9};
};

// The pair owns both keys, so references taken from its getters are valid only while the returned
// pointer is kept.
std::unique_ptr<const DhKeyPair> newPair()
{
    auto pair = EcCurve::generateKeyPair(Curve25519);
    EXPECT_NE(pair, nullptr);
    return pair;
}

} // namespace

TEST(KeyTypes, PublicKeyEncodesAndDecodesWithTypeByte)
{
    auto pair = newPair();
    const DhPublicKey& key = pair->getPublicKey();
    const std::string encoded = key.serialize();
    ASSERT_EQ(encoded.size(), 33u);
    EXPECT_EQ(encoded[0], 1);
    EXPECT_EQ(key.getEncodedSize(), 33u);
    EXPECT_EQ(key.getSize(), 32u);
    EXPECT_EQ(encoded.substr(1), key.getPublicKey());

    // decodePoint gets no length, so the caller must supply the full 33 bytes. An unknown type
    // byte or a null pointer gives null.
    auto decoded = EcCurve::decodePoint(reinterpret_cast<const uint8_t*>(encoded.data()));
    ASSERT_NE(decoded, nullptr);
    EXPECT_TRUE(*decoded == key);
    EXPECT_TRUE(Ec255PublicKey(encoded) == key);

    std::string wrongType = encoded;
    wrongType[0] = 5;
    EXPECT_EQ(EcCurve::decodePoint(reinterpret_cast<const uint8_t*>(wrongType.data())), nullptr);
    EXPECT_EQ(EcCurve::decodePoint(nullptr), nullptr);
}

TEST(KeyTypes, EncodedStringOfWrongLengthGivesZeroKeyNotOverRead)
{
    // The type byte is right but 31 key bytes are missing. A constructor cannot return null, so
    // the result is an all-zero key.
    const Ec255PublicKey shortKey(std::string("\x01\x02", 2));
    const uint8_t zeros[32] = {};
    EXPECT_EQ(std::memcmp(shortKey.getPublicKeyPointer(), zeros, 32), 0);
}

TEST(KeyTypes, PrivateKeySerializesWithoutTypeByteAndDecodesChecked)
{
    auto pair = newPair();
    const DhPrivateKey& key = pair->getPrivateKey();
    const std::string bytes = key.serialize();
    ASSERT_EQ(bytes.size(), 32u);
    EXPECT_EQ(key.getEncodedSize(), 32u);

    // These bytes carry no type, so the curve has to be named in the call, together with the
    // buffer length.
    auto decoded = EcCurve::decodePrivatePoint(reinterpret_cast<const uint8_t*>(bytes.data()), 32, Curve25519);
    ASSERT_NE(decoded, nullptr);
    EXPECT_TRUE(*decoded == key);
    // Too short a buffer or an unknown curve is refused rather than read past.
    EXPECT_EQ(EcCurve::decodePrivatePoint(reinterpret_cast<const uint8_t*>(bytes.data()), 31, Curve25519), nullptr);
    EXPECT_EQ(EcCurve::decodePrivatePoint(reinterpret_cast<const uint8_t*>(bytes.data()), 32, 2), nullptr);
}

TEST(KeyTypes, EqualityAndAssignmentFollowTheType)
{
    uint8_t a[32], b[32];
    std::memset(a, 0x11, sizeof(a));
    std::memset(b, 0x22, sizeof(b));
    Ec255PublicKey first(a);
    const Ec255PublicKey second(b);
    const OtherPublicKey other;

    EXPECT_TRUE(first == first);
    EXPECT_FALSE(first == second);
    // Written as a member call so that the Ec255 comparison runs. The stub's own operator returns
    // false for any argument and would prove nothing.
    EXPECT_FALSE(first.operator==(other));

    // Assigning through the base reference selects the virtual operator, which has to check the
    // type at run time. Assigning first = second directly could pick the class's own copy
    // assignment instead.
    DhPublicKey& base = first;
    base = second;
    EXPECT_TRUE(first == second);
    base = other;  // another type: the key is zeroed
    const uint8_t zeros[32] = {};
    EXPECT_EQ(std::memcmp(first.getPublicKeyPointer(), zeros, 32), 0);

    Ec255PrivateKey p1(a);
    const Ec255PrivateKey p2(b);
    EXPECT_FALSE(p1 == p2);
    // The cast serves the same purpose for private keys.
    static_cast<DhPrivateKey&>(p1) = p2;
    EXPECT_TRUE(p1 == p2);
}

TEST(KeyTypes, KeyPairCopiesAreDeepAndSelfAssignmentKeepsKeys)
{
    auto pair = newPair();
    const std::string publicBytes = pair->getPublicKey().serialize();
    const std::string privateBytes = pair->getPrivateKey().serialize();
    {
        // The inner scope destroys the copy before the original is read again. If the two shared
        // key storage, the original would lose its keys here.
        DhKeyPair copy(*pair);
        EXPECT_NE(&copy.getPublicKey(), &pair->getPublicKey());
        EXPECT_TRUE(copy.getPublicKey() == pair->getPublicKey());
        EXPECT_TRUE(copy.getPrivateKey() == pair->getPrivateKey());
    }
    // The copy is gone and wiped; the original still holds its keys.
    EXPECT_EQ(pair->getPublicKey().serialize(), publicBytes);
    EXPECT_EQ(pair->getPrivateKey().serialize(), privateBytes);

    DhKeyPair assigned(*pair);
    auto* self = &assigned;
    // An assignment that released its own keys before copying would have nothing left to copy
    // from.
    assigned = *self;
    EXPECT_EQ(assigned.getPrivateKey().serialize(), privateBytes);

    auto otherPair = newPair();
    assigned = *otherPair;
    EXPECT_TRUE(assigned.getPublicKey() == otherPair->getPublicKey());
}

TEST(KeyTypes, KeyPairOfUnsupportedPublicKeyLeavesMemberEmpty)
{
    auto pair = newPair();
    const OtherPublicKey other;
    // The pair keeps its own copies and has none for this public key type, so that member stays
    // empty while the private key is stored. hasPublicKey tells the two states apart.
    DhKeyPair odd(other, pair->getPrivateKey());
    EXPECT_FALSE(odd.hasPublicKey());
    EXPECT_TRUE(odd.hasPrivateKey());
    DhKeyPair copy(odd);  // copying a pair with an empty member does not crash
    EXPECT_FALSE(copy.hasPublicKey());
}
