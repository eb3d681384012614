/*
 * Tests how processes share state through files: a defaults suite, lock files and folder watches.
 * For the two-process test this binary starts itself again with an environment variable set; a
 * static initializer sees it, does the helper's work and ends the process before main. The helper
 * writes its keys first and changes the watched folder last, so a parent woken by the change can
 * find them. Each test has its own temporary folder, but the watcher is shared by the whole
 * process, so watch counts are compared with a starting value.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "TestSync.h"
#include "platform/DefaultsSuite.h"
#include "platform/FileLock.h"
#include "platform/FileWatcher.h"
#include "testsupport/TempDir.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::DefaultsSuite;
using platform::FileLock;
using platform::FileWatcher;
using platform::testing::Counter;

namespace {

constexpr const char* kHelperEnv = "CALVORIA_PLATFORM_TEST_HELPER";

// Flips the signal file under the folder's lock file: created when absent,
// removed when present. Either way the folder changes.
void toggleSignal(const fs::path& folder) {
    // The lock file lies beside the folder (signals.lock next to signals), since creating it
    // inside would itself change the watched folder. It is held to the end of the function, so no
    // other holder can act between the check and the change.
    auto lock = FileLock::acquire(folder.parent_path() / (folder.filename().string() + ".lock"));
    fs::path signal = folder / "signal";
    if (fs::exists(signal)) {
        fs::remove(signal);
    } else {
        std::ofstream(signal) << "1";
    }
}

// The second process: the test binary started again with kHelperEnv set.
// It writes keys into the suite, then signals through the watched folder.
int runHelper() {
    // The exit status tells the parent what went wrong: 2 for a missing variable, 3 for a failed
    // write.
    const char* file = std::getenv("HELPER_SUITE");
    const char* folder = std::getenv("HELPER_SIGNAL_DIR");
    if (file == nullptr || folder == nullptr) return 2;
    auto suite = DefaultsSuite::atPath(file);
    for (int i = 0; i < 50; ++i) {
        if (!suite->set("child-" + std::to_string(i), i)) return 3;
    }
    if (!suite->set("greeting", "from the other process")) return 3;
    toggleSignal(folder);
    return 0;
}

// Runs before main(): in helper mode the process does its job and ends.
const bool kIsHelper = [] {
    // _Exit skips static destructors and exit handlers, which suits a process that ends while its
    // static objects are still being set up.
    if (std::getenv(kHelperEnv) != nullptr) std::_Exit(runHelper());
    return false;
}();

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = testsupport::TempDir::create("ipc");
        ASSERT_TRUE(made) << made.error();
        folder.emplace(std::move(*made));
        dir = folder->path();
    }
    std::optional<testsupport::TempDir> folder;
    fs::path dir;
};

using FileWatcherTest = TempDir;
using FileLockTest = TempDir;
using CrossProcessTest = TempDir;

TEST_F(FileWatcherTest, TwoWatchersOfOneFolderShareOneWatchAndCancellingOneKeepsTheOther) {
    auto& watcher = FileWatcher::shared();
    const auto before = watcher.watchDescriptorCount();
    Counter first;
    Counter second;
    auto t1 = watcher.watch(dir, [&] { first.add(); });
    // Another spelling of the same folder, which must lead to the same watch: the count rises by
    // one, not two.
    auto t2 = watcher.watch(dir / ".", [&] { second.add(); });
    ASSERT_TRUE(t1) << t1.error().message;
    ASSERT_TRUE(t2) << t2.error().message;
    EXPECT_EQ(watcher.watchDescriptorCount(), before + 1);
    ASSERT_TRUE(watcher.watchDescriptor(dir));

    std::ofstream(dir / "a") << "x";
    ASSERT_TRUE(first.waitFor(1));
    ASSERT_TRUE(second.waitFor(1));

    t1->cancel();
    EXPECT_EQ(watcher.watchDescriptorCount(), before + 1);
    // Creating and writing one file can raise several events, so the counts are taken here, not
    // assumed to be 1. After the removal the second must rise and the cancelled first must not.
    const int firstSeen = first.value();
    const int secondSeen = second.value();
    fs::remove(dir / "a");
    ASSERT_TRUE(second.waitFor(secondSeen + 1));
    EXPECT_EQ(first.value(), firstSeen);

    t2->cancel();
    EXPECT_EQ(watcher.watchDescriptorCount(), before);
    EXPECT_FALSE(watcher.watchDescriptor(dir));
}

TEST_F(FileWatcherTest, RemovedFolderFiresAndDropsItsWatch) {
    auto& watcher = FileWatcher::shared();
    const auto before = watcher.watchDescriptorCount();
    fs::create_directories(dir / "sub");
    Counter fired;
    auto token = watcher.watch(dir / "sub", [&] { fired.add(); });
    ASSERT_TRUE(token);
    fs::remove(dir / "sub");
    ASSERT_TRUE(fired.waitFor(1));
    Counter settled;  // the kernel's drop notice follows the removal
    // Nothing raises this counter, so each wait is just a pause of 1 ms, up to about a second in
    // all.
    for (int i = 0; i < 1000 && watcher.watchDescriptorCount() != before; ++i) settled.waitFor(1, 1ms);
    EXPECT_EQ(watcher.watchDescriptorCount(), before);
    token->cancel();  // harmless after the kernel dropped the watch
}

TEST_F(FileWatcherTest, MissingFolderIsAClearError) {
    auto r = FileWatcher::shared().watch(dir / "missing", [] {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ENOENT);
    EXPECT_NE(r.error().message.find("missing"), std::string::npos);
}

TEST_F(FileLockTest, ExclusiveExcludesSharedSharesAndReleaseFrees) {
    const auto path = dir / "x.lock";
    {
        auto held = FileLock::acquire(path);
        ASSERT_TRUE(held);
        // Both locks are taken in one process, so they must belong to the open file: locks owned
        // by the process would not exclude each other here.
        auto other = FileLock::tryAcquire(path, FileLock::Mode::shared);
        ASSERT_FALSE(other);
        EXPECT_EQ(other.error().code, EWOULDBLOCK);
    }
    auto s1 = FileLock::tryAcquire(path, FileLock::Mode::shared);
    auto s2 = FileLock::tryAcquire(path, FileLock::Mode::shared);
    ASSERT_TRUE(s1);
    ASSERT_TRUE(s2);
    // The refused attempt must leave the two shared locks as they are; exclusive access comes only
    // after both are released.
    EXPECT_FALSE(FileLock::tryAcquire(path, FileLock::Mode::exclusive));
    s1->unlock();
    s2->unlock();
    EXPECT_TRUE(FileLock::tryAcquire(path, FileLock::Mode::exclusive));
}

TEST_F(CrossProcessTest, SuiteWriteOfAnotherProcessIsSeenWhenItsSignalArrives) {
    const fs::path file = dir / "shared.json";
    const fs::path signals = dir / "signals";
    fs::create_directories(signals);
    auto suite = DefaultsSuite::atPath(file);
    // Written before the helper starts, so the helper has to keep a key that it did not write.
    ASSERT_TRUE(suite->set("parent-first", true));

    Counter seen;
    // Watching starts before the helper does, so its signal cannot be missed. The callback counts
    // only if the other process's value can already be read.
    auto token = FileWatcher::shared().watch(signals, [&] {
        if (suite->string("greeting") == "from the other process") seen.add();
    });
    ASSERT_TRUE(token) << token.error().message;

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back(std::string(kHelperEnv) + "=1");
    env.push_back("HELPER_SUITE=" + file.string());
    env.push_back("HELPER_SIGNAL_DIR=" + signals.string());
    std::vector<char*> envp;
    // The pointers refer to the strings' own storage, so env must not grow after this. The list
    // has to end with a null pointer.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char exe[] = "/proc/self/exe";
    char* argv[] = {exe, nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);

    // Meanwhile this process writes other keys of the same suite.
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(suite->set("parent-" + std::to_string(i), i));

    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // The helper may end before the watcher has delivered its signal, hence the wait.
    EXPECT_TRUE(seen.waitFor(1, 1s));

    auto all = suite->dictionaryRepresentation();
    // One first key, 50 from each process and the greeting make 102. If either process wrote back
    // an outdated copy of the suite, keys of the other would be lost and the count would be lower.
    EXPECT_EQ(all.size(), 1u + 50u + 50u + 1u);
    EXPECT_EQ(suite->integer("child-49"), 49);
    EXPECT_EQ(suite->integer("parent-49"), 49);
    EXPECT_EQ(suite->boolean("parent-first"), true);
}

}  // namespace
