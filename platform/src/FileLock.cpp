#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace platform {

Result<FileLock> FileLock::acquire(const std::filesystem::path& path, Mode mode) { return lock(path, mode, true); }

Result<FileLock> FileLock::tryAcquire(const std::filesystem::path& path, Mode mode) { return lock(path, mode, false); }

Result<FileLock> FileLock::lock(const std::filesystem::path& path, Mode mode, bool wait) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        int e = errno;
        return Error{e, "cannot open lock file " + path.string() + ": " + std::strerror(e)};
    }
    int op = (mode == Mode::exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
    int rc;
    do {
        rc = ::flock(fd, op);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) return Error{e, "lock file " + path.string() + " is held elsewhere"};
        return Error{e, "cannot lock " + path.string() + ": " + std::strerror(e)};
    }
    return FileLock(fd);
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        unlock();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileLock::~FileLock() { unlock(); }

void FileLock::unlock() noexcept {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace platform
