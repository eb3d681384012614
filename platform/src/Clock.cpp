#include "platform/Clock.h"

#include <atomic>
#include <memory>

namespace platform {

Cancellable Clock::cancellableCallAt(time_point deadline, std::function<void()> fire) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    callAt(deadline, [cancelled, fire = std::move(fire)] {
        if (!cancelled->load()) fire();
    });
    return Cancellable([cancelled] { cancelled->store(true); });
}

}  // namespace platform
