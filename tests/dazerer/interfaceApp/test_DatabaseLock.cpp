// The database write lock against a second process: this test binary re-run
// as a helper that takes the lock on the same file and holds it until told
// to release (a line on stdin) or until it is killed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <future>
#include <iostream>
#include <string>
#include <thread>

#include "EngineFixture.h"
#include "dazerer/Constants.h"

namespace {

using namespace std::chrono_literals;

const char* kHelperEnv = "ENGINE_LOCK_HELPER_PATH";

// A second process holding the lock on path until release() or kill().
class LockHolder {
public:
    explicit LockHolder(const std::string& path)
    {
        int toChild[2];
        int fromChild[2];
        EXPECT_EQ(::pipe(toChild), 0);
        EXPECT_EQ(::pipe(fromChild), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            ::setenv(kHelperEnv, path.c_str(), 1);
            char self[4096];
            const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
            self[n > 0 ? n : 0] = '\0';
            ::execl(self, self, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        in_ = toChild[1];
        out_ = fromChild[0];
        char ready = 0;
        EXPECT_EQ(::read(out_, &ready, 1), 1);  // the helper holds the lock
    }
    ~LockHolder()
    {
        if (pid_ > 0) {
            kill();
        }
        ::close(in_);
        ::close(out_);
    }
    void release()
    {
        EXPECT_EQ(::write(in_, "x", 1), 1);
        wait();
    }
    void kill()
    {
        ::kill(pid_, SIGKILL);
        wait();
    }

private:
    void wait()
    {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
};

// Runs in the helper process: takes the lock through an engine-independent
// flock, as another engine would, and holds it until stdin says so.
int runHelper(const char* path)
{
    const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0700);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
        return 2;
    }
    if (::write(1, "r", 1) != 1) {
        return 3;
    }
    char c = 0;
    (void)::read(0, &c, 1);
    ::futimens(fd, nullptr);
    ::flock(fd, LOCK_UN);
    return 0;
}

// A job releases the lock after its report, before it leaves the queue.
bool waitForEmptyQueue(duzi::AppInterfaceImpl& engine)
{
    for (int i = 0; i < 500 && !engine.cmdQueueEmpty(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    return engine.cmdQueueEmpty();
}

class DatabaseLockTest : public enginetest::EngineFixture {
protected:
    std::unique_ptr<duzi::AppInterfaceImpl> lockedEngine(bool initialised)
    {
        auto engine = makeEngine(initialised);
        EXPECT_EQ(engine->setDatabaseGlobalFile(path("DB-Lock.lock")), 0);
        EXPECT_FALSE(engine->enableDatabaseGlobalLocking(true));
        return engine;
    }
};

TEST_F(DatabaseLockTest, StatesAcrossTwoProcesses)
{
    auto engine = makeEngine(true);
    EXPECT_EQ(engine->getDatabaseGlobalState(), 1);  // off
    EXPECT_EQ(engine->setDatabaseGlobalFile(path("DB-Lock.lock")), 0);
    EXPECT_EQ(engine->getDatabaseGlobalState(), 1);
    EXPECT_FALSE(engine->enableDatabaseGlobalLocking(true));
    EXPECT_TRUE(engine->enableDatabaseGlobalLocking(true));
    EXPECT_EQ(engine->getDatabaseGlobalState(), 2);  // absent

    std::atomic<int> during{0};
    recorder_.onReport = [&](const enginetest::StateReport&) { during = engine->getDatabaseGlobalState(); };
    engine->addMsgInfoToRunQueue(enginetest::sendJob(0x10));
    ASSERT_TRUE(recorder_.waitForReports(1));
    EXPECT_EQ(during.load(), 3);                     // held by this engine's job
    ASSERT_TRUE(waitForEmptyQueue(*engine));
    EXPECT_EQ(engine->getDatabaseGlobalState(), 2);  // free again, file kept
    EXPECT_EQ(::access(path("DB-Lock.lock").c_str(), F_OK), 0);

    LockHolder other(path("DB-Lock.lock"));
    EXPECT_EQ(engine->getDatabaseGlobalState(), 4);
    EXPECT_EQ(engine->lockDatabaseForWrite(false), EEXIST);
    other.release();
    EXPECT_EQ(engine->getDatabaseGlobalState(), 2);
    EXPECT_EQ(engine->lockDatabaseForWrite(false), 0);
    EXPECT_EQ(engine->getDatabaseGlobalState(), 3);
    engine->unlockDatabaseForWrite();
    EXPECT_EQ(engine->getDatabaseGlobalState(), 2);
}

TEST_F(DatabaseLockTest, WaitingJobRunsAfterReleaseOrHolderDeath)
{
    auto engine = lockedEngine(true);
    {
        LockHolder other(path("DB-Lock.lock"));
        engine->addMsgInfoToRunQueue(enginetest::sendJob(0x10));
        EXPECT_FALSE(recorder_.waitForReports(1, 300ms));
        other.release();
        engine->wakeupDatabaseGlobalLock();
        ASSERT_TRUE(recorder_.waitForReports(1, 5s));
    }
    {
        // Without a wake-up the retry slices still find the lock free.
        LockHolder other(path("DB-Lock.lock"));
        engine->addMsgInfoToRunQueue(enginetest::sendJob(0x20));
        EXPECT_FALSE(recorder_.waitForReports(2, 300ms));
        other.release();
        ASSERT_TRUE(recorder_.waitForReports(2, 5s));
    }
    {
        // A holder that dies frees the lock.
        LockHolder other(path("DB-Lock.lock"));
        engine->addMsgInfoToRunQueue(enginetest::sendJob(0x30));
        EXPECT_FALSE(recorder_.waitForReports(3, 300ms));
        other.kill();
        ASSERT_TRUE(recorder_.waitForReports(3, 5s));
    }
}

// Past the bound no job runs without the lock: a send fails with
// DATABASE_ERROR, a received message waits in the queue until the lock is free.
TEST_F(DatabaseLockTest, PastTheBoundASendFailsAndAReceivedMessageWaitsForTheLock)
{
    enginetest::LogCapture log;
    auto engine = lockedEngine(true);
    engine->setDatabaseLockWaitLimit(200ms);
    LockHolder other(path("DB-Lock.lock"));
    auto received = enginetest::job(duzi::ReceivedRawData);
    received->text1 = "no JSON";
    engine->addMsgInfoToRunQueue(std::move(received));
    engine->addMsgInfoToRunQueue(enginetest::sendJob(0x10));
    ASSERT_TRUE(recorder_.waitForReports(1, 5s));
    EXPECT_EQ(recorder_.reports()[0].code, duzi::DATABASE_ERROR);
    std::this_thread::sleep_for(600ms);
    EXPECT_GE(log.count("Lock file " + path("DB-Lock.lock") + " still held by another process after 200 ms"), 2u);
    const std::string ran = "Received message dropped: its data is no JSON object";
    EXPECT_EQ(log.count(ran), 0u) << "a job ran without the lock";
    other.release();
    for (int i = 0; i < 100 && log.count(ran) == 0; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(log.count(ran), 1u) << "the received message ran once the lock was free";
}

TEST_F(DatabaseLockTest, LockFileDeletedWhileUnheldIsTakenAgainByItsPath)
{
    auto engine = lockedEngine(true);
    // The engine opens the file once and keeps it open.
    EXPECT_EQ(engine->lockDatabaseForWrite(false), 0);
    engine->unlockDatabaseForWrite();
    // A clean-up deletes the unheld file; another process then creates and
    // holds a new one under the same path.
    ASSERT_EQ(::unlink(path("DB-Lock.lock").c_str()), 0);
    LockHolder other(path("DB-Lock.lock"));
    EXPECT_EQ(engine->lockDatabaseForWrite(false), EEXIST);
    other.release();
    EXPECT_EQ(engine->lockDatabaseForWrite(false), 0);
    engine->unlockDatabaseForWrite();
}

TEST_F(DatabaseLockTest, BadPathsAndDisabledLock)
{
    auto engine = makeEngine(false);
    EXPECT_EQ(engine->lockDatabaseForWrite(false), duzi::ILLEGAL_ARGUMENT);
    for (const std::string& bad : {std::string(), std::string("relative/DB-Lock.lock"), std::string("/tmp/a\0b", 8)}) {
        EXPECT_EQ(engine->setDatabaseGlobalFile(bad), duzi::ILLEGAL_ARGUMENT);
    }
    engine->enableDatabaseGlobalLocking(true);
    EXPECT_EQ(engine->getDatabaseGlobalState(), 1);  // still no path
    EXPECT_EQ(engine->setDatabaseGlobalFile(path("missing/DB-Lock.lock")), 0);
    EXPECT_EQ(engine->lockDatabaseForWrite(true), ENOENT);  // at once, not after the bound
    EXPECT_EQ(engine->getDatabaseGlobalState(), 2);
}

TEST_F(DatabaseLockTest, EveryJobReleasesWithAnEventAndJobsWithoutWorkOnlyLock)
{
    auto engine = lockedEngine(false);
    ASSERT_EQ(engine->lockDatabaseForWrite(false), 0);  // creates the file
    engine->unlockDatabaseForWrite();
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, path("DB-Lock.lock").c_str(), IN_ATTRIB), 0);

    for (int code : {4, 5, 6, 99}) {
        engine->addMsgInfoToRunQueue(enginetest::job(code));
    }
    engine->addMsgInfoToRunQueue(enginetest::sendJob(0x10));
    engine->initDone_ = true;
    engine->checkStartRunThread();
    ASSERT_TRUE(recorder_.waitForReports(1));
    EXPECT_EQ(recorder_.reports().size(), 1u);  // the four jobs report nothing
    ASSERT_TRUE(waitForEmptyQueue(*engine));
    int events = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof(buffer))) > 0;) {
        for (char* p = buffer; p < buffer + n;) {
            auto* event = reinterpret_cast<inotify_event*>(p);
            events += (event->mask & IN_ATTRIB) != 0 ? 1 : 0;
            p += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    // inotify merges identical events that were not read in between.
    EXPECT_GE(events, 1);
}

} // namespace

int main(int argc, char** argv)
{
    if (const char* path = std::getenv(kHelperEnv)) {
        return runHelper(path);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
