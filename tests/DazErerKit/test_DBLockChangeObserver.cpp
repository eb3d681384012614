// The database lock observer on a real lock folder: a lock held through
// flock as the library holds it, released, removed, and many observers.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <platform/FileWatcher.h>

#include <testsupport/TempDir.h>

#include "DazErerKit/DBLockChangeObserver.h"

using namespace dazererkit;
using namespace std::chrono_literals;

namespace {

// The predicate is asked every 2 ms and once more after the limit, so a change during the last
// sleep still counts.
bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds limit = 3s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (predicate()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return predicate();
}

void touch(const std::filesystem::path& file)
{
    // Append mode creates a missing file and changes an existing one. The temporary stream closes
    // at the end of the statement, so the change is on disk on return.
    std::ofstream(file, std::ios::app) << "x";
}

TEST(DBLockChangeObserverTest, ReleaseRunsTheActionOtherChangesWhileLockedDoNot)
{
    auto dir = testsupport::TempDir::create("dblock");
    ASSERT_TRUE(dir);
    const auto folder = dir.value().path();
    const auto lockFile = folder / "DB-Lock.lock";
    // An flock lock belongs to the open file description, not to the process. Another open of the
    // same file in this process therefore meets it as a foreign lock.
    const int holder = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    std::atomic<int> runs{0};
    {
        DBLockChangeObserver observer(folder.string(), "DB-Lock.lock", UUID::timeBased(), [&] { ++runs; });
        ASSERT_TRUE(observer.isWatching());
        touch(folder / "other");
        ::futimens(holder, nullptr);
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(runs.load(), 0);  // held: nothing

        // The library's release: unlock, then the time stamp changes.
        ::flock(holder, LOCK_UN);
        ::futimens(holder, nullptr);
        // Unlocking alone changes nothing in the folder that a watcher could see; the new time
        // stamp does. The unlock comes first so that the observer finds the lock free when it
        // looks.
        ASSERT_TRUE(waitFor([&] { return runs.load() >= 1; }));
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(runs.load(), 1);

        // Free lock: other changes in the folder run it again; so does removal.
        std::filesystem::remove(lockFile);
        // The test is for at least 2, because one removal may be reported as more than one change.
        ASSERT_TRUE(waitFor([&] { return runs.load() >= 2; }));
    }
    ::close(holder);
    const int before = runs.load();
    touch(folder / "after");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(runs.load(), before);  // dropped: no more actions
}

TEST(DBLockChangeObserverTest, ManyObserversLeaveNoWatchBehind)
{
    auto dir = testsupport::TempDir::create("dblockmany");
    ASSERT_TRUE(dir);
    // The watcher is shared by the whole process and may hold other watches, so the count is
    // compared with this value and not with zero.
    const auto baseline = platform::FileWatcher::shared().watchDescriptorCount();
    for (int i = 0; i < 50; ++i) {
        DBLockChangeObserver observer(dir.value().path().string(), "DB-Lock.lock", UUID::timeBased(), [] {});
        EXPECT_TRUE(observer.isWatching());
    }
    EXPECT_EQ(platform::FileWatcher::shared().watchDescriptorCount(), baseline);

    DBLockChangeObserver missing((dir.value().path() / "absent").string(), "DB-Lock.lock", UUID::timeBased(), [] {});
    // A missing folder does not make the constructor fail; the observer just does not watch.
    EXPECT_FALSE(missing.isWatching());
    // A lock file that does not exist counts as free, even if its folder is missing too.
    EXPECT_TRUE(DBLockChangeObserver::lockIsFree((dir.value().path() / "absent" / "x").string()));
}

}  // namespace
