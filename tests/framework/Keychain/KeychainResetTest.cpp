#include "KeychainTestSupport.h"

#include <framework/Keychain/IMUserData.h>
#include <framework/Keychain/RESTUserData.h>

#include "platform/DefaultsSuite.h"

#include <set>

namespace {

using framework::QZKeychain;
using keychaintest::KeychainFixture;

struct Reset : KeychainFixture {
    keychaintest::TempFolder folder;
    std::shared_ptr<platform::DefaultsSuite> preferences;

    void SetUp() override {
        KeychainFixture::SetUp();
        preferences = platform::DefaultsSuite::atPath(folder.path() / "standard.json");
        ASSERT_TRUE(preferences->set("someSetting", std::string("x")).ok());
    }

    void storeAccount(bool withKey) {
        if (withKey) {
            ASSERT_TRUE(keychain->setImDataBaseKey(QZKeychain::Bytes(32, 7)).ok());
        }
        ASSERT_TRUE(keychain->setImUserData(std::make_shared<framework::IMUserData>("h", "u", "p")).ok());
        framework::VelistoAuthToken token{"a", "b", "r", {1.0}, {}, {}, {}, {}};
        ASSERT_TRUE(keychain->updateRestUserData(std::make_shared<framework::RESTUserData>("rest", token)).ok());
        ASSERT_TRUE(keychain->setAuthInfo(framework::AuthInfo{"d", "i", "c", "s", "ss", "w", "p", "im", 1}).ok());
        ASSERT_TRUE(keychain->setDisplayUsername(std::string("n")).ok());
        ASSERT_TRUE(keychain->setUserPassword(std::string("pw")).ok());
        // An item of ours that the store's names do not cover.
        ASSERT_TRUE(store->write("QZKeychainLegacy", "other.group", "{}").ok());
    }
};

TEST_F(Reset, KeepsOnlyTheDatabaseKeyAndTheMigrationFlag) {
    storeAccount(true);
    keychain->resetAppData(preferences);
    keychain->resetAppData(preferences);  // a second reset leaves the same state

    EXPECT_EQ(keychain->imDataBaseKey(), QZKeychain::Bytes(32, 7));
    EXPECT_EQ(keychain->imUserData(), nullptr);
    EXPECT_EQ(keychain->restUserData(true), nullptr);
    EXPECT_EQ(keychain->restUserData(false), nullptr);
    EXPECT_EQ(keychain->authInfo(), std::nullopt);
    EXPECT_EQ(keychain->displayUsername(), std::nullopt);
    EXPECT_EQ(keychain->userPassword(), std::nullopt);
    EXPECT_TRUE(keychain->keychainMigrationCompleted());
    EXPECT_FALSE(keychain->isQuorvinTestAccount());

    std::set<std::string> accounts;
    for (const auto& [id, data] : store->items()) accounts.insert(id.first);
    EXPECT_EQ(accounts, (std::set<std::string>{"QZKeychainIMDataBaseKey", "QZKeychainKeychainMigrationCompleted"}));
    EXPECT_TRUE(preferences->dictionaryRepresentation().empty());

    // A new process (a fresh cache) reads the same.
    QZKeychain fresh(options());
    EXPECT_EQ(fresh.imDataBaseKey(), QZKeychain::Bytes(32, 7));
    EXPECT_EQ(fresh.imUserData(), nullptr);
}

TEST_F(Reset, WithoutAKeyNoKeyIsStored) {
    storeAccount(false);
    EXPECT_FALSE(keychain->keychainMigrationCompleted());
    keychain->resetAppData(preferences);
    EXPECT_EQ(keychain->imDataBaseKey(), std::nullopt);
    QZKeychain fresh(options());
    EXPECT_EQ(fresh.imDataBaseKey(), std::nullopt);
    EXPECT_TRUE(fresh.keychainMigrationCompleted());
}

TEST_F(Reset, AnUnreadableKeychainIsLeftAlone) {
    storeAccount(true);
    QZKeychain fresh(options());  // nothing cached
    const auto before = store->items();
    store->setFailure(platform::KeychainStatus::unavailable);
    fresh.resetAppData(preferences);
    store->setFailure(std::nullopt);
    EXPECT_EQ(store->items(), before);
    EXPECT_FALSE(preferences->dictionaryRepresentation().empty());
}

}  // namespace
