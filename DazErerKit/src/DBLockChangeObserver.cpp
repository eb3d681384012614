#include "DazErerKit/DBLockChangeObserver.h"

#include "DazErerKit/DazErerLogger.h"
#include "DazErerKit/DuziConstants.h"
#include "dazerer/interfaceApp/AppInterfaceImpl.h"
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
    // The engine's own probe, so both sides agree on what "free" means.
    return duzi::AppInterfaceImpl::probeDatabaseLockFile(path.string()) != DuziConstants::DB_LOCK_ENABLED_SET_OTHER;
}

}  // namespace dazererkit
