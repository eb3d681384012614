#pragma once
// Folder change notification through ONE process-wide inotify instance and
// thread (the kernel allows only a few instances per user).
//
// watch(folder, callback) reports every creation, removal, rename, write or
// attribute change of an entry in the folder, and of the folder itself.
// Callbacks run on the global queue, never two at once for one watch; events
// that arrive before a watch's callback has run are merged into one call.
// Watches of the same folder share one inotify watch, removed with the last
// of them. After the token is cancelled no callback of it starts (a running
// one is waited for, unless cancelled from inside it).

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Cancellable.h"
#include "platform/Result.h"

namespace platform {

class FileWatcher {
public:
    using Callback = std::function<void()>;

    static FileWatcher& shared();

    // Fails when the folder does not exist, is not a folder, or the kernel
    // refuses the watch (limits); the error says which.
    Result<Cancellable> watch(const std::filesystem::path& folder, Callback callback);

    // Diagnostics: inotify watches held, and the one of a folder.
    std::size_t watchDescriptorCount() const;
    std::optional<int> watchDescriptor(const std::filesystem::path& folder) const;

    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    struct State;

private:
    FileWatcher();
    std::shared_ptr<State> state_;
};

}  // namespace platform
