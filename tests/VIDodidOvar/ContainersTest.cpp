/*
 * Exercises a synchronized dictionary, its publishing variant and a synchronized set, from one
 * thread and from several at once. The single-threaded cases fix the meaning of the calls: writing
 * nullopt removes a key, and what a getter returned stays unchanged by later writes. In the
 * publishing cases a sink passes each map to a Recorder, and the test reads the dictionary once
 * more before it looks at the recorded maps, so that queued writes have finished by then.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VIDodidOvar/PublishingSynchronizedDictionary.h"
#include "VIDodidOvar/SynchronizedDictionary.h"
#include "VIDodidOvar/SynchronizedSet.h"

namespace vidodidovar {
namespace {

using Dict = SynchronizedDictionary<std::string, int>;
using PubDict = PublishingSynchronizedDictionary<std::string, int>;
using Map = std::unordered_map<std::string, int>;

TEST(SynchronizedDictionaryTest, AThreadSeesItsOwnWrites) {
    Dict d;
    d.set("a", 1);
    EXPECT_EQ(d.get("a"), 1);
    d.set("b", 2);
    // Removing a key that was never there adds no entry, so the count stays at 2 for "a" and "b".
    d.set("missing", std::nullopt);
    EXPECT_EQ(d.count(), 2u);
    d.set("a", std::nullopt);
    EXPECT_EQ(d.count(), 1u);
    EXPECT_EQ(d.get("a"), std::nullopt);
    d.removeAll();
    EXPECT_EQ(d.count(), 0u);
    EXPECT_TRUE(d.isEmpty());
}

TEST(SynchronizedDictionaryTest, SnapshotsDoNotFollowLaterWrites) {
    Dict d(Map{{"a", 1}});
    auto values = d.values();
    auto keys = d.keys();
    auto all = d.allKeysAndValues();
    // One write changes an existing key and one adds a new key; a getter that returned a live view
    // would show 5 or a second entry.
    d.set("a", 5);
    d.set("b", 6);
    EXPECT_EQ(values, (std::vector<int>{1}));
    EXPECT_EQ(keys, (std::vector<std::string>{"a"}));
    EXPECT_EQ(all, (Map{{"a", 1}}));
}

TEST(SynchronizedDictionaryTest, EqualityIgnoresInsertionOrder) {
    Dict a, b;
    a.set("x", 1);
    a.set("y", 2);
    b.set("y", 2);
    b.set("x", 1);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == a);
    b.set("x", 3);
    EXPECT_FALSE(a == b);
}

// The read-modify-write that a get followed by a set cannot do safely.
TEST(SynchronizedDictionaryTest, ConcurrentUpdatesAreNotLost) {
    Dict d;
    PubDict p;
    // 4 threads times 500 rounds must end at exactly 2000; any update that overlapped another
    // would leave a smaller number.
    constexpr int kThreads = 4, kRounds = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                // The key does not exist on the very first call, so the optional arrives empty and
                // value_or(0) starts the count. Assigning to it creates the entry.
                d.updateValue("n", [](std::optional<int>& v) { v = v.value_or(0) + 1; });
                p.updateValue("n", [](std::optional<int>& v) { v = v.value_or(0) + 1; });
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(d.get("n"), kThreads * kRounds);
    EXPECT_EQ(p.get("n"), kThreads * kRounds);
    // Emptying the optional inside the closure removes the key, the counterpart of set with
    // nullopt.
    d.updateValue("n", [](std::optional<int>& v) { v.reset(); });
    EXPECT_EQ(d.count(), 0u);
}

TEST(SynchronizedDictionaryTest, ReadersAndWritersOnManyThreads) {
    Dict d;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&d, t] {
            // Each thread has its own key, so no other thread can change the value between set and
            // get, and the equality check below is exact.
            const std::string key = "k" + std::to_string(t);
            for (int i = 0; i < 300; ++i) {
                d.set(key, i);
                EXPECT_EQ(d.get(key), i);  // own write visible at once
                (void)d.allKeysAndValues();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(d.count(), 4u);
}

TEST(SynchronizedSetTest, InsertIsVisibleEverywhereWhenItReturns) {
    SynchronizedSet<std::string> set;
    set.insert("a");
    set.insert("a");
    EXPECT_EQ(set.count(), 1u);
    bool seen = false;
    // The join orders the thread's write to the plain bool before the read on the next line.
    std::thread([&] { seen = set.contains("a"); }).join();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(set.contains("b"));
}

// Collects published maps under a mutex, so delivery may happen on another thread than the test's.
// maps() returns a copy, which lets the comparison run without the lock.
class Recorder {
public:
    void add(const Map& m) {
        std::lock_guard<std::mutex> lock(mutex_);
        maps_.push_back(m);
    }
    std::vector<Map> maps() {
        std::lock_guard<std::mutex> lock(mutex_);
        return maps_;
    }

private:
    std::mutex mutex_;
    std::vector<Map> maps_;
};

TEST(PublishingSynchronizedDictionaryTest, EveryWritePublishesTheWholeMap) {
    PubDict d(Map{{"a", 1}});
    Recorder rec;
    // Subscribing delivers the current map at once, which is why {a:1} comes first in the expected
    // list. The closure holds rec by reference, so rec is declared before the token and outlives
    // it.
    auto token = d.publisher().sink([&](const Map& m) { rec.add(m); });
    d.set("b", 2);
    d.set("zzz", std::nullopt);  // changes nothing, still publishes
    d.updateValue("a", [](std::optional<int>& v) { *v += 10; });
    d.updateValue("none", [](std::optional<int>&) {});  // changes nothing, still publishes
    d.removeAll();
    d.removeAll();
    (void)d.count();  // a read waits for the writes queued before it
    // One map from subscribing plus one for each of the six writes makes seven. The last two are
    // both empty because the second removeAll publishes as well.
    EXPECT_EQ(rec.maps(), (std::vector<Map>{{{"a", 1}},
                                            {{"a", 1}, {"b", 2}},
                                            {{"a", 1}, {"b", 2}},
                                            {{"a", 11}, {"b", 2}},
                                            {{"a", 11}, {"b", 2}},
                                            {},
                                            {}}));
}

TEST(PublishingSynchronizedDictionaryTest, UpdateReplacesAndFilterKeeps) {
    PubDict d(Map{{"a", 1}, {"b", 2}, {"c", 3}});
    Recorder rec;
    auto token = d.publisher().sink([&](const Map& m) { rec.add(m); });
    d.filter([](const std::string&, int v) { return v != 2; });
    EXPECT_EQ(d.allKeysAndValues(), (Map{{"a", 1}, {"c", 3}}));
    d.filter([](const std::string&, int) { return true; });
    d.update(Map{{"x", 9}});
    EXPECT_EQ(d.allKeysAndValues(), (Map{{"x", 9}}));
    d.update(Map{});
    EXPECT_TRUE(d.isEmpty());
    d.set("y", 1);
    d.filter([](const std::string&, int) { return false; });
    EXPECT_TRUE(d.isEmpty());
    // Index 0 is the map at subscription, 1 and 2 come from the first two filters, 3 and 4 from
    // the updates, 5 from set and 6 from the last filter. The isEmpty call above is the read that
    // lets the final write finish first.
    auto maps = rec.maps();
    ASSERT_EQ(maps.size(), 7u);
    EXPECT_EQ(maps[1], maps[2]);  // keep-all still publishes once
    EXPECT_EQ(maps[4], Map{});
    EXPECT_EQ(maps[6], Map{});
}

}  // namespace
}  // namespace vidodidovar
