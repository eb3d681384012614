#pragma once
// Watches the folder of the chat databases' lock file and runs an action
// each time something changes there while the lock is free, so that a
// library waiting for the lock in this process is woken as soon as another
// process gives it up.
//
// "Free": the lock file is absent, or nobody holds its lock (the lock file
// stays in place after a release, so its lock state is probed on each
// event with a shared, non-blocking lock on a read-only descriptor; closing
// that descriptor makes no event of its own).
//
// Threads: the action runs on the global queue, concurrently with the
// owner, once per batch of folder events. Dropping the observer ends the
// watch and waits for a running action (so the action must not drop it).
// A folder that cannot be watched is logged as an error; the observer then
// never runs its action.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "DazErerKit/UUID.h"

namespace dazererkit {

class DBLockChangeObserver {
public:
    using Action = std::function<void()>;

    DBLockChangeObserver(const std::string& lockFolder, const std::string& lockFileName, UUID uuid, Action action);
    ~DBLockChangeObserver();
    DBLockChangeObserver(const DBLockChangeObserver&) = delete;
    DBLockChangeObserver& operator=(const DBLockChangeObserver&) = delete;

    const std::string& lockFileName() const { return lockFileName_; }
    const UUID& uuid() const { return uuid_; }
    bool isWatching() const;

    // True when the lock file at `path` is absent or its lock is not held
    // (the engine's probe; a file that cannot be opened counts as free, as a
    // needless wake-up only costs the waiting library one more try).
    static bool lockIsFree(const std::filesystem::path& path);

private:
    struct Watch;
    std::string lockFileName_;
    UUID uuid_;
    std::unique_ptr<Watch> watch_;
};

}  // namespace dazererkit
