#include <pjsipkit/Dispatch.h>

#include <platform/GlobalQueue.h>
#include <platform/MainQueue.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>

namespace sip {

namespace {
constexpr double kMaxSeconds = 100.0 * 365 * 24 * 3600;
// A poll step shorter than this would spin the main queue.
constexpr double kMinimumStepSeconds = 0.001;
}  // namespace

platform::Clock::duration Dispatch::millisecondsFromSeconds(double seconds) {
    if (std::isnan(seconds)) return platform::Clock::duration::zero();
    const double clamped = std::clamp(seconds, -kMaxSeconds, kMaxSeconds);
    const auto ms = static_cast<std::int64_t>(std::trunc(clamped * 1000.0));
    return std::chrono::duration_cast<platform::Clock::duration>(std::chrono::milliseconds(ms));
}

void Dispatch::background(Block block) {
    platform::GlobalQueue::async(std::move(block));
}

void Dispatch::main(Block block) {
    platform::MainQueue::async(std::move(block));
}

void Dispatch::sleepForMain(double seconds, Block block) {
    if (seconds > 0) {
        platform::MainQueue::asyncAfter(millisecondsFromSeconds(seconds), std::move(block));
    } else {
        platform::MainQueue::async(std::move(block));
    }
}

void Dispatch::sleepForBackground(double seconds, Block block) {
    platform::GlobalQueue::asyncAfter(millisecondsFromSeconds(seconds), std::move(block));
}

void Dispatch::dispatchWithBackground(Block first, Block second) {
    platform::GlobalQueue::async([first = std::move(first), second = std::move(second)]() mutable {
        first();
        platform::MainQueue::async(std::move(second));
    });
}

namespace {

struct Poll {
    std::function<bool()> condition;
    double step = 0;
    double remaining = 0;
    Dispatch::Block block;
};

void schedulePollStep(std::shared_ptr<Poll> poll) {
    const double step = poll->step;
    Dispatch::sleepForMain(step, [poll = std::move(poll)]() mutable {
        if (!poll->condition()) {
            poll->block();
            return;
        }
        poll->remaining -= poll->step;
        if (poll->remaining < 0) {
            Dispatch::background(std::move(poll->block));
            return;
        }
        schedulePollStep(std::move(poll));
    });
}

}  // namespace

void Dispatch::sleepWhileMain(std::function<bool()> condition, double maximumIntervall, double stepInterval,
                              Block block) {
    if (maximumIntervall < 0) {
        background(std::move(block));
        return;
    }
    auto poll = std::make_shared<Poll>();
    poll->condition = std::move(condition);
    // A step that is not positive would poll for ever without using up the budget.
    poll->step = (stepInterval >= kMinimumStepSeconds) ? stepInterval : kMinimumStepSeconds;
    poll->remaining = std::isnan(maximumIntervall) ? 0 : maximumIntervall;
    poll->block = std::move(block);
    schedulePollStep(std::move(poll));
}

}  // namespace sip
