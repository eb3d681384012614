// Deletes a locked keyring refuses: they count as done at once, in this run
// and the next (the names kept in a file), and are made once it allows it;
// a value written since is never deleted by the retry.

#include "KeychainTestSupport.h"

#include <fstream>

namespace {

using framework::KeychainLookupStatus;
using framework::QZKeychain;
using Key = framework::QZKeychainKey;

class RefusedDelete : public keychaintest::KeychainFixture {
protected:
    void SetUp() override {
        logger->add(capture);
        keychain = start();
    }
    // A keychain as a new process makes it over the same store and file.
    std::unique_ptr<QZKeychain> start() {
        auto o = options();
        o.refusedDeletesFile = file;
        return std::make_unique<QZKeychain>(o);
    }
    void writeFile(const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }
    KeychainLookupStatus accountName(QZKeychain& k) { return k.lookupItem<std::string>(Key::accountName, true).status; }

    keychaintest::TempFolder folder;
    std::filesystem::path file = folder.path() / "keychain-refused-deletes";
};

TEST_F(RefusedDelete, CountsAsDoneNowAndAtTheNextStartAndIsMadeOnceTheKeyringAllows) {
    ASSERT_TRUE(keychain->setAccountName(std::string("old")).ok());
    ASSERT_TRUE(keychain->setUserPassword(std::string("pw")).ok());
    store->setFailure(platform::KeychainStatus::unavailable);
    EXPECT_FALSE(keychain->setAccountName(std::nullopt).ok()) << "the refusal is still reported";
    EXPECT_FALSE(keychain->setUserPassword(std::nullopt).ok());
    EXPECT_EQ(accountName(*keychain), KeychainLookupStatus::notFound);
    EXPECT_EQ(keychain->userPassword(), std::nullopt);
    EXPECT_EQ(stored("AccountName"), R"({"item":"old"})") << "a locked keyring keeps it";

    // The next start, the keyring still locked: still deleted.
    keychain = start();
    EXPECT_EQ(accountName(*keychain), KeychainLookupStatus::notFound);
    EXPECT_EQ(keychain->userPassword(), std::nullopt);
    EXPECT_EQ(capture->count("A logout of an earlier run left keychain items"), 1);
    EXPECT_TRUE(std::filesystem::exists(file));

    // The unlock: the retry deletes both and the list goes.
    store->setFailure(std::nullopt);
    keychain->storeUnlocked();
    runBackground();
    EXPECT_EQ(stored("AccountName"), std::nullopt);
    EXPECT_EQ(stored("userPassword"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(capture->count("Deleted 2 keychain items a logout could not delete before"), 1);
}

// A start whose keyring is open again deletes them at its first read, with
// no unlock to wait for.
TEST_F(RefusedDelete, AnOpenKeyringAtTheNextStartDeletesThemAtTheFirstRead) {
    ASSERT_TRUE(keychain->setAccountName(std::string("old")).ok());
    store->setFailure(platform::KeychainStatus::unavailable);
    EXPECT_FALSE(keychain->setAccountName(std::nullopt).ok());
    store->setFailure(std::nullopt);
    keychain = start();
    EXPECT_EQ(accountName(*keychain), KeychainLookupStatus::notFound);
    EXPECT_EQ(stored("AccountName"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(file));
}

// A new login after the refused logout is kept: read back, and not deleted
// by the retry the unlock runs.
TEST_F(RefusedDelete, AValueWrittenAfterwardsIsReadAndNeverDeletedByTheRetry) {
    ASSERT_TRUE(keychain->setAccountName(std::string("old")).ok());
    store->setFailure(platform::KeychainStatus::unavailable);
    EXPECT_FALSE(keychain->setAccountName(std::nullopt).ok());
    store->setFailure(std::nullopt);
    ASSERT_TRUE(keychain->setAccountName(std::string("new")).ok());
    keychain->storeUnlocked();
    runBackground();
    EXPECT_EQ(stored("AccountName"), R"({"item":"new"})");
    keychain = start();
    EXPECT_EQ(keychain->lookupItem<std::string>(Key::accountName, true).value, std::optional<std::string>("new"));
}

// The list is read bounded and names only our items: a damaged or foreign
// file hides nothing else and deletes nothing else.
TEST_F(RefusedDelete, TheListFileIsReadBoundedAndNamesOnlyOurItems) {
    struct Case {
        std::string text;
        bool hidden;
    };
    const Case cases[] = {
        {"AccountName\n", true},
        {std::string("\xff\x00garbage\nAccountName", 21), true},
        {"accountname\nAccountName \n", false},
        {std::string(5000, 'A'), false},
        {std::string(4200, '\n') + "AccountName\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        putStored("AccountName", R"({"item":"kept"})");
        writeFile(c.text);
        keychain = start();
        EXPECT_EQ(accountName(*keychain), c.hidden ? KeychainLookupStatus::notFound : KeychainLookupStatus::found);
        EXPECT_EQ(stored("AccountName").has_value(), !c.hidden);
        EXPECT_EQ(keychain->lookupItem<std::string>(Key::userPassword, true).status, KeychainLookupStatus::notFound);
    }
}

}  // namespace
