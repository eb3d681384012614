#pragma once
// The real monotonic clock (std::chrono::steady_clock). One process-wide
// instance; its timers run on one timer thread that lives until the process
// ends.

#include <memory>

#include "platform/Clock.h"

namespace platform {

class SystemClock final : public Clock {
public:
    static std::shared_ptr<SystemClock> shared();

    time_point now() const override;
    void callAt(time_point deadline, std::function<void()> fire) override;
    Cancellable cancellableCallAt(time_point deadline, std::function<void()> fire) override;
    Cancellable onTimeChange(std::function<void()> listener) override;  // never called back
    bool followsSteadyClock() const override { return true; }

    SystemClock(const SystemClock&) = delete;
    SystemClock& operator=(const SystemClock&) = delete;

private:
    struct Key {};

public:
    explicit SystemClock(Key) {}
};

}  // namespace platform
