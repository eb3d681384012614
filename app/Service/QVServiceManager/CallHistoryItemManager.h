#pragma once
// The process's published call history: the list as last read from the
// server or the cache, absent until the first load or cache read. Every
// assignment is delivered to the subscribers at once, also an equal value.
// Threads: any; the list is replaced whole under a lock and published
// outside it.

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/Models/CallItem.h"
#include "app/Service/QVServiceManager/CallReadMarks.h"
#include "platform/CurrentValueSubject.h"

namespace framework {
class QVCacheManager;
}

namespace app {

class CallHistoryItemManager {
public:
    using CallList = std::vector<CallItem::Ptr>;

    static CallHistoryItemManager& shared();

    std::optional<CallList> lastCachedCallHistoryItems() const { return items_.value(); }
    void setLastCachedCallHistoryItems(std::optional<CallList> items) {
        if (items) readMarks_.apply(*items);
        items_.send(items);
    }
    platform::Publisher<std::optional<CallList>> lastCachedCallHistoryItemsPublisher() const {
        return items_.publisher();
    }

    CallReadMarks& readMarks() { return readMarks_; }

    // The cached list (absent when there is none or it cannot be read).
    void reloadFromCache(framework::QVCacheManager& cacheManager);

private:
    CallReadMarks readMarks_;
    platform::CurrentValueSubject<std::optional<CallList>> items_{std::nullopt};
};

}  // namespace app
