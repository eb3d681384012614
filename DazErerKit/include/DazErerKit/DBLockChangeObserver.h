#pragma once
// Watches the shared database lock folder and runs an action whenever
// something changes there and the lock file is free: absent, or present
// with no process holding its lock (the library keeps the file and touches
// it when it releases the lock). The action runs on the global queue, once
// per batch of changes that finds the lock free, and must be callable from
// any thread. Dropping the observer ends the watch; no action starts after
// that. A folder that cannot be watched is logged and watched never.

#include <functional>
#include <string>

#include <platform/Cancellable.h>

#include "DazErerKit/UUID.h"

namespace dazererkit {

class DBLockChangeObserver {
public:
    DBLockChangeObserver(const std::string& lockFolder, std::string lockFileName, const UUID& uuid,
                         std::function<void()> action);
    ~DBLockChangeObserver();
    DBLockChangeObserver(const DBLockChangeObserver&) = delete;
    DBLockChangeObserver& operator=(const DBLockChangeObserver&) = delete;

    bool isWatching() const { return watching_; }
    // True when no file is at `path` or nobody holds its lock.
    static bool lockIsFree(const std::string& path);

private:
    std::string lockFileName_;
    UUID uuid_;
    platform::Cancellable watch_;
    bool watching_ = false;
};

}  // namespace dazererkit
