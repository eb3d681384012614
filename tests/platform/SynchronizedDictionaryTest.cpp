// The dictionary many threads share: none removes a key, a change from
// inside modify() on the same dictionary runs, an insert-if-absent keeps
// the first value, and concurrent writers lose nothing.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/SynchronizedDictionary.h"

namespace {

// Takes the dictionary through its operations on one thread, then has four threads change a single
// key or write keys of their own. The contents build up from step to step in the single-threaded
// test, so the expected values depend on the order of the calls.
TEST(SynchronizedDictionary, ReadsWritesAndRemoval) {
    platform::SynchronizedDictionary<std::string, int> d;
    d.set("a", 1);
    d.set("b", 2);
    EXPECT_EQ(d.get("a"), 1);
    d.set("a", std::nullopt);  // writing none removes the key
    EXPECT_FALSE(d.get("a").has_value());
    // The optional holds the current value, so 2 becomes 42; dereferencing it is valid only
    // because "b" is present.
    d.modify("b", [](std::optional<int>& v) { *v += 40; });
    // An absent key arrives as an empty optional, and giving it a value inserts the key.
    d.modify("c", [](std::optional<int>& v) { v = 3; });
    d.modify("b", [&](std::optional<int>& v) {
        // "b" and "c" are both counted here, so 42 + 2 gives the 44 expected below.
        v = *v + static_cast<int>(d.count());  // the same dictionary from inside: no deadlock
    });
    EXPECT_EQ(d.allKeysAndValues(), (std::unordered_map<std::string, int>{{"b", 44}, {"c", 3}}));
    EXPECT_EQ(d.values().size(), 2u);
    EXPECT_EQ(d.valueOrInsert("c", 9), 3) << "a present key keeps its value";
    EXPECT_EQ(d.valueOrInsert("d", 9), 9);
    const auto taken = d.takeAll();
    using Sorted = std::map<std::string, int>;
    EXPECT_EQ(Sorted(taken.begin(), taken.end()), (Sorted{{"b", 44}, {"c", 3}, {"d", 9}}));
    EXPECT_EQ(d.count(), 0u);
    d.set("e", 5);
    d.removeAll();
    EXPECT_EQ(d.count(), 0u);
}

TEST(SynchronizedDictionary, ConcurrentChangesAreNotLost) {
    platform::SynchronizedDictionary<int, int> d;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // Reading and writing happen inside one modify() call; a separate get() and set()
            // could let two threads store the same sum, and the total would fall short of 4 *
            // 1000.
            for (int i = 0; i < 1000; ++i) d.modify(1, [](std::optional<int>& v) { v = v.value_or(0) + 1; });
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(d.get(1), 4000);
}

TEST(SynchronizedDictionary, NoneRemovesAndWritersLoseNothing) {
    platform::SynchronizedDictionary<std::string, int> dictionary;
    dictionary.set("a", 1);
    EXPECT_EQ(dictionary.get("a"), 1);
    dictionary.set("a", std::nullopt);
    EXPECT_EQ(dictionary.get("a"), std::nullopt);
    EXPECT_EQ(dictionary.count(), 0u);

    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop changes it while the threads already run.
        writers.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // The thread number in front keeps the keys apart, such as "2:17" and "3:17", so
                // no other writer can change what is read back and 4 * 500 keys remain.
                const std::string key = std::to_string(t) + ":" + std::to_string(i);
                dictionary.set(key, i);
                if (dictionary.get(key) != i) ADD_FAILURE() << key;
            }
        });
    }
    for (auto& t : writers) t.join();
    EXPECT_EQ(dictionary.count(), 2000u);
    dictionary.removeAll();
    EXPECT_EQ(dictionary.count(), 0u);
}

}  // namespace
