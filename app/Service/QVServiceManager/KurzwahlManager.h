#pragma once
// The user's speed-dial keys as the PBX provisions them: loaded through the
// cache-or-server list loader (five days), handed to the contact index, and
// written back as a whole list. `lastCachedKurzwahl` publishes the list as
// the server last returned it, in the server's order (absent after a
// failed server load); the cache holds the keys sorted by button number.
//
// Threads: any thread may call; the published value is set on the thread
// the REST client completes on, subscribers move to their own queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/Service/QVServiceManager/CacheOrServerLoader.h"
#include "framework/Contacts/Kurzwahl.h"
#include "platform/CurrentValueSubject.h"

namespace velisto {
class RestControllerManager;
}

namespace app {

class QVServiceManager;

class KurzwahlManager : public std::enable_shared_from_this<KurzwahlManager> {
public:
    using Keys = std::vector<framework::Kurzwahl::Ptr>;
    using SaveResult = velisto::Result<Keys, framework::QVServiceManagerError>;
    static constexpr double kCacheLifetime = 432000.0;

    // The keys of the process's service object.
    static KurzwahlManager& shared();
    // Bound to one service object (its REST manager, cache and contact
    // index); made with std::make_shared (requests keep it alive).
    explicit KurzwahlManager(std::weak_ptr<QVServiceManager> service);

    std::optional<Keys> lastCachedKurzwahl() const { return lastCachedKurzwahl_.value(); }
    void setLastCachedKurzwahl(std::optional<Keys> keys) { lastCachedKurzwahl_.send(std::move(keys)); }
    platform::Publisher<std::optional<Keys>> lastCachedKurzwahlPublisher() const {
        return lastCachedKurzwahl_.publisher();
    }

    // Without a REST manager noUserData at once, the cache unread. A load
    // asked for while one is running joins it and hears its outcome, unless
    // it is forced and the running one is not: the start of the program and
    // the speed-dial screen ask at once, and each load of a long list was
    // held beside the other.
    void loadKurzwahlListe(bool force, std::function<void(ListLoadResult<framework::Kurzwahl>)> completion);
    // Sends the keys that have both a caption and a number; on success the
    // server's answer is published and cached.
    void saveKurwahlliste(const Keys& keys, std::function<void(SaveResult)> completion);
    void loadKurzwahlListeFromServer(const std::shared_ptr<velisto::RestControllerManager>& restControllerManager,
                                     NetServiceCallback<framework::Kurzwahl> completion);
    // Every outcome reaches the contact index (an empty list on failure).
    void handleLoadedKurzwahlen(ListLoadResult<framework::Kurzwahl> result,
                                std::function<void(ListLoadResult<framework::Kurzwahl>)> completion);

private:
    using LoadCompletion = std::function<void(ListLoadResult<framework::Kurzwahl>)>;
    // The load others join: of one login's REST manager, so that a load
    // whose answer never came (its login ended) is not joined by the next.
    struct RunningLoad {
        std::uint64_t id = 0;
        bool forced = false;
        std::weak_ptr<velisto::RestControllerManager> manager;
        std::vector<LoadCompletion> joined;
    };
    void finishRunningLoad(std::uint64_t id, const ListLoadResult<framework::Kurzwahl>& result);

    std::weak_ptr<QVServiceManager> service_;
    std::mutex loadMutex_;
    std::optional<RunningLoad> runningLoad_;
    std::uint64_t loadCount_ = 0;
    platform::CurrentValueSubject<std::optional<Keys>> lastCachedKurzwahl_{std::nullopt};
};

}  // namespace app
