#pragma once
// Lets an action run at most once per interval for a key list, at the start
// of the interval, at its end, or both. Calls for a live key list are dropped,
// except that a call asking for the end replaces the stored end action. Every
// decision and every action runs on the main queue: a call never runs its
// action inline, also not on the main thread. Only the call that started the
// interval decides its length and whether anything runs at its end.

#include <functional>
#include <string>
#include <vector>

namespace vidodidovar {

class SimpleThrotteler {
public:
    enum class ActionTime { atStart, atEnd };
    using KeyList = std::vector<std::string>;
    using Action = std::function<void()>;

    SimpleThrotteler() = delete;

    static void throttle(const std::string& key, double interval, std::vector<ActionTime> actionTime, Action action);
    static void throttle(KeyList keys, double interval, std::vector<ActionTime> actionTime, Action action);
};

}  // namespace vidodidovar
