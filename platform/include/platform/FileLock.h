#pragma once
// RAII advisory lock (flock) on a lock file, for coordinating processes.
// The lock file is created (mode 0600) when missing and never removed.
// Locks belong to the open file, so two FileLocks on one path exclude each
// other also within one process.

#include <filesystem>

#include "platform/Result.h"

namespace platform {

class FileLock {
public:
    enum class Mode { exclusive, shared };

    // Blocks until the lock is held.
    static Result<FileLock> acquire(const std::filesystem::path& path, Mode mode = Mode::exclusive);
    // Does not block: fails with code EWOULDBLOCK when someone else holds it.
    static Result<FileLock> tryAcquire(const std::filesystem::path& path, Mode mode = Mode::exclusive);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    bool isLocked() const noexcept { return fd_ >= 0; }
    void unlock() noexcept;

private:
    explicit FileLock(int fd) noexcept : fd_(fd) {}
    static Result<FileLock> lock(const std::filesystem::path& path, Mode mode, bool wait);
    int fd_ = -1;
};

}  // namespace platform
