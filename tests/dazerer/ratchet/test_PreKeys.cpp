// Own pre-keys and the conversation record: generation, stored forms,
// parsing and the signed pre-key's signature.
#include "RatchetTestSupport.h"

#include "GoodRandomTesting.h"

#include <nlohmann/json.hpp>

namespace ratchettest {
namespace {

// Every test builds its own store, so the counts checked later start from zero. The constructor
// uses EXPECT_EQ because a fatal ASSERT returns from the function, which googletest does not allow
// in a constructor.
struct Store {
    SQLiteStoreConv store;
    Store()
    {
        // The key goes in before openStore, and the store helpers below follow the same order.
        store.setKey(std::string(32, 'k'));
        EXPECT_EQ(0, store.openStore(std::string()));
    }
};

TEST(PreKeys, GeneratedKeysAreStoredAndParseBack)
{
    Store s;
    // The fixed creation time is handed in so that the parsed records can be compared with an
    // exact number.
    auto keys = PreKeys::generatePreKeys(s.store, 100, 1700000000);
    ASSERT_EQ(100u, keys->size());
    EXPECT_EQ(100, s.store.countUnsignedPreKeys());
    // A set drops duplicates, so its final size of 100 shows that no two generated keys share an
    // id.
    std::set<int32_t> ids;
    for (const auto& k : *keys) {
        EXPECT_GE(k->keyId, 0);
        ids.insert(k->keyId);
        std::string record;
        s.store.loadPreKey(k->keyId, record);
        const auto json = nlohmann::json::parse(record);
        std::vector<std::string> names;
        for (auto it = json.begin(); it != json.end(); ++it) {
            names.push_back(it.key());
        }
        // nlohmann::json keeps object members sorted by name, so this order does not depend on how
        // the record was written. Comparing the whole list catches an extra member as well as a
        // missing one.
        EXPECT_EQ((std::vector<std::string>{"created", "isSigned", "keyid", "private", "public"}), names);
        auto parsed = PreKeys::parsePreKeyData(record);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(k->keyId, parsed->keyId);
        EXPECT_EQ(1700000000, parsed->created);
        EXPECT_FALSE(parsed->isSigned);
        EXPECT_TRUE(parsed->keyPair->getPublicKey() == k->keyPair->getPublicKey());
        EXPECT_TRUE(parsed->keyPair->getPrivateKey() == k->keyPair->getPrivateKey());
    }
    EXPECT_EQ(100u, ids.size());
}

// With the system's random source failing no key pair can be made: the
// generators give nothing and store nothing instead of using an empty pair.
TEST(PreKeys, FailedKeyGenerationGivesNothing)
{
    Store s;
    // The identity pair needs working random data itself, so it is made before the source is
    // replaced.
    auto identity = EcCurve::generateKeyPair(Curve25519);
    testhooks::setSystemRandomSource([](uint8_t*, size_t) -> size_t { return 0; });
    auto one = PreKeys::generatePreKey(s.store, false);
    auto many = PreKeys::generatePreKeys(s.store, 5);
    auto signedKey = PreKeys::generateSignedPreKey(identity->getPrivateKey(), s.store);
    // The real source comes back before the first check. A failing ASSERT leaves the test at once
    // and would otherwise leave the broken source in place for later tests.
    testhooks::setSystemRandomSource(nullptr);

    EXPECT_EQ(nullptr, one);
    // The batch generator reports failure through an empty list, not a null pointer, unlike the
    // two single-key generators.
    ASSERT_TRUE(many);
    EXPECT_TRUE(many->empty());
    EXPECT_EQ(nullptr, signedKey);
    EXPECT_EQ(0, s.store.countUnsignedPreKeys());
    std::list<std::string> signedKeys;
    // countUnsignedPreKeys leaves signed keys out, so they need a lookup of their own.
    s.store.loadAllSignedPreKeys(signedKeys);
    EXPECT_TRUE(signedKeys.empty());
}

TEST(PreKeys, SignedPreKeyVerifiesOnlyWithItsIdentity)
{
    Store s;
    auto identity = EcCurve::generateKeyPair(Curve25519);
    auto other = EcCurve::generateKeyPair(Curve25519);
    auto signedKey = PreKeys::generateSignedPreKey(identity->getPrivateKey(), s.store);
    ASSERT_TRUE(signedKey->signature);
    const auto& pub = signedKey->keyPair->getPublicKey();
    EXPECT_EQ(SUCCESS, PreKeys::verifySignedPreKey(identity->getPublicKey(), pub, *signedKey->signature));
    EXPECT_EQ(PUBKEY_PRE_KEY_VERIFY_FAILED,
              PreKeys::verifySignedPreKey(other->getPublicKey(), pub, *signedKey->signature));
    std::string flipped = *signedKey->signature;
    // One changed bit keeps the length intact, so this refusal comes from the signature check
    // itself and not from the length check.
    flipped[10] = static_cast<char>(flipped[10] ^ 1);
    EXPECT_EQ(PUBKEY_PRE_KEY_VERIFY_FAILED, PreKeys::verifySignedPreKey(identity->getPublicKey(), pub, flipped));
    // One byte short of the 64-byte signature. The content is damaged too, yet the length error is
    // expected, so the length has to be judged first.
    EXPECT_EQ(BUFFER_TOO_SMALL, PreKeys::verifySignedPreKey(identity->getPublicKey(), pub, flipped.substr(0, 63)));

    // Stored with its signature, and not among the one-time keys.
    EXPECT_EQ(0, s.store.countUnsignedPreKeys());
    std::string record;
    s.store.loadPreKey(signedKey->keyId, record);
    // Base64 turns 3 bytes into 4 characters: 64 bytes make 22 groups, the last one padded, hence
    // 88.
    EXPECT_EQ(88u, nlohmann::json::parse(record).at("signature").get<std::string>().size());
    auto parsed = PreKeys::parsePreKeyData(record);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->isSigned);
    EXPECT_EQ(*signedKey->signature, *parsed->signature);
}

TEST(PreKeys, CorruptRecordsGiveNothing)
{
    // The records get further into the parser step by step: no JSON, no members, no private key,
    // then bad key contents. The 8 base64 characters of the short private key give only 6 bytes,
    // and the last record has keyid as a string.
    const char* cases[] = {
        "not json",
        "{}",
        R"({"public":"AcajMtJdmO3zGE0dzgFf1Xvz7Z6lKVMoC7+c6f9ugEoW"})",
        // type byte 5 instead of 1
        R"({"public":"BcajMtJdmO3zGE0dzgFf1Xvz7Z6lKVMoC7+c6f9ugEoW","private":"MOcB2vDU/+WOhKpJeiU/vBQfUjZBkUPp14sHEcaKOHU="})",
        // private key too short
        R"({"public":"AcajMtJdmO3zGE0dzgFf1Xvz7Z6lKVMoC7+c6f9ugEoW","private":"MOcB2vDU"})",
        R"({"public":"AcajMtJdmO3zGE0dzgFf1Xvz7Z6lKVMoC7+c6f9ugEoW","private":"MOcB2vDU/+WOhKpJeiU/vBQfUjZBkUPp14sHEcaKOHU=","keyid":"7"})",
    };
    for (const char* record : cases) {
        EXPECT_FALSE(PreKeys::parsePreKeyData(record)) << record;
    }
}

TEST(ConversationRecord, RoundTripKeepsEveryPersistedField)
{
    Store s;
    DuziConversation conv("me", "you");
    conv.setDeviceId("dev");
    conv.getPartner().setAlias("Al");
    // The three keys and the three counters all differ, so two members swapped while saving or
    // loading would show up.
    conv.setRK(std::string(32, '\x01'));
    conv.setCKs(std::string(32, '\x02'));
    conv.setCKr(std::string(32, '\x03'));
    conv.setDHRs(EcCurve::generateKeyPair(Curve25519));
    // The generated pair is a temporary that is gone at the end of this statement, so the
    // conversation needs its own copy of the public key.
    conv.setDHIr(copyKey(EcCurve::generateKeyPair(Curve25519)->getPublicKey()));
    conv.setNs(4);
    conv.setNr(5);
    conv.setPNs(6);
    // The highest and the lowest bit are both set. A conversion to a signed number would change
    // the sign, and one through a double, with its 53 bits of precision, would lose the final 1.
    conv.setContextId(0xF000000000000001ULL);
    // False is the telling value here, because a record without this member loads as true.
    conv.setRatchetFlag(false);
    conv.setPerformReKey(true);
    conv.saveSecondaryAddress("dev_1_2", 1);
    ASSERT_EQ(0, conv.storeConversation(s.store));

    auto loaded = DuziConversation::loadConversation("me", "you", "dev", s.store);
    ASSERT_TRUE(loaded->isValid());
    // Comparing the full text covers every member that serialize writes. A value lost on writing
    // would be missing from both sides, which is why some getters are checked separately below.
    EXPECT_EQ(*conv.serialize(), *loaded->serialize());
    EXPECT_EQ(0xF000000000000001ULL, loaded->getContextId());
    EXPECT_FALSE(loaded->getRatchetFlag());
    EXPECT_EQ("dev_1_2", loaded->lookupSecondaryDevId(1));
    EXPECT_EQ("", loaded->lookupSecondaryDevId(2));
    EXPECT_FALSE(loaded->getSecondaryRatchet(0, s.store));  // not stored

    // An empty conversation writes empty keys and no secondaries.
    const std::string empty = *DuziConversation("me", "you").serialize();
    // The search text spans several neighbouring members, so it fixes their sorted order and
    // compact form as well as the empty values.
    EXPECT_NE(std::string::npos, empty.find(R"("A0":{"private":"","public":""},"CKr":"","CKs":"","DHIr":"")"));
    EXPECT_EQ(std::string::npos, empty.find("secondaries"));
    EXPECT_EQ(std::string::npos, empty.find(' '));
}

TEST(ConversationRecord, OptionalMembersTakeDefaultsAndBrokenRecordsAreRefused)
{
    const std::string minimal =
        R"({"partner":{"alias":"a"},"Ns":1,"Nr":2,"PNs":3,"preKeyId":0,"signedPreKeyId":0,)"
        R"("contextId":9,"versionNumber":1,"identityKeyChanged":false})";
    DuziConversation conv("me", "you");
    ASSERT_TRUE(conv.deserialize(minimal));
    EXPECT_TRUE(conv.getRatchetFlag());  // a missing "ratchet" sets the flag
    EXPECT_FALSE(conv.isPerformReKey());
    EXPECT_FALSE(conv.hasDHRs());
    EXPECT_EQ(2, conv.getNr());

    const char* broken[] = {
        "[1,2]",
        R"({"partner":{"alias":"a"}})",  // required members missing
        R"({"partner":{"alias":"a"},"Ns":1,"Nr":2,"PNs":3,"preKeyId":0,"signedPreKeyId":0,"contextId":9,)"
        R"("versionNumber":1,"identityKeyChanged":1})",  // not a boolean
        R"({"partner":{"alias":"a"},"Ns":1,"Nr":2,"PNs":3,"preKeyId":0,"signedPreKeyId":0,"contextId":9,)"
        R"("versionNumber":1,"identityKeyChanged":false,"DHIr":"AAAA"})",  // key that does not decode
    };
    for (const char* text : broken) {
        // A new object for each text, so that nothing left from one refused record can affect the
        // next.
        DuziConversation c("me", "you");
        EXPECT_FALSE(c.deserialize(text)) << text;
    }
}

TEST(ConversationRecord, ResetKeepsIdentityAndContext)
{
    DuziConversation conv("me", "you");
    // Such short strings will do because this conversation is neither stored nor used to encrypt;
    // keys of a wrong length are refused there.
    conv.setRK("rk");
    conv.setCKs("cks");
    conv.setA0(EcCurve::generateKeyPair(Curve25519));
    conv.setDHIr(copyKey(EcCurve::generateKeyPair(Curve25519)->getPublicKey()));
    conv.setSignedPreKeyId(7);
    conv.setContextId(42);
    conv.setNs(3);
    conv.reset();
    EXPECT_TRUE(conv.getRK().empty());
    EXPECT_TRUE(conv.getCKs().empty());
    EXPECT_FALSE(conv.hasA0());
    EXPECT_EQ(0, conv.getNs());
    // The partner's identity key has to survive a reset: a later session set-up compares the new
    // bundle's key with it to flag a changed identity.
    EXPECT_TRUE(conv.hasDHIr());
    EXPECT_EQ(7, conv.getSignedPreKeyId());
    EXPECT_EQ(42u, conv.getContextId());
}

} // namespace
} // namespace ratchettest
