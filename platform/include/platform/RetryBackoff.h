#pragma once
// The waits between attempts to reach a server that did not answer: a short
// first step, doubled after each failure up to a bound, each wait drawn at
// random from the upper half of its step so that many programs that lost
// the same server do not all come back at the same instant.
//
// Not thread-safe: one owner (or its lock) at a time.

#include <chrono>
#include <functional>

namespace platform {

struct RetryBackoffOptions {
    std::chrono::milliseconds first{2000};
    std::chrono::milliseconds cap{30000};
};

class RetryBackoff {
public:
    using Options = RetryBackoffOptions;
    // Uniform in [0, 1).
    using Random = std::function<double()>;

    // A random source of its own when none is given.
    explicit RetryBackoff(Options options = Options{}, Random random = {});

    // The wait before the next attempt, in [step / 2, step], step being
    // `first` doubled once per earlier wait and at most `cap`.
    std::chrono::milliseconds next();
    // After a success: the next wait is a first one again.
    void reset() { failures_ = 0; }
    int failures() const { return failures_; }

private:
    Options options_;
    Random random_;
    int failures_ = 0;
};

}  // namespace platform
