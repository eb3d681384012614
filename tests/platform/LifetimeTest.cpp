#include "platform/Lifetime.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace {

// A hop queued before its owner went, run after: it must not reach the owner.
TEST(Lifetime, GuardedWorkRunsWhileItsOwnerLivesAndNeverAfter) {
    std::vector<std::function<void(int)>> queued;
    std::vector<int> seen;
    {
        platform::Lifetime lifetime;
        queued.push_back(lifetime.guard([&](int v) { seen.push_back(v); }));
        queued.front()(1);
        platform::Lifetime ended;
        queued.push_back(ended.guard([&](int v) { seen.push_back(100 + v); }));
        ended.end();  // as a destructor's first step
        queued.back()(2);
    }
    for (auto& work : queued) work(3);
    EXPECT_EQ(seen, std::vector<int>{1});
}

}  // namespace
