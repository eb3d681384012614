/*
 * Sets up a ratchet session from pre-keys, for the side that fetched a key bundle (Alice) and the
 * side that receives her first message (Bob). Both compute the same agreements in the same order,
 * and deriveSessionKeys turns them into a root key and one chain key, which Alice takes as
 * receiving chain and Bob as sending chain. A non-zero signedPreKeyId selects the signed variant
 * on both sides, 0 the variant with a one-time key alone. Alice's setup stores the conversation;
 * Bob's fills the caller's object and leaves storing it to the caller.
 */
#include "dazerer/ratchet/DuziPreKeyConnector.h"
#include "SqlStatement.h"

#include "dazerer/Constants.h"
#include "dazerer/DerivationLabels.h"
#include "dazerer/DhKeyPair.h"
#include "dazerer/DhPrivateKey.h"
#include "dazerer/DhPublicKey.h"
#include "dazerer/EcCurve.h"
#include "dazerer/GoodRandom.h"
#include "dazerer/Hkdf.h"
#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"
#include "dazerer/keymanagment/PreKeys.h"
#include "dazerer/ratchet/DuziConversation.h"
#include "dazerer/ratchet/KeyBundle.h"
#include "dazerer/storage/SQLiteStoreConv.h"

#include <utility>
#include <vector>

namespace duzi {

namespace {

// Bytes of one agreement result, and of each of the two keys derived from them.
constexpr size_t PREKEY_KEY_LENGTH = 32;
constexpr size_t PREKEY_HKDF_PREFIX = 32;


// Master secret of 3 or 4 agreements, each (private, public).
struct Agreement {
    // Both pointers are borrowed, so the owning key objects must outlive the call to
    // deriveSessionKeys.
    const DhPrivateKey* priv;
    const DhPublicKey* pub;
};

// The agreement results are laid end to end as HKDF input, so both sides must list them in the
// same order or they get different keys. Three agreements give 96 bytes of input, four give 128.
// The buffer has room for four, so a caller must not pass more. On a failed agreement the negative
// code is handed on and rk and ck stay as they were.
int32_t deriveSessionKeys(const std::vector<Agreement>& agreements, std::string& rk, std::string& ck)
{
    uint8_t master[4 * PREKEY_KEY_LENGTH];
    size_t length = 0;
    for (const auto& a : agreements) {
        const int32_t r = EcCurve::calculateAgreement(*a.pub, *a.priv, master + length, PREKEY_KEY_LENGTH);
        if (r < 0) {
            Utilities::wipeMemory(master, sizeof(master));
            return r;
        }
        length += PREKEY_KEY_LENGTH;
    }
    uint8_t out[2 * PREKEY_KEY_LENGTH];
    HKDF::deriveSecrets(master, length, labelBytes(MESSAGE_DERIVE), MESSAGE_DERIVE_LENGTH, out, sizeof(out),
                        PREKEY_HKDF_PREFIX);
    Utilities::wipeMemory(master, sizeof(master));
    // Bytes 0 to 31 become the root key, bytes 32 to 63 the chain key.
    rk.assign(reinterpret_cast<const char*>(out), PREKEY_KEY_LENGTH);
    ck.assign(reinterpret_cast<const char*>(out) + PREKEY_KEY_LENGTH, PREKEY_KEY_LENGTH);
    Utilities::wipeMemory(out, sizeof(out));
    return SUCCESS;
}

// The upper bits are random and the low 16 bits count up from the previous id: one ending in
// 0x0004 is followed by one ending in 0x0005. After 0xFFFF the sum is 0x10000, so the low bits
// return to 0 and bit 16 is set. The result is therefore never 0, which the ratchet's decryption
// reads as "no context id".
uint64_t newContextId(uint64_t previous)
{
    uint8_t bytes[8];
    GoodRandom::getRandomData(bytes, sizeof(bytes));
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    value &= ~static_cast<uint64_t>(0xFFFF);
    return value | ((previous & 0xFFFF) + 1);
}

// The conversation takes ownership of its identity pair, while the local conversation must keep
// its own; hence a copy and not a move.
std::unique_ptr<const DhKeyPair> copyPair(const DhKeyPair& pair) { return std::make_unique<const DhKeyPair>(pair); }

// Changes nothing; the log tells a key that was used before from an id with no entry in that
// table.
void logUsedKeyId(SQLiteStoreConv& store, int32_t id)
{
    int64_t usedAt = 0;
    if (store.selectUsedKeyId(id, usedAt) == 100) {
        LOGGER(ERROR, "setupConversationBob", " Already used at: ", Utilities::getIsoTimeUtcMs(usedAt));
    } else {
        LOGGER(ERROR, "setupConversationBob", " No Entry in used ked-id table");
    }
}

// Loads and parses one own pre-key. 0 found, 1 not stored, or DATABASE_ERROR_BOB.
int32_t loadOwnPreKey(SQLiteStoreConv& store, int32_t id, std::unique_ptr<PreKeys::PreKeyData>& out)
{
    std::string data;
    const int32_t r = store.loadPreKey(id, data);
    // A database failure must stay distinct from a missing key: setupConversationBob takes a
    // missing one-time key on a conversation with a root key for a repeated message and carries
    // on.
    if (isSqlFailure(r)) {
        return DATABASE_ERROR_BOB;
    }
    if (data.empty()) {
        return 1;
    }
    out = PreKeys::parsePreKeyData(data);
    Utilities::wipeString(data);
    // A stored record that no longer parses is as good as a missing key.
    return out ? 0 : 1;
}

// Every public key of a bundle must have bit 255 clear.
bool bundleKeysWellFormed(const KeyBundle& bundle)
{
    // Absent keys are passed over here; the setup code refuses a bundle that lacks a key it needs.
    for (const DhPublicKey* key : {bundle.identityKey.get(), bundle.preKey.get(), bundle.signedPreKey.get()}) {
        if (key != nullptr && !EcCurve::isTopBitClear(key->getPublicKeyPointer())) {
            return false;
        }
    }
    return true;
}

// Sets identityKeyChanged in the stored record of conv's device and nothing
// else: the caller does not store conv after the refused message.
void flagIdentityKeyChanged(const DuziConversation& conv, SQLiteStoreConv& store)
{
    // Works on a freshly loaded copy, so nothing that changed in conv while the refused message
    // was handled reaches the store.
    auto stored = DuziConversation::loadConversation(conv.getLocalUser(), conv.getPartner().getName(),
                                                     conv.getDeviceId(), store);
    if (!stored->isValid()) {
        return;
    }
    stored->setIdentityKeyChanged(true);
    stored->storeConversation(store);
}

int32_t setupAliceSigned(DuziConversation& conv, const DuziConversation& local, KeyBundle& bundle,
                         SQLiteStoreConv& store)
{
    auto identity = copyPair(local.getDHIs());
    auto a0 = EcCurve::generateKeyPair(Curve25519);
    if (!a0) {
        return GENERIC_ERROR;
    }
    // An id without its key is refused instead of falling back to the signed key alone. The id
    // travels in the header, so Bob would add a fourth agreement for it and derive other keys than
    // a three-agreement Alice.
    if (bundle.preKeyId != 0 && !bundle.preKey) {
        return NO_OT_KEY_FOUND;
    }
    if (!bundle.signedPreKey || !bundle.signature) {
        return NO_SIGNED_KEY_FOUND;
    }
    const bool useOneTime = bundle.preKeyId != 0;
    if (!useOneTime) {
        LOGGER(INFO, "Using Bob's signed-pre key only to set up session. Id: ", bundle.signedPreKeyId);
    }
    // The signature ties the signed pre-key to the bundle's identity key, so it is checked before
    // any agreement uses that key.
    const int32_t verified = PreKeys::verifySignedPreKey(*bundle.identityKey, *bundle.signedPreKey, *bundle.signature);
    if (verified != SUCCESS) {
        return verified;
    }
    // Must mirror the list in setupBobSigned entry by entry, with private and public sides
    // swapped; the one-time agreement comes last on both sides.
    std::vector<Agreement> agreements = {
        {&identity->getPrivateKey(), bundle.signedPreKey.get()},
        {&a0->getPrivateKey(), bundle.identityKey.get()},
        {&a0->getPrivateKey(), bundle.signedPreKey.get()},
    };
    if (useOneTime) {
        agreements.push_back({&a0->getPrivateKey(), bundle.preKey.get()});
    }
    std::string rk;
    std::string ck;
    const int32_t r = deriveSessionKeys(agreements, rk, ck);
    if (r != SUCCESS) {
        return r;
    }
    // The keys are moved out of the bundle only now, after the last use of the pointers in
    // agreements. From here on the bundle no longer holds its identity key or signed pre-key.
    conv.setDHIr(std::move(bundle.identityKey));
    conv.setDHIs(std::move(identity));
    // Bob's signed pre-key doubles as his first ratchet key; his side installs the same pair as
    // DHRs, so the first root key step agrees.
    conv.setDHRr(std::move(bundle.signedPreKey));
    // While A0 is set, outgoing messages carry the pre-key fields; a reply that decrypts on the
    // receiving chain clears it.
    conv.setA0(std::move(a0));
    conv.setRK(rk);
    conv.setCKr(ck);
    Utilities::wipeString(rk);
    Utilities::wipeString(ck);
    conv.setPreKeyId(bundle.preKeyId);
    conv.setSignedPreKeyId(bundle.signedPreKeyId);
    // Makes the first encrypt generate DHRs and derive the sending chain, which does not exist
    // yet.
    conv.setRatchetFlag(true);
    conv.storeConversation(store);
    return conv.getErrorCode();
}

int32_t setupBobSigned(DuziConversation& conv, int32_t preKeyId, int32_t signedPreKeyId,
                       std::unique_ptr<const DhPublicKey> aliceId, std::unique_ptr<const DhPublicKey> alicePreKey,
                       SQLiteStoreConv& store)
{
    // Alice repeats the pre-key fields in her messages until a reply reaches her. The same signed
    // key id and the same base key therefore mean the session is already set up, and resetting it
    // would throw away its chains. Returning 1 tells the caller to go on with the existing state.
    if (!conv.getRK().empty() && conv.getSignedPreKeyId() == signedPreKeyId && conv.hasAlicePreKey() &&
        conv.getAlicePreKey() == *alicePreKey) {
        LOGGER(INFO, "setupConversationBob", " <-- OK - multiple type 2 message");
        return 1;
    }
    if (!conv.getRK().empty()) {
        LOGGER(INFO, "Re-keying existing conversation, signed key id: ", signedPreKeyId,
               ", one-time id: ", preKeyId);
    }
    std::unique_ptr<PreKeys::PreKeyData> signedKey;
    int32_t r = loadOwnPreKey(store, signedPreKeyId, signedKey);
    if (r < 0) {
        return r;
    }
    if (r == 1) {
        conv.setErrorCode(NO_SIGNED_KEY_FOUND_BOB);
        LOGGER(ERROR, "setupConversationBob", " <-- Signed Pre-key not found, key id: ", signedPreKeyId);
        return NO_SIGNED_KEY_FOUND_BOB;
    }
    std::unique_ptr<PreKeys::PreKeyData> oneTime;
    if (preKeyId != 0) {
        r = loadOwnPreKey(store, preKeyId, oneTime);
        if (r < 0) {
            return r;
        }
        if (r == 1) {
            conv.setErrorCode(NO_OT_KEY_FOUND_BOB);
            LOGGER(ERROR, "setupConversationBob", " One-time pre-key not found: ", preKeyId);
            logUsedKeyId(store, preKeyId);
            return NO_OT_KEY_FOUND_BOB;
        }
    }
    // Both own keys were loaded before this point, so a message naming a key that is not stored
    // leaves the existing session in place.
    conv.reset();
    // Only notes the id on the conversation for its next store; DuziRatchet::decrypt withdraws it
    // with id 0 when the message does not decrypt.
    conv.consumePreKeyOnStore(preKeyId);
    auto local = DuziConversation::loadLocalConversation(conv.getLocalUser(), store);
    if (!local->isValid() || !local->hasDHIs()) {
        LOGGER(ERROR, "setupConversationBob", " <-- Local conversation not valid, code: ", local->getErrorCode());
        return -1;
    }
    std::vector<Agreement> agreements = {
        {&signedKey->keyPair->getPrivateKey(), aliceId.get()},
        {&local->getDHIs().getPrivateKey(), alicePreKey.get()},
        {&signedKey->keyPair->getPrivateKey(), alicePreKey.get()},
    };
    if (oneTime) {
        agreements.push_back({&oneTime->keyPair->getPrivateKey(), alicePreKey.get()});
    } else {
        LOGGER(INFO, "Using my (Bob) signed-pre key only to set up session. Id: ", signedPreKeyId,
               ", created at: ", Utilities::getIsoTimeUtc(static_cast<long>(signedKey->created)));
    }
    std::string rk;
    std::string ck;
    r = deriveSessionKeys(agreements, rk, ck);
    if (r != SUCCESS) {
        return r;
    }
    // Alice used this public key as her DHRr, so its private half must be the first DHRs here. The
    // move empties signedKey->keyPair, and the pointers in agreements are not used again.
    conv.setDHRs(std::move(signedKey->keyPair));
    conv.setDHIs(copyPair(local->getDHIs()));
    conv.setDHIr(std::move(aliceId));
    conv.setSignedPreKeyId(signedPreKeyId);
    conv.signedPreKeyCreated(signedKey->created);
    // Kept so that the check at the top of this method can recognise a repeat of this setup.
    conv.setAlicePreKey(std::move(alicePreKey));
    conv.setRK(rk);
    // The same bytes Alice stored as CKr: her receiving chain is the sending chain here.
    conv.setCKs(ck);
    Utilities::wipeString(rk);
    Utilities::wipeString(ck);
    conv.setRatchetFlag(false);
    return 0;
}

} // namespace

int32_t DuziPreKeyConnector::setupConversationAlice(const std::string& localUser, const std::string& user,
                                                    const std::string& deviceId, std::unique_ptr<KeyBundle> bundle,
                                                    SQLiteStoreConv& store)
{
    LOGGER(DEBUGGING, __func__, " -->");
    auto conv = DuziConversation::loadConversation(localUser, user, deviceId, store);
    // A conversation may exist without a root key, for instance with just a known identity key;
    // only one with a root key counts as an established session.
    if (conv->isValid() && !conv->getRK().empty()) {
        LOGGER(ERROR, __func__, " <-- Conversation already exists for user: ", user, ", device: ", deviceId);
        return CONVERSATION_EXISTS;
    }
    if (conv->getErrorCode() != SUCCESS) {
        return conv->getErrorCode();
    }
    if (!bundle || !bundle->identityKey) {
        return NO_ID_BUNDLE;
    }
    if (!bundleKeysWellFormed(*bundle)) {
        LOGGER(ERROR, __func__, " <-- Key bundle holds a public key with bit 255 set.");
        return CORRUPT_DATA;
    }
    // A device seen for the first time is no change; only a stored identity
    // key that differs is.
    if (conv->hasDHIr() && !(conv->getDHIr() == *bundle->identityKey)) {
        LOGGER(INFO, __func__, " Long term identity change.");
        conv->setIdentityKeyChanged(true);
    }
    conv->reset();
    auto local = DuziConversation::loadLocalConversation(localUser, store);
    if (!local->isValid() || !local->hasDHIs()) {
        LOGGER(ERROR, __func__, " <-- No own identity exists.");
        return local->getErrorCode() != SUCCESS ? local->getErrorCode() : NO_OWN_ID;
    }
    conv->setContextId(newContextId(conv->getContextId()));

    int32_t result = SUCCESS;
    // Id 0 means the bundle has no signed pre-key. The one-time key then takes its place in all
    // three agreements and also becomes DHRr.
    if (bundle->signedPreKeyId != 0) {
        result = setupAliceSigned(*conv, *local, *bundle, store);
    } else {
        if (!bundle->preKey) {
            return NO_OT_KEY_FOUND;
        }
        auto identity = copyPair(local->getDHIs());
        auto a0 = EcCurve::generateKeyPair(Curve25519);
        if (!a0) {
            return GENERIC_ERROR;
        }
        std::string rk;
        std::string ck;
        result = deriveSessionKeys({{&identity->getPrivateKey(), bundle->preKey.get()},
                                    {&a0->getPrivateKey(), bundle->identityKey.get()},
                                    {&a0->getPrivateKey(), bundle->preKey.get()}},
                                   rk, ck);
        if (result != SUCCESS) {
            return result;
        }
        conv->setDHIr(std::move(bundle->identityKey));
        conv->setDHIs(std::move(identity));
        conv->setDHRr(std::move(bundle->preKey));
        conv->setA0(std::move(a0));
        conv->setRK(rk);
        conv->setCKr(ck);
        Utilities::wipeString(rk);
        Utilities::wipeString(ck);
        // Both ids go into the header. With signedPreKeyId 0 the receiver takes the matching
        // one-time branch.
        conv->setPreKeyId(bundle->preKeyId);
        conv->setSignedPreKeyId(bundle->signedPreKeyId);
        conv->setRatchetFlag(true);
        conv->storeConversation(store);
        result = conv->getErrorCode();
    }
    LOGGER(DEBUGGING, __func__, " <--");
    return result;
}

int32_t DuziPreKeyConnector::setupConversationBob(DuziConversation* conv, int32_t preKeyId, int32_t signedPreKeyId,
                                                  std::unique_ptr<const DhPublicKey> aliceId,
                                                  std::unique_ptr<const DhPublicKey> alicePreKey,
                                                  SQLiteStoreConv& store)
{
    LOGGER(DEBUGGING, __func__, " -->");
    if (conv == nullptr || !aliceId || !alicePreKey) {
        return CORRUPT_DATA;
    }
    if (!conv->hasDHIr()) {
        LOGGER(INFO, " Setup new ratchet session.");
    } else if (!(conv->getDHIr() == *aliceId)) {
        // With a root key present the differing identity is refused and the session stays. SUCCESS
        // here means there is no root key yet, so the new identity is accepted and flagged.
        const int32_t pinned = checkPinnedIdentity(*conv, *aliceId, store);
        if (pinned != SUCCESS) {
            conv->setErrorCode(pinned);
            return pinned;
        }
        LOGGER(INFO, " Long term identity change.");
        conv->setIdentityKeyChanged(true);
    }
    if (signedPreKeyId != 0) {
        const int32_t r = setupBobSigned(*conv, preKeyId, signedPreKeyId, std::move(aliceId), std::move(alicePreKey),
                                         store);
        LOGGER(DEBUGGING, __func__, " <--");
        return r;
    }

    std::unique_ptr<PreKeys::PreKeyData> oneTime;
    const int32_t found = loadOwnPreKey(store, preKeyId, oneTime);
    if (found < 0) {
        return found;
    }
    if (found == 1) {
        // The one-time key is gone because the first message of this session used it up, so a
        // missing key on a conversation with a root key is read as a repeat. The signed variant
        // compares base keys instead, since its signed key is not consumed.
        if (!conv->getRK().empty()) {
            LOGGER(INFO, __func__, " <-- OK - multiple type 2 message");
            return 1;
        }
        conv->setErrorCode(NO_OT_KEY_FOUND_BOB);
        LOGGER(ERROR, __func__, " <-- Pre-key not found, key id: ", preKeyId);
        logUsedKeyId(store, preKeyId);
        return NO_OT_KEY_FOUND_BOB;
    }
    conv->reset();
    conv->consumePreKeyOnStore(preKeyId);
    auto local = DuziConversation::loadLocalConversation(conv->getLocalUser(), store);
    if (!local->isValid() || !local->hasDHIs()) {
        LOGGER(ERROR, __func__, " <-- Local conversation not valid, code: ", local->getErrorCode());
        return -1;
    }
    std::string rk;
    std::string ck;
    const int32_t r = deriveSessionKeys({{&oneTime->keyPair->getPrivateKey(), aliceId.get()},
                                         {&local->getDHIs().getPrivateKey(), alicePreKey.get()},
                                         {&oneTime->keyPair->getPrivateKey(), alicePreKey.get()}},
                                        rk, ck);
    if (r != SUCCESS) {
        return r;
    }
    // The one-time pair plays the part the signed pair has in setupBobSigned: Alice holds its
    // public half as DHRr.
    conv->setDHRs(std::move(oneTime->keyPair));
    conv->setDHIs(copyPair(local->getDHIs()));
    conv->setDHIr(std::move(aliceId));
    conv->setRK(rk);
    conv->setCKs(ck);
    Utilities::wipeString(rk);
    Utilities::wipeString(ck);
    conv->setRatchetFlag(false);
    LOGGER(DEBUGGING, __func__, " <--");
    return 0;
}

int32_t DuziPreKeyConnector::checkPinnedIdentity(const DuziConversation& conv, const DhPublicKey& remoteId,
                                                 SQLiteStoreConv& store)
{
    // Nothing is refused while there is no stored identity key, no root key, or no difference.
    // Otherwise the flag is written to the stored record and conv itself is left unchanged.
    if (!conv.hasDHIr() || conv.getRK().empty() || conv.getDHIr() == remoteId) {
        return SUCCESS;
    }
    // The session stays; the application learns of the attempt through the
    // flag of the device.
    LOGGER(ERROR, __func__, " <-- Identity key of an established device differs, message refused.");
    flagIdentityKeyChanged(conv, store);
    return IDENTITY_KEY_CHANGED;
}

} // namespace duzi
