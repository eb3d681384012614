// The keychain item store's back-ends: the encrypted file store, and the
// Secret Service store against a real gnome-keyring on a private session bus.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/FileKeychain.h"
#include "platform/KeychainStore.h"
#include "platform/SecretServiceKeychain.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/DbusSession.h"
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

    // A damaged key is never replaced: the store stops answering instead.
    ASSERT_TRUE(store.write("x", "g", "1").ok());
    writeAll(folder / ".key", "short");
    platform::FileKeychain reopened(folder);
    EXPECT_EQ(reopened.read("x", "g").status, KeychainStatus::unavailable);
    EXPECT_EQ(reopened.write("x", "g", "2").status, KeychainStatus::unavailable);
    EXPECT_EQ(readAll(folder / ".key"), "short");
}

// A private session bus with an unlocked gnome-keyring, for the whole program
// (libsecret keeps one connection per process).
class SecretServiceEnvironment : public ::testing::Environment {
public:
    static inline std::unique_ptr<testsupport::DbusSession> bus;
    static inline std::unique_ptr<testsupport::TempDir> home;
    static inline std::unique_ptr<testsupport::ChildProcess> keyring;

    void SetUp() override {
        auto session = testsupport::DbusSession::start();
        ASSERT_TRUE(session.ok()) << session.error();
        bus = std::move(session).value();
        home = std::make_unique<testsupport::TempDir>(std::move(testsupport::TempDir::create("keyring").value()));
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
        ::setenv("HOME", home->path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home->path() / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", home->path().c_str(), 1);
        testsupport::ChildProcess::Options daemon;
        daemon.program = "sh";
        // In the foreground, so that stopping the child's group ends it.
        daemon.args = {"-c", "printf pw | exec gnome-keyring-daemon --foreground --unlock --components=secrets "
                             "--control-directory=" + (home->path() / "keyring").string()};
        auto started = testsupport::ChildProcess::spawn(daemon);
        ASSERT_TRUE(started.ok()) << started.error();
        keyring = std::move(started).value();
        // Ask only once our daemon owns the name: an earlier call would have
        // the bus start another, locked keyring. Its login keyring becomes the
        // default one shortly after.
        auto ask = [](std::vector<std::string> args) {
            testsupport::ChildProcess::Options options;
            options.program = "dbus-send";
            options.args = {"--session", "--print-reply"};
            options.args.insert(options.args.end(), args.begin(), args.end());
            auto finished = testsupport::ChildProcess::run(options, std::chrono::seconds(10));
            return finished.ok() ? finished.value().process->stdoutText() : std::string();
        };
        std::string last;
        for (int attempt = 0; attempt < 200; ++attempt) {
            last = ask({"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                        "string:org.freedesktop.secrets"});
            if (last.find("boolean true") == std::string::npos) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            last = ask({"--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                        "org.freedesktop.Secret.Service.ReadAlias", "string:default"});
            if (last.find("/collection/") != std::string::npos) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        FAIL() << "gnome-keyring has no default keyring\n" << keyring->logTail() << last;
    }
    void TearDown() override {
        if (keyring) keyring->stop();
        keyring.reset();
        bus.reset();
    }
};

// secret-tool's output, or "<failed>".
std::string secretTool(std::vector<std::string> args) {
    testsupport::ChildProcess::Options options;
    options.program = "secret-tool";
    options.args = std::move(args);
    auto finished = testsupport::ChildProcess::run(options, std::chrono::seconds(20));
    if (!finished.ok()) return "<failed>";
    if (finished.value().exitStatus != 0) return "<failed> " + finished.value().process->logTail();
    return finished.value().process->stdoutText();
}

TEST(SecretService, RoundTripVisibleToSecretToolAndResetSparesOtherSchemas) {
    std::unique_ptr<platform::SecretServiceKeychain> store;
    for (int attempt = 0; attempt < 50 && !store; ++attempt) {
        auto connected = platform::SecretServiceKeychain::connect("org.calvoria.test.QZKeychain");
        if (connected.ok()) {
            store = std::move(connected).value();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ASSERT_TRUE(store) << "no Secret Service on the private bus";

    EXPECT_EQ(store->read("QZKeychainAccountName", "g1").status, KeychainStatus::notFound);
    auto firstWrite = store->write("QZKeychainAccountName", "g1", R"({"item":"first"})");
    ASSERT_TRUE(firstWrite.ok()) << firstWrite.message;
    ASSERT_TRUE(store->write("QZKeychainAccountName", "g1", R"({"item":"second"})").ok());  // replaces
    EXPECT_EQ(store->read("QZKeychainAccountName", "g1").data, R"({"item":"second"})");

    auto lookup = secretTool({"lookup", "xdg:schema", "org.calvoria.test.QZKeychain", "account",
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
    ASSERT_TRUE(store->removeAll().ok());
    EXPECT_EQ(store->read("QZKeychainAccountName", "g1").status, KeychainStatus::notFound);
    EXPECT_EQ(store->read("QZKeychainuserPassword", "g2").status, KeychainStatus::notFound);
    auto spared = secretTool({"lookup", "account", "QZKeychainAccountName", "group", "g1", "program", "other"});
    EXPECT_EQ(spared, "other-secret");
    EXPECT_EQ(store->remove("QZKeychainAccountName", "g1").status, KeychainStatus::notFound);
}

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SecretServiceEnvironment);

}  // namespace
