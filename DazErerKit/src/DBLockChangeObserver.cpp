#include "DazErerKit/DBLockChangeObserver.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "DazErerKit/DazErerLogger.h"
#include "platform/FileWatcher.h"

namespace dazererkit {

struct DBLockChangeObserver::Watch {
    platform::Cancellable token;
};

DBLockChangeObserver::DBLockChangeObserver(const std::string& lockFolder, const std::string& lockFileName, UUID uuid,
                                           Action action)
    : lockFileName_(lockFileName), uuid_(uuid), watch_(std::make_unique<Watch>())
{
    const std::filesystem::path lockPath = std::filesystem::path(lockFolder) / lockFileName;
    const std::string id = uuid.uuidString();
    auto watched = platform::FileWatcher::shared().watch(lockFolder, [lockPath, id, action = std::move(action)] {
        if (!lockIsFree(lockPath)) return;
        DazErerLogger::info("Detected Free DBLock " + id);
        if (action) action();
    });
    if (watched) {
        watch_->token = std::move(watched).value();
    } else {
        DazErerLogger::error("DB-Observer cannot watch the lock folder " + id);
    }
    DazErerLogger::info("created DB-Observer " + id);
}

DBLockChangeObserver::~DBLockChangeObserver()
{
    watch_->token.cancel();
    DazErerLogger::info("DB-Observer closed file descriptor " + uuid_.uuidString());
}

bool DBLockChangeObserver::isWatching() const { return watch_->token.isActive(); }

bool DBLockChangeObserver::lockIsFree(const std::filesystem::path& path)
{
    const int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (probe < 0) return errno == ENOENT;
    int rc;
    do {
        rc = ::flock(probe, LOCK_SH | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    const bool free = rc == 0;
    ::close(probe);  // also drops the shared probe lock
    return free;
}

}  // namespace dazererkit
