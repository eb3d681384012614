/*
 * Creates a device's signed and one-time pre-keys in the local store and publishes them as one key
 * bundle. The functions that add keys first write them while holding a gate on the store, then
 * call updatePreKeys, which reads the stored keys back and uploads those. So the store decides
 * what is published, and a key must be written before the upload starts. Reading signed keys also
 * sorts them newest first and may drop the oldest, an order that publishing and the age check both
 * depend on.
 */
#include "dazerer/keymanagment/KeyProvisioning.h"
#include "SqlStatement.h"

#include "dazerer/ChatMain.h"
#include "dazerer/Constants.h"
#include "dazerer/DhKeyPair.h"
#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"
#include "dazerer/keymanagment/KeyProvisioningHost.h"
#include "dazerer/storage/BetweenTransactions.h"
#include "dazerer/storage/SQLiteStoreConv.h"

namespace duzi {

namespace {

// Keys are made on the caller's thread (prepare) as well as on the command
// thread, over one store connection: a key written while the command thread's
// transaction is open would be rolled back with it, and a published key would
// be missing. The longest transaction is a group of queued jobs; a caller
// that may be the main thread waits at most this long for it.
constexpr std::chrono::milliseconds kKeyWriteWait{1000};

// True means the wait ran out and the caller must leave without writing; callers that create keys
// turn it into DATABASE_ERROR.
bool keyWriteBlocked(const BetweenTransactions& gate)
{
    if (!gate.held()) {
        LOGGER(ERROR, "KeyProvisioning", " The store's transaction did not end in time: no key written");
        return true;
    }
    return false;
}

void removeOldSignedKeys(PreKeys::PreKeyList& keys, SQLiteStoreConv& store)
{
    // Newest first, so front() is the key to publish and back() the one to drop: creation times
    // 100, 300, 200 become 300, 200, 100, and 100 goes.
    keys.sort([](const std::unique_ptr<PreKeys::PreKeyData>& a, const std::unique_ptr<PreKeys::PreKeyData>& b) {
        return a->created > b->created;
    });
    // At most one key is removed per call, so a list two over the limit needs two reads to shrink
    // to it.
    if (keys.size() > KeyProvisioning::SIGNED_PRE_KEYS_KEPT) {
        // Left for the next read when the store is busy.
        BetweenTransactions gate(store, kKeyWriteWait);
        if (keyWriteBlocked(gate)) {
            return;
        }
        store.removePreKey(keys.back()->keyId);
        keys.pop_back();
    }
}

} // namespace

// Appends to out. Records that do not parse are skipped without an error, so SUCCESS can come with
// an empty list and callers have to test for that. One-time keys keep the order the store gave
// them.
int32_t KeyProvisioning::readPreKeysFromDatabase(PreKeys::PreKeyList& out, bool signedKeys, SQLiteStoreConv& store)
{
    std::list<std::string> records;
    const int32_t code = signedKeys ? store.loadAllSignedPreKeys(records) : store.loadAllPreKeys(records);
    if (isSqlFailure(code)) {
        LOGGER(ERROR, "Error reading pre keys: ", code, ", detail: ", store.getLastError());
        return code;
    }
    for (auto& record : records) {
        auto data = PreKeys::parsePreKeyData(record);
        // Wiped before the parse result is looked at, so the text of a rejected record is cleared
        // too.
        Utilities::wipeString(record);
        if (data) {
            out.push_back(std::move(data));
        }
    }
    if (signedKeys && !out.empty()) {
        removeOldSignedKeys(out, store);
    }
    return SUCCESS;
}

int32_t KeyProvisioning::getNumberOfPreKeys(SQLiteStoreConv& store, int32_t* sqlResult)
{
    return store.countUnsignedPreKeys(sqlResult);
}

int32_t KeyProvisioning::updatePreKeys(const std::string& deviceId, const DhKeyPair& identity,
                                       KeyProvisioningHost& app, bool alsoRestServer)
{
    LOGGER(DEBUGGING, __func__, " -->");
    if (!app.hasXmppClient()) {
        return NOT_INITIALIZED;
    }
    SQLiteStoreConv& store = app.getStore();
    auto oneTime = std::make_unique<PreKeys::PreKeyList>();
    int32_t code = readPreKeysFromDatabase(*oneTime, false, store);
    if (code != SUCCESS) {
        return code;
    }
    PreKeys::PreKeyList signedKeys;
    code = readPreKeysFromDatabase(signedKeys, true, store);
    if (code != SUCCESS) {
        return code;
    }
    if (signedKeys.empty()) {
        LOGGER(ERROR, "No signed pre key for device id: ", deviceId);
        return NO_SIGNED_KEY_IN_DB;
    }
    if (oneTime->empty()) {
        LOGGER(ERROR, "No one-time pre keys for device id: ", deviceId);
        return NO_OT_KEYS_IN_DB;
    }
    // The front is the newest key because the read sorted the list. The move leaves a null pointer
    // there, so signedKeys must not be used after this.
    std::unique_ptr<PreKeys::PreKeyData> newest = std::move(signedKeys.front());
    bool outcome = app.xmppClient().updateKeyBundle(deviceId, identity.getPublicKey(), newest, oneTime);
    if (alsoRestServer && app.hasRestServer()) {
        outcome = app.restServer().updateKeyBundle(deviceId, identity.getPublicKey(), newest, oneTime) == SUCCESS;
    }
    LOGGER(DEBUGGING, __func__, " <--, result: ", outcome);
    return outcome ? SUCCESS : GENERIC_ERROR;
}

int32_t KeyProvisioning::createInitialSet(const std::string& deviceId, const DhKeyPair& identity,
                                          KeyProvisioningHost& app)
{
    const int64_t now = app.currentTimeSeconds();
    {
        BetweenTransactions gate(app.getStore(), kKeyWriteWait);
        if (keyWriteBlocked(gate)) {
            return DATABASE_ERROR;
        }
        PreKeys::generateSignedPreKey(identity.getPrivateKey(), app.getStore(), now);
        PreKeys::generatePreKeys(app.getStore(), INITIAL_PRE_KEYS, now);
    }
    // The gate's scope has ended by now: the upload does not hold it, and the read inside
    // updatePreKeys may need a gate of its own to drop an old signed key.
    return updatePreKeys(deviceId, identity, app, true);
}

int32_t KeyProvisioning::addNewPreKeys(int count, const std::string& deviceId, const DhKeyPair& identity,
                                       KeyProvisioningHost& app)
{
    {
        BetweenTransactions gate(app.getStore(), kKeyWriteWait);
        if (keyWriteBlocked(gate)) {
            return DATABASE_ERROR;
        }
        PreKeys::generatePreKeys(app.getStore(), count, app.currentTimeSeconds());
    }
    return updatePreKeys(deviceId, identity, app, true);
}

int32_t KeyProvisioning::addSignedPreKey(const std::string& deviceId, const DhKeyPair& identity,
                                         KeyProvisioningHost& app)
{
    // Tested before the key is made; updatePreKeys tests it as well, but by then the new key would
    // already be stored.
    if (!app.hasXmppClient()) {
        return NOT_INITIALIZED;
    }
    {
        BetweenTransactions gate(app.getStore(), kKeyWriteWait);
        if (keyWriteBlocked(gate)) {
            return DATABASE_ERROR;
        }
        PreKeys::generateSignedPreKey(identity.getPrivateKey(), app.getStore(), app.currentTimeSeconds());
    }
    return updatePreKeys(deviceId, identity, app, true);
}

int32_t KeyProvisioning::checkAddSignedPreKey(const std::string& deviceId, const DhKeyPair& identity,
                                              long maxAgeSeconds, KeyProvisioningHost& app)
{
    PreKeys::PreKeyList signedKeys;
    const int32_t code = readPreKeysFromDatabase(signedKeys, true, app.getStore());
    if (code != SUCCESS) {
        return code;
    }
    if (signedKeys.empty()) {
        LOGGER(DEBUGGING, __func__, " <-- add signed key (1)");
        return addSignedPreKey(deviceId, identity, app);
    }
    // Only the newest key's age counts. Created at 1000 with a maximum age of 600, it still serves
    // at 1600 and is replaced from 1601 on.
    const int64_t expires = signedKeys.front()->created + maxAgeSeconds;
    if (expires >= app.currentTimeSeconds()) {
        return SUCCESS;
    }
    LOGGER(DEBUGGING, __func__, " <-- add signed key (2), max age of old: ",
           Utilities::getIsoTimeUtc(static_cast<long>(expires)));
    return addSignedPreKey(deviceId, identity, app);
}

int32_t KeyProvisioning::checkPreKeySupply(int32_t countBefore, const std::string& deviceId,
                                           const DhKeyPair& identity, KeyProvisioningHost& app)
{
    int32_t sqlResult = 0;
    const int32_t count = getNumberOfPreKeys(app.getStore(), &sqlResult);
    if (isSqlFailure(sqlResult)) {
        return sqlResult;
    }
    // Suppose the minimum is 30, the initial set 100 and countBefore 50. A count of 50 needs
    // nothing; 45 republishes the remaining keys, to the XMPP server only; 20 creates 80 new ones
    // and publishes to the REST server too, if there is one.
    if (count >= countBefore && count >= MIN_PRE_KEYS) {
        return SUCCESS;
    }
    if (count < MIN_PRE_KEYS) {
        return addNewPreKeys(INITIAL_PRE_KEYS - count, deviceId, identity, app);
    }
    return updatePreKeys(deviceId, identity, app, false);
}

} // namespace duzi
