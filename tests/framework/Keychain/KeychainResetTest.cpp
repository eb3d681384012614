/*
 * Checks what a reset of the app data removes, what it keeps, and what is left when it cannot
 * finish. Most tests fill the in-memory store with a full account, call resetAppData, and look at
 * the result through the same keychain, a fresh one, or the raw items. The last test needs a
 * process that really dies, so it starts this test binary again as a helper. Parent and helper
 * share a file store in the fixture's temporary folder, whose path travels in an environment
 * variable.
 */
#include "KeychainTestSupport.h"

#include <framework/Keychain/IMUserData.h>
#include <framework/Keychain/RESTUserData.h>

#include "platform/DefaultsSuite.h"
#include "platform/FileKeychain.h"
#include "testsupport/ChildProcess.h"

#include <csignal>
#include <cstdlib>
#include <set>

namespace {

using framework::QZKeychain;
using keychaintest::KeychainFixture;

struct Reset : KeychainFixture {
    keychaintest::TempFolder folder;
    std::shared_ptr<platform::DefaultsSuite> preferences;

    // The base SetUp comes first because it creates the keychain. The one setting stored here
    // gives the later checks for emptied or untouched preferences something to detect.
    void SetUp() override {
        KeychainFixture::SetUp();
        preferences = platform::DefaultsSuite::atPath(folder.path() / "standard.json");
        ASSERT_TRUE(preferences->set("someSetting", std::string("x")).ok());
    }

    // Writes a complete account; withKey decides whether a database key exists too. The ASSERTs
    // end just this helper on failure, not the calling test, though the failure is still recorded.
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
    // Both values of the argument are tried, so neither way of reading may bring the old login
    // back.
    EXPECT_EQ(keychain->restUserData(false), nullptr);
    EXPECT_EQ(keychain->authInfo(), std::nullopt);
    EXPECT_EQ(keychain->displayUsername(), std::nullopt);
    EXPECT_EQ(keychain->userPassword(), std::nullopt);
    EXPECT_TRUE(keychain->keychainMigrationCompleted());
    EXPECT_FALSE(keychain->isQuorvinTestAccount());

    // Items are keyed by account and group, and only the account name is collected. Comparing the
    // whole set also proves that the item under "other.group" is gone, which the getters above
    // could not show.
    std::set<std::string> accounts;
    for (const auto& [id, data] : store->items()) accounts.insert(id.first);
    EXPECT_EQ(accounts, (std::set<std::string>{"QZKeychainIMDataBaseKey", "QZKeychainKeychainMigrationCompleted"}));
    EXPECT_TRUE(preferences->dictionaryRepresentation().empty());

    // A new process (a fresh cache) reads the same.
    QZKeychain fresh(options());
    EXPECT_EQ(fresh.imDataBaseKey(), QZKeychain::Bytes(32, 7));
    EXPECT_EQ(fresh.imUserData(), nullptr);
}

// The reset sets the migration flag even when there was no key to keep. The absent key must stay
// absent, in a fresh keychain as well, and not turn into an empty stored item.
TEST_F(Reset, WithoutAKeyNoKeyIsStored) {
    storeAccount(false);
    EXPECT_FALSE(keychain->keychainMigrationCompleted());
    keychain->resetAppData(preferences);
    EXPECT_EQ(keychain->imDataBaseKey(), std::nullopt);
    QZKeychain fresh(options());
    EXPECT_EQ(fresh.imDataBaseKey(), std::nullopt);
    EXPECT_TRUE(fresh.keychainMigrationCompleted());
}

// With nothing cached and the store unavailable, the reset cannot learn whether there is a key to
// keep. Deleting anyway could lose the key, so neither the items nor the preferences may change.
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

// The file store, ended by SIGKILL as soon as a wholesale removal returns:
// a reset that dies between its steps.
class KilledAfterRemoval final : public platform::KeychainStore {
public:
    explicit KilledAfterRemoval(const std::filesystem::path& folder) : files_(folder) {}
    std::string_view kind() const override { return "file"; }
    platform::KeychainData read(std::string_view account, std::string_view group) override {
        return files_.read(account, group);
    }
    platform::KeychainReply write(std::string_view account, std::string_view group, std::string_view data) override {
        return files_.write(account, group, data);
    }
    platform::KeychainReply remove(std::string_view account, std::string_view group) override {
        return files_.remove(account, group);
    }
    platform::KeychainReply removeAllExcept(const std::vector<platform::KeychainItemName>& keep) override {
        files_.removeAllExcept(keep);
        // SIGKILL cannot be caught, so no destructor, flush or later reset step runs. What the
        // file store holds when the removal returns is all that a restart will find.
        std::raise(SIGKILL);
        return {};
    }

private:
    platform::FileKeychain files_;
};

// Carries the store folder to the helper and also marks the process as one; without it the helper
// test skips itself.
constexpr const char* kResetHelperEnv = "CALVORIA_KEYCHAIN_RESET_FOLDER";

// The killed process's side; skipped unless the test below started it.
TEST(ResetHelper, DISABLED_ResetKilledAfterRemoval) {
    const char* folder = std::getenv(kResetHelperEnv);
    if (folder == nullptr) GTEST_SKIP() << "only run as a helper";
    QZKeychain::Options options;
    options.store = std::make_shared<KilledAfterRemoval>(folder);
    options.logger = qvlogging::Logger::create("reset-helper");
    QZKeychain keychain(options);
    ASSERT_TRUE(keychain.setImDataBaseKey(QZKeychain::Bytes(32, 9)).ok());
    ASSERT_TRUE(keychain.setUserPassword(std::string("pw")).ok());
    keychain.resetAppData(nullptr);
    // Reached only if the reset returns, which means it never called removeAllExcept.
    FAIL() << "the store did not end the process";
}

TEST_F(Reset, AResetKilledBetweenItsStepsKeepsTheChatKey) {
    testsupport::ChildProcess::Options child;
    // The link names the running test binary itself, so parent and helper are the same build.
    child.program = std::filesystem::read_symlink("/proc/self/exe").string();
    // Both flags are needed: the filter selects the helper, and tests with the DISABLED_ prefix do
    // not run without the first flag.
    child.args = {"--gtest_also_run_disabled_tests", "--gtest_filter=ResetHelper.DISABLED_ResetKilledAfterRemoval"};
    child.env[kResetHelperEnv] = (folder.path() / "Keychain").string();
    auto finished = testsupport::ChildProcess::run(child, std::chrono::seconds(30));
    ASSERT_TRUE(finished.ok());
    // Death by signal 9 is reported as 128 + 9 = 137. A helper that was skipped or finished
    // normally would exit differently, so this test cannot pass without the kill.
    ASSERT_EQ(finished.value().exitStatus, 128 + SIGKILL) << finished.value().process->logTail();

    platform::FileKeychain files(folder.path() / "Keychain");
    // The missing password proves that the removal took place before the process died.
    EXPECT_EQ(files.read("QZKeychainuserPassword", group()).status, platform::KeychainStatus::notFound);
    // The local variable hides the fixture's method of the same name, hence this->. The store is
    // then replaced by one over the files the helper left behind.
    QZKeychain::Options options = this->options();
    options.store = std::make_shared<platform::FileKeychain>(folder.path() / "Keychain");
    QZKeychain restarted(options);
    // The helper stored bytes of 9, so a match can only come from its files.
    EXPECT_EQ(restarted.imDataBaseKey(), QZKeychain::Bytes(32, 9));
}

}  // namespace
