#include "platform/SerialDrain.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

using Drain = platform::SerialDrain<int>;

// The test runs the queued jobs by hand, so it sees how many were queued and
// what each one handled.
struct ManualQueue {
    std::vector<std::function<void()>> jobs;
    Drain::Queue queue() {
        return [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    }
    void runAll() {
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.erase(jobs.begin());
            job();
        }
    }
};

// Rows: the policy, and what the one job handled when 1, 2, 3 wait before it
// starts and 4 then 5 come while it handles its first item (4 from the handler
// itself, 5 from "another thread" between two items).
TEST(SerialDrain, OneJobTakesWhatWaitsAndWhatComesWhileItRunsByItsPolicy) {
    struct Row {
        Drain::Keep keep;
        std::vector<int> handled;
    };
    const Row rows[] = {
        {Drain::Keep::latest, {3, 5}},
        {Drain::Keep::every, {1, 2, 3, 4, 5}},
    };
    for (const auto& row : rows) {
        ManualQueue queue;
        std::vector<int> handled;
        std::optional<Drain> drain;
        drain.emplace(row.keep, queue.queue(), [&](int item) {
            handled.push_back(item);
            if (handled.size() == 1) {
                drain->add(4);
                drain->add(5);
            }
        });
        drain->add(1);
        drain->add(2);
        drain->add(3);
        EXPECT_EQ(queue.jobs.size(), 1u) << "one job for a burst";
        queue.runAll();
        EXPECT_EQ(handled, row.handled);
        EXPECT_TRUE(queue.jobs.empty()) << "items that came while the job ran start no second job";

        // Once the job has ended, the next item starts a new one.
        drain->add(6);
        ASSERT_EQ(queue.jobs.size(), 1u);
        queue.runAll();
        EXPECT_EQ(handled.back(), 6);
    }
}

TEST(SerialDrain, AJobThatStartsAfterItsDrainIsGoneHandlesNothing) {
    ManualQueue queue;
    int handled = 0;
    auto drain = std::make_unique<Drain>(Drain::Keep::every, queue.queue(), [&](int) { ++handled; });
    drain->add(1);
    drain.reset();
    queue.runAll();
    EXPECT_EQ(handled, 0);
}

}  // namespace
