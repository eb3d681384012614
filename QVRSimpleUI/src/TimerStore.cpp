#include "TimerStore.h"

#include "KitLog.h"

namespace qvrsimpleui::detail {

TimerStore& TimerStore::shared() {
    // Never destroyed: windows may still close while the process exits.
    static auto* store = new TimerStore();
    return *store;
}

bool TimerStore::claim(const KeyList& keys) {
    bool lost = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto [found, made] = windows_.try_emplace(keys, Window{Stage::claimed, {}});
        if (made) return true;
        // A main loop taken down (a program run ended, a test's loop) drops
        // the window's timer with it: the key list is free again.
        lost = found->second.stage == Stage::armed && found->second.loop.expired();
        if (lost) found->second = Window{Stage::claimed, {}};
    }
    if (lost) detail::kitLog().warning("[QVRSimpleUI/SimpleThrotteler] A window whose main loop is gone is reopened");
    return lost;
}

void TimerStore::setStage(const KeyList& keys, Stage stage) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto found = windows_.find(keys); found != windows_.end()) found->second.stage = stage;
}

void TimerStore::markArmed(const KeyList& keys, std::weak_ptr<platform::MainLoop> loop) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto found = windows_.find(keys); found != windows_.end()) found->second = Window{Stage::armed, std::move(loop)};
}
void TimerStore::markClosing(const KeyList& keys) { setStage(keys, Stage::closing); }

void TimerStore::remove(const KeyList& keys) {
    std::lock_guard<std::mutex> lock(mutex_);
    windows_.erase(keys);
}

std::size_t TimerStore::unsettledCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    for (const auto& [keys, window] : windows_) n += window.stage == Stage::armed ? 0 : 1;
    return n;
}

std::size_t TimerStore::openCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return windows_.size();
}

}  // namespace qvrsimpleui::detail
