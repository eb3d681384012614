#pragma once
// The ratchet state of one partner device, named by (local user, partner,
// partner device id). Loaded from the ratchet store for one job, changed by
// session set-up and the ratchet, and stored again by its caller. The local
// conversation (partner = local user, empty device id) holds the own
// identity key pair and device data.
//
// The stored form is a JSON record (serialize/deserialize). A record that
// cannot be read leaves the loaded conversation not valid with errorCode
// CORRUPT_DATA.
#include "dazerer/ratchet/DuziContact.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>

namespace duzi {

class DhKeyPair;
class DhPublicKey;
class SQLiteStoreConv;

class DuziConversation {
public:
    struct SecondaryInfo {
        int32_t preKeyId = 0;
        std::string deviceId;
        int64_t timestamp = 0;
    };

    // Staged keys older than this are purged from the store.
    static constexpr int64_t STAGED_KEY_MAX_AGE_SECONDS = 2678400;  // 31 days
    // Staged keys one conversation keeps in the store at most (two chains of
    // the ratchet's per-chain bound). The skipped-message numbers come from
    // the header, outside the MAC, so without this bound a peer or anyone on
    // the path could grow the store without limit; beyond it the oldest go.
    static constexpr int64_t MAX_STAGED_KEYS_PER_CONVERSATION = 4000;

    DuziConversation(const std::string& localUser, const std::string& user);
    ~DuziConversation();
    DuziConversation(const DuziConversation&) = delete;
    DuziConversation& operator=(const DuziConversation&) = delete;

    // Never empty; test isValid() and getErrorCode().
    static std::unique_ptr<DuziConversation> loadConversation(const std::string& localUser, const std::string& user,
                                                              const std::string& deviceId, SQLiteStoreConv& store);
    // As above; when kept holds this device's conversation as last read or
    // stored and the stored record is still those bytes, kept is taken
    // instead of parsing the record again; a kept conversation of this
    // device that is not taken is dropped, one of another device is left.
    static std::unique_ptr<DuziConversation> loadConversation(const std::string& localUser, const std::string& user,
                                                              const std::string& deviceId, SQLiteStoreConv& store,
                                                              std::unique_ptr<DuziConversation>& kept);
    static std::unique_ptr<DuziConversation> loadLocalConversation(const std::string& localUser,
                                                                   SQLiteStoreConv& store);
    // Wipes and empties keys, then purges staged keys older than 31 days.
    static void clearStagedMks(std::list<std::string>& keys, SQLiteStoreConv& store);

    // Stores the record; after a successful store it also spends the
    // one-time pre-key that session set-up marked (see consumePreKeyOnStore).
    int32_t storeConversation(SQLiteStoreConv& store);
    // Writes the staged keys in one batch, keeps the conversation within
    // MAX_STAGED_KEYS_PER_CONVERSATION (logging the number of keys dropped)
    // and purges expired ones.
    int32_t storeStagedMks(SQLiteStoreConv& store);
    int32_t loadStagedMks(std::list<std::string>& keys, SQLiteStoreConv& store) const;
    void deleteStagedMk(const std::string& entry, SQLiteStoreConv& store) const;

    std::string lookupSecondaryDevId(int32_t preKeyId) const;
    void saveSecondaryAddress(const std::string& deviceId, int32_t preKeyId);
    std::unique_ptr<DuziConversation> getSecondaryRatchet(int32_t index, SQLiteStoreConv& store) const;
    void deleteSecondaryRatchets(SQLiteStoreConv& store) const;
    const std::list<SecondaryInfo>& secondaries() const { return secondaries_; }

    // Clears the ratchet state; identity of the partner, context id, flags,
    // device data, secondaries and staged keys stay.
    void reset();

    std::unique_ptr<std::string> serialize() const;
    // false when the text is not a well-formed record; the fields may then be
    // partly set and the conversation must not be used.
    bool deserialize(const std::string& data);

    // ---- accessors ----
    const DuziContact& getPartner() const { return partner_; }
    DuziContact& getPartner() { return partner_; }
    const std::string& getDeviceId() const { return deviceId_; }
    void setDeviceId(const std::string& v) { deviceId_ = v; }
    const std::string& getLocalDeviceId() const { return localDeviceId_; }
    void setLocalDeviceId(const std::string& v) { localDeviceId_ = v; }
    const std::string& getDeviceName() const { return deviceName_; }
    void setDeviceName(const std::string& v) { deviceName_ = v; }
    const std::string& getDeviceCreationTime() const { return deviceCreationTime_; }
    void setDeviceCreationTime(const std::string& v) { deviceCreationTime_ = v; }
    const std::string& getLocalUser() const { return localUser_; }
    const std::string& getHwIdentifier() const { return hwIdentifier_; }
    void setHwIdentifier(const std::string& v) { hwIdentifier_ = v; }
    const std::string& getDecryptionTime() const { return decryptionTime_; }
    void setDecryptionTime(const std::string& v) { decryptionTime_ = v; }
    const std::string& getEncryptionTime() const { return encryptionTime_; }
    void setEncryptionTime(const std::string& v) { encryptionTime_ = v; }

    const std::string& getRK() const { return RK_; }
    void setRK(const std::string& v);
    const std::string& getCKs() const { return CKs_; }
    void setCKs(const std::string& v);
    const std::string& getCKr() const { return CKr_; }
    void setCKr(const std::string& v);

    const DhKeyPair& getDHRs() const { return *DHRs_; }
    bool hasDHRs() const { return DHRs_ != nullptr; }
    void setDHRs(std::unique_ptr<const DhKeyPair> v);
    const DhPublicKey& getDHRr() const { return *DHRr_; }
    bool hasDHRr() const { return DHRr_ != nullptr; }
    void setDHRr(std::unique_ptr<const DhPublicKey> v);
    const DhKeyPair& getDHIs() const { return *DHIs_; }
    bool hasDHIs() const { return DHIs_ != nullptr; }
    void setDHIs(std::unique_ptr<const DhKeyPair> v);
    const DhPublicKey& getDHIr() const { return *DHIr_; }
    bool hasDHIr() const { return DHIr_ != nullptr; }
    void setDHIr(std::unique_ptr<const DhPublicKey> v);
    const DhKeyPair& getA0() const { return *A0_; }
    bool hasA0() const { return A0_ != nullptr; }
    void setA0(std::unique_ptr<const DhKeyPair> v);
    const DhPublicKey& getAlicePreKey() const { return *alicePreKey_; }
    bool hasAlicePreKey() const { return alicePreKey_ != nullptr; }
    void setAlicePreKey(std::unique_ptr<const DhPublicKey> v);

    int32_t getNs() const { return Ns_; }
    void setNs(int32_t v) { Ns_ = v; }
    int32_t getNr() const { return Nr_; }
    void setNr(int32_t v) { Nr_ = v; }
    int32_t getPNs() const { return PNs_; }
    void setPNs(int32_t v) { PNs_ = v; }
    int32_t getPreKeyId() const { return preKeyId_; }
    void setPreKeyId(int32_t v) { preKeyId_ = v; }
    int32_t getSignedPreKeyId() const { return signedPreKeyId_; }
    void setSignedPreKeyId(int32_t v) { signedPreKeyId_ = v; }
    bool getRatchetFlag() const { return ratchetFlag_; }
    void setRatchetFlag(bool v) { ratchetFlag_ = v; }
    uint64_t getContextId() const { return contextId_; }
    void setContextId(uint64_t v) { contextId_ = v; }
    int32_t getVersionNumber() const { return versionNumber_; }
    void setVersionNumber(int32_t v) { versionNumber_ = v; }
    bool isIdentityKeyChanged() const { return identityKeyChanged_; }
    void setIdentityKeyChanged(bool v) { identityKeyChanged_ = v; }
    bool isPerformReKey() const { return performReKey_; }
    void setPerformReKey(bool v) { performReKey_ = v; }
    int32_t getErrorCode() const { return errorCode_; }
    void setErrorCode(int32_t v) { errorCode_ = v; }
    int32_t getSqlErrorCode() const { return sqlErrorCode_; }
    int64_t signedPreKeyCreated() const { return signedPreKeyCreated_; }
    void signedPreKeyCreated(int64_t v) { signedPreKeyCreated_ = v; }
    bool isValid() const { return valid_; }
    // A one-time pre-key that set-up used for this conversation. It is
    // removed from the store only by the next successful storeConversation,
    // so a message that fails its MAC check (and is therefore not stored)
    // never spends it. 0 = none. Not part of the record.
    void consumePreKeyOnStore(int32_t preKeyId) { pendingPreKeyId_ = preKeyId; }
    int32_t pendingPreKeyId() const { return pendingPreKeyId_; }
    // The list itself, for the ratchet to append to.
    std::list<std::string>& getEmptyStagedMks() { return stagedMks_; }

private:
    static std::unique_ptr<DuziConversation> load(const std::string& localUser, const std::string& user,
                                                  const std::string& deviceId, SQLiteStoreConv& store,
                                                  std::unique_ptr<DuziConversation>* kept);

    std::list<std::string> stagedMks_;
    // The record this conversation was last read from or stored as; it
    // equals that record's parse only until the state changes, so a kept
    // conversation is handed back right after it was stored.
    std::string record_;
    DuziContact partner_;
    std::string deviceId_;
    std::string localDeviceId_;
    std::string deviceName_;
    std::string deviceCreationTime_;
    std::string localUser_;
    std::string hwIdentifier_;
    std::string decryptionTime_;
    std::string encryptionTime_;
    std::string RK_;
    std::unique_ptr<const DhKeyPair> DHRs_;
    std::unique_ptr<const DhPublicKey> DHRr_;
    std::unique_ptr<const DhKeyPair> DHIs_;
    std::unique_ptr<const DhPublicKey> DHIr_;
    std::unique_ptr<const DhKeyPair> A0_;
    std::unique_ptr<const DhPublicKey> alicePreKey_;
    std::string CKs_;
    std::string CKr_;
    int32_t Ns_ = 0;
    int32_t Nr_ = 0;
    int32_t PNs_ = 0;
    int32_t preKeyId_ = 0;
    int32_t signedPreKeyId_ = 0;
    bool ratchetFlag_ = false;
    int32_t verifiedState_ = 0;
    uint64_t contextId_ = 0;
    int32_t versionNumber_ = 0;
    bool identityKeyChanged_ = false;
    bool performReKey_ = false;
    std::list<SecondaryInfo> secondaries_;
    int32_t errorCode_ = 0;
    int32_t sqlErrorCode_ = 0;
    int64_t signedPreKeyCreated_ = 0;
    bool valid_ = false;
    int32_t pendingPreKeyId_ = 0;
};

} // namespace duzi
