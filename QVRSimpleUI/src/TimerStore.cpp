#include "TimerStore.h"

namespace qvrsimpleui::detail {

TimerStore& TimerStore::shared() {
    // Never destroyed: windows may still close while the process exits.
    static auto* store = new TimerStore();
    return *store;
}

bool TimerStore::claim(const KeyList& keys) {
    std::lock_guard<std::mutex> lock(mutex_);
    return windows_.try_emplace(keys, Stage::claimed).second;
}

void TimerStore::setStage(const KeyList& keys, Stage stage) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto found = windows_.find(keys); found != windows_.end()) found->second = stage;
}

void TimerStore::markArmed(const KeyList& keys) { setStage(keys, Stage::armed); }
void TimerStore::markClosing(const KeyList& keys) { setStage(keys, Stage::closing); }

void TimerStore::remove(const KeyList& keys) {
    std::lock_guard<std::mutex> lock(mutex_);
    windows_.erase(keys);
}

std::size_t TimerStore::unsettledCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    for (const auto& [keys, stage] : windows_) n += stage == Stage::armed ? 0 : 1;
    return n;
}

std::size_t TimerStore::openCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return windows_.size();
}

}  // namespace qvrsimpleui::detail
