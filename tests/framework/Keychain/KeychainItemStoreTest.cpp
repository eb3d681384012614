#include "KeychainTestSupport.h"

#include <mutex>
#include <thread>

#include <framework/Keychain/IMUserData.h>
#include <framework/Keychain/KeyChainEntryOptional.h>
#include <framework/Keychain/RPCUserData.h>

namespace {

using framework::QZKeychain;
using Key = framework::QZKeychainKey;
using keychaintest::KeychainFixture;

using ItemStore = KeychainFixture;

TEST_F(ItemStore, StoresExactDocumentsUnderPrefixedAccounts) {
    ASSERT_TRUE(keychain->setDisplayUsername(std::string("Jane \"J\" Doe")).ok());
    ASSERT_TRUE(keychain->setKeychainMigrationCompleted(true).ok());
    ASSERT_TRUE(keychain->save(std::optional<std::int64_t>(12), Key::maximumLenghtOfInternalNumbers).ok());
    QZKeychain::Bytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(keychain->setImDataBaseKey(key).ok());
    ASSERT_TRUE(keychain->setImUserData(std::make_shared<framework::IMUserData>("xmpp.example", "u7", "pw")).ok());
    ASSERT_TRUE(keychain->setRpcUserData(std::make_shared<framework::RPCUserData>("rpc.example", "s1", std::nullopt)).ok());
    ASSERT_TRUE(keychain->updateSipUserData(framework::OPBJCSIPUserData("pbx", "secret", "201b")).ok());

    EXPECT_EQ(stored("DisplayUserName"), R"({"item":"Jane \"J\" Doe"})");
    EXPECT_EQ(stored("KeychainMigrationCompleted"), R"({"item":true})");
    EXPECT_EQ(stored("maximumLenghtOfInternalNumbers"), R"({"item":12})");
    EXPECT_EQ(stored("IMDataBaseKey"), R"({"item":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="})");
    EXPECT_EQ(stored("IMUserData"), R"({"item":{"host":"xmpp.example","password":"pw","username":"u7"}})");
    EXPECT_EQ(stored("RPCUserData"), R"({"item":{"host":"rpc.example","sessionID":"s1"}})");
    EXPECT_EQ(stored("SIPUserData"),
              R"({"item":{"host":"pbx","password":"secret","tlsPort":5061,"username":"201b","valid":true}})");
    // Every item lives in the shared group; nothing else was written.
    EXPECT_EQ(store->items().size(), 7u);
    for (const auto& [id, data] : store->items()) EXPECT_EQ(id.second, group());
}

TEST_F(ItemStore, UndecodableItemsReadAsNothingAndAreLeftAlone) {
    struct Case {
        const char* item;
        const char* document;
    };
    const Case cases[] = {
        {"maximumLenghtOfInternalNumbers", R"({"item":"12"})"},
        {"maximumLenghtOfInternalNumbers", R"({"other":12})"},
        {"maximumLenghtOfInternalNumbers", R"(not json)"},
        {"maximumLenghtOfInternalNumbers", R"({"item":12.5})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        putStored(c.item, c.document);
        const int before = capture->count("Error in getting Item maximumLenghtOfInternalNumbers ");
        EXPECT_EQ(keychain->loadItem<std::int64_t>(Key::maximumLenghtOfInternalNumbers), std::nullopt);
        EXPECT_EQ(capture->count("Error in getting Item maximumLenghtOfInternalNumbers "), before + 1);
        EXPECT_EQ(stored(c.item), c.document);
    }
    // Members other than "item" are ignored.
    putStored("maximumLenghtOfInternalNumbers", R"({"x":"y","item":7})");
    EXPECT_EQ(keychain->loadItem<std::int64_t>(Key::maximumLenghtOfInternalNumbers), 7);
}

// The JSON parser's own messages quote the document up to the error: a
// damaged item or a bad server answer must not put a password in the log.
TEST_F(ItemStore, DecodingErrorsLogNoTextOfTheDocument) {
    const std::vector<std::pair<const char*, std::string>> damaged = {
        {"SIPUserData", R"({"item":{"host":"h","password":"hunter2-sip-pass)"},
        {"SIPUserData", R"({"item":{"host":"h","password":"hunter2-sip-pass"} x)"},
        {"userPassword", R"({"item":"hunter2-user-pass)"},
        {"userPassword", R"({"item":["hunter2-user-pass"]})"},
        {"IMDataBaseKey", R"({"item":"hunter2-not-base64"})"},
    };
    for (const auto& [item, document] : damaged) putStored(item, document);
    EXPECT_EQ(keychain->sipUserData(), std::nullopt);
    EXPECT_EQ(keychain->userPassword(), std::nullopt);
    EXPECT_EQ(keychain->imDataBaseKey(), std::nullopt);
    EXPECT_FALSE(keychain->setAuthInfoData(R"({"displayName":"J","sipPassword":"hunter2-auth-pass)").ok());
    EXPECT_FALSE(keychain->setAuthInfoData(R"({"displayName":"J","sipPassword":"hunter2-auth-pass",})").ok());

    EXPECT_TRUE(capture->anyContains("Error in getting Item SIPUserData not valid JSON (at byte"));
    EXPECT_TRUE(capture->anyContains("Error in getting Item userPassword"));
    EXPECT_TRUE(capture->anyContains("QZKeychain decode AuthInfo Codable did fail with error:  not valid JSON (at byte"));
    for (const auto& line : capture->lines()) EXPECT_EQ(line.second.find("hunter2"), std::string::npos) << line.second;
}

TEST_F(ItemStore, CachedReadsDoNotReachTheStoreUntilBypassed) {
    ASSERT_TRUE(keychain->setDisplayUsername(std::string("alice")).ok());
    const int reads = store->readCount();
    EXPECT_EQ(keychain->displayUsername(), "alice");
    EXPECT_EQ(store->readCount(), reads);

    // Another process changes the item: the cache keeps the old value until a
    // read bypasses it, which then refreshes the cache.
    putStored("DisplayUserName", R"({"item":"bob"})");
    EXPECT_EQ(keychain->displayUsername(), "alice");
    EXPECT_EQ(keychain->loadItem<std::string>(Key::displayUsername, true), "bob");
    keychain->drainCacheQueue();
    EXPECT_EQ(keychain->displayUsername(), "bob");

    // A missing item read past the cache leaves the cached entry.
    store->remove("QZKeychainDisplayUserName", group());
    EXPECT_EQ(keychain->loadItem<std::string>(Key::displayUsername, true), std::nullopt);
    EXPECT_EQ(keychain->displayUsername(), "bob");
}

TEST_F(ItemStore, SavingNothingDeletesTheItemAndTheCacheEntry) {
    ASSERT_TRUE(keychain->setUserPassword(std::string("pw")).ok());
    ASSERT_TRUE(keychain->setUserPassword(std::nullopt).ok());
    EXPECT_EQ(stored("userPassword"), std::nullopt);
    const int reads = store->readCount();
    EXPECT_EQ(keychain->userPassword(), std::nullopt);
    EXPECT_EQ(store->readCount(), reads + 1);  // a miss goes to the store
    // Deleting what is not there is no failure.
    EXPECT_TRUE(keychain->setUserPassword(std::nullopt).ok());
}

TEST_F(ItemStore, CacheEntryOfAnotherTypeIsAMiss) {
    ASSERT_TRUE(keychain->save(std::optional<std::string>("12"), Key::maximumLenghtOfInternalNumbers).ok());
    putStored("maximumLenghtOfInternalNumbers", R"({"item":12})");
    EXPECT_EQ(keychain->loadItem<std::int64_t>(Key::maximumLenghtOfInternalNumbers), 12);
    keychain->drainCacheQueue();
    // The entry now holds the integer.
    EXPECT_EQ(keychain->loadItem<std::string>(Key::maximumLenghtOfInternalNumbers), std::nullopt);
}

TEST_F(ItemStore, ObjectRecordsAreSharedThroughTheCache) {
    auto account = std::make_shared<framework::IMUserData>("h", "u", "p");
    ASSERT_TRUE(keychain->setImUserData(account).ok());
    EXPECT_EQ(keychain->imUserData().get(), account.get());
}

TEST_F(ItemStore, SampledReloadRunsForOneDrawInAHundredAndLogsAMissingItem) {
    ASSERT_TRUE(keychain->setAccountName(std::string("acct")).ok());
    for (std::uint32_t draw : {1u, 99u, 101u, 4294967295u}) {
        nextRandom = draw;
        EXPECT_EQ(keychain->accountName(), "acct");
    }
    EXPECT_TRUE(background.empty());

    nextRandom = 200;
    putStored("AccountName", R"({"item":"changed"})");
    EXPECT_EQ(keychain->accountName(), "acct");  // the hit is not delayed
    ASSERT_EQ(background.size(), 1u);
    runBackground();
    nextRandom = 1;
    EXPECT_EQ(keychain->accountName(), "changed");

    // Deleted by another process: the reload logs and the cache keeps its value.
    store->remove("QZKeychainAccountName", group());
    nextRandom = 0;
    EXPECT_EQ(keychain->accountName(), "changed");
    runBackground();
    EXPECT_EQ(capture->count("error in reloading cache"), 1);
    nextRandom = 1;
    EXPECT_EQ(keychain->accountName(), "changed");
}

TEST_F(ItemStore, FailedSavesAreReportedAndLoggedWithoutTheValue) {
    store->setFailure(platform::KeychainStatus::unavailable);
    auto result = keychain->setUserPassword(std::string("hunter2"));
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(capture->anyContains("Could not save item userPassword"));
    for (const auto& line : capture->lines()) EXPECT_EQ(line.second.find("hunter2"), std::string::npos);

    // An item that is not encodable (text that is not UTF-8) is refused too.
    store->setFailure(std::nullopt);
    EXPECT_FALSE(keychain->setDisplayUsername(std::string("\xff\xfe")).ok());
    EXPECT_TRUE(capture->anyContains("Error in writing item DisplayUserName "));
    EXPECT_EQ(stored("DisplayUserName"), std::nullopt);
}

// A store that refuses writes: the process must not read back a value the
// keychain never took (the next start would not find it).
TEST_F(ItemStore, ARefusedWriteLeavesTheCacheAsItWas) {
    ASSERT_TRUE(keychain->setAccountName(std::string("kept")).ok());
    for (auto status : {platform::KeychainStatus::failed, platform::KeychainStatus::unavailable}) {
        store->setWriteFailure(status);
        EXPECT_FALSE(keychain->setAccountName(std::string("lost")).ok());
        keychain->drainCacheQueue();
        EXPECT_EQ(keychain->accountName(), "kept");
        store->setWriteFailure(std::nullopt);
        EXPECT_EQ(keychain->lookupItem<std::string>(Key::accountName, true).value, "kept");
    }
    // A refused delete, though, counts as done: nothing deleted comes back.
    store->setWriteFailure(platform::KeychainStatus::failed);
    EXPECT_FALSE(keychain->setAccountName(std::nullopt).ok());
    store->setWriteFailure(std::nullopt);
    EXPECT_EQ(keychain->lookupItem<std::string>(Key::accountName, true).value, std::nullopt);
    // A value that cannot be encoded leaves the cache alone as well.
    ASSERT_TRUE(keychain->setDisplayUsername(std::string("name")).ok());
    EXPECT_FALSE(keychain->setDisplayUsername(std::string("\xff")).ok());
    keychain->drainCacheQueue();
    EXPECT_EQ(keychain->displayUsername(), "name");
}

// A delete that a locked keyring refuses still empties the cache: what a
// logout removed is never answered from memory.
TEST_F(ItemStore, ADeleteRefusedByALockedKeyringStillEmptiesTheCache) {
    ASSERT_TRUE(keychain->setAccountName(std::string("old")).ok());
    store->setFailure(platform::KeychainStatus::unavailable);
    EXPECT_FALSE(keychain->setAccountName(std::nullopt).ok());
    EXPECT_EQ(keychain->accountName(), std::nullopt);
    // Nor from the keyring once it allows reads again: the refused delete
    // counts as done.
    EXPECT_EQ(keychain->lookupItem<std::string>(Key::accountName).status, framework::KeychainLookupStatus::notFound);
}

// The in-memory store, locked until unlock(); the unlock is reported from
// inside the read that finds it locked, as a watch whose first look comes at
// once may report it before the reader asks to wait.
class UnlockedDuringTheRead final : public platform::KeychainStore {
public:
    explicit UnlockedDuringTheRead(std::shared_ptr<platform::MemoryKeychain> items) : items_(std::move(items)) {}
    std::function<void()> reportUnlock;
    bool locked = true;
    std::string_view kind() const override { return "memory"; }
    platform::KeychainData read(std::string_view account, std::string_view group) override {
        if (!locked) return items_->read(account, group);
        locked = false;
        if (reportUnlock) reportUnlock();
        return {platform::KeychainStatus::unavailable, {}, "the keyring is locked"};
    }
    platform::KeychainReply write(std::string_view account, std::string_view group, std::string_view data) override {
        return items_->write(account, group, data);
    }
    platform::KeychainReply remove(std::string_view account, std::string_view group) override {
        return items_->remove(account, group);
    }
    platform::KeychainReply removeAllExcept(const std::vector<platform::KeychainItemName>& keep) override {
        return items_->removeAllExcept(keep);
    }

private:
    std::shared_ptr<platform::MemoryKeychain> items_;
};

TEST_F(ItemStore, AnUnlockReportedBeforeTheWaiterAsksIsNotMissed) {
    ASSERT_TRUE(keychain->setAccountName(std::string("ann")).ok());
    auto lockable = std::make_shared<UnlockedDuringTheRead>(store);
    auto o = options();
    o.store = lockable;
    keychain = std::make_unique<framework::QZKeychain>(o);
    lockable->reportUnlock = [this] { keychain->storeUnlocked(); };

    EXPECT_EQ(keychain->lookupItem<std::string>(Key::accountName, true).status,
              framework::KeychainLookupStatus::unavailable);
    int runs = 0;
    keychain->whenStoreUnlocked([&] { ++runs; });
    EXPECT_EQ(runs, 1) << "the unlock seen during the locked read was lost";
    EXPECT_EQ(keychain->lookupItem<std::string>(Key::accountName, true).value, "ann");

    // A later locked read waits for an unlock of its own.
    lockable->locked = true;
    lockable->reportUnlock = nullptr;
    EXPECT_EQ(keychain->lookupItem<std::string>(Key::accountName, true).status,
              framework::KeychainLookupStatus::unavailable);
    keychain->whenStoreUnlocked([&] { ++runs; });
    EXPECT_EQ(runs, 1);
    keychain->storeUnlocked();
    EXPECT_EQ(runs, 2);
}

TEST_F(ItemStore, WithoutAccessGroupSavesOnlyReachTheCacheAndSaySo) {
    auto o = options();
    o.probe = std::make_shared<keychaintest::NoGroupServices>();
    QZKeychain isolated(o);
    EXPECT_FALSE(isolated.setDisplayUsername(std::string("a")).ok());
    EXPECT_FALSE(isolated.setDisplayUsername(std::string("b")).ok());
    EXPECT_EQ(capture->count("Could not Save Item. No Keychain Group Found."), 1);
    EXPECT_EQ(isolated.displayUsername(), "b");
    EXPECT_TRUE(store->items().empty());
    EXPECT_EQ(isolated.lookupItem<std::string>(Key::accountName).status, framework::KeychainLookupStatus::unavailable);
}

TEST_F(ItemStore, LookupTellsMissingFromUnavailable) {
    EXPECT_EQ(keychain->lookupItem<std::string>(Key::accountName).status, framework::KeychainLookupStatus::notFound);
    store->setFailure(platform::KeychainStatus::unavailable);
    EXPECT_EQ(keychain->lookupItem<std::string>(Key::accountName).status, framework::KeychainLookupStatus::unavailable);
}

// Every read sets the unreadable flag from its own outcome, a refused or
// malformed answer as much as a silent keyring, and each change is published
// once.
TEST_F(ItemStore, EachReadSetsTheUnreadableFlagFromItsOutcome) {
    std::vector<bool> published;
    auto watch = keychain->storedItemsUnreadablePublisher().subscribe([&](bool value) { published.push_back(value); });
    ASSERT_TRUE(keychain->setAccountName(std::string("jane")).ok());
    struct Case {
        std::optional<platform::KeychainStatus> failure;
        Key key;
        bool unreadable;
    };
    const Case cases[] = {
        {platform::KeychainStatus::failed, Key::accountName, true},
        {std::nullopt, Key::accountName, false},  // found
        {platform::KeychainStatus::unavailable, Key::accountName, true},
        {platform::KeychainStatus::failed, Key::accountName, true},  // still, not published again
        {std::nullopt, Key::displayUsername, false},                 // missing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure ? std::string(platform::describe(*c.failure)) : std::string("answered"));
        store->setFailure(c.failure);
        (void)keychain->lookupItem<std::string>(c.key, true);
        EXPECT_EQ(keychain->storedItemsUnreadable(), c.unreadable);
    }
    EXPECT_EQ(published, (std::vector<bool>{false, true, false, true, false}));
}

// Reads on several threads, some refused: the last change published is the
// flag itself, so a screen following it is not left with a stale value.
TEST_F(ItemStore, TheLastPublishedUnreadableValueIsTheFlag) {
    std::mutex mutex;
    std::vector<bool> published;
    auto watch = keychain->storedItemsUnreadablePublisher().subscribe([&](bool value) {
        std::lock_guard lock(mutex);
        published.push_back(value);
    });
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([this, t] {
            for (int i = 0; i < 200; ++i) {
                if (t == 0) store->setFailure(i % 2 ? std::optional(platform::KeychainStatus::failed) : std::nullopt);
                (void)keychain->lookupItem<std::string>(Key::accountName, true);
            }
        });
    }
    for (auto& reader : readers) reader.join();
    std::lock_guard lock(mutex);
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published.back(), keychain->storedItemsUnreadable());
    for (std::size_t i = 1; i < published.size(); ++i) EXPECT_NE(published[i], published[i - 1]) << i;
}

TEST_F(ItemStore, EntryWrapperReadsWritesAndDeletes) {
    framework::KeyChainEntryOptional<bool> entry(Key::ipTelephonyActiveMac, *keychain);
    EXPECT_EQ(entry.wrappedValue(), std::nullopt);
    ASSERT_TRUE(entry.modify([](std::optional<bool>& v) { v = true; }).ok());
    EXPECT_EQ(stored("ipTelephonyActiveMac"), R"({"item":true})");
    EXPECT_TRUE(keychain->ipTelephonyActiveMac());
    ASSERT_TRUE(entry.setWrappedValue(std::nullopt).ok());
    EXPECT_EQ(entry.wrappedValue(), std::nullopt);
    EXPECT_FALSE(keychain->ipTelephonyActiveMac());
}

TEST(KeychainKeys, RawValuesAreExactAndCaseSensitive) {
    EXPECT_EQ(framework::keychainKeyFromRawValue("IMUserData"), Key::imUserData);
    EXPECT_EQ(framework::keychainKeyFromRawValue("imUserData"), std::nullopt);
    EXPECT_EQ(framework::rawValue(Key::displayUsername), "DisplayUserName");
    for (auto key : framework::kAllKeychainKeys) EXPECT_EQ(framework::keychainKeyFromRawValue(framework::rawValue(key)), key);
}

}  // namespace
