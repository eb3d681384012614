#pragma once
// The bound of one bus opening: its cancellable is cancelled once the bound
// has passed, unless the opening ended first. The bounds of every opening
// under way are kept by one thread, shared by them, not by a task on the
// pool: those who wait for an opening may be pool threads, and with every
// pool thread in such a wait a bound queued on the pool would never come,
// so the opening would never end. That thread starts with the first bound
// and is joined at exit; the bounds still armed then pass at once, as does
// one armed later, since the process is ending. Only once gio is opened.

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <memory>

namespace platform {

class OpeningBound {
public:
    // Armed from now until the bound goes out of scope.
    OpeningBound(std::chrono::milliseconds bound, GCancellable* cancellable);
    ~OpeningBound();
    OpeningBound(const OpeningBound&) = delete;
    OpeningBound& operator=(const OpeningBound&) = delete;

    // Whether the bound has passed: set before the cancellable is
    // cancelled, so an opening cancelled by its own bound reads true.
    bool passed() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    std::chrono::steady_clock::time_point deadline_;
    std::uint64_t ticket_ = 0;
    bool armed_ = false;
};

}  // namespace platform
