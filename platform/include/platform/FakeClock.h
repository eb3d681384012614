#pragma once
// A clock for tests: time stands still until advance() or set() moves it.
// Moving it fires the timers that became due, in deadline order (timers with
// the same deadline in the order they were armed), on the moving thread.
// While a timer fires, now() reads that timer's deadline.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/Clock.h"

namespace platform {

class FakeClock final : public Clock {
public:
    // Starts at an arbitrary fixed point well after the clock's epoch.
    FakeClock();
    explicit FakeClock(time_point start);
    ~FakeClock() override;
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    time_point now() const override;
    void callAt(time_point deadline, std::function<void()> fire) override;
    // A cancelled timer leaves the pending ones at once.
    Cancellable cancellableCallAt(time_point deadline, std::function<void()> fire) override;
    Cancellable onTimeChange(std::function<void()> listener) override;

    // Moves forward by `d` (a negative or zero step fires only what is due).
    void advance(duration d);
    // Moves to `t`; a time before now() changes the time but fires nothing.
    void set(time_point t);

    // The earliest armed deadline, if any timer is armed.
    std::optional<time_point> nextDeadline() const;
    std::size_t pendingTimers() const;

private:
    void moveTo(time_point target);

    using TimerKey = std::pair<time_point, std::uint64_t>;
    void withdraw(TimerKey key);

    struct Listeners;
    // What the tokens of cancellable timers reach the clock through; the
    // clock's end cuts it off, so a token may outlive the clock.
    struct Life;
    std::shared_ptr<Life> life_;
    mutable std::mutex mutex_;
    time_point now_;
    std::uint64_t nextSeq_ = 0;
    std::map<TimerKey, std::function<void()>> timers_;
    std::shared_ptr<Listeners> listeners_;
};

}  // namespace platform
