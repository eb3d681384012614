// The database lock observer on a real folder (lock held, released, lock
// file removed, other files changing) and the one-shot operations' paths
// that need no server: the refused unknown presence, library failures
// turned into errors, and the observer registry left empty after every call.

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DazErerKit/AppInterfaceBridge.h"
#include "DazErerKit/DBLockChangeObserver.h"
#include "DazErerKit/DazErerError.h"
#include "DazErerKit/DazErerLogger.h"
#include "DazErerKit/SimpleMessageHandler.h"
#include "platform/FileLock.h"
#include "platform/FileWatcher.h"
#include "testsupport/TempDir.h"

using namespace dazererkit;
using namespace std::chrono_literals;

namespace {

class LogLines {
public:
    LogLines()
    {
        DazErerLogger::setLogVerbosityLevel(ChatLibLogLevel::info);
        DazErerLogger::setLoggingFunc([this](const std::string&, const std::string& text) {
            std::lock_guard lock(mutex_);
            lines_.push_back(text);
        });
    }
    ~LogLines() { DazErerLogger::setLoggingFunc(nullptr); }
    int countStartingWith(const std::string& prefix)
    {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& line : lines_) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 5s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class LockObserver : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto dir = testsupport::TempDir::create("db-lock-observer");
        ASSERT_TRUE(dir.ok());
        dir_ = std::make_unique<testsupport::TempDir>(std::move(dir.value()));
    }
    std::filesystem::path lockPath() const { return dir_->path() / "DB-Lock.lock"; }

    std::unique_ptr<testsupport::TempDir> dir_;
};

TEST_F(LockObserver, RunsWhileTheLockIsFreeOnly)
{
    LogLines log;
    auto held = platform::FileLock::acquire(lockPath());
    ASSERT_TRUE(held.ok());
    std::atomic<int> runs{0};
    auto observer = std::make_unique<DBLockChangeObserver>(dir_->path().string(), "DB-Lock.lock", UUID::timeBased(),
                                                           [&] { ++runs; });
    EXPECT_TRUE(observer->isWatching());
    EXPECT_EQ(log.countStartingWith("created DB-Observer "), 1);

    // Another file changes while the lock is held: nothing.
    std::ofstream(dir_->path() / "other.txt") << "x";
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(DBLockChangeObserver::lockIsFree(lockPath()));

    // The holder gives the lock up (the file stays): the action runs.
    held.value().unlock();
    EXPECT_TRUE(eventually([&] { return runs >= 1; }));
    EXPECT_TRUE(DBLockChangeObserver::lockIsFree(lockPath()));
    EXPECT_GE(log.countStartingWith("Detected Free DBLock " + observer->uuid().uuidString()), 1);

    // The lock file removed: free as well.
    const int before = runs;
    std::filesystem::remove(lockPath());
    EXPECT_TRUE(eventually([&] { return runs > before; }));
    // Its own probes make no events: the count settles.
    std::this_thread::sleep_for(200ms);
    const int settled = runs;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(runs, settled);

    observer.reset();
    EXPECT_EQ(log.countStartingWith("DB-Observer closed file descriptor "), 1);
}

TEST_F(LockObserver, DroppedObserversLeaveNoWatch)
{
    const auto before = platform::FileWatcher::shared().watchDescriptorCount();
    for (int i = 0; i < 50; ++i) {
        DBLockChangeObserver observer(dir_->path().string(), "DB-Lock.lock", UUID::timeBased(), [] {});
    }
    EXPECT_EQ(platform::FileWatcher::shared().watchDescriptorCount(), before);
    // A folder that does not exist: no watch, no crash.
    DBLockChangeObserver missing((dir_->path() / "gone").string(), "DB-Lock.lock", UUID::timeBased(), [] {});
    EXPECT_FALSE(missing.isWatching());
}

// Start parameters of an account that has no stored identity here: every
// limited library instance fails to start.
SetupData emptyAccount(const std::filesystem::path& folder)
{
    return SetupData("nobody@example.invalid", "pw", (folder / "conv.db").string(), (folder / "repo.db").string(),
                     std::vector<uint8_t>(32, 1), "127.0.0.1", folder.string(), 1, ChatLibLogLevel::error);
}

TEST_F(LockObserver, OneShotOperationsFailWithTheLibraryCodeAndLeaveNoObserver)
{
    LogLines log;
    const SetupData setup = emptyAccount(dir_->path());

    // unknown is never published: 0 at once, no limited instance built.
    EXPECT_EQ(SimpleMessageHandler::updateOwnPEPStatusLimited(setup, PEPState{}), 0);
    EXPECT_EQ(log.countStartingWith("Shuld not set own status do unknown"), 1);
    const int32_t refused = SimpleMessageHandler::updateOwnPEPStatusLimited(setup, PEPState::fromGlobal(2, "x"));
    EXPECT_LT(refused, 0);
    EXPECT_EQ(SimpleMessageHandler::storeGlobalStatusLimited(setup, 1, std::nullopt), refused);

    const auto sent = SimpleMessageHandler::sendMessage(setup, "hi", std::nullopt, "b@x", std::nullopt, std::nullopt, true);
    ASSERT_FALSE(sent.ok());
    const auto error = DazErerError::from(sent.error());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), refused);
    EXPECT_EQ(error->codeDescription(), AppInterfaceBridge::mapErrorCodeToStringWithErrorCode(refused));
    EXPECT_EQ(SimpleMessageHandler::registeredObserverCount(), 0u);
    EXPECT_FALSE(SimpleMessageHandler::sendMessage(setup, "hi", std::nullopt, "b@x", "", "", false).ok());
    EXPECT_EQ(SimpleMessageHandler::registeredObserverCount(), 0u);

    const auto decrypted = SimpleMessageHandler::decryptMessage(setup, "<message/>", 0.5, "id");
    ASSERT_FALSE(decrypted.ok());
    EXPECT_TRUE(DazErerError::from(decrypted.error()));
    EXPECT_EQ(SimpleMessageHandler::registeredObserverCount(), 0u);
    EXPECT_FALSE(AppInterfaceBridge::limitedActive());

    // Text that is no UTF-8 cannot be written: refused before the bridge.
    const auto bad = SimpleMessageHandler::sendMessage(setup, std::string("\xff\xfe"), std::nullopt, "b@x",
                                                       std::nullopt, std::nullopt, false);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().domain, "JSONSerialization");
}

TEST_F(LockObserver, ConcurrentCallsKeepTheRegistryWhole)
{
    const SetupData setup = emptyAccount(dir_->path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                (void)SimpleMessageHandler::sendMessage(setup, "hi", std::nullopt, "b@x", std::nullopt, std::nullopt,
                                                        false);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(SimpleMessageHandler::registeredObserverCount(), 0u);
}

}  // namespace
