#pragma once
// One setting's cross-process change signal.
//
// Layout in the application-group container:
//   signals/<H>/     the key's folder, H = lower-case hex SHA-256 of the key
//   signals/<H>/<H>  the signal file, created or removed by each signal
// signal() toggles the file under an exclusive flock on the key's folder;
// every signaler of the key, in every process (the sender included), sees
// its folder change and runs its change block on the global queue. Quick
// signals may merge into one call. The signal carries no data.
//
// A program may hold the folder watches back while it starts (a hundred
// settings are made before its first window): between holdWatches() and
// armHeldWatches() a new signaler sends signals but watches nothing; when
// armed it watches its folder and runs its change block once, so a signal
// sent meanwhile by another process is not lost.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Cancellable.h"

namespace framework {

class AppGroupSignaler {
public:
    using Block = std::function<void()>;

    // None when there is no container or the key's folder cannot be made.
    static std::shared_ptr<AppGroupSignaler> create(std::string_view name, Block block,
                                                    const std::optional<std::filesystem::path>& container);

    ~AppGroupSignaler();
    AppGroupSignaler(const AppGroupSignaler&) = delete;
    AppGroupSignaler& operator=(const AppGroupSignaler&) = delete;

    // Toggles the signal file; returns when done. Failures are logged.
    void signal();

    // The signal file.
    std::filesystem::path url() const { return url_; }
    // False when the folder could not be watched: signals are still sent,
    // none is received.
    bool isObserving() const { return observing_; }

    // "signals/<H>" below the container, for a key text.
    static std::filesystem::path folderFor(const std::filesystem::path& container, std::string_view name);

    // From now on signalers are made with their watch held (see above).
    static void holdWatches();
    // Ends the hold: each held signaler still alive watches its folder, and
    // its change block runs once on the global queue. Safe to call when
    // nothing is held.
    static void armHeldWatches();
    static bool holdingWatches();

private:
    struct Key {};

public:
    AppGroupSignaler(Key, std::string url, std::string uuid);

private:
    // Makes the folder when missing and watches it; false when the folder
    // cannot be made (logged by the caller).
    bool arm(Block block);

    std::string url_;
    std::string uuid_;
    Block heldBlock_;  // the change block, until a held signaler is armed
    platform::Cancellable watch_;
    std::atomic<bool> armed_{false};
    std::atomic<bool> observing_{false};
};

}  // namespace framework
