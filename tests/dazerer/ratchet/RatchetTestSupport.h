/*
 * Gives ratchet tests a pair of parties that talk without a network or an engine. One party calls
 * startSessionWith on the other, which turns the peer's key bundle into a stored conversation;
 * send then yields a Wire that the test passes to the peer's receive. Conversations are loaded
 * anew from the party's store for every message, so what carries over between messages is what was
 * stored. A test may hold, reorder or repeat a Wire as it likes.
 */
#pragma once
// Two devices, each with its own in-memory ratchet store and identity, that
// exchange messages through the ratchet exactly as the library's send and
// receive paths do: load, encrypt or decrypt, store on success only.
#include "dazerer/Constants.h"
#include "dazerer/DhKeyPair.h"
#include "dazerer/DhPrivateKey.h"
#include "dazerer/DhPublicKey.h"
#include "dazerer/EcCurve.h"
#include "dazerer/Ec255PublicKey.h"
#include "dazerer/keymanagment/PreKeys.h"
#include "dazerer/proto/RatchetData.pb.h"
#include "dazerer/ratchet/DuziConversation.h"
#include "dazerer/ratchet/DuziPreKeyConnector.h"
#include "dazerer/ratchet/DuziRatchet.h"
#include "dazerer/ratchet/KeyBundle.h"
#include "dazerer/storage/SQLiteStoreConv.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace ratchettest {

using namespace duzi;

// Plain values with no link to either party, so a copy can be changed or delivered again without
// touching the sender's state.
struct Wire {
    RatchetData header;
    RatchetEncrypted body;
};

// Bundles own their keys while the party keeps its own, so the public key is rebuilt from its
// bytes. This fits Curve25519 keys only, the one type used here.
inline std::unique_ptr<const DhPublicKey> copyKey(const DhPublicKey& key)
{
    return std::make_unique<const Ec255PublicKey>(key.getPublicKeyPointer());
}

class Party {
public:
    Party(const std::string& name, const std::string& deviceId) : name_(name), deviceId_(deviceId)
    {
        // The key is set before the store is opened; the empty path below gives a private
        // in-memory database.
        store_.setKey(std::string(32, 'k'));
        EXPECT_EQ(0, store_.openStore(std::string()));
        identity_ = EcCurve::generateKeyPair(Curve25519);
        auto local = DuziConversation::loadLocalConversation(name_, store_);
        // The conversation takes ownership of the pair it is given, so it gets a copy and
        // identity_ stays with the party.
        local->setDHIs(std::make_unique<const DhKeyPair>(*identity_));
        local->setLocalDeviceId(deviceId_);
        // Stored before any session is set up: the connector receives only the name and the store,
        // so the own identity has to be found there.
        EXPECT_EQ(0, local->storeConversation(store_));
        signedPreKey_ = PreKeys::generateSignedPreKey(identity_->getPrivateKey(), store_);
        // Makes three one-time pre-keys; the bundle offers just the first.
        oneTime_ = PreKeys::generatePreKeys(store_, 3);
    }

    const std::string& name() const { return name_; }
    const std::string& deviceId() const { return deviceId_; }
    SQLiteStoreConv& store() { return store_; }
    const DhKeyPair& identity() const { return *identity_; }
    const PreKeys::PreKeyData& firstOneTime() const { return *oneTime_->front(); }
    int32_t signedPreKeyId() const { return signedPreKey_->keyId; }

    // Repeated calls return the same keys, including the same one-time key, since nothing is
    // marked as used here. Without withOneTime the pre-key fields keep their defaults.
    std::unique_ptr<KeyBundle> bundle(bool withOneTime) const
    {
        auto b = std::make_unique<KeyBundle>();
        b->identityKey = copyKey(identity_->getPublicKey());
        b->signedPreKey = copyKey(signedPreKey_->keyPair->getPublicKey());
        b->signature = std::make_unique<std::string>(*signedPreKey_->signature);
        b->signedPreKeyId = signedPreKey_->keyId;
        if (withOneTime) {
            b->preKey = copyKey(oneTime_->front()->keyPair->getPublicKey());
            b->preKeyId = oneTime_->front()->keyId;
        }
        return b;
    }

    // Changes this side only; the peer is const and just lends its public keys.
    int32_t startSessionWith(const Party& peer, bool withOneTime)
    {
        return DuziPreKeyConnector::setupConversationAlice(name_, peer.name(), peer.deviceId(),
                                                           peer.bundle(withOneTime), store_);
    }

    std::unique_ptr<DuziConversation> conversationWith(const Party& peer)
    {
        return DuziConversation::loadConversation(name_, peer.name(), peer.deviceId(), store_);
    }

    Wire send(const Party& peer, const std::string& text)
    {
        Wire wire;
        auto conv = conversationWith(peer);
        // A failure is recorded but does not stop the test, so the Wire comes back even when it is
        // not usable.
        EXPECT_EQ(SUCCESS, DuziRatchet::encrypt(*conv, text, std::string(), wire.header, wire.body, store_));
        EXPECT_EQ(0, conv->storeConversation(store_));
        return wire;
    }

    // The plaintext, or the error code left in the conversation.
    std::variant<std::string, int32_t> receive(const Party& peer, const Wire& wire)
    {
        // Cleared first, so that a failed receive does not leave the value of an earlier one.
        lastSecondary.reset();
        auto conv = conversationWith(peer);
        std::unique_ptr<DuziConversation> secondary;
        auto plain = DuziRatchet::decrypt(conv.get(), wire.header, store_, wire.body, nullptr, secondary);
        // Returns before anything is stored: the conversation changed by the failed attempt is
        // dropped and the next call loads the last stored state.
        if (!plain) {
            return conv->getErrorCode();
        }
        EXPECT_EQ(0, conv->storeStagedMks(store_));
        EXPECT_EQ(0, conv->storeConversation(store_));
        // Filled by the ratchet only in some cases; its staged keys and state must then be stored
        // as well, or they would be lost with the local pointer.
        if (secondary) {
            EXPECT_EQ(0, secondary->storeStagedMks(store_));
            EXPECT_EQ(0, secondary->storeConversation(store_));
            lastSecondary = secondary->getDeviceId();
        }
        return *plain;
    }

    // Device id of the secondary conversation from the latest receive, or empty when there was
    // none.
    std::optional<std::string> lastSecondary;

private:
    std::string name_;
    std::string deviceId_;
    SQLiteStoreConv store_;
    std::unique_ptr<const DhKeyPair> identity_;
    std::unique_ptr<PreKeys::PreKeyData> signedPreKey_;
    std::unique_ptr<PreKeys::PreKeyList> oneTime_;
};

// Turns an error into readable text, for example "error -33", so a comparison with the expected
// plaintext shows the code when it fails.
inline std::string text(const std::variant<std::string, int32_t>& r)
{
    return std::holds_alternative<std::string>(r) ? std::get<std::string>(r)
                                                  : "error " + std::to_string(std::get<int32_t>(r));
}

// A plaintext gives 0, so a test can compare the outcome with an error code directly.
inline int32_t code(const std::variant<std::string, int32_t>& r)
{
    return std::holds_alternative<int32_t>(r) ? std::get<int32_t>(r) : 0;
}

} // namespace ratchettest
