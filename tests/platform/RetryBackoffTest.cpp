// The waits between attempts to reach a server: short first, doubled up to
// the bound, drawn from the upper half of each step, first again after a
// success.

#include "platform/RetryBackoff.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using std::chrono::milliseconds;

// Collects the next `count` waits as plain millisecond numbers, so a whole run of steps can be
// compared with one list. Each call advances the backoff it is given, so the tests depend on call
// order: a reset must come after the run it ends.
std::vector<long long> waits(platform::RetryBackoff& backoff, int count) {
    std::vector<long long> out;
    for (int i = 0; i < count; ++i) out.push_back(backoff.next().count());
    return out;
}

TEST(RetryBackoff, StepsDoubleUpToTheBoundWithinTheUpperHalfOfEachStep) {
    struct Case {
        const char* label;
        double draw;
        std::vector<long long> expected;
    };
    // With draw 0 a wait is half its step: 2000, 4000, 8000 and 16000 give 1000 to 8000. The fifth
    // step would be 32000, is held at 30000 and gives 15000 from then on.
    const Case cases[] = {
        {"lowest draw", 0.0, {1000, 2000, 4000, 8000, 15000, 15000, 15000}},
        {"highest draw", 0.999999, {1999, 3999, 7999, 15999, 29999, 29999, 29999}},
        {"out-of-range draw is clamped", 7.0, {2000, 4000, 8000, 16000, 30000, 30000, 30000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        platform::RetryBackoff backoff({}, [&] { return c.draw; });
        EXPECT_EQ(waits(backoff, 7), c.expected);
        backoff.reset();
        EXPECT_EQ(backoff.next().count(), c.expected[0]) << "a success starts over";
    }
}

TEST(RetryBackoff, OwnRandomSourceSpreadsProgramsAndStaysInBounds) {
    platform::RetryBackoff first, second;
    bool differ = false;
    for (int i = 0; i < 40; ++i) {
        const auto a = first.next(), b = second.next();
        // 2000 shifted by 4 is 32000, already above 30000, so a larger shift would change nothing.
        const auto step = milliseconds(std::min<long long>(2000LL << std::min(i, 4), 30000));
        for (const auto wait : {a, b}) {
            EXPECT_GE(wait, step / 2);
            EXPECT_LE(wait, step);
        }
        differ = differ || a != b;
    }
    EXPECT_TRUE(differ) << "two programs losing one server do not retry in step";
    // 250 plus half of the other 250 gives 375; a step of 100 would have given 75.
    platform::RetryBackoff bounded({milliseconds(500), milliseconds(100)}, [] { return 0.5; });
    EXPECT_EQ(bounded.next(), milliseconds(375)) << "a bound below the first step is the first step";
}

}  // namespace
