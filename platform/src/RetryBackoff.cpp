/*
 * Computes jittered waits between retries: the step doubles with each call up to a cap, and the
 * wait is drawn from its upper half.
 */
#include "platform/RetryBackoff.h"

#include <algorithm>
#include <memory>
#include <random>

namespace platform {

RetryBackoff::RetryBackoff(Options options, Random random) : options_(options), random_(std::move(random)) {
    if (!random_) {
        auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
        random_ = [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
    }
}

std::chrono::milliseconds RetryBackoff::next() {
    const auto cap = std::max(options_.cap, options_.first);
    auto step = options_.first;
    for (int i = 0; i < failures_ && step < cap; ++i) step *= 2;
    step = std::min(step, cap);
    if (failures_ < 64) ++failures_;
    const double draw = std::clamp(random_(), 0.0, 1.0);
    // With first at 1000 ms, cap at 30000 ms and failures_ at 3 on entry, step is 8000 and the
    // wait falls between 4000 and 8000 ms.
    const auto half = step / 2;
    return half + std::chrono::milliseconds(static_cast<long long>(draw * static_cast<double>((step - half).count())));
}

}  // namespace platform
