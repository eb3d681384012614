// The database write lock shared with other processes that open the same
// chat databases. It is an flock on a lock file that is created on first use
// and never removed: the kernel drops the lock when its holder dies, so a
// crashed process cannot block the others, and removing a locked file could
// let two processes each hold a lock on a different file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dazerer/Constants.h"
#include "dazerer/Logger.h"
#include "dazerer/interfaceApp/AppInterfaceImpl.h"

namespace duzi {

namespace {
// A waiting request retries this often even without a wake-up.
constexpr std::chrono::milliseconds kLockRetrySlice{100};
} // namespace

int32_t AppInterfaceImpl::setDatabaseGlobalFile(const std::string& path)
{
    LOGGER(DEBUGGING, __func__, " -->");
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
        return ILLEGAL_ARGUMENT;
    }
    std::lock_guard<std::mutex> guard(lockFileMutex_);
    if (lockFd_ >= 0 && !databaseLocked_) {
        ::close(lockFd_);
        lockFd_ = -1;
    }
    lockFilePath_ = path;
    LOGGER(DEBUGGING, __func__, " <--");
    return SUCCESS;
}

bool AppInterfaceImpl::enableDatabaseGlobalLocking(bool enable) { return globalLockingEnabled_.exchange(enable); }

void AppInterfaceImpl::setDatabaseLockWaitLimit(std::chrono::milliseconds limit)
{
    std::lock_guard<std::mutex> guard(lockFileMutex_);
    lockWaitLimit_ = limit;
}

// Caller holds lockFileMutex_. 0 or the errno of the failed open.
int32_t AppInterfaceImpl::openLockFile()
{
    if (lockFd_ >= 0) {
        return 0;
    }
    lockFd_ = ::open(lockFilePath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0700);
    return lockFd_ >= 0 ? 0 : errno;
}

int32_t AppInterfaceImpl::lockDatabaseForWrite(bool wait)
{
    LOGGER(DEBUGGING, __func__, " -->");
    std::unique_lock<std::mutex> lock(lockFileMutex_);
    if (!globalLockingEnabled_ || lockFilePath_.empty()) {
        return ILLEGAL_ARGUMENT;
    }
    if (databaseLocked_) {
        return SUCCESS;
    }
    if (const int32_t openError = openLockFile(); openError != 0) {
        LOGGER(ERROR, __func__, " Cannot open the lock file ", lockFilePath_, ", errno: ", openError);
        return openError;
    }
    const auto deadline = std::chrono::steady_clock::now() + lockWaitLimit_;
    for (;;) {
        if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
            // The lock-folder clean-up deletes an unheld file; when it did so
            // between our open and our lock, we hold a file nobody else can
            // find. Take the lock again on the file the path names now.
            struct stat held {};
            struct stat named {};
            if (::fstat(lockFd_, &held) != 0 || ::stat(lockFilePath_.c_str(), &named) != 0 ||
                held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
                ::flock(lockFd_, LOCK_UN);
                ::close(lockFd_);
                lockFd_ = -1;
                if (const int32_t reopenError = openLockFile(); reopenError != 0) {
                    LOGGER(ERROR, __func__, " Cannot open the lock file ", lockFilePath_, ", errno: ", reopenError);
                    return reopenError;
                }
                continue;
            }
            databaseLocked_ = true;
            LOGGER(DEBUGGING, __func__, " <--");
            return SUCCESS;
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error != EWOULDBLOCK) {
            LOGGER(ERROR, __func__, " Cannot lock ", lockFilePath_, ", errno: ", error);
            return error;
        }
        // Held elsewhere: reported as the lock file being present.
        if (!wait) {
            return EEXIST;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            LOGGER(ERROR, __func__, " Lock file ", lockFilePath_, " still held by another process after ",
                   static_cast<long long>(lockWaitLimit_.count()), " ms");
            return EEXIST;
        }
        const uint64_t wakeups = lockWakeups_;
        const auto slice = std::min<std::chrono::steady_clock::duration>(kLockRetrySlice, deadline - now);
        lockFileCondition_.wait_for(lock, slice, [&] { return lockWakeups_ != wakeups; });
    }
}

void AppInterfaceImpl::unlockDatabaseForWrite()
{
    LOGGER(DEBUGGING, __func__, " -->");
    std::lock_guard<std::mutex> guard(lockFileMutex_);
    // Only a holder releases; a release is also due when the lock was
    // switched off while a job held it.
    if (!databaseLocked_ || lockFd_ < 0) {
        return;
    }
    // The changed time stamp is the event a watcher of the file waits for.
    ::futimens(lockFd_, nullptr);
    ::flock(lockFd_, LOCK_UN);
    databaseLocked_ = false;
    LOGGER(DEBUGGING, __func__, " <--");
}

int32_t AppInterfaceImpl::getDatabaseGlobalState()
{
    LOGGER(DEBUGGING, __func__, " -->");
    std::string path;
    {
        std::lock_guard<std::mutex> guard(lockFileMutex_);
        if (!globalLockingEnabled_ || lockFilePath_.empty()) {
            return 1;
        }
        if (databaseLocked_) {
            return 3;
        }
        path = lockFilePath_;
    }
    const int32_t state = probeDatabaseLockFile(path);
    LOGGER(DEBUGGING, __func__, " <--");
    return state;
}

int32_t AppInterfaceImpl::probeDatabaseLockFile(const std::string& path)
{
    // A shared lock on a second descriptor fails only while someone holds
    // the lock exclusively; closing the descriptor drops the probe again.
    const int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (probe < 0) {
        return 2;
    }
    int rc = 0;
    do {
        rc = ::flock(probe, LOCK_SH | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    const int32_t state = rc != 0 && errno == EWOULDBLOCK ? 4 : 2;
    ::close(probe);
    return state;
}

void AppInterfaceImpl::wakeupDatabaseGlobalLock()
{
    LOGGER(DEBUGGING, __func__, " -->");
    {
        std::lock_guard<std::mutex> guard(lockFileMutex_);
        ++lockWakeups_;
    }
    lockFileCondition_.notify_all();
    LOGGER(DEBUGGING, __func__, " <--");
}

} // namespace duzi
