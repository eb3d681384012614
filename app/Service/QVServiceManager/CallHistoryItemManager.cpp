/*
 * Creates the process's history object on first use and refills it from the disk cache, publishing
 * an absent list when the read fails.
 */
#include "app/Service/QVServiceManager/CallHistoryItemManager.h"

#include "framework/Contacts/QVCacheManager.h"

namespace app {

CallHistoryItemManager& CallHistoryItemManager::shared() {
    // Never deleted, so it stays usable while other statics are destroyed.
    static auto* instance = new CallHistoryItemManager();
    return *instance;
}

void CallHistoryItemManager::reloadFromCache(framework::QVCacheManager& cacheManager) {
    auto cached = cacheManager.getCache<CallItem>();
    if (cached) {
        setLastCachedCallHistoryItems(cached.value().content);
    } else {
        setLastCachedCallHistoryItems(std::nullopt);
    }
}

}  // namespace app
