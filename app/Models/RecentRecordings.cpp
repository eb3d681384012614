#include "app/Models/RecentRecordings.h"

namespace app {

RecentRecordings& RecentRecordings::shared() {
    static RecentRecordings shelf;
    return shelf;
}

std::weak_ptr<const RecentRecordings::Recording> RecentRecordings::keep(Recording recording) {
    // Over the budget it is not kept, and nothing is let go for it.
    if (recording.size() > held_.bound()) return {};
    auto held = std::make_shared<const Recording>(std::move(recording));
    std::lock_guard lock(mutex_);
    held_.put(held);
    return held;
}

void RecentRecordings::touch(const std::shared_ptr<const Recording>& recording) {
    std::lock_guard lock(mutex_);
    const auto found = held_.findNewestFirst([&](const auto& held) { return held == recording; });
    if (found) held_.touch(*found);
}

std::size_t RecentRecordings::heldBytes() const {
    std::lock_guard lock(mutex_);
    return held_.weight();
}

}  // namespace app
