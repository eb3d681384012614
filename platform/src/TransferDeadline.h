#pragma once
// The whole-transfer limit of one HTTP transfer, counted as the server's
// time rather than the wall clock's.
//
// The rule: the time since the transfer started counts against its limit,
// except the stretches in which it is held for its own reader (the client
// then reads nothing from the connection, so whatever the server is doing,
// the wait is not its doing). A large answer read by a busy reader thus
// ends only if the server itself was slow. A held stretch is bounded all
// the same: a transfer held for as long as its whole limit in one stretch
// ends, as its reader has stalled (it would otherwise hold a connection for
// as long as the reader lives). A reader that keeps catching up, however
// slowly, is never cut off; one that stops is cut off one limit later.

#include <algorithm>
#include <optional>

#include "platform/Clock.h"

namespace platform::detail {

class TransferDeadline {
public:
    using time_point = Clock::time_point;
    using duration = Clock::duration;

    TransferDeadline(time_point start, duration limit) : start_(start), limit_(std::max(limit, duration::zero())) {}

    // The transfer is held for its reader from `now` on.
    void hold(time_point now) {
        if (!holdingSince_) holdingSince_ = now;
    }

    // The transfer goes on at `now`: the stretch held does not count.
    void release(time_point now) {
        if (!holdingSince_) return;
        held_ += std::max(now - *holdingSince_, duration::zero());
        holdingSince_.reset();
    }

    bool holding() const { return holdingSince_.has_value(); }

    // When the transfer is to end if nothing changes: while it runs, once
    // the server's time reaches the limit; while held, once the stretch does.
    time_point due() const { return holdingSince_ ? *holdingSince_ + limit_ : start_ + held_ + limit_; }

    duration limit() const { return limit_; }

private:
    time_point start_;
    duration limit_;
    duration held_{};
    std::optional<time_point> holdingSince_;
};

}  // namespace platform::detail
