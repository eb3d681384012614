#pragma once
// Runs an action at most once per time window and key list.
//
// The first call for a key list opens a window of the given length; every
// further call for the same key list is dropped (its action never runs)
// until the window has closed. The opening call's action runs when the
// window opens (atStart), when it closes (atEnd), or both:
//
// - the start action runs on the global pool, never on the main thread;
// - the window's timer starts on the main queue once the start action has
//   returned, so a long start action delays the window's end;
// - the end action runs on the main queue when the timer fires; the key list
//   is free again only after the end action has returned.
//
// Calls may come from any thread and return at once; two racing first calls
// for one key list open one window. Key lists compare position by position:
// (a, b) and (b, a) are different keys; a single key k is the list (k).
// An empty action-time list opens a window that runs nothing. Nothing fails
// and nothing is reported to the caller. Each start and end action writes a
// line ("Start Action for [...]", "End Action for [...]") at info level
// through the project logger.

#include <functional>
#include <string>
#include <vector>

namespace qvrsimpleui {

class SimpleThrotteler {
public:
    enum class ActionTime { atStart, atEnd };
    using KeyList = std::vector<std::string>;
    using Action = std::function<void()>;

    SimpleThrotteler() = delete;

    // `seconds` is the window's length; zero or negative closes it as soon as
    // the main queue gets to it.
    static void throttle(const std::string& key, double seconds, const std::vector<ActionTime>& actionTime,
                         Action action);
    static void throttle(KeyList keys, double seconds, const std::vector<ActionTime>& actionTime, Action action);
};

}  // namespace qvrsimpleui
