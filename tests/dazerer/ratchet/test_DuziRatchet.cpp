// Two devices with their own stores run session set-up and the double
// ratchet against each other.
#include "RatchetTestSupport.h"

#include <chrono>
#include <climits>

namespace ratchettest {
namespace {

// SQLite reports SQLITE_ROW as 100 and SQLITE_DONE as 101, so a statement that ran to its end need
// not return 0. Plain errors such as SQLITE_BUSY, 5, lie between 0 and 100 and fail here.
bool storeOk(int32_t sqlCode) { return sqlCode == 0 || sqlCode >= 100; }

// Alice starts from Bob's bundle, sends a pre-key message, Bob answers, and
// both go on talking: the running session of most tests below.
struct Running {
    Party alice{"alice@calvoria.test", "11"};
    Party bob{"bob@calvoria.test", "22"};

    // The steps use EXPECT_* because ASSERT_* returns from the function it stands in and cannot be
    // used in a constructor. A step that fails is therefore recorded, and the test body still
    // runs.
    Running()
    {
        EXPECT_EQ(SUCCESS, alice.startSessionWith(bob, false));
        EXPECT_EQ("hello", text(bob.receive(alice, alice.send(bob, "hello"))));
        // Alice has to read one answer before her session counts as running. Until then her
        // messages go out as pre-key messages, type 2; after it they are type 1, and her next one
        // starts a new chain at counter 0.
        EXPECT_EQ("hi", text(alice.receive(bob, bob.send(alice, "hi"))));
    }
};

// The parameter says whether Bob's bundle offers a one-time pre-key next to the signed one.
class SessionSetUp : public ::testing::TestWithParam<bool> {};

TEST_P(SessionSetUp, BothSidesTalkInBothDirections)
{
    const bool withOneTime = GetParam();
    Party alice("alice@calvoria.test", "11");
    Party bob("bob@calvoria.test", "22");
    // The id is taken before the session starts, because the key itself is deleted when Bob reads
    // the first message and could not be looked up later.
    const int32_t oneTimeId = bob.firstOneTime().keyId;

    ASSERT_EQ(SUCCESS, alice.startSessionWith(bob, withOneTime));
    // A second start is refused and leaves the existing session in place; the messages below are
    // sent with it.
    EXPECT_EQ(CONVERSATION_EXISTS, alice.startSessionWith(bob, withOneTime));

    Wire first = alice.send(bob, "first");
    EXPECT_EQ(2, first.header.ratchetmsgtype());
    // An id of 0 in the header says that no one-time pre-key took part.
    EXPECT_EQ(withOneTime ? oneTimeId : 0, first.header.bobprekeyid());
    Wire second = alice.send(bob, "second");  // still unanswered: a pre-key message again
    EXPECT_EQ(2, second.header.ratchetmsgtype());

    EXPECT_EQ("first", text(bob.receive(alice, first)));
    // A used one-time pre-key is gone from Bob's store at once.
    EXPECT_EQ(!withOneTime, bob.store().containsPreKey(oneTimeId));
    // This message names the same one-time key, which Bob has just deleted. It can still be read
    // because the first message already left him a session to use.
    EXPECT_EQ("second", text(bob.receive(alice, second)));

    auto bobConv = bob.conversationWith(alice);
    EXPECT_TRUE(bobConv->getRatchetFlag());
    // A0 marks a session that its starter still waits to see answered, so the receiving side does
    // not hold one.
    EXPECT_FALSE(bobConv->hasA0());

    Wire reply = bob.send(alice, "reply");
    EXPECT_EQ(1, reply.header.ratchetmsgtype());
    EXPECT_EQ("reply", text(alice.receive(bob, reply)));
    // Bob's answer clears A0 on Alice's side as well, which is why the loop below sees type 1 from
    // her.
    EXPECT_FALSE(alice.conversationWith(bob)->hasA0());

    // Each round turns the conversation around twice, so both sides move on to fresh chains every
    // time instead of only counting up in one.
    for (const std::string round : {"0", "1", "2"}) {
        Wire a = alice.send(bob, "a" + round);
        EXPECT_EQ(1, a.header.ratchetmsgtype());
        EXPECT_EQ("a" + round, text(bob.receive(alice, a)));
        EXPECT_EQ("b" + round, text(alice.receive(bob, bob.send(alice, "b" + round))));
    }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutOneTimeKey, SessionSetUp, ::testing::Bool());

TEST(SessionSetUpErrors, BundleProblemsAreRefusedAndNothingIsStored)
{
    Party alice("alice@calvoria.test", "11");
    Party bob("bob@calvoria.test", "22");
    Party mallory("mallory@calvoria.test", "33");

    auto forged = bob.bundle(false);
    // Everything but the signature stays Bob's, so the refusal can only come from checking it
    // against his identity key.
    forged->signature = std::move(mallory.bundle(false)->signature);  // signed by another identity
    EXPECT_EQ(PUBKEY_PRE_KEY_VERIFY_FAILED,
              DuziPreKeyConnector::setupConversationAlice(alice.name(), bob.name(), bob.deviceId(), std::move(forged),
                                                          alice.store()));
    auto shortSig = bob.bundle(false);
    // A signature of the wrong length has its own code and is not reported as a failed
    // verification.
    shortSig->signature->resize(63);
    EXPECT_EQ(BUFFER_TOO_SMALL, DuziPreKeyConnector::setupConversationAlice(alice.name(), bob.name(), bob.deviceId(),
                                                                            std::move(shortSig), alice.store()));
    auto noId = bob.bundle(false);
    noId->identityKey.reset();
    EXPECT_EQ(NO_ID_BUNDLE, DuziPreKeyConnector::setupConversationAlice(alice.name(), bob.name(), bob.deviceId(),
                                                                        std::move(noId), alice.store()));
    auto noSigned = bob.bundle(false);
    noSigned->signedPreKey.reset();
    EXPECT_EQ(NO_SIGNED_KEY_FOUND, DuziPreKeyConnector::setupConversationAlice(
                                       alice.name(), bob.name(), bob.deviceId(), std::move(noSigned), alice.store()));
    // All four bundles were for the same names and the same store, so one look covers them. The
    // start below also depends on it: a leftover conversation would make it return
    // CONVERSATION_EXISTS.
    EXPECT_FALSE(alice.store().hasConversation(bob.name(), bob.deviceId(), alice.name()));

    // Bob does not hold the signed pre-key a message names.
    ASSERT_EQ(SUCCESS, alice.startSessionWith(bob, false));
    Wire first = alice.send(bob, "x");
    // XOR with a value other than zero always yields a different id, whatever id the store gave
    // the key.
    first.header.set_bobsignedprekeyid(first.header.bobsignedprekeyid() ^ 0x55);
    EXPECT_EQ(NO_SIGNED_KEY_FOUND_BOB, code(bob.receive(alice, first)));
    // The arguments run partner, partner's device, own name, so Bob's store is asked about Alice.
    EXPECT_FALSE(bob.store().hasConversation(alice.name(), alice.deviceId(), bob.name()));
}

TEST(SessionSetUpErrors, PreKeyHashMustMatchTheUsedSignedPreKey)
{
    Party alice("alice@calvoria.test", "11");
    Party bob("bob@calvoria.test", "22");
    ASSERT_EQ(SUCCESS, alice.startSessionWith(bob, false));
    Wire first = alice.send(bob, "x");
    // Changes go into a copy, since the untouched message is needed at the end.
    Wire bad = first;
    std::string hash = bad.header.prekeyhash();
    hash[0] = static_cast<char>(hash[0] ^ 1);
    bad.header.set_prekeyhash(hash);
    EXPECT_EQ(PRE_KEY_HASH_WRONG, code(bob.receive(alice, bad)));
    // Leaving the hash out is treated like a wrong hash, so a sender cannot skip the check.
    bad.header.clear_prekeyhash();
    EXPECT_EQ(PRE_KEY_HASH_WRONG, code(bob.receive(alice, bad)));
    // Neither refusal left anything behind that keeps the genuine message from setting up the
    // session.
    EXPECT_EQ("x", text(bob.receive(alice, first)));
}

TEST(Ratchet, OutOfOrderMessagesDecryptFromStagedKeys)
{
    Running s;
    std::vector<Wire> wires;
    for (int i = 0; i < 5; ++i) {
        wires.push_back(s.alice.send(s.bob, std::string("m").append(std::to_string(i))));
    }
    std::list<std::string> staged;
    // Message 4 comes first, so Bob's Nr goes from 0 to 5 at once and the keys for 0, 1, 2 and 3
    // are staged. The other four messages each use up one staged key and leave Nr at 5.
    for (int i : {4, 2, 0, 1, 3}) {
        EXPECT_EQ(std::string("m").append(std::to_string(i)), text(s.bob.receive(s.alice, wires[i]))) << i;
        EXPECT_EQ(5, s.bob.conversationWith(s.alice)->getNr());
        if (i == 4) {
            ASSERT_TRUE(storeOk(s.bob.store().loadStagedMks(s.alice.name(), s.alice.deviceId(), s.bob.name(), staged)));
            EXPECT_EQ(4u, staged.size());
        }
    }
    // The list still holds the four keys of the first load, so it is emptied to show only what the
    // store has now.
    staged.clear();
    ASSERT_TRUE(storeOk(s.bob.store().loadStagedMks(s.alice.name(), s.alice.deviceId(), s.bob.name(), staged)));
    EXPECT_TRUE(staged.empty());
}

TEST(Ratchet, MessagesOfAnOldChainAreStagedWhenTheNextChainStarts)
{
    Running s;
    Wire old0 = s.alice.send(s.bob, "old0");
    Wire old1 = s.alice.send(s.bob, "old1");
    Wire old2 = s.alice.send(s.bob, "old2");
    EXPECT_EQ("old0", text(s.bob.receive(s.alice, old0)));
    // This reply is what makes Alice change chains. Without having read an answer she would send
    // her next message in the same chain, as old3.
    EXPECT_EQ("r", text(s.alice.receive(s.bob, s.bob.send(s.alice, "r"))));
    Wire fresh = s.alice.send(s.bob, "new");  // new chain, PNp = 3 while Bob's Nr = 1
    EXPECT_EQ(3, fresh.header.pnp());
    // The header says the old chain had 3 messages and Bob has read 1, so he stages 3 - 1 = 2
    // keys, for old1 and old2, before he moves to the new chain. The two are then read in reverse
    // order, which works only from staged keys.
    EXPECT_EQ("new", text(s.bob.receive(s.alice, fresh)));
    EXPECT_EQ("old2", text(s.bob.receive(s.alice, old2)));
    EXPECT_EQ("old1", text(s.bob.receive(s.alice, old1)));
}

TEST(Ratchet, ReplayedMessageFailsAndChangesNothing)
{
    Running s;
    Wire m = s.alice.send(s.bob, "once");
    EXPECT_EQ("once", text(s.bob.receive(s.alice, m)));
    // The serialized record compares the whole conversation at once: keys, counters and flags.
    const std::string before = *s.bob.conversationWith(s.alice)->serialize();
    // The key of this message was used up and never staged, so nothing is left that fits it, and
    // the replay shows up as a MAC failure.
    EXPECT_EQ(MAC_CHECK_FAILED, code(s.bob.receive(s.alice, m)));
    EXPECT_EQ(before, *s.bob.conversationWith(s.alice)->serialize());
}

TEST(Ratchet, ReplayedPreKeyMessageFails)
{
    Party alice("alice@calvoria.test", "11");
    Party bob("bob@calvoria.test", "22");
    ASSERT_EQ(SUCCESS, alice.startSessionWith(bob, true));
    Wire first = alice.send(bob, "first");
    EXPECT_EQ("first", text(bob.receive(alice, first)));
    // The one-time pre-key is gone by now, yet the code is not a missing key: Bob already has the
    // session, and the replay fails there like any other used message.
    EXPECT_EQ(MAC_CHECK_FAILED, code(bob.receive(alice, first)));
}

// Changes to one message of a running session, and the code each gives.
struct Tamper {
    const char* name;
    // Lambdas without captures convert to this plain function pointer. Each one changes the
    // message it is given in place.
    void (*apply)(Wire&);
    int32_t expected;
};

// MAC_CHECK_FAILED stands for changes that only show once keys have been derived and the MAC
// compared. CORRUPT_DATA stands for lengths and counters that are refused for their form. A
// flipped bit in the ratchet key thus gives the first code, and a key of 31 bytes the second.
const Tamper kTampers[] = {
    {"ciphertext byte", [](Wire& w) { w.body.encrypted[3] = static_cast<char>(w.body.encrypted[3] ^ 0x01); },
     MAC_CHECK_FAILED},
    {"first MAC byte", [](Wire& w) { w.body.mac[0] = static_cast<char>(w.body.mac[0] ^ 0x80); }, MAC_CHECK_FAILED},
    {"MAC cut to 7 bytes", [](Wire& w) { w.body.mac.resize(7); }, MAC_CHECK_FAILED},
    {"ratchet key byte", [](Wire& w) { w.header.mutable_ratchet()->at(5) ^= 0x10; }, MAC_CHECK_FAILED},
    {"ratchet key of 31 bytes", [](Wire& w) { w.header.mutable_ratchet()->resize(31); }, CORRUPT_DATA},
    {"empty ciphertext", [](Wire& w) { w.body.encrypted.clear(); }, CORRUPT_DATA},
    {"use version 2", [](Wire& w) { w.header.set_useversion(2); }, VERSION_NOT_SUPPORTED},
    {"huge Np", [](Wire& w) { w.header.set_np(INT32_MAX); }, CORRUPT_DATA},
    {"huge PNp on a new chain",
     [](Wire& w) {
         // The key is changed as well so that the message surely looks like the start of a chain,
         // the case in which PNp tells how many keys of the old chain to stage.
         w.header.mutable_ratchet()->at(7) ^= 0x20;
         w.header.set_pnp(INT32_MAX);
     },
     CORRUPT_DATA},
};

TEST(Ratchet, TamperedMessagesAreRefusedAndTheSessionGoesOn)
{
    for (const Tamper& t : kTampers) {
        SCOPED_TRACE(t.name);
        // Every case gets its own session, so one refused message cannot influence the next case.
        Running s;
        Wire m = s.alice.send(s.bob, "payload-key");
        Wire bad = m;
        t.apply(bad);
        const std::string before = *s.bob.conversationWith(s.alice)->serialize();
        EXPECT_EQ(t.expected, code(s.bob.receive(s.alice, bad)));
        EXPECT_EQ(before, *s.bob.conversationWith(s.alice)->serialize());
        // Some of these messages are refused only after the ratchet has been worked through, so
        // the staged keys in the store are looked at apart from the conversation record.
        std::list<std::string> staged;
        s.bob.store().loadStagedMks(s.alice.name(), s.alice.deviceId(), s.bob.name(), staged);
        EXPECT_TRUE(staged.empty());
        // The original carries the same counter as the refused copy. It can be read only if the
        // refusal did not use up its key.
        EXPECT_EQ("payload-key", text(s.bob.receive(s.alice, m)));
    }
}

TEST(Ratchet, OnlyTheFirstEightMacBytesAreChecked)
{
    Running s;
    Wire m = s.alice.send(s.bob, "k");
    // Every bit from the ninth byte on is inverted. Together with the case of kTampers that cuts
    // the MAC to 7 bytes, this fixes the compared length at exactly eight.
    for (size_t i = 8; i < m.body.mac.size(); ++i) {
        m.body.mac[i] = static_cast<char>(m.body.mac[i] ^ 0xFF);
    }
    EXPECT_EQ("k", text(s.bob.receive(s.alice, m)));
}

TEST(Ratchet, HugeCounterIsRefusedWithoutStagingAnything)
{
    Running s;
    Wire m = s.alice.send(s.bob, "k");
    // One more than the limit for a single chain, so the smallest excess is tested and not just an
    // extreme number as in kTampers.
    m.header.set_np(DuziRatchet::MAX_STAGED_KEYS_PER_CHAIN + 1);
    auto conv = s.bob.conversationWith(s.alice);
    std::unique_ptr<DuziConversation> secondary;
    const auto start = std::chrono::steady_clock::now();
    // The ratchet is called directly rather than through receive(), so that this very conversation
    // object can be asked for its error code and staged keys afterwards. The nullptr means the
    // caller wants no supplements.
    auto plain = DuziRatchet::decrypt(conv.get(), m.header, s.bob.store(), m.body, nullptr, secondary);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(plain);
    EXPECT_EQ(CORRUPT_DATA, conv->getErrorCode());
    EXPECT_TRUE(conv->getEmptyStagedMks().empty());
    // Generous: refusing must not derive two thousand keys first.
    EXPECT_LT(took, std::chrono::seconds(1));
}

TEST(Ratchet, SessionWithoutRootKeyCannotEncrypt)
{
    Party alice("alice@calvoria.test", "11");
    Party bob("bob@calvoria.test", "22");
    // Without a session this still returns a conversation object, one with no root key.
    auto conv = alice.conversationWith(bob);
    Wire w;
    EXPECT_EQ(SESSION_NOT_INITED, DuziRatchet::encrypt(*conv, "x", "", w.header, w.body, alice.store()));
    // The error is both returned and kept in the conversation, and callers may read either.
    EXPECT_EQ(SESSION_NOT_INITED, conv->getErrorCode());
}

TEST(Ratchet, SupplementsTravelWithTheMessage)
{
    Running s;
    Wire w;
    auto conv = s.alice.conversationWith(s.bob);
    // Supplements are encrypted into a field of their own beside the message text, and come back
    // through the pointer given to decrypt().
    ASSERT_EQ(SUCCESS, DuziRatchet::encrypt(*conv, "key", "extra data", w.header, w.body, s.alice.store()));
    EXPECT_FALSE(w.body.encryptedSupplements.empty());
    auto bobConv = s.bob.conversationWith(s.alice);
    std::unique_ptr<DuziConversation> secondary;
    std::string supplements;
    auto plain = DuziRatchet::decrypt(bobConv.get(), w.header, s.bob.store(), w.body, &supplements, secondary);
    ASSERT_TRUE(plain);
    EXPECT_EQ("key", *plain);
    EXPECT_EQ("extra data", supplements);
}

TEST(Ratchet, SimultaneousSetUpKeepsBothSessionsApart)
{
    Party p("alice@calvoria.test", "11");
    Party q("bob@calvoria.test", "22");
    const std::string pId = p.identity().getPublicKey().getPublicKey();
    const std::string qId = q.identity().getPublicKey().getPublicKey();
    // Identity keys are random, so either party may turn out greater from run to run. memcmp
    // orders the 32 key bytes as unsigned values, and the two references let the rest of the test
    // be written once for both outcomes.
    Party& greater = std::memcmp(pId.data(), qId.data(), 32) > 0 ? p : q;
    Party& smaller = &greater == &p ? q : p;

    // Both sides start, and all three messages are written, before either side reads anything.
    // Each party therefore holds an unanswered session of its own when the other's pre-key message
    // arrives.
    ASSERT_EQ(SUCCESS, greater.startSessionWith(smaller, false));
    ASSERT_EQ(SUCCESS, smaller.startSessionWith(greater, false));
    Wire fromGreater = greater.send(smaller, "from greater");
    Wire fromSmaller = smaller.send(greater, "from smaller");
    Wire fromSmaller2 = smaller.send(greater, "from smaller again");

    // The greater identity keeps its own session and handles the partner's
    // pre-key messages in a secondary conversation.
    EXPECT_EQ("from smaller", text(greater.receive(smaller, fromSmaller)));
    ASSERT_TRUE(greater.lastSecondary.has_value());
    const std::string secondaryId = *greater.lastSecondary;
    // rfind with position 0 is a test for a prefix. The middle part is the pre-key id in hex, as
    // in "dev-1_2a_1f" for id 42 in the stored record; it is 0 here because the set-up used no
    // one-time key.
    EXPECT_EQ(0u, secondaryId.rfind(smaller.deviceId() + "_0_", 0)) << secondaryId;
    // The primary session is untouched by the secondary one and still waits for its answer.
    EXPECT_TRUE(greater.conversationWith(smaller)->hasA0());
    EXPECT_EQ("from smaller again", text(greater.receive(smaller, fromSmaller2)));
    // The second message finds the secondary conversation made for the first, so the list stays at
    // one entry.
    EXPECT_EQ(secondaryId, greater.lastSecondary.value_or(""));
    EXPECT_EQ(1u, greater.conversationWith(smaller)->secondaries().size());

    // The smaller one replaces its own session with the partner's.
    EXPECT_EQ("from greater", text(smaller.receive(greater, fromGreater)));
    EXPECT_FALSE(smaller.lastSecondary.has_value());
    // The smaller side is now the receiver of the greater side's session, so its own A0 is gone
    // and its next message is of type 1.
    EXPECT_FALSE(smaller.conversationWith(greater)->hasA0());

    // From then on both talk in the greater side's primary session.
    Wire answer = smaller.send(greater, "answer");
    EXPECT_EQ(1, answer.header.ratchetmsgtype());
    EXPECT_EQ("answer", text(greater.receive(smaller, answer)));
    // The answer was read in the primary conversation, which also ends the wait there and clears
    // A0.
    EXPECT_FALSE(greater.lastSecondary.has_value());
    EXPECT_FALSE(greater.conversationWith(smaller)->hasA0());
    EXPECT_EQ("back", text(smaller.receive(greater, greater.send(smaller, "back"))));
}

TEST(Ratchet, ContextIdOfTheSessionIsChecked)
{
    Running s;
    // Alice started the session and knows its context id; a message that
    // claims another one is refused.
    Wire m = s.bob.send(s.alice, "k");
    Wire bad = m;
    bad.header.set_contextidlong(s.alice.conversationWith(s.bob)->getContextId() + 1);
    // The mismatch is found without using up the message key, since the genuine message can still
    // be read below.
    EXPECT_EQ(CONTEXT_ID_MISMATCH, code(s.alice.receive(s.bob, bad)));
    EXPECT_EQ("k", text(s.alice.receive(s.bob, m)));
}

TEST(Ratchet, ReKeyReplacesTheSessionWithTypeThree)
{
    Running s;
    const uint64_t oldContext = s.alice.conversationWith(s.bob)->getContextId();
    {
        auto conv = s.alice.conversationWith(s.bob);
        // Reset lets a new start go through where an existing session would be refused. The result
        // must be stored before startSessionWith(), which works on the store and does not see this
        // object.
        conv->reset();
        conv->setPerformReKey(true);
        ASSERT_EQ(0, conv->storeConversation(s.alice.store()));
    }
    ASSERT_EQ(SUCCESS, s.alice.startSessionWith(s.bob, false));
    const uint64_t newContext = s.alice.conversationWith(s.bob)->getContextId();
    // The low 16 bits work as a counter of sessions: 0x0001 in the old context id becomes 0x0002
    // in the new one. The upper bits are not compared.
    EXPECT_EQ((oldContext & 0xFFFF) + 1, newContext & 0xFFFF);

    Wire rekey = s.alice.send(s.bob, "rekeyed");
    EXPECT_EQ(3, rekey.header.ratchetmsgtype());
    // The first message sent clears the flag, so exactly one message has type 3. The next is an
    // ordinary pre-key message, as the new session is still unanswered.
    EXPECT_FALSE(s.alice.conversationWith(s.bob)->isPerformReKey());
    Wire again = s.alice.send(s.bob, "still unanswered");
    EXPECT_EQ(2, again.header.ratchetmsgtype());

    // Bob still holds the old session when this arrives; type 3 makes him replace it with the new
    // one.
    EXPECT_EQ("rekeyed", text(s.bob.receive(s.alice, rekey)));
    EXPECT_EQ("still unanswered", text(s.bob.receive(s.alice, again)));
    EXPECT_EQ("ok", text(s.alice.receive(s.bob, s.bob.send(s.alice, "ok"))));
    EXPECT_EQ("go on", text(s.bob.receive(s.alice, s.alice.send(s.bob, "go on"))));
}

TEST(Ratchet, CorruptStoredRecordIsNotUsed)
{
    Running s;
    // The store takes any text as a record, so the damage is noticed only when the conversation is
    // loaded.
    ASSERT_TRUE(storeOk(
        s.bob.store().storeConversation(s.alice.name(), s.alice.deviceId(), s.bob.name(), "{\"RK\":")));
    auto conv = s.bob.conversationWith(s.alice);
    EXPECT_FALSE(conv->isValid());
    EXPECT_EQ(CORRUPT_DATA, conv->getErrorCode());
    // Nothing from the broken text is kept, and the object is as empty as one that was never set
    // up.
    EXPECT_TRUE(conv->getRK().empty());
    // Alice's session is running, so this is a type 1 message. It has no pre-key data from which
    // Bob could build a new session.
    EXPECT_EQ(SESSION_NOT_INITED, code(s.bob.receive(s.alice, s.alice.send(s.bob, "lost"))));
}

} // namespace
} // namespace ratchettest
