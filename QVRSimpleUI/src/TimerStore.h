#pragma once
// The process-wide store of open throttle windows: one entry per claimed key
// list, from its claim until the end step has run. All access is under one
// lock, so a claim is a single step.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/MainLoop.h"

namespace qvrsimpleui::detail {

class TimerStore {
public:
    using KeyList = std::vector<std::string>;

    static TimerStore& shared();

    // Makes an entry and returns true when the key list had none, or had a
    // window armed on a main loop that is gone (its end can never run, so
    // it would hold the key list for the rest of the process).
    bool claim(const KeyList& keys);
    // The window's timer is armed on `loop`, the installed main loop.
    void markArmed(const KeyList& keys, std::weak_ptr<platform::MainLoop> loop);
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
    struct Window {
        Stage stage;
        std::weak_ptr<platform::MainLoop> loop;
    };
    void setStage(const KeyList& keys, Stage stage);

    mutable std::mutex mutex_;
    std::map<KeyList, Window> windows_;
};

}  // namespace qvrsimpleui::detail
