// The keychain item store's back-ends: the encrypted file store, and the
// Secret Service store against a real gnome-keyring on a private session bus,
// and the store that waits for a Secret Service answering late.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>

#include "platform/FileKeychain.h"
#include "platform/KeychainStore.h"
#include "platform/SecretServiceKeychain.h"
#include "LateSecretService.h"
#include "SecretServiceSession.h"
#include "testsupport/TempDir.h"

namespace {

namespace fs = std::filesystem;
using platform::KeychainStatus;

unsigned modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeAll(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

struct FileStore : ::testing::Test {
    testsupport::TempDir dir = std::move(testsupport::TempDir::create("keychain").value());
    fs::path folder = dir.path() / "group" / "Keychain";
    platform::FileKeychain store{folder};
};

TEST_F(FileStore, KeepsPrivateEncryptedFiles) {
    ASSERT_TRUE(store.write("QZKeychainuserPassword", "g", R"({"item":"hunter2"})").ok());
    EXPECT_EQ(modeOf(folder), 0700u);
    const fs::path file = store.itemFile("QZKeychainuserPassword", "g");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(folder / ".key"), 0600u);
    const std::string first = readAll(file);
    EXPECT_EQ(first.find("hunter2"), std::string::npos);
    EXPECT_EQ(file.filename().string().find("userPassword"), std::string::npos);

    ASSERT_TRUE(store.write("QZKeychainuserPassword", "g", R"({"item":"hunter2"})").ok());
    EXPECT_NE(readAll(file), first);  // a fresh nonce per write

    auto read = store.read("QZKeychainuserPassword", "g");
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.data, R"({"item":"hunter2"})");
    // Another process (a second store on the folder) reads the same.
    platform::FileKeychain other(folder);
    EXPECT_EQ(other.read("QZKeychainuserPassword", "g").data, R"({"item":"hunter2"})");
}

TEST_F(FileStore, RefusesAlteredOrMovedFiles) {
    ASSERT_TRUE(store.write("a", "g", "secret-a").ok());
    ASSERT_TRUE(store.write("b", "g", "secret-b").ok());
    const fs::path fileA = store.itemFile("a", "g");
    std::string bytes = readAll(fileA);
    bytes[bytes.size() - 1] ^= 0x01;
    writeAll(fileA, bytes);
    EXPECT_EQ(store.read("a", "g").status, KeychainStatus::failed);

    // b's file under a's name: the account is bound to the ciphertext.
    fs::copy_file(store.itemFile("b", "g"), fileA, fs::copy_options::overwrite_existing);
    EXPECT_EQ(store.read("a", "g").status, KeychainStatus::failed);
    EXPECT_EQ(store.read("b", "g").data, "secret-b");
}

TEST_F(FileStore, SaysApartMissingAndUnavailable) {
    EXPECT_EQ(store.read("none", "g").status, KeychainStatus::notFound);
    EXPECT_EQ(store.remove("none", "g").status, KeychainStatus::notFound);
    ASSERT_TRUE(store.write("x", "g", "1").ok());
    ASSERT_TRUE(store.write("y", "h", "2").ok());
    ASSERT_TRUE(store.removeAll().ok());
    EXPECT_EQ(store.read("x", "g").status, KeychainStatus::notFound);
    EXPECT_EQ(store.read("y", "h").status, KeychainStatus::notFound);
    EXPECT_TRUE(fs::exists(folder / ".key"));

    ASSERT_TRUE(store.write("x", "g", "1").ok());
    ASSERT_TRUE(store.write("y", "h", "2").ok());
    ASSERT_TRUE(store.removeAllExcept({{"y", "h"}}).ok());
    EXPECT_EQ(store.read("x", "g").status, KeychainStatus::notFound);
    EXPECT_EQ(store.read("y", "h").data, "2");
    ASSERT_TRUE(store.remove("y", "h").ok());

    // A damaged key is never replaced: the store stops answering instead.
    ASSERT_TRUE(store.write("x", "g", "1").ok());
    writeAll(folder / ".key", "short");
    platform::FileKeychain reopened(folder);
    EXPECT_EQ(reopened.read("x", "g").status, KeychainStatus::unavailable);
    EXPECT_EQ(reopened.write("x", "g", "2").status, KeychainStatus::unavailable);
    EXPECT_EQ(readAll(folder / ".key"), "short");
}

// A crash between creating the key file and filling it left an empty or
// short file: with no item under it yet, it is replaced.
TEST_F(FileStore, AnEmptyOrShortKeyFileWithoutItemsIsReplaced) {
    for (const std::string damaged : {"", "short"}) {
        fs::create_directories(folder);
        writeAll(folder / ".key", damaged);
        platform::FileKeychain reopened(folder);
        auto written = reopened.write("a", "g", "secret");
        ASSERT_TRUE(written.ok()) << written.message;
        EXPECT_EQ(readAll(folder / ".key").size(), 32u);
        EXPECT_EQ(modeOf(folder / ".key"), 0600u);
        EXPECT_EQ(platform::FileKeychain(folder).read("a", "g").data, "secret");
        ASSERT_TRUE(reopened.remove("a", "g").ok());
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().filename().string().rfind(".tmp-", 0), std::string::npos) << entry.path();
    }
}

// A private session bus with an unlocked gnome-keyring, for the whole program
// (libsecret keeps one connection per process).
class SecretServiceEnvironment : public ::testing::Environment {
public:
    void SetUp() override { keychaintest::SecretServiceSession::start(); }
    void TearDown() override { keychaintest::SecretServiceSession::stop(); }
};

// A store of our test schema, once the daemon answers.
std::unique_ptr<platform::SecretServiceKeychain> connectSecretService() {
    std::unique_ptr<platform::SecretServiceKeychain> store;
    for (int attempt = 0; attempt < 50 && !store; ++attempt) {
        // A short bound, passed before the store is used: its cancellation
        // must not reach the open store.
        auto connected = platform::SecretServiceKeychain::connect("org.calvoria.test.QZKeychain",
                                                                  std::chrono::milliseconds(300));
        if (connected.ok()) {
            store = std::move(connected).value();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    return store;
}

TEST(SecretService, RoundTripVisibleToSecretToolAndResetSparesOtherSchemas) {
    auto store = connectSecretService();
    ASSERT_TRUE(store) << "no Secret Service on the private bus";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    EXPECT_EQ(store->read("QZKeychainAccountName", "g1").status, KeychainStatus::notFound);
    auto firstWrite = store->write("QZKeychainAccountName", "g1", R"({"item":"first"})");
    ASSERT_TRUE(firstWrite.ok()) << firstWrite.message;
    ASSERT_TRUE(store->write("QZKeychainAccountName", "g1", R"({"item":"second"})").ok());  // replaces
    EXPECT_EQ(store->read("QZKeychainAccountName", "g1").data, R"({"item":"second"})");

    auto lookup = keychaintest::secretTool({"lookup", "xdg:schema", "org.calvoria.test.QZKeychain", "account",
                              "QZKeychainAccountName", "group", "g1"});
    EXPECT_EQ(lookup, R"({"item":"second"})");

    // Another program's item with the same account and group. It carries one
    // attribute more: gnome-keyring's store replaces any item whose
    // attributes include the new item's, so with exactly ours it would
    // overwrite our item rather than sit beside it.
    testsupport::ChildProcess::Options other;
    other.program = "sh";
    other.args = {"-c", "printf other-secret | secret-tool store --label=other account QZKeychainAccountName group g1 "
                        "program other"};
    auto stored = testsupport::ChildProcess::run(other, std::chrono::seconds(20));
    ASSERT_TRUE(stored.ok());
    ASSERT_EQ(stored.value().exitStatus, 0) << stored.value().process->logTail();

    ASSERT_TRUE(store->write("QZKeychainuserPassword", "g2", "pw").ok());
    ASSERT_TRUE(store->write("QZKeychainIMDataBaseKey", "g1", "key").ok());
    ASSERT_TRUE(store->removeAllExcept({{"QZKeychainIMDataBaseKey", "g1"}}).ok());
    EXPECT_EQ(store->read("QZKeychainAccountName", "g1").status, KeychainStatus::notFound);
    EXPECT_EQ(store->read("QZKeychainuserPassword", "g2").status, KeychainStatus::notFound);
    EXPECT_EQ(store->read("QZKeychainIMDataBaseKey", "g1").data, "key");
    ASSERT_TRUE(store->removeAll().ok());
    EXPECT_EQ(store->read("QZKeychainIMDataBaseKey", "g1").status, KeychainStatus::notFound);
    auto spared = keychaintest::secretTool({"lookup", "account", "QZKeychainAccountName", "group", "g1", "program", "other"});
    EXPECT_EQ(spared, "other-secret");
    EXPECT_EQ(store->remove("QZKeychainAccountName", "g1").status, KeychainStatus::notFound);
}

// A read that finds the keyring locked watches it: once the user unlocks it
// the store says so by itself, once per locked spell, and reads answer again.
TEST(SecretService, AReadOfALockedKeyringWatchesForTheUnlock) {
    auto store = connectSecretService();
    ASSERT_TRUE(store) << "no Secret Service on the private bus";
    std::mutex mutex;
    std::condition_variable changed;
    int unlocks = 0;
    store->watchForUnlock([&] {
        std::lock_guard lock(mutex);
        ++unlocks;
        changed.notify_all();
    });
    auto unlocksReach = [&](int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return unlocks >= count; });
    };
    auto& keyring = *keychaintest::SecretServiceSession::keyring;
    ASSERT_TRUE(store->write("QZKeychainRESTUserData", "g1", "login").ok());

    for (int spell = 1; spell <= 2; ++spell) {
        ASSERT_TRUE(keyring.lock()) << keyring.logTail();
        const auto locked = store->read("QZKeychainRESTUserData", "g1");
        EXPECT_EQ(locked.status, KeychainStatus::unavailable);
        EXPECT_EQ(locked.message, "the keyring is locked");
        EXPECT_TRUE(locked.data.empty());
        EXPECT_EQ(store->read("QZKeychainRESTUserData", "g1").status, KeychainStatus::unavailable);
        ASSERT_TRUE(keyring.unlock()) << keyring.logTail();
        ASSERT_TRUE(unlocksReach(spell)) << "the unlock went unnoticed in spell " << spell;
        EXPECT_EQ(store->read("QZKeychainRESTUserData", "g1").data, "login");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard lock(mutex);
    EXPECT_EQ(unlocks, 2) << "each locked spell is told once, however many reads found it locked";
    ASSERT_TRUE(store->removeAll().ok());
}

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SecretServiceEnvironment);

// A store that answered late, let go of from inside its own `answered` (a
// waiter dropping the last reference on the asking thread), ends at once
// rather than waiting for the call it is in.
TEST(LateSecretServiceStore, LetGoOfFromItsOwnAnswerEndsAtOnce) {
    auto dir = testsupport::TempDir::create("late-store").value();
    auto answered = std::make_shared<std::promise<KeychainStatus>>();
    auto holder = std::make_shared<std::shared_ptr<platform::LateSecretService>>();
    auto connect = [folder = dir.path() / "Keychain"]() -> std::shared_ptr<platform::KeychainStore> {
        return std::make_shared<platform::FileKeychain>(folder);
    };
    *holder = std::make_shared<platform::LateSecretService>("not yet", connect, [holder, answered] {
        const auto status = (*holder)->write("account", "group", "secret").status;
        holder->reset();
        answered->set_value(status);
    });
    EXPECT_EQ((*holder)->read("account", "group").status, KeychainStatus::unavailable);
    auto ended = answered->get_future();
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the store's end waited for itself";
    EXPECT_EQ(ended.get(), KeychainStatus::success);
}

}  // namespace
