/*
 * Checks that openWithinBound ends a blocking bus opening with the opening's own result or,
 * failing that, at its time bound. Fake openings take the place of a bus, and the outcome tells
 * whether the bound ran out and with what text. One test runs openings that end by themselves well
 * within 5 s; the other runs three silent ones at once and counts the process's threads meanwhile.
 * The fakes call GLib directly, so the fixture has to open it before a test body runs.
 */
#include "platform/BoundedBusOpening.h"
#include "platform/DesktopBusLibraries.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Open = std::function<gpointer(GCancellable*, GError**)>;

long long millisSince(Clock::time_point began) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
}

// A bus that takes the connection and never answers: the opening returns
// only once its cancellable is cancelled.
gpointer silentOpening(GCancellable* cancellable, GError** error) {
    while (!g_cancellable_is_cancelled(cancellable)) std::this_thread::sleep_for(1ms);
    // The error is the same one that the table's third row raises without its bound having passed,
    // so the error code alone does not tell the two apart.
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CANCELLED, "Operation was cancelled");
    return nullptr;
}

// Linux keeps one entry per thread in this folder, the calling thread included.
std::size_t threadsOfTheProcess() {
    std::size_t threads = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++threads;
    return threads;
}

class BoundedBusOpening : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::openGio()); }
};

// Rows: how the opening goes; what comes back, how long it may take.
TEST_F(BoundedBusOpening, EndsAsItsOpeningEnds) {
    // Only its address is used, as a non-null result. Being static, it can be returned by lambdas
    // that capture nothing.
    static int made = 0;
    struct Case {
        const char* what;
        std::function<Open(int& calls)> open;
        bool opened;
        bool unanswered;
        std::string failure;
    };
    const Case cases[] = {
        {"opened at once", [](int&) -> Open { return [](GCancellable*, GError**) -> gpointer { return &made; }; },
         true, false, ""},
        {"refused", [](int&) -> Open {
             return [](GCancellable*, GError** error) -> gpointer {
                 g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, "refused here");
                 return nullptr;
             };
         },
         false, false, "refused here"},
        {"cancelled by another's bound, then opened", [](int& calls) -> Open {
             // The first call sees 0 and fails as cancelled, the second sees 1 and opens. The row
             // passes only if openWithinBound tries again after a cancellation that its own bound
             // did not cause.
             return [&calls](GCancellable*, GError** error) -> gpointer {
                 if (calls++ > 0) return &made;
                 g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CANCELLED, "Operation was cancelled");
                 return nullptr;
             };
         },
         true, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int calls = 0;
        platform::BoundedBusOutcome outcome;
        const auto began = Clock::now();
        gpointer opened = platform::openWithinBound(5s, c.open(calls), outcome);
        EXPECT_EQ(opened != nullptr, c.opened);
        EXPECT_EQ(outcome.unanswered, c.unanswered);
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_LT(millisSince(began), 2000) << "the opening waited for its bound";
    }
}

// The openings under way share one thread for their bounds, and each ends
// at its own: bounds armed longest first still pass shortest first.
TEST_F(BoundedBusOpening, OpeningsAtOnceEachEndAtTheirOwnBound) {
    const std::chrono::milliseconds bounds[] = {1200ms, 600ms, 150ms};
    constexpr std::size_t kOpenings = std::size(bounds);
    // Sized before the threads start, so no element moves while each thread writes to its own
    // index. The results are read only after the joins.
    std::vector<long long> waited(kOpenings, 0);
    std::vector<platform::BoundedBusOutcome> outcomes(kOpenings);
    std::atomic<std::size_t> waiting{0};
    const Open counted = [&waiting](GCancellable* cancellable, GError** error) {
        ++waiting;
        gpointer none = silentOpening(cancellable, error);
        --waiting;
        return none;
    };
    // Taken before the openers start, so the allowed growth is three openers plus one thread for
    // all bounds. A thread per bound would make it six.
    const std::size_t before = threadsOfTheProcess();
    std::vector<std::thread> openers;
    for (std::size_t i = 0; i < kOpenings; ++i) {
        openers.emplace_back([&, i] {
            const auto began = Clock::now();
            EXPECT_EQ(platform::openWithinBound(bounds[i], counted, outcomes[i]), nullptr);
            waited[i] = millisSince(began);
        });
    }
    while (waiting.load() < kOpenings) std::this_thread::sleep_for(1ms);
    EXPECT_LE(threadsOfTheProcess(), before + kOpenings + 1) << "more than one thread keeps the bounds";
    for (auto& opener : openers) opener.join();
    for (std::size_t i = 0; i < kOpenings; ++i) {
        SCOPED_TRACE(bounds[i].count());
        // The cancellation error that silentOpening sets must not come through: the caller gets
        // the text about a missing answer instead.
        EXPECT_TRUE(outcomes[i].unanswered);
        EXPECT_NE(outcomes[i].failure.find("did not answer"), std::string::npos) << outcomes[i].failure;
        // millisSince cuts off fractions of a millisecond, and the few ms of slack also cover
        // timer rounding.
        EXPECT_GE(waited[i], bounds[i].count() - 5);
        // The slack stays below the gap to the next bound: the 150 ms opening must end before 550
        // ms, so waiting for the 600 ms bound would fail, as would the 600 ms one (limit 1000)
        // held to 1200.
        EXPECT_LT(waited[i], bounds[i].count() + 400) << "held past its own bound";
    }
}

}  // namespace
