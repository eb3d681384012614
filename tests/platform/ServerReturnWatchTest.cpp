// The watch for a server's return over a hand-run clock and a scripted
// probe: how many probes it makes, at which pace, and when it tells of the
// return.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/ServerReturnWatch.h"

namespace {

using namespace std::chrono_literals;

// One row: what each probe finds ('r' refused, 't' taken, '-' nothing to
// ask), after how many probes the owner no longer wants the watch, and what the watch must do.
struct Row {
    const char* name;
    std::string probes;
    int wantedProbes;
    int expectedProbes;
    bool expectedReturn;
};

TEST(ServerReturnWatch, TellsOfTheFirstConnectionTakenAfterARefusalAndEndsOtherwise) {
    const Row rows[] = {
        {"taken from the start: lost some other way", "t", 99, 1, false},
        {"refused twice, then taken", "rrt", 99, 3, true},
        {"refused, then no longer wanted", "rrrr", 2, 2, false},
        {"nothing to ask", "-", 99, 1, false},
        {"refused, then nothing to ask", "r-", 99, 2, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::deque<std::function<void()>> due;
        std::vector<std::chrono::milliseconds> waits;
        int probes = 0, returns = 0;
        platform::ServerReturnWatch watch;
        watch.step = 250ms;
        watch.later = [&](std::chrono::milliseconds after, std::function<void()> work) {
            waits.push_back(after);
            due.push_back(std::move(work));
        };
        watch.takesConnections = [&]() -> std::optional<bool> {
            const char found = row.probes.at(static_cast<std::size_t>(probes++));
            if (found == '-') return std::nullopt;
            return found == 't';
        };
        watch.onOwner = [](std::function<void()> work) { work(); };
        watch.wanted = [&] { return probes < row.wantedProbes; };
        watch.returned = [&] { ++returns; };
        platform::startServerReturnWatch(std::move(watch));
        EXPECT_EQ(probes, 0) << "the first probe waits one step";
        for (int rounds = 0; !due.empty() && rounds < 20; ++rounds) {
            auto work = std::move(due.front());
            due.pop_front();
            work();
        }
        EXPECT_TRUE(due.empty());
        EXPECT_EQ(probes, row.expectedProbes);
        EXPECT_EQ(returns, row.expectedReturn ? 1 : 0);
        for (const auto wait : waits) EXPECT_EQ(wait, 250ms);
    }
}

}  // namespace
