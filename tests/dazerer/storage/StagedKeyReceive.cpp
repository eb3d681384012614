/*
 * Measures how long a device takes to receive one ratchet message, first with no staged keys and
 * then with a store filled with them, and prints both means. Two devices, each with its own
 * database file, set up a session and exchange a message in both directions before any timing.
 * Conversation state is loaded from the store and written back for every message, so the figures
 * include database work. Both runs continue the same session, and the fill happens between them. A
 * failed step ends the process, so no figures are printed from a partial run.
 */
#include "StagedKeyReceive.h"

#include "dazerer/Constants.h"
#include "dazerer/DhKeyPair.h"
#include "dazerer/DhPublicKey.h"
#include "dazerer/Ec255PublicKey.h"
#include "dazerer/EcCurve.h"
#include "dazerer/GoodRandom.h"
#include "dazerer/keymanagment/PreKeys.h"
#include "dazerer/proto/RatchetData.pb.h"
#include "dazerer/ratchet/DuziConversation.h"
#include "dazerer/ratchet/DuziPreKeyConnector.h"
#include "dazerer/ratchet/DuziRatchet.h"
#include "dazerer/ratchet/KeyBundle.h"
#include "dazerer/storage/SQLiteStoreConv.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>
#include <string>

namespace {

using namespace duzi;
using Clock = std::chrono::steady_clock;

// Total for the whole store, not for one conversation.
constexpr int64_t kStagedInStore = 40000;

// Being noreturn, it lets callers go on without a fallback value. std::exit does not unwind the
// stack, so local devices are not destroyed on this path.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "staged-key receive: %s\n", what);
    std::exit(1);
}

// One party with its store and long-term keys. The keys also stay in memory so that a peer can
// build a bundle directly from them, with no server in between.
class Device {
public:
    Device(std::string name, std::string deviceId, const std::string& path)
        : name_(std::move(name)), deviceId_(std::move(deviceId))
    {
        store_.setKey(storagetest::kKey);
        if (store_.openStore(path) != 0) {
            fail("store does not open");
        }
        identity_ = EcCurve::generateKeyPair(Curve25519);
        // Session set-up is given only the name and the store, not the identity, so the pair must
        // be saved in the local conversation first. A copy goes in because identity_ is still
        // needed for signing and for bundles.
        auto local = DuziConversation::loadLocalConversation(name_, store_);
        local->setDHIs(std::make_unique<const DhKeyPair>(*identity_));
        local->storeConversation(store_);
        signedPreKey_ = PreKeys::generateSignedPreKey(identity_->getPrivateKey(), store_);
    }

    SQLiteStoreConv& store() { return store_; }

    void startSessionWith(const Device& peer)
    {
        // The bundle carries no one-time pre-key. The peer is only read here; its side of the
        // session comes into being when it receives the first message.
        auto b = std::make_unique<KeyBundle>();
        b->identityKey = std::make_unique<const Ec255PublicKey>(peer.identity_->getPublicKey().getPublicKeyPointer());
        b->signedPreKey =
            std::make_unique<const Ec255PublicKey>(peer.signedPreKey_->keyPair->getPublicKey().getPublicKeyPointer());
        b->signature = std::make_unique<std::string>(*peer.signedPreKey_->signature);
        b->signedPreKeyId = peer.signedPreKey_->keyId;
        if (DuziPreKeyConnector::setupConversationAlice(name_, peer.name_, peer.deviceId_, std::move(b), store_) !=
            SUCCESS) {
            fail("session set-up failed");
        }
    }

    std::pair<std::string, RatchetEncrypted> send(const Device& peer, const std::string& text)
    {
        auto conv = DuziConversation::loadConversation(name_, peer.name_, peer.deviceId_, store_);
        RatchetData header;
        RatchetEncrypted body;
        // The advanced conversation is stored only after a successful encrypt. Without that store,
        // the next send would load the old state and use the same message key again.
        if (DuziRatchet::encrypt(*conv, text, std::string(), header, body, store_) != SUCCESS ||
            conv->storeConversation(store_) != 0) {
            fail("encrypt failed");
        }
        return {header.SerializeAsString(), body};
    }

    void receive(const Device& peer, const std::pair<std::string, RatchetEncrypted>& wire)
    {
        RatchetData header;
        if (!header.ParseFromString(wire.first)) {
            fail("header does not parse");
        }
        auto conv = DuziConversation::loadConversation(name_, peer.name_, peer.deviceId_, store_);
        std::unique_ptr<DuziConversation> secondary;
        auto plain = DuziRatchet::decrypt(conv.get(), header, store_, wire.second, nullptr, secondary);
        // The steps run in this order and stop at the first failure. Staged keys and the advanced
        // conversation share one transaction, so neither is saved without the other. Success is
        // 101 for the transaction calls but 0 for the two conversation calls.
        if (!plain || store_.beginTransaction() != 101 || conv->storeStagedMks(store_) != 0 ||
            conv->storeConversation(store_) != 0 || store_.commitTransaction() != 101) {
            fail("receive failed");
        }
    }

    const std::string& name() const { return name_; }
    const std::string& deviceId() const { return deviceId_; }

private:
    std::string name_;
    std::string deviceId_;
    SQLiteStoreConv store_;
    std::unique_ptr<const DhKeyPair> identity_;
    std::unique_ptr<PreKeys::PreKeyData> signedPreKey_;
};

// Mean time of one receive over messages sent one way.
double receiveMicros(Device& alice, Device& bob, int messages)
{
    // Encrypting everything before the clock starts keeps the sender's work out of the result. The
    // messages are received in sending order, so none is skipped and the run stages no keys for
    // gaps.
    std::list<std::pair<std::string, RatchetEncrypted>> wires;
    for (int i = 0; i < messages; ++i) {
        wires.push_back(alice.send(bob, "a genuine message of a typical length, number " + std::to_string(i)));
    }
    const auto start = Clock::now();
    for (const auto& wire : wires) {
        bob.receive(alice, wire);
    }
    // The count must be above zero, as it is the divisor: 200 messages in 50 000 microseconds give
    // 250.
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / messages;
}

// Random 80-byte entries, as a hostile peer's inflated headers leave them.
void fillStagedKeys(SQLiteStoreConv& store, const std::string& name, const std::string& deviceId,
                    const std::string& ownName, int64_t count)
{
    std::list<std::string> keys;
    for (int64_t i = 0; i < count; ++i) {
        std::string key(80, '\0');
        GoodRandom::getRandomData(reinterpret_cast<uint8_t*>(key.data()), static_cast<uint32_t>(key.size()));
        keys.push_back(std::move(key));
    }
    if (store.insertStagedMks(name, deviceId, ownName, keys, count) != 101) {
        fail("staged keys not stored");
    }
}

} // namespace

void reportStagedKeyReceive(const storagetest::TestFolder& folder, int messages)
{
    Device alice("alice@calvoria.test", "11", folder.file("alice-ratchet.db"));
    Device bob("bob@calvoria.test", "22", folder.file("bob-ratchet.db"));
    alice.startSessionWith(bob);
    bob.receive(alice, alice.send(bob, "hello"));
    alice.receive(bob, bob.send(alice, "hi"));

    // This run has to come before the fill, since the added keys stay in Bob's store.
    const double empty = receiveMicros(alice, bob, messages);

    // This conversation at its bound, the rest of the 40 000 spread over
    // other partners' conversations.
    const int64_t bound = DuziConversation::MAX_STAGED_KEYS_PER_CONVERSATION;
    fillStagedKeys(bob.store(), alice.name(), alice.deviceId(), bob.name(), bound);
    // Whole batches are added under made-up partner names. If the bound were 1000, 39 partners
    // would add 39 000 keys to the 1000 above, giving 40 000; the total is exact only when the
    // bound divides it.
    for (int64_t others = 0, n = 0; others < kStagedInStore - bound; others += bound, ++n) {
        fillStagedKeys(bob.store(), "partner" + std::to_string(n) + "@calvoria.test", "1", bob.name(), bound);
    }
    const double full = receiveMicros(alice, bob, messages);

    std::list<std::string> keys;
    // Read back after the second run, so the printed number for this conversation is counted,
    // while the store total is the constant.
    bob.store().loadStagedMks(alice.name(), alice.deviceId(), bob.name(), keys);
    std::printf("receive one message  no staged keys %8.1f us   full store %8.1f us   (%zu staged keys in the "
                "conversation, %lld in the store)\n",
                empty, full, keys.size(), static_cast<long long>(kStagedInStore));
}
