/*
 * Wraps the platform's main and global queues in short calls that take delays in seconds. The
 * delayed calls convert through seconds(), and sleepWhileMain builds a polling loop out of
 * repeated main-queue delays.
 */
#include "VIDodidOvar/Dispatch.h"

#include <atomic>
#include <cmath>

#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"

namespace vidodidovar {
namespace {

constexpr double kMaxMilliseconds = 1e12;  // about 31 years

struct Poll {
    std::function<bool()> condition;
    Dispatch::Work work;
    double remaining;
    double step;
};

// Each round waits first and then tests, and a true condition means keep waiting. The queued
// closure holds the Poll, so its state lives until the last round has run.
void schedulePoll(std::shared_ptr<Poll> poll) {
    const double delay = poll->step > 0 ? poll->step : 0.001;
    Dispatch::sleep(delay, [poll] {
        if (!poll->condition()) {
            poll->work();
            return;
        }
        if (poll->step > 0) poll->remaining -= poll->step;
        // With a maximum of 1 and a step of 0.5, remaining goes 0.5, 0, -0.5, so the third check
        // gives up and sends the work to the background queue.
        if (poll->remaining < 0) {
            Dispatch::background(std::move(poll->work));
            return;
        }
        schedulePoll(poll);
    });
}

}  // namespace

std::chrono::milliseconds seconds(double value) {
    double ms = value * 1000.0;
    // NaN and huge values are dealt with before the cast, because converting a double that does
    // not fit the integer is undefined.
    if (std::isnan(ms)) ms = 0;
    if (ms > kMaxMilliseconds) ms = kMaxMilliseconds;
    if (ms < -kMaxMilliseconds) ms = -kMaxMilliseconds;
    return std::chrono::milliseconds(static_cast<std::int64_t>(ms));  // truncates toward zero
}

platform::Clock::time_point fromNow(platform::Clock::duration interval) {
    return platform::MainQueue::clock()->now() + interval;
}

void Dispatch::main(Work work) { platform::MainQueue::async(std::move(work)); }

void Dispatch::background(Work work) { platform::GlobalQueue::async(std::move(work)); }

void Dispatch::sleep(double delay, Work main) { platform::MainQueue::asyncAfter(seconds(delay), std::move(main)); }

void Dispatch::sleepForBackground(double delay, Work background) {
    platform::GlobalQueue::asyncAfter(seconds(delay), std::move(background));
}

void Dispatch::dispatch(Work background, Work main) {
    // The main part is queued only after the background part has returned.
    platform::GlobalQueue::async([background = std::move(background), main = std::move(main)]() mutable {
        background();
        Dispatch::main(std::move(main));
    });
}

void Dispatch::sleepWhileMain(std::function<bool()> condition, double maximumIntervall, double stepInterval,
                              Work work) {
    if (maximumIntervall < 0) {
        background(std::move(work));
        return;
    }
    schedulePoll(std::make_shared<Poll>(Poll{std::move(condition), std::move(work), maximumIntervall, stepInterval}));
}

Dispatch::Work Dispatch::onceLeaving(platform::DispatchGroup group) {
    // Copies of the returned function share this flag, and the atomic exchange lets just one call
    // among them leave the group.
    auto left = std::make_shared<std::atomic<bool>>(false);
    return [group, left]() mutable {
        if (!left->exchange(true)) group.leave();
    };
}

}  // namespace vidodidovar
