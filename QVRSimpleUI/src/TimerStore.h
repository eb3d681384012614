#pragma once
// The process-wide store of open throttle windows: one entry per claimed key
// list, from its claim until the end step has run. All access is under one
// lock, so a claim is a single step.

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qvrsimpleui::detail {

class TimerStore {
public:
    using KeyList = std::vector<std::string>;

    static TimerStore& shared();

    // Makes an entry and returns true when the key list had none.
    bool claim(const KeyList& keys);
    // The window's timer is armed on the main queue.
    void markArmed(const KeyList& keys);
    // The window's end step has run; its removal is queued.
    void markClosing(const KeyList& keys);
    void remove(const KeyList& keys);

    // Windows in a step that runs off the main loop's clock: claimed but not
    // yet armed, or closed but not yet removed (tests wait for none before
    // they move the clock).
    std::size_t unsettledCount() const;
    std::size_t openCount() const;

private:
    enum class Stage { claimed, armed, closing };
    void setStage(const KeyList& keys, Stage stage);

    mutable std::mutex mutex_;
    std::map<KeyList, Stage> windows_;
};

}  // namespace qvrsimpleui::detail
