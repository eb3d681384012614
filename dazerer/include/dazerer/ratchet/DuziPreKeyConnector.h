#pragma once
// Starts an end-to-end session with one partner device: three (or, with a
// one-time pre-key, four) X25519 agreements give the first root and chain
// key. Alice holds the partner's key bundle; Bob receives Alice's first
// pre-key message.
#include <cstdint>
#include <memory>
#include <string>

namespace duzi {

class DhPublicKey;
class DuziConversation;
class SQLiteStoreConv;
struct KeyBundle;

class DuziPreKeyConnector {
public:
    // Loads, fills and stores the conversation (local user, partner, device).
    // SUCCESS or a negative code (CONVERSATION_EXISTS, NO_ID_BUNDLE,
    // NO_OWN_ID, NO_OT_KEY_FOUND, NO_SIGNED_KEY_FOUND, the signature check's
    // code, DATABASE_ERROR, CORRUPT_DATA for a bundle key with bit 255 set).
    // identityKeyChanged is set when the conversation held another identity
    // key of the device, never for a device seen the first time.
    static int32_t setupConversationAlice(const std::string& localUser, const std::string& user,
                                          const std::string& deviceId, std::unique_ptr<KeyBundle> bundle,
                                          SQLiteStoreConv& store);

    // Fills conv in place without storing it. 0 = new session, 1 = repeat of
    // the pre-key message of the session in place, negative = error. A
    // one-time pre-key it used is spent when conv is next stored. Refuses
    // with IDENTITY_KEY_CHANGED as checkPinnedIdentity does.
    static int32_t setupConversationBob(DuziConversation* conv, int32_t preKeyId, int32_t signedPreKeyId,
                                        std::unique_ptr<const DhPublicKey> aliceId,
                                        std::unique_ptr<const DhPublicKey> alicePreKey, SQLiteStoreConv& store);

    // A device's identity key is pinned once its session works (conv has a
    // root key): SUCCESS when remoteId is that key or nothing is pinned yet;
    // else IDENTITY_KEY_CHANGED, with identityKeyChanged set in the stored
    // record of the device (and nothing else of it changed).
    static int32_t checkPinnedIdentity(const DuziConversation& conv, const DhPublicKey& remoteId,
                                       SQLiteStoreConv& store);
};

} // namespace duzi
