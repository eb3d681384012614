#include "DazErerKit/DBLockChangeObserver.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <platform/FileWatcher.h>

#include "DazErerKit/DazErerLogger.h"

namespace dazererkit {

bool DBLockChangeObserver::lockIsFree(const std::string& path)
{
    const int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (probe < 0) return errno == ENOENT;
    // A shared probe fails only while someone holds the lock exclusively.
    const bool free = ::flock(probe, LOCK_SH | LOCK_NB) == 0;
    if (free) ::flock(probe, LOCK_UN);
    ::close(probe);
    return free;
}

DBLockChangeObserver::DBLockChangeObserver(const std::string& lockFolder, std::string lockFileName, const UUID& uuid,
                                           std::function<void()> action)
    : lockFileName_(std::move(lockFileName)), uuid_(uuid)
{
    const std::string path = lockFolder + "/" + lockFileName_;
    const std::string id = uuid.uuidString();
    auto watch = platform::FileWatcher::shared().watch(lockFolder, [path, id, action = std::move(action)] {
        if (!lockIsFree(path)) return;
        DazErerLogger::info("Detected Free DBLock " + id);
        if (action) action();
    });
    if (!watch) {
        DazErerLogger::error("DB-Observer cannot watch the lock folder " + id);
        return;
    }
    watch_ = std::move(watch.value());
    watching_ = true;
    DazErerLogger::info("created DB-Observer " + id);
}

DBLockChangeObserver::~DBLockChangeObserver()
{
    if (!watching_) return;
    watch_.cancel();
    DazErerLogger::info("DB-Observer closed file descriptor " + uuid_.uuidString());
}

}  // namespace dazererkit
