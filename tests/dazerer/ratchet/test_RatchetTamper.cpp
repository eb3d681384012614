// An attacker on the wire against a real two-party session. The header's
// numbers and keys travel outside the MAC and only 8 MAC bytes are checked
// (the wire format the other clients speak), so each change below must be
// refused, or its effect bounded, without touching the stored ratchet: the
// genuine traffic that follows still decrypts.
#include "RatchetTestSupport.h"

#include "dazerer/util/Base64.h"

#include <nlohmann/json.hpp>

#include <functional>

namespace ratchettest {
namespace {

const std::string kAlice = "alice@calvoria.test";
const std::string kBob = "bob@calvoria.test";
const std::string kAliceDevice = "11";

// Alice's device and Bob, with a session in both directions, unless fresh.
struct Session {
    std::unique_ptr<Party> alice = std::make_unique<Party>(kAlice, kAliceDevice);
    std::unique_ptr<Party> bob = std::make_unique<Party>(kBob, "22");

    explicit Session(bool established = true)
    {
        if (!established) {
            return;
        }
        EXPECT_EQ(SUCCESS, alice->startSessionWith(*bob, true));
        EXPECT_EQ("hello", text(bob->receive(*alice, alice->send(*bob, "hello"))));
        EXPECT_EQ("hi", text(alice->receive(*bob, bob->send(*alice, "hi"))));
    }

    // Bob's stored view of Alice's device with the identity-change flag
    // apart, which a refused identity is allowed to set.
    std::string bobsState(bool* identityChanged = nullptr)
    {
        auto conv = bob->conversationWith(*alice);
        if (identityChanged != nullptr) {
            *identityChanged = conv->isIdentityKeyChanged();
        }
        conv->setIdentityKeyChanged(false);
        return *conv->serialize();
    }

    size_t bobsStagedKeys()
    {
        std::list<std::string> keys;
        bob->store().loadStagedMks(kAlice, kAliceDevice, kBob, keys);
        return keys.size();
    }
};

void flipTopBit(std::string* key) { key->back() = static_cast<char>(key->back() ^ 0x80); }

struct Attack {
    Wire bad;
    Wire genuine;  // must decrypt after the bad one
    std::string genuineText;
};

struct HeaderTamper {
    const char* name;
    bool established;
    std::function<Attack(Session&)> make;
    int32_t expected;        // SUCCESS: accepted, with its effect bounded
    size_t maxStagedAfter;   // staged keys Bob may hold after the bad message
    bool identityFlagAfter;  // identityKeyChanged of Bob's record afterwards
};

const HeaderTamper kHeaderTampers[] = {
    {"lowered counter",
     true,
     [](Session& s) {
         EXPECT_EQ("m0", text(s.bob->receive(*s.alice, s.alice->send(*s.bob, "m0"))));
         Attack a;
         a.genuine = s.alice->send(*s.bob, "m1");
         a.genuineText = "m1";
         a.bad = a.genuine;
         a.bad.header.set_np(a.genuine.header.np() - 1);
         return a;
     },
     MAC_CHECK_FAILED, 0, false},
    {"negative counter",
     true,
     [](Session& s) {
         Attack a;
         a.genuine = s.alice->send(*s.bob, "m0");
         a.genuineText = "m0";
         a.bad = a.genuine;
         a.bad.header.set_np(-1);
         return a;
     },
     CORRUPT_DATA, 0, false},
    {"inflated previous-chain length",
     true,
     [](Session& s) {
         Attack a;
         a.bad = s.alice->send(*s.bob, "new chain");
         a.bad.header.set_pnp(DuziRatchet::MAX_STAGED_KEYS_PER_CHAIN);
         a.genuine = s.alice->send(*s.bob, "same chain");
         a.genuineText = "same chain";
         return a;
     },
     SUCCESS, DuziRatchet::MAX_STAGED_KEYS_PER_CHAIN, false},
    {"ratchet key with bit 255 set",
     true,
     [](Session& s) {
         Attack a;
         a.genuine = s.alice->send(*s.bob, "new chain");
         a.genuineText = "new chain";
         a.bad = a.genuine;
         flipTopBit(a.bad.header.mutable_ratchet());
         return a;
     },
     CORRUPT_DATA, 0, false},
    {"identity key with bit 255 set in a pre-key message",
     false,
     [](Session& s) {
         EXPECT_EQ(SUCCESS, s.alice->startSessionWith(*s.bob, true));
         Attack a;
         a.genuine = s.alice->send(*s.bob, "first");
         a.genuineText = "first";
         a.bad = a.genuine;
         flipTopBit(a.bad.header.mutable_remoteidkey());
         return a;
     },
     CORRUPT_DATA, 0, false},
    {"forged first message on Alice's one-time pre-key",
     false,
     [](Session& s) {
         Party mallory("mallory@calvoria.test", "66");
         EXPECT_EQ(SUCCESS, s.alice->startSessionWith(*s.bob, true));
         EXPECT_EQ(SUCCESS, mallory.startSessionWith(*s.bob, true));
         Attack a;
         a.bad = mallory.send(*s.bob, "forged");
         // Claims Alice's identity; Mallory cannot compute Alice's agreement.
         a.bad.header.set_remoteidkey(s.alice->identity().getPublicKey().getPublicKey());
         a.genuine = s.alice->send(*s.bob, "first");
         a.genuineText = "first";
         return a;
     },
     MAC_CHECK_FAILED, 0, false},
    {"another identity key for an established device",
     true,
     [](Session& s) {
         // Same address and device id, another identity key.
         Party impostor(kAlice, kAliceDevice);
         EXPECT_EQ(SUCCESS, impostor.startSessionWith(*s.bob, false));
         Attack a;
         a.bad = impostor.send(*s.bob, "it is me");
         a.genuine = s.alice->send(*s.bob, "the real one");
         a.genuineText = "the real one";
         return a;
     },
     IDENTITY_KEY_CHANGED, 0, true},
};

TEST(RatchetTamper, EachHeaderChangeIsRefusedOrBoundedAndTheSessionGoesOn)
{
    for (const HeaderTamper& t : kHeaderTampers) {
        SCOPED_TRACE(t.name);
        Session s(t.established);
        const int32_t oneTimeId = s.bob->firstOneTime().keyId;
        Attack attack = t.make(s);
        const std::string before = s.bobsState();

        const auto result = s.bob->receive(*s.alice, attack.bad);
        EXPECT_EQ(t.expected, code(result));
        bool flag = false;
        if (t.expected != SUCCESS) {
            EXPECT_EQ(before, s.bobsState(&flag));
            EXPECT_EQ(t.identityFlagAfter, flag);
        }
        EXPECT_LE(s.bobsStagedKeys(), t.maxStagedAfter);
        // A refused first message spends no one-time pre-key.
        if (!t.established) {
            EXPECT_TRUE(s.bob->store().containsPreKey(oneTimeId));
        }

        EXPECT_EQ(attack.genuineText, text(s.bob->receive(*s.alice, attack.genuine)));
        if (!t.established) {
            EXPECT_FALSE(s.bob->store().containsPreKey(oneTimeId));
        }
        // The chain is intact: every later message and the answer decrypt.
        for (int i = 0; i < 20; ++i) {
            const std::string m = "later " + std::to_string(i);
            EXPECT_EQ(m, text(s.bob->receive(*s.alice, s.alice->send(*s.bob, m))));
        }
        EXPECT_EQ("answer", text(s.alice->receive(*s.bob, s.bob->send(*s.alice, "answer"))));
        s.bobsState(&flag);
        EXPECT_EQ(t.identityFlagAfter, flag);
    }
}

// While this side's own session to the device is still unanswered, a
// pre-key message may start a second session beside it (both sides started
// at once); it must carry the device's pinned identity key as well.
TEST(RatchetTamper, SecondSessionOfASimultaneousStartKeepsTheDevicesIdentity)
{
    Session s(false);
    ASSERT_EQ(SUCCESS, s.bob->startSessionWith(*s.alice, false));
    // The second session is taken when Bob's identity key sorts above the
    // sender's: make the impostor's key sort below Bob's.
    std::unique_ptr<Party> impostor;
    do {
        impostor = std::make_unique<Party>(kAlice, kAliceDevice);
    } while (impostor->identity().getPublicKey().getPublicKey() >= s.bob->identity().getPublicKey().getPublicKey());
    ASSERT_EQ(SUCCESS, impostor->startSessionWith(*s.bob, false));
    const std::string before = s.bobsState();

    EXPECT_EQ(IDENTITY_KEY_CHANGED, code(s.bob->receive(*s.alice, impostor->send(*s.bob, "it is me"))));
    bool flag = false;
    EXPECT_EQ(before, s.bobsState(&flag));
    EXPECT_TRUE(flag);
    EXPECT_EQ(std::nullopt, s.bob->lastSecondary);

    EXPECT_EQ("first", text(s.alice->receive(*s.bob, s.bob->send(*s.alice, "first"))));
    EXPECT_EQ("reply", text(s.bob->receive(*s.alice, s.alice->send(*s.bob, "reply"))));
}

TEST(RatchetTamper, IdentityChangeIsFlaggedOnlyWhenAStoredKeyDiffers)
{
    Session s;
    EXPECT_FALSE(s.alice->conversationWith(*s.bob)->isIdentityKeyChanged());
    bool bobFlag = true;
    s.bobsState(&bobFlag);
    EXPECT_FALSE(bobFlag);

    // Alice's session to Bob's device is dropped; the device then publishes
    // a bundle with another identity key.
    auto conv = s.alice->conversationWith(*s.bob);
    conv->reset();
    ASSERT_EQ(SUCCESS, conv->storeConversation(s.alice->store()));
    Party newBob(kBob, "22");
    ASSERT_EQ(SUCCESS, s.alice->startSessionWith(newBob, false));
    EXPECT_TRUE(s.alice->conversationWith(*s.bob)->isIdentityKeyChanged());
}

TEST(RatchetTamper, HostilePeerCannotGrowTheStagedKeysBeyondTheBound)
{
    Session s;
    // Every new chain claims a previous chain of the largest length one
    // message may stage: about 40 000 junk keys offered in all.
    size_t offered = 0;
    for (int round = 0; offered < 40000; ++round) {
        Wire w = s.alice->send(*s.bob, "round " + std::to_string(round));
        offered += static_cast<size_t>(DuziRatchet::MAX_STAGED_KEYS_PER_CHAIN - w.header.pnp());
        w.header.set_pnp(DuziRatchet::MAX_STAGED_KEYS_PER_CHAIN);
        ASSERT_EQ("round " + std::to_string(round), text(s.bob->receive(*s.alice, w)));
        ASSERT_LE(s.bobsStagedKeys(), static_cast<size_t>(DuziConversation::MAX_STAGED_KEYS_PER_CONVERSATION));
        ASSERT_EQ("ack", text(s.alice->receive(*s.bob, s.bob->send(*s.alice, "ack"))));
    }
    EXPECT_EQ(static_cast<size_t>(DuziConversation::MAX_STAGED_KEYS_PER_CONVERSATION), s.bobsStagedKeys());
    // Genuine skipped messages still find their keys.
    Wire skipped = s.alice->send(*s.bob, "late");
    EXPECT_EQ("now", text(s.bob->receive(*s.alice, s.alice->send(*s.bob, "now"))));
    EXPECT_EQ("late", text(s.bob->receive(*s.alice, skipped)));
}

std::string base64Of(const std::string& bytes)
{
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    text.resize(b64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), text.data(), text.size()));
    return text;
}

// A stored record whose secret key has the wrong length is a corrupt record:
// nothing reads past its end, the device cannot send or receive on it.
TEST(RatchetTamper, StoredKeysOfTheWrongLengthMakeACorruptRecord)
{
    const struct {
        const char* member;
        size_t length;
    } cases[] = {
        {"RK", 31}, {"RK", 1}, {"RK", 33}, {"RK", 130}, {"CKs", 16}, {"CKs", 31},
        {"CKr", 1}, {"CKr", 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.member) + " of " + std::to_string(c.length));
        Session s;
        nlohmann::json record = nlohmann::json::parse(*s.bob->conversationWith(*s.alice)->serialize());
        record[c.member] = base64Of(std::string(c.length, '\x5a'));
        ASSERT_EQ(101, s.bob->store().storeConversation(kAlice, kAliceDevice, kBob, record.dump()));

        auto conv = s.bob->conversationWith(*s.alice);
        EXPECT_FALSE(conv->isValid());
        EXPECT_EQ(CORRUPT_DATA, conv->getErrorCode());
        EXPECT_TRUE(conv->getRK().empty());
        EXPECT_NE(0, code(s.bob->receive(*s.alice, s.alice->send(*s.bob, "lost"))));
        Wire out;
        EXPECT_NE(SUCCESS, DuziRatchet::encrypt(*conv, "x", std::string(), out.header, out.body, s.bob->store()));
    }
}

// Keys set in memory with the wrong length are refused as well.
TEST(RatchetTamper, RootKeyOfTheWrongLengthInMemoryIsRefused)
{
    Session s;
    auto conv = s.bob->conversationWith(*s.alice);
    conv->setRK(std::string(5, 'r'));
    conv->setRatchetFlag(true);
    Wire out;
    EXPECT_EQ(CORRUPT_DATA, DuziRatchet::encrypt(*conv, "x", std::string(), out.header, out.body, s.bob->store()));
}

} // namespace
} // namespace ratchettest
