/*
 * Checks the work queues: order and exclusion on serial and concurrent queues, delayed work on a
 * clock moved by hand, the shared thread pool, and groups that announce when their jobs are done.
 * Jobs mark their progress on counters, and the test thread waits on those, or makes a sync call
 * that lines up behind earlier items, before it looks at results. Many jobs refer to the test's
 * local variables, so this waiting also keeps them from running after the test has returned. The
 * pool and its idle time are shared by the whole process, so a test that changes them affects
 * later ones.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestSync.h"
#include "platform/DispatchGroup.h"
#include "platform/DispatchQueue.h"
#include "platform/FakeClock.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"
#include "platform/RuntimeLog.h"
#include "testsupport/TestMainQueue.h"

using namespace std::chrono_literals;
using platform::DispatchGroup;
using platform::DispatchQueue;
using platform::testing::Counter;

namespace {

TEST(DispatchQueueTest, SerialQueueRunsItemsOneAtATimeInOrder) {
    DispatchQueue q("serial");
    std::vector<int> order;
    // The vector has no lock of its own; the queue's promise of one item at a time is what
    // protects it. The counter would reach 2 if two items ever ran together.
    std::atomic<int> active{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 200; ++i) {
        q.async([&, i] {
            if (++active > 1) overlapped = true;
            order.push_back(i);
            --active;
        });
    }
    // Lines up behind the 200 items, so it also waits for them, and returns a copy that is read
    // outside the queue.
    auto snapshot = q.sync([&] { return order; });
    ASSERT_EQ(snapshot.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(snapshot[i], i);
    EXPECT_FALSE(overlapped);
}

TEST(DispatchQueueTest, BarrierWriteIsSeenByLaterSyncRead) {
    for (auto kind : {DispatchQueue::Kind::serial, DispatchQueue::Kind::concurrent}) {
        DispatchQueue q("rw", kind);
        std::vector<int> data;  // touched only on q
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t) {
            writers.emplace_back([&, t] {
                for (int i = 0; i < 100; ++i) {
                    // The item runs later, so t and i are copied. With i below 100 the values
                    // can't collide: thread 2 and round 37 give 2037.
                    q.asyncBarrier([&data, t, i] { data.push_back(t * 1000 + i); });
                    // The caller's own write is visible to its next read.
                    bool seen = q.sync([&data, t, i] {
                        for (int v : data)
                            if (v == t * 1000 + i) return true;
                        return false;
                    });
                    EXPECT_TRUE(seen);
                }
            });
        }
        for (auto& w : writers) w.join();
        // A barrier comes after everything queued before it, so it sees all 4 times 100 values.
        EXPECT_EQ(q.syncBarrier([&] { return data.size(); }), 400u);
    }
}

TEST(DispatchQueueTest, ConcurrentReadersOverlapButNeverWithABarrier) {
    DispatchQueue q("readers", DispatchQueue::Kind::concurrent);
    std::atomic<int> readers{0};
    std::atomic<bool> barrierRunning{false};
    std::atomic<bool> violation{false};

    // Two readers that each wait until both run at once prove parallelism.
    Counter bothIn;
    Counter parallelDone;
    for (int i = 0; i < 2; ++i) {
        q.async([&] {
            bothIn.add();
            // On a queue that ran one item at a time, the first would wait here in vain for the
            // second.
            if (!bothIn.waitFor(2)) violation = true;
            parallelDone.add();
        });
    }
    ASSERT_TRUE(parallelDone.waitFor(2));
    EXPECT_FALSE(violation);

    Counter done;
    const int rounds = 50;
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < 4; ++i) {
            q.async([&] {
                // Each side raises its own mark before it looks at the other's. With the default
                // ordering of atomics, at least one of two overlapping items then looks after the
                // other's mark went up; looking first would let both miss it.
                ++readers;
                if (barrierRunning) violation = true;
                --readers;
                done.add();
            });
        }
        q.asyncBarrier([&] {
            barrierRunning = true;
            if (readers != 0) violation = true;
            barrierRunning = false;
            done.add();
        });
    }
    // Each round queues four readers and one barrier, so 50 rounds make 250 items.
    ASSERT_TRUE(done.waitFor(rounds * 5));
    EXPECT_FALSE(violation);
}

TEST(DispatchQueueTest, SyncFromInsideTheSameQueueRunsInlineInsteadOfDeadlocking) {
    DispatchQueue a("a");
    DispatchQueue b("b");
    std::vector<std::string> steps;
    a.sync([&] {
        EXPECT_TRUE(a.isCurrent());
        a.sync([&] { steps.push_back("a-in-a"); });
        b.sync([&] {
            EXPECT_TRUE(b.isCurrent());
            // Here b is the innermost queue, yet a is still held further out by the same thread.
            // Checking only the innermost queue would make this call wait for itself.
            a.sync([&] { steps.push_back("a-in-b-in-a"); });
        });
    });
    EXPECT_EQ(steps, (std::vector<std::string>{"a-in-a", "a-in-b-in-a"}));
    EXPECT_FALSE(a.isCurrent());
}

TEST(DispatchQueueTest, SyncReturnsTheResultAndPassesExceptionsToTheCaller) {
    DispatchQueue q("sync");
    EXPECT_EQ(q.sync([] { return std::string("value"); }), "value");
    // The return type is spelled out because a body that only throws would be taken as returning
    // nothing, and the form of sync that returns a value would go untested.
    EXPECT_THROW(q.sync([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
    EXPECT_EQ(q.sync([] { return 7; }), 7);  // the queue goes on
}

TEST(DispatchQueueTest, ThrowingAsyncItemIsLoggedAndTheQueueGoesOn) {
    // The last error belongs to the whole process; text left by an earlier test must not stand in
    // for this one's.
    platform::RuntimeLog::clearLastError();
    DispatchQueue q("throws");
    q.async([] { throw std::runtime_error("bad item"); });
    // Runs behind the throwing item, so the error has been logged when the next line reads it.
    EXPECT_EQ(q.sync([] { return 1; }), 1);
    EXPECT_NE(platform::RuntimeLog::lastError().find("bad item"), std::string::npos);
}

TEST(DispatchQueueTest, DelayedWorkFollowsTheQueueClock) {
    auto clock = std::make_shared<platform::FakeClock>();
    DispatchQueue q("delayed", DispatchQueue::Kind::serial, clock);
    std::vector<int> ran;  // touched only on q
    // Queued with the longer delay first, so the result shows that the due time decides and not
    // the order of the calls. The clock goes to 99, 100 and 200 ms: nothing, then the first item,
    // then both.
    q.asyncAfter(200ms, [&] { ran.push_back(200); });
    q.asyncAfter(100ms, [&] { ran.push_back(100); });
    clock->advance(99ms);
    // Asked through sync so that an item the clock has just released would run first and be seen.
    EXPECT_TRUE(q.sync([&] { return ran.empty(); }));
    clock->advance(1ms);
    EXPECT_EQ(q.sync([&] { return ran; }), (std::vector<int>{100}));
    clock->advance(100ms);
    EXPECT_EQ(q.sync([&] { return ran; }), (std::vector<int>{100, 200}));
}

TEST(GlobalQueueTest, RunsWorkOnPoolThreadsInParallel) {
    EXPECT_GE(platform::GlobalQueue::threadCount(), 2u);
    Counter in;
    Counter done;
    std::atomic<bool> onPool{true};
    for (int i = 0; i < 2; ++i) {
        platform::GlobalQueue::async([&] {
            if (!platform::GlobalQueue::isPoolThread()) onPool = false;
            in.add();
            in.waitFor(2);
            done.add();
        });
    }
    ASSERT_TRUE(done.waitFor(2));
    EXPECT_TRUE(onPool);
    EXPECT_FALSE(platform::GlobalQueue::isPoolThread());
}

TEST(DispatchGroupTest, NotifyRunsOnceAfterTheLastLeave) {
    // Has to stand before the group is used: notifications go to the main queue, and its loop runs
    // only when this test calls runPending.
    testsupport::TestMainQueue mainQueue;
    auto loop = mainQueue.loop();
    DispatchGroup group;
    Counter work;
    std::atomic<int> notified{0};
    group.enter();  // one job stays open until the pool jobs are done
    for (int i = 0; i < 8; ++i) {
        group.enter();
        platform::GlobalQueue::async([&] {
            // Leaves before it counts, so once the counter shows 8 all eight leaves are done and
            // exactly the job opened at the start is pending.
            group.leave();
            work.add();
        });
    }
    group.notifyMain([&] { ++notified; });
    ASSERT_TRUE(work.waitFor(8));
    loop->runPending();
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(group.pendingCount(), 1);
    group.leave();  // the last one: the notification is queued now
    EXPECT_TRUE(group.wait(10s));
    EXPECT_EQ(notified, 0);  // queued, never inline
    loop->runPending();
    EXPECT_EQ(notified, 1);

    // On an empty group, notify is queued at once; a stray leave is ignored.
    group.notifyMain([&] { ++notified; });
    // The count must stay at 0; going to -1 would make the next enter look like an empty group.
    group.leave();
    EXPECT_EQ(group.pendingCount(), 0);
    loop->runPending();
    EXPECT_EQ(notified, 2);
}

TEST(DispatchGroupTest, WaitTimesOutWhileAJobIsOpen) {
    DispatchGroup group;
    group.enter();
    EXPECT_FALSE(group.wait(1ms));
    group.leave();
    EXPECT_TRUE(group.wait(0ms));

    std::atomic<int> ran{0};
    // Each job has to count as open from the call itself, not from its start, or the wait could
    // end before the pool has begun any.
    for (int i = 0; i < 4; ++i) group.async(platform::GlobalQueue::queue(), [&] { ++ran; });
    EXPECT_TRUE(group.wait(10s));
    EXPECT_EQ(ran, 4);
}

}  // namespace

namespace {

// Every pool thread waits in a sync call for an item that itself still needs
// a pool thread: the pool must stand in for the blocked threads.
TEST(GlobalQueueTest, SyncCallsFromEveryPoolThreadDoNotStarveTheItemsTheyWaitFor) {
    // Two more than the pool has threads, so some jobs are still queued while all its usual
    // threads are held.
    const int n = static_cast<int>(platform::GlobalQueue::threadCount()) + 2;
    DispatchQueue q("contended");
    Counter started;
    Counter go;
    Counter done;
    for (int i = 0; i < n; ++i) {
        platform::GlobalQueue::async([&] {
            started.add();
            go.waitFor(1);
            q.sync([] {});
            done.add();
        });
    }
    // Waits for the thread count and not for n, as the extra two can't start before a thread is
    // free.
    ASSERT_TRUE(started.waitFor(static_cast<int>(platform::GlobalQueue::threadCount())));
    std::atomic<bool> ran{false};
    q.async([&] { ran = true; });  // queued on the pool behind the busy threads
    // One step opens the gate for all: jobs that start later find the count at 1 already and pass
    // straight through.
    go.add();
    ASSERT_TRUE(done.waitFor(n));
    EXPECT_TRUE(ran);
}

// The pool's threads now, by their name.
int poolThreads() {
    int count = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::string name;
        std::ifstream(task.path() / "comm") >> name;
        if (name == "calvoria-pool") ++count;
    }
    return count;
}

// At rest the occasional job goes to the thread freed last, so the others
// stay idle and end; after that, work in parallel still gets its threads.
TEST(GlobalQueueTest, AtRestOneThreadTakesTheJobsTheOthersEndAndComeBackForWork) {
    // Short enough for idle threads to end during the test: twelve jobs with 50 ms between them
    // already take over 600 ms.
    platform::GlobalQueue::setIdleRetirement(400ms);
    std::mutex mutex;
    std::set<std::thread::id> takers;
    for (int i = 0; i < 12; ++i) {
        std::promise<void> ran;
        platform::GlobalQueue::async([&] {
            {
                std::lock_guard lock(mutex);
                takers.insert(std::this_thread::get_id());
            }
            ran.set_value();
        });
        ran.get_future().wait();
        std::this_thread::sleep_for(50ms);  // each job finds every thread idle
    }
    EXPECT_LE(takers.size(), 2u) << "jobs one at a time spread over the threads";
    // Threads end at a time of their own, so this polls, with a limit that turns a thread that
    // stays into a failure and not a hang.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (poolThreads() > 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(poolThreads(), 0) << "idle threads did not end";

    Counter in;
    Counter done;
    for (int i = 0; i < 2; ++i) {
        platform::GlobalQueue::async([&] {
            in.add();
            in.waitFor(2);
            done.add();
        });
    }
    EXPECT_TRUE(done.waitFor(2)) << "work that needs two threads after they ended";
    // The idle time holds for the whole process, so the short one must not stay in force for the
    // tests that follow.
    platform::GlobalQueue::setIdleRetirement(15s);
}

// The same with waits the pool cannot see (a plain future, as libraries and
// callbacks use): every thread waits for work queued behind it, and the pool
// still gets to that work.
TEST(GlobalQueueTest, WaitsThePoolCannotSeeDoNotStarveTheWorkTheyWaitFor) {
    const int n = static_cast<int>(platform::GlobalQueue::threadCount());
    // Shared with the jobs, not borrowed by them: a job may wait for 20 s while the test gives up
    // after 15, so it may still use these after the test has returned.
    auto answers = std::make_shared<std::vector<std::promise<void>>>(n);
    std::vector<std::shared_future<void>> waits;
    for (auto& answer : *answers) waits.push_back(answer.get_future().share());
    auto started = std::make_shared<Counter>();
    auto done = std::make_shared<Counter>();
    for (int i = 0; i < n; ++i) {
        platform::GlobalQueue::async([started, done, wait = waits[i]] {
            started->add();
            if (wait.wait_for(20s) == std::future_status::ready) done->add();
        });
    }
    // Only when all n waits are running is every usual thread taken; answers queued earlier could
    // slip in on a free one.
    ASSERT_TRUE(started->waitFor(n));
    for (int i = 0; i < n; ++i) platform::GlobalQueue::async([answers, i] { answers->at(i).set_value(); });
    EXPECT_TRUE(done->waitFor(n, 15s)) << done->value() << " of " << n << " waits were answered";
}

}  // namespace
