#pragma once
// The calendar clock of the token logic. Token expiry times are absolute
// instants (they are stored with the token), so they need wall time, not a
// steady clock. Tests pass a ManualWallClock instead of sleeping.

#include <atomic>
#include <chrono>
#include <memory>

namespace velisto {

// Seconds since the Unix epoch with sub-second precision.
using Instant = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;

class WallClock {
public:
    virtual ~WallClock() = default;
    virtual Instant now() const = 0;

    static std::shared_ptr<WallClock> system();
};

class ManualWallClock final : public WallClock {
public:
    explicit ManualWallClock(Instant start) : m_seconds(start.time_since_epoch().count()) {}
    Instant now() const override { return Instant(std::chrono::duration<double>(m_seconds.load())); }
    void set(Instant instant) { m_seconds = instant.time_since_epoch().count(); }
    void advance(std::chrono::duration<double> by) { m_seconds = m_seconds.load() + by.count(); }

private:
    std::atomic<double> m_seconds;
};

}  // namespace velisto
