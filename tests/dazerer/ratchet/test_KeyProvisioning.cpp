// Own pre-key provisioning against an in-memory XMPP client and REST key
// server, on a clock the tests move by hand.
#include "RatchetTestSupport.h"

#include "dazerer/ChatMain.h"
#include "dazerer/keymanagment/KeyProvisioning.h"
#include "dazerer/keymanagment/KeyProvisioningHost.h"

namespace ratchettest {
namespace {

// What one publication carried, noted at the time of the call so that tests can compare it with
// the store.
struct Published {
    std::string deviceId;
    int32_t signedKeyId = 0;
    size_t oneTimeCount = 0;
};

// Each call is noted even when the answer is set to false, so a failed publication still counts in
// bundles.
class MemoryChatMain : public ChatMain {
public:
    bool updateKeyBundle(const std::string& deviceId, const DhPublicKey&,
                         std::unique_ptr<PreKeys::PreKeyData>& signedPreKey,
                         std::unique_ptr<PreKeys::PreKeyList>& preKeys) override
    {
        bundles.push_back({deviceId, signedPreKey->keyId, preKeys->size()});
        return answer;
    }
    std::vector<Published> bundles;
    bool answer = true;
};

// Only the number of calls is kept, because the tests ask whether the server was used and not what
// it was sent.
class MemoryRestServer : public RestKeyServer {
public:
    int32_t updateKeyBundle(const std::string&, const DhPublicKey&, std::unique_ptr<PreKeys::PreKeyData>&,
                            std::unique_ptr<PreKeys::PreKeyList>&) override
    {
        ++calls;
        return answer;
    }
    int calls = 0;
    int32_t answer = SUCCESS;
};

class Host : public KeyProvisioningHost {
public:
    Host()
    {
        // The key must be set before the store is opened.
        store.setKey(std::string(32, 'k'));
        EXPECT_EQ(0, store.openStore(std::string()));
    }
    SQLiteStoreConv& getStore() override { return store; }
    // Read on every call, so a test can take the client away halfway through.
    bool hasXmppClient() const override { return withXmpp; }
    ChatMain& xmppClient() override { return xmpp; }
    bool hasRestServer() const override { return withRest; }
    RestKeyServer& restServer() override { return rest; }
    int64_t currentTimeSeconds() const override { return now; }

    SQLiteStoreConv store;
    MemoryChatMain xmpp;
    MemoryRestServer rest;
    bool withXmpp = true;
    bool withRest = false;
    // Time stands still unless a test adds to it, which makes ages exact to the second.
    int64_t now = 1700000000;
};

// GoogleTest builds this fixture anew for each test, so stores, counts and the clock never carry
// over.
struct Provisioning : ::testing::Test {
    Host host;
    std::unique_ptr<const DhKeyPair> identity = EcCurve::generateKeyPair(Curve25519);
    const std::string dev = "4711";

    // Counts what the store holds, which may differ from what was last published.
    size_t signedCount()
    {
        std::list<std::string> records;
        host.store.loadAllSignedPreKeys(records);
        return records.size();
    }
};

TEST_F(Provisioning, InitialSetIsOneSignedAndHundredOneTimeKeysPublished)
{
    ASSERT_EQ(SUCCESS, KeyProvisioning::createInitialSet(dev, *identity, host));
    EXPECT_EQ(100, KeyProvisioning::getNumberOfPreKeys(host.store, nullptr));
    EXPECT_EQ(1u, signedCount());
    // All 101 keys went out in one publication.
    ASSERT_EQ(1u, host.xmpp.bundles.size());
    EXPECT_EQ(dev, host.xmpp.bundles[0].deviceId);
    EXPECT_EQ(100u, host.xmpp.bundles[0].oneTimeCount);
}

TEST_F(Provisioning, SupplyIsToppedUpBelowEighty)
{
    ASSERT_EQ(SUCCESS, KeyProvisioning::createInitialSet(dev, *identity, host));
    std::list<std::string> records;
    // The records are read once, and the iterator runs on through them below, so each removal hits
    // a key that is still there.
    host.store.loadAllPreKeys(records);
    auto it = records.begin();
    // One used: publish again, no new keys.
    host.store.removePreKey(PreKeys::parsePreKeyData(*it++)->keyId);
    // The first argument is the number of keys known from before. The store now has 99, fewer than
    // 100, so a key was used and the bundle is published again; 99 is not below 80, so no keys are
    // made.
    ASSERT_EQ(SUCCESS, KeyProvisioning::checkPreKeySupply(100, dev, *identity, host));
    EXPECT_EQ(99, KeyProvisioning::getNumberOfPreKeys(host.store, nullptr));
    EXPECT_EQ(2u, host.xmpp.bundles.size());
    // Nothing used: nothing to do.
    ASSERT_EQ(SUCCESS, KeyProvisioning::checkPreKeySupply(99, dev, *identity, host));
    EXPECT_EQ(2u, host.xmpp.bundles.size());
    // Down to 79: back to 100.
    for (int i = 0; i < 20; ++i) {
        host.store.removePreKey(PreKeys::parsePreKeyData(*it++)->keyId);
    }
    // The removals leave 99 - 20 = 79 keys, one below the limit, so 21 are made.
    ASSERT_EQ(SUCCESS, KeyProvisioning::checkPreKeySupply(80, dev, *identity, host));
    EXPECT_EQ(100, KeyProvisioning::getNumberOfPreKeys(host.store, nullptr));
    EXPECT_EQ(100u, host.xmpp.bundles.back().oneTimeCount);
}

TEST_F(Provisioning, SignedPreKeyIsRenewedAfterFourteenDaysAndSixAreKept)
{
    ASSERT_EQ(SUCCESS, KeyProvisioning::createInitialSet(dev, *identity, host));
    const long maxAge = KeyProvisioning::SIGNED_PRE_KEY_MAX_AGE;
    host.now += maxAge;  // exactly 14 days: still young enough
    ASSERT_EQ(SUCCESS, KeyProvisioning::checkAddSignedPreKey(dev, *identity, maxAge, host));
    EXPECT_EQ(1u, signedCount());

    int32_t newest = 0;
    // Each pass moves the clock to one second past the newest key's limit, renews, and then ages
    // the new key to exactly the limit. The counts run 2, 3, 4, 5, 6, 6, 6: eight keys are made in
    // all and the two oldest are dropped.
    for (int renewal = 1; renewal <= 7; ++renewal) {
        host.now += 1;
        ASSERT_EQ(SUCCESS, KeyProvisioning::checkAddSignedPreKey(dev, *identity, maxAge, host));
        EXPECT_EQ(std::min<size_t>(renewal + 1, 6), signedCount()) << renewal;
        newest = host.xmpp.bundles.back().signedKeyId;
        host.now += maxAge;
    }
    // Each publication that found a seventh dropped the oldest; the newest
    // is the one published.
    PreKeys::PreKeyList keys;
    ASSERT_EQ(SUCCESS, KeyProvisioning::readPreKeysFromDatabase(keys, true, host.store));
    EXPECT_EQ(6u, keys.size());
    // The list has the newest key first, and that is the one to publish.
    EXPECT_EQ(newest, keys.front()->keyId);
}

TEST_F(Provisioning, MissingKeysAndClientsAreReported)
{
    EXPECT_EQ(NO_SIGNED_KEY_IN_DB, KeyProvisioning::updatePreKeys(dev, *identity, host, true));
    // The key goes straight into the store without being published, so the next call gets past the
    // first check and stops at the missing one-time keys.
    PreKeys::generateSignedPreKey(identity->getPrivateKey(), host.store);
    EXPECT_EQ(NO_OT_KEYS_IN_DB, KeyProvisioning::updatePreKeys(dev, *identity, host, true));
    EXPECT_TRUE(host.xmpp.bundles.empty());

    host.withXmpp = false;
    EXPECT_EQ(NOT_INITIALIZED, KeyProvisioning::addSignedPreKey(dev, *identity, host));
    // Without a client no signed key is made at all, so the count stays at 1.
    EXPECT_EQ(1u, signedCount());
    EXPECT_EQ(NOT_INITIALIZED, KeyProvisioning::addNewPreKeys(5, dev, *identity, host));
    // One-time keys, in contrast, are made before the client is needed. The five stay in the store
    // although the call reports an error.
    EXPECT_EQ(5, KeyProvisioning::getNumberOfPreKeys(host.store, nullptr));
}

TEST_F(Provisioning, RestOutcomeDecidesWhenAsked)
{
    ASSERT_EQ(SUCCESS, KeyProvisioning::createInitialSet(dev, *identity, host));
    host.withRest = true;
    host.xmpp.answer = false;
    // With the last argument true the REST result counts: the call succeeds although the XMPP
    // client answered false.
    EXPECT_EQ(SUCCESS, KeyProvisioning::updatePreKeys(dev, *identity, host, true));
    host.xmpp.answer = true;
    host.rest.answer = REST_HTTP_403;
    // The opposite case. The server's own code is not passed on; callers see only GENERIC_ERROR.
    EXPECT_EQ(GENERIC_ERROR, KeyProvisioning::updatePreKeys(dev, *identity, host, true));
    const int calls = host.rest.calls;
    // With false the failing server is not called, and the result is that of the XMPP client.
    EXPECT_EQ(SUCCESS, KeyProvisioning::updatePreKeys(dev, *identity, host, false));
    EXPECT_EQ(calls, host.rest.calls);
}

} // namespace
} // namespace ratchettest
