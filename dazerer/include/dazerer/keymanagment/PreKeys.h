#pragma once
// This device's own pre-keys: one-time pre-keys and signed pre-keys (signed
// with the identity key). Each is kept as a JSON record in the ratchet
// store's pre-key table.
#include <cstdint>
#include <list>
#include <memory>
#include <string>

namespace duzi {

class DhKeyPair;
class DhPrivateKey;
class DhPublicKey;
class SQLiteStoreConv;

class PreKeys {
public:
    struct PreKeyData {
        PreKeyData(int32_t id, std::unique_ptr<const DhKeyPair> pair);
        ~PreKeyData();
        PreKeyData(const PreKeyData&) = delete;
        PreKeyData& operator=(const PreKeyData&) = delete;

        int32_t keyId;
        bool isSigned = false;
        int64_t created = 0;  // seconds since 1970
        std::unique_ptr<const DhKeyPair> keyPair;
        std::unique_ptr<std::string> signature;  // 64 bytes; signed keys only
    };
    using PreKeyList = std::list<std::unique_ptr<PreKeyData>>;

    // nowSeconds is the creation time written into new keys; a negative
    // value takes the system clock.
    // A one-time key is stored before it is returned; a signed one is not.
    // Empty when no key pair could be generated (failing random source).
    static std::unique_ptr<PreKeyData> generatePreKey(SQLiteStoreConv& store, bool signedKey,
                                                      int64_t nowSeconds = -1);
    // count new one-time keys, each stored; empty for count <= 0, shorter
    // when key generation failed.
    static std::unique_ptr<PreKeyList> generatePreKeys(SQLiteStoreConv& store, int count, int64_t nowSeconds = -1);
    // A new signed pre-key, stored when it could be signed; empty when no
    // key pair could be generated.
    static std::unique_ptr<PreKeyData> generateSignedPreKey(const DhPrivateKey& identityKey, SQLiteStoreConv& store,
                                                            int64_t nowSeconds = -1);
    // Empty for a corrupt record.
    static std::unique_ptr<PreKeyData> parsePreKeyData(const std::string& record);
    // 0 when signature is the identity key's signature of the signed
    // pre-key's 33-byte encoded form; else BUFFER_TOO_SMALL or
    // PUBKEY_PRE_KEY_VERIFY_FAILED.
    static int32_t verifySignedPreKey(const DhPublicKey& identityKey, const DhPublicKey& signedPreKey,
                                      const std::string& signature);
    // The stored record (compact JSON, keys in alphabetical order).
    static std::unique_ptr<std::string> preKeyJson(const PreKeyData& data, bool signedKey);
};

} // namespace duzi
