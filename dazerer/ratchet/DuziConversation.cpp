// Loading, storing and the staged-key and secondary bookkeeping of one
// conversation. The record's JSON form is in DuziConversationRecord.cpp.
#include "dazerer/ratchet/DuziConversation.h"
#include "SqlStatement.h"

#include "dazerer/Constants.h"
#include "dazerer/DhKeyPair.h"
#include "dazerer/DhPublicKey.h"
#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"
#include "dazerer/storage/SQLiteStoreConv.h"

namespace duzi {

namespace {


// Wiping comes first because plain assignment may free or partly reuse the old buffer and leave
// key bytes in memory. The value must not refer to the field itself, or it would be wiped before
// it is copied.
void replaceSecret(std::string& field, const std::string& value)
{
    Utilities::wipeString(field);
    field = value;
}

} // namespace

DuziConversation::DuziConversation(const std::string& localUser, const std::string& user)
    : partner_(user, std::string()), localUser_(localUser)
{
}

DuziConversation::~DuziConversation()
{
    // reset() leaves the staged keys and the record text alone, so both are wiped separately
    // below.
    reset();
    for (auto& key : stagedMks_) {
        Utilities::wipeString(key);
    }
    Utilities::wipeString(record_);
}

void DuziConversation::setRK(const std::string& v) { replaceSecret(RK_, v); }
void DuziConversation::setCKs(const std::string& v) { replaceSecret(CKs_, v); }
void DuziConversation::setCKr(const std::string& v) { replaceSecret(CKr_, v); }
// The key setters take ownership and destroy the key held before; null clears the field.
void DuziConversation::setDHRs(std::unique_ptr<const DhKeyPair> v) { DHRs_ = std::move(v); }
void DuziConversation::setDHRr(std::unique_ptr<const DhPublicKey> v) { DHRr_ = std::move(v); }
void DuziConversation::setDHIs(std::unique_ptr<const DhKeyPair> v) { DHIs_ = std::move(v); }
void DuziConversation::setDHIr(std::unique_ptr<const DhPublicKey> v) { DHIr_ = std::move(v); }
void DuziConversation::setA0(std::unique_ptr<const DhKeyPair> v) { A0_ = std::move(v); }
void DuziConversation::setAlicePreKey(std::unique_ptr<const DhPublicKey> v) { alicePreKey_ = std::move(v); }

std::unique_ptr<DuziConversation> DuziConversation::loadConversation(const std::string& localUser,
                                                                     const std::string& user,
                                                                     const std::string& deviceId,
                                                                     SQLiteStoreConv& store)
{
    // Without a kept conversation, the result is built from what the store returns.
    return load(localUser, user, deviceId, store, nullptr);
}

std::unique_ptr<DuziConversation> DuziConversation::loadConversation(const std::string& localUser,
                                                                     const std::string& user,
                                                                     const std::string& deviceId,
                                                                     SQLiteStoreConv& store,
                                                                     std::unique_ptr<DuziConversation>& kept)
{
    return load(localUser, user, deviceId, store, &kept);
}

// The result is not null on any path; callers tell the cases apart by the valid flag and the error
// code. A missing row gives an empty conversation with no error set here, while a failed read,
// empty data and an unreadable record each set one.
std::unique_ptr<DuziConversation> DuziConversation::load(const std::string& localUser, const std::string& user,
                                                         const std::string& deviceId, SQLiteStoreConv& store,
                                                         std::unique_ptr<DuziConversation>* kept)
{
    LOGGER(DEBUGGING, "loadConversation", " -->");
    // A kept conversation of this device is used now or never.
    std::unique_ptr<DuziConversation> candidate;
    if (kept != nullptr && *kept && (*kept)->deviceId_ == deviceId && (*kept)->localUser_ == localUser &&
        (*kept)->partner_.getName() == user) {
        // A match empties the caller's pointer, whichever path returns later. If the stored record
        // has changed, the candidate is destroyed on return; a conversation of another device or
        // user stays with the caller.
        candidate = std::move(*kept);
    }
    auto conv = std::make_unique<DuziConversation>(localUser, user);

    // One read answers both questions: no row gives no data (101), a row
    // gives its data, possibly empty.
    int32_t sqlCode = 0;
    std::unique_ptr<std::string> data = store.loadConversation(user, deviceId, localUser, &sqlCode);
    // Has to come before the test for missing data, or a failed read could pass for a conversation
    // that does not exist yet.
    if (isSqlFailure(sqlCode)) {
        conv->errorCode_ = DATABASE_ERROR;
        conv->sqlErrorCode_ = sqlCode;
        LOGGER(ERROR, "loadConversation", " <-- Cannot read conversation, code: ", sqlCode);
        return conv;
    }
    if (!data) {
        LOGGER(DEBUGGING, "loadConversation", " <-- No such conversation, return empty conversation: ", user, ", device: ",
               deviceId);
        // Set so that a later storeConversation writes under the device that was asked for.
        conv->deviceId_ = deviceId;
        return conv;
    }
    if (data->empty()) {
        LOGGER(ERROR, "loadConversation", " <-- Cannot load conversation data: ", user, ", ", deviceId);
        conv->errorCode_ = NO_OWN_ID;
        return conv;
    }
    // Reuse saves decoding the record and needs its text to equal the one last loaded or stored.
    // Only that text is compared, so changes made through setters since then stay in the
    // candidate.
    if (candidate && candidate->valid_ && candidate->errorCode_ == SUCCESS && candidate->record_ == *data) {
        Utilities::wipeString(*data);
        candidate->sqlErrorCode_ = 0;
        LOGGER(DEBUGGING, "loadConversation", " <-- unchanged");
        return candidate;
    }

    const bool parsed = conv->deserialize(*data);
    if (!parsed) {
        Utilities::wipeString(*data);
        // A record that cannot be read must never pass as a usable session:
        // hand back a fresh, invalid conversation that carries the reason.
        auto empty = std::make_unique<DuziConversation>(localUser, user);
        empty->deviceId_ = deviceId;
        empty->errorCode_ = CORRUPT_DATA;
        LOGGER(ERROR, "loadConversation", " <-- Conversation record corrupt: ", user, ", ", deviceId);
        return empty;
    }
    // The requested id just fills a gap: an id in the record wins, even if it differs from the
    // request.
    if (!deviceId.empty() && conv->deviceId_.empty()) {
        conv->deviceId_ = deviceId;
    }
    conv->valid_ = true;
    // Kept for the comparison in a later load, and moved so that no second copy of the secrets is
    // made.
    conv->record_ = std::move(*data);
    LOGGER(DEBUGGING, "loadConversation", " <--");
    return conv;
}

std::unique_ptr<DuziConversation> DuziConversation::loadLocalConversation(const std::string& localUser,
                                                                          SQLiteStoreConv& store)
{
    // The local user is its own partner here, with an empty device id.
    return loadConversation(localUser, localUser, std::string(), store);
}

// On failure this returns the SQL code itself, with DATABASE_ERROR left in errorCode_.
int32_t DuziConversation::storeConversation(SQLiteStoreConv& store)
{
    LOGGER(DEBUGGING, __func__, " -->");
    std::unique_ptr<std::string> data = serialize();
    const int32_t code = store.storeConversation(partner_.getName(), deviceId_, localUser_, *data);
    // Dropped before the result is checked, so after a failed store the old text cannot vouch for
    // the changed state.
    Utilities::wipeString(record_);
    if (isSqlFailure(code)) {
        Utilities::wipeString(*data);
        errorCode_ = DATABASE_ERROR;
        sqlErrorCode_ = code;
        LOGGER(ERROR, __func__, " <-- Cannot store conversation, code: ", code);
        return code;
    }
    // 0 means that no pre-key is waiting. A failed store has returned above with the id still
    // pending, so the next successful store removes the key.
    if (pendingPreKeyId_ != 0) {
        // The state built from this pre-key is stored: only now is it spent.
        store.removePreKey(pendingPreKeyId_);
        pendingPreKeyId_ = 0;
    }
    record_ = std::move(*data);
    LOGGER(DEBUGGING, __func__, " <--");
    return SUCCESS;
}

// On failure stagedMks_ stays filled, so the call can be repeated; on success the keys are wiped
// and the list is emptied.
int32_t DuziConversation::storeStagedMks(SQLiteStoreConv& store)
{
    LOGGER(DEBUGGING, __func__, " -->");
    if (!stagedMks_.empty()) {
        int64_t evicted = 0;
        const int32_t code = store.insertStagedMks(partner_.getName(), deviceId_, localUser_, stagedMks_,
                                                   MAX_STAGED_KEYS_PER_CONVERSATION, &evicted);
        if (isSqlFailure(code)) {
            errorCode_ = DATABASE_ERROR;
            sqlErrorCode_ = code;
            LOGGER(ERROR, __func__, " <--, error: ", code);
            return code;
        }
        if (evicted > 0) {
            LOGGER(WARNING, __func__, " Staged keys over the limit, oldest deleted: ", evicted);
        }
    }
    // Also reached with an empty list, so keys past their maximum age are purged even when there
    // is nothing new to store.
    clearStagedMks(stagedMks_, store);
    LOGGER(DEBUGGING, __func__, " <--");
    return SUCCESS;
}

void DuziConversation::clearStagedMks(std::list<std::string>& keys, SQLiteStoreConv& store)
{
    // clear() frees the strings without overwriting them, so they are wiped first. The list may
    // also be one that loadStagedMks filled for a caller.
    for (auto& key : keys) {
        Utilities::wipeString(key);
    }
    keys.clear();
    // The purge goes by age and names no conversation.
    store.purgeStagedMks(STAGED_KEY_MAX_AGE_SECONDS);
}

int32_t DuziConversation::loadStagedMks(std::list<std::string>& keys, SQLiteStoreConv& store) const
{
    LOGGER(DEBUGGING, __func__, " -->");
    const int32_t code = store.loadStagedMks(partner_.getName(), deviceId_, localUser_, keys);
    if (isSqlFailure(code)) {
        LOGGER(ERROR, __func__, " <-- Cannot load staged keys, code: ", code);
        // Unlike the store methods above, this returns DATABASE_ERROR and not the SQL code, and as
        // a const method it records no error in the object.
        return DATABASE_ERROR;
    }
    LOGGER(INFO, __func__, " Number of staged keys: ", keys.size());
    return SUCCESS;
}

void DuziConversation::deleteStagedMk(const std::string& entry, SQLiteStoreConv& store) const
{
    store.deleteStagedMk(partner_.getName(), deviceId_, localUser_, entry);
}

std::string DuziConversation::lookupSecondaryDevId(int32_t preKeyId) const
{
    // The first match wins. saveSecondaryAddress does not look for duplicates, so of two entries
    // with pre-key id 7 the older one is found. An empty string means no match.
    for (const auto& info : secondaries_) {
        if (info.preKeyId == preKeyId) {
            return info.deviceId;
        }
    }
    return std::string();
}

void DuziConversation::saveSecondaryAddress(const std::string& deviceId, int32_t preKeyId)
{
    SecondaryInfo info;
    info.preKeyId = preKeyId;
    info.deviceId = deviceId;
    info.timestamp = Utilities::currentTimeMillis() / 1000;
    // Appended last, so the indexes used by getSecondaryRatchet stay valid for the existing
    // entries.
    secondaries_.push_back(std::move(info));
}

std::unique_ptr<DuziConversation> DuziConversation::getSecondaryRatchet(int32_t index, SQLiteStoreConv& store) const
{
    // With two entries, 0 and 1 are valid and 2 gives null.
    if (index < 0 || static_cast<size_t>(index) >= secondaries_.size()) {
        return nullptr;
    }
    auto it = secondaries_.begin();
    std::advance(it, index);
    auto conv = loadConversation(localUser_, partner_.getName(), it->deviceId, store);
    // An entry whose conversation is missing or unreadable also gives null, so a loop that ends at
    // the first null can miss later entries.
    if (!conv->isValid()) {
        return nullptr;
    }
    return conv;
}

// Deletes the stored conversations only; the entries in secondaries_ remain.
void DuziConversation::deleteSecondaryRatchets(SQLiteStoreConv& store) const
{
    for (const auto& info : secondaries_) {
        store.deleteConversation(partner_.getName(), info.deviceId, localUser_);
    }
}

// Clears ratchet keys and counters but keeps the names, the secondaries, the staged keys and the
// record text. The ratchet flag ends up false, whereas a record without "ratchet" loads with it
// set.
void DuziConversation::reset()
{
    DHRs_.reset();
    DHRr_.reset();
    DHIs_.reset();
    A0_.reset();
    Utilities::wipeString(CKr_);
    Utilities::wipeString(CKs_);
    Utilities::wipeString(RK_);
    versionNumber_ = 0;
    preKeyId_ = 0;
    PNs_ = 0;
    Ns_ = 0;
    Nr_ = 0;
    ratchetFlag_ = false;
}

} // namespace duzi
