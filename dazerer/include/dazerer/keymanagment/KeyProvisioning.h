#pragma once
// Keeps this device's own pre-keys in order and published: the first set,
// top-ups of one-time pre-keys, renewal of the signed pre-key, removal of old
// signed pre-keys, and publication of the bundle through the XMPP client
// (and the REST key server when one is attached).
//
// Results: SUCCESS, a negative library code, or a SQLite code 1..99 from the
// store.
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "dazerer/DhPublicKey.h"
#include "dazerer/keymanagment/PreKeys.h"

namespace duzi {

class DhKeyPair;
class DhPublicKey;
class KeyProvisioningHost;
class SQLiteStoreConv;

class KeyProvisioning {
public:
    // One public pre-key of a partner's bundle.
    struct PreKeyData {
        int32_t keyId = 0;
        std::unique_ptr<const DhPublicKey> key;  // empty when it did not decode
    };
    // A partner device's key bundle as read from its bundle node; the first
    // one-time pre-key is the one chosen for a new session.
    struct KeyBundleOmemo {
        std::unique_ptr<const DhPublicKey> identityKey;
        std::unique_ptr<PreKeyData> signedPreKey;
        std::unique_ptr<std::string> signature;  // raw signature bytes
        std::unique_ptr<std::list<std::unique_ptr<PreKeyData>>> preKeys =
            std::make_unique<std::list<std::unique_ptr<PreKeyData>>>();
    };

    static constexpr int INITIAL_PRE_KEYS = 100;
    static constexpr int MIN_PRE_KEYS = 80;
    static constexpr size_t SIGNED_PRE_KEYS_KEPT = 6;
    static constexpr long SIGNED_PRE_KEY_MAX_AGE = 1209600;  // 14 days

    static int32_t createInitialSet(const std::string& deviceId, const DhKeyPair& identity, KeyProvisioningHost& app);
    static int32_t updatePreKeys(const std::string& deviceId, const DhKeyPair& identity, KeyProvisioningHost& app,
                                 bool alsoRestServer);
    static int32_t addNewPreKeys(int count, const std::string& deviceId, const DhKeyPair& identity,
                                 KeyProvisioningHost& app);
    static int32_t addSignedPreKey(const std::string& deviceId, const DhKeyPair& identity, KeyProvisioningHost& app);
    static int32_t checkAddSignedPreKey(const std::string& deviceId, const DhKeyPair& identity, long maxAgeSeconds,
                                        KeyProvisioningHost& app);
    // Signed keys come newest first; more than six stored: the oldest is
    // removed (one per call).
    static int32_t readPreKeysFromDatabase(PreKeys::PreKeyList& out, bool signedKeys, SQLiteStoreConv& store);
    static int32_t getNumberOfPreKeys(SQLiteStoreConv& store, int32_t* sqlResult);
    // The receive path's rule after a message that may have used a one-time
    // pre-key: below 80 left, top up to 100; else, if one was used, publish.
    static int32_t checkPreKeySupply(int32_t countBefore, const std::string& deviceId, const DhKeyPair& identity,
                                     KeyProvisioningHost& app);
};

} // namespace duzi
