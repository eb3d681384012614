#include "app/Models/RecentRecordings.h"

#include <algorithm>

namespace app {

RecentRecordings& RecentRecordings::shared() {
    static RecentRecordings shelf;
    return shelf;
}

std::weak_ptr<const RecentRecordings::Recording> RecentRecordings::keep(const Recording& recording) {
    if (recording.size() > budget_) return {};
    auto held = std::make_shared<const Recording>(recording);
    std::lock_guard lock(mutex_);
    heldBytes_ += held->size();
    held_.push_back(held);
    trimLocked();
    return held;
}

void RecentRecordings::touch(const std::shared_ptr<const Recording>& recording) {
    std::lock_guard lock(mutex_);
    const auto found = std::find(held_.begin(), held_.end(), recording);
    if (found == held_.end() || std::next(found) == held_.end()) return;
    auto moved = std::move(*found);
    held_.erase(found);
    held_.push_back(std::move(moved));
}

std::size_t RecentRecordings::heldBytes() const {
    std::lock_guard lock(mutex_);
    return heldBytes_;
}

void RecentRecordings::trimLocked() {
    while (heldBytes_ > budget_ && !held_.empty()) {
        heldBytes_ -= held_.front()->size();
        held_.pop_front();
    }
}

}  // namespace app
