/*
 * Exercises the random generator with the real system source and with a probe that counts calls or
 * fails on demand. The probe keeps its state in static members, which the fixture resets before
 * each test. The fixture also puts the real source back afterwards, so a replaced source does not
 * leak into later tests. The remaining tests look for repeats, also across threads, and check
 * ranges and short requests.
 */
#include "GoodRandomTesting.h"
#include "dazerer/GoodRandom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace duzi;

namespace {

// Counts the calls of the system source and can make it fail.
struct SourceProbe {
    // Static, because read is handed over as a plain function with no object to carry state.
    static inline int calls = 0;
    static inline bool fail = false;
    static size_t read(uint8_t* seed, size_t length)
    {
        ++calls;
        // Delivering 0 bytes is how the source signals failure. The call has been counted by then,
        // so failed reads count too.
        if (fail) {
            return 0;
        }
        std::memset(seed, 0x5C, length);
        return length;
    }
};

class GoodRandomTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SourceProbe::calls = 0;
        SourceProbe::fail = false;
    }
    // TearDown also runs when an ASSERT leaves the test body early, so a test need not restore the
    // source itself.
    void TearDown() override { testhooks::setSystemRandomSource(nullptr); }
};

} // namespace

TEST_F(GoodRandomTest, ZeroBytesStillMixesSystemEntropy)
{
    testhooks::setSystemRandomSource(&SourceProbe::read);
    uint8_t guard = 0xAB;
    // A request for 0 bytes returns 0 and writes nothing, yet it still reads the system source
    // once.
    EXPECT_EQ(GoodRandom::getRandomData(&guard, 0), 0);
    EXPECT_EQ(guard, 0xAB);
    EXPECT_EQ(SourceProbe::calls, 1);
    // With no caller data, the 64 is the system's share alone. When the source fails, the same
    // call returns 0.
    EXPECT_EQ(GoodRandom::addEntropy(nullptr, 0), 64);
}

TEST_F(GoodRandomTest, OutputsDifferAndSpanCounterBlocks)
{
    // Two single bytes agree one time in 256: single-byte draws are judged
    // by many of them not all being the same.
    std::set<uint8_t> singles;
    for (int i = 0; i < 32; ++i) {
        uint8_t one = 0;
        ASSERT_EQ(GoodRandom::getRandomData(&one, 1), 1);
        singles.insert(one);
    }
    // With uniform bytes, the chance that all 32 draws agree is 1 in 256 to the power 31.
    EXPECT_GT(singles.size(), 1u);

    std::set<std::string> seen;
    // 16 fills one block exactly, 96 fills six, and 17, 33 and 1000 end inside a block, so the
    // cut-off last block is covered as well.
    for (uint32_t length : {16u, 17u, 33u, 96u, 1000u}) {
        std::vector<uint8_t> a(length, 0), b(length, 0);
        ASSERT_EQ(GoodRandom::getRandomData(a.data(), length), static_cast<int>(length));
        ASSERT_EQ(GoodRandom::getRandomData(b.data(), length), static_cast<int>(length));
        EXPECT_NE(a, b) << length;
        if (length == 17) {
            // Two counter blocks: the 17th byte is not a copy of the first.
            EXPECT_TRUE(seen.insert(std::string(a.begin(), a.end())).second);
        }
    }
    // No obvious bias: every byte value shows up in 64 KiB.
    std::vector<uint8_t> big(65536);
    ASSERT_EQ(GoodRandom::getRandomData(big.data(), static_cast<uint32_t>(big.size())), 65536);
    std::set<uint8_t> values(big.begin(), big.end());
    // Each value is expected about 256 times in 65536 bytes, so a missing one points to a fault
    // and not to chance.
    EXPECT_EQ(values.size(), 256u);
}

TEST_F(GoodRandomTest, FailingSystemSourceIsReported)
{
    SourceProbe::fail = true;
    testhooks::setSystemRandomSource(&SourceProbe::read);
    uint8_t out[32] = {};
    // Failure is -1, which keeps it apart from the 0 of an empty request. rand_getRandomData
    // passes the same value on.
    EXPECT_EQ(GoodRandom::getRandomData(out, sizeof(out)), -1);
    EXPECT_EQ(GoodRandom::addEntropy(nullptr, 0), 0);
    uint8_t seed[8];
    EXPECT_EQ(GoodRandom::getSystemSeed(seed, sizeof(seed)), 0u);
    EXPECT_EQ(rand_getRandomData(out, sizeof(out)), -1);
}

TEST_F(GoodRandomTest, RealSystemSourceDeliversFullRequests)
{
    uint8_t seed[256] = {};
    EXPECT_EQ(GoodRandom::getSystemSeed(seed, sizeof(seed)), sizeof(seed));
    EXPECT_NE(std::vector<uint8_t>(seed, seed + 256), std::vector<uint8_t>(256, 0));
}

TEST_F(GoodRandomTest, ConcurrentRequestsNeverRepeat)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    // Sized before the threads start and not resized afterwards. Each thread appends to its own
    // slot, so no lock is needed here.
    std::vector<std::vector<std::string>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it. results is captured by
        // reference, so the threads must be joined before it is read or destroyed.
        threads.emplace_back([&results, t] {
            for (int i = 0; i < kPerThread; ++i) {
                uint8_t buffer[16] = {};
                GoodRandom::getRandomData(buffer, sizeof(buffer));
                results[t].emplace_back(reinterpret_cast<char*>(buffer), sizeof(buffer));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::set<std::string> all;
    for (const auto& list : results) {
        all.insert(list.begin(), list.end());
    }
    // A repeated buffer collapses in the set, so 4 * 200 requests must leave 800 entries.
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
}

TEST_F(GoodRandomTest, RandomFloatStaysInRange)
{
    for (int i = 0; i < 1000; ++i) {
        // The lower bound is included and the upper one is not. When both are equal, that value
        // itself is returned.
        const float f = GoodRandom::getRandomFloat(2.0f, 5.0f);
        EXPECT_GE(f, 2.0f);
        EXPECT_LT(f, 5.0f);
    }
    EXPECT_EQ(GoodRandom::getRandomFloat(3.0f, 3.0f), 3.0f);
}
