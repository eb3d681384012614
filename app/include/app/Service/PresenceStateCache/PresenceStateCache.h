#pragma once
// The last presence state the chat engine reported for every chat user,
// by bare address, and per user the resources (signed-in clients) whose
// latest presence was an available one. The chat service feeds it (every
// presence notification; a reset when the connection drops); the presence
// manager reads it and, as its delegate, receives every change of state.
//
// Threads: any. The states are kept under a lock of their own; the
// resource bookkeeping runs on one serial queue in submission order. The
// delegate is called on the updating thread, outside the lock.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "DazErerKit/Models.h"
#include "DazErerKit/PEPState.h"
#include "platform/DispatchQueue.h"

namespace qvlogging {
class Logger;
}

namespace app {

class PresenceStateCache;

class PresenceStateCacheDelegate {
public:
    virtual ~PresenceStateCacheDelegate() = default;
    virtual void presenceStateCache(PresenceStateCache& cache, const dazererkit::PEPState& state,
                                    const std::string& address) = 0;
};

class PresenceStateCache {
public:
    // `logger`: none: the process logger.
    explicit PresenceStateCache(std::shared_ptr<qvlogging::Logger> logger = nullptr);
    // Waits for the resource bookkeeping still queued (it uses the cache).
    ~PresenceStateCache();
    PresenceStateCache(const PresenceStateCache&) = delete;
    PresenceStateCache& operator=(const PresenceStateCache&) = delete;
    static PresenceStateCache& shared();

    void setDelegate(std::weak_ptr<PresenceStateCacheDelegate> delegate);
    // The stored state; none when nothing was ever stored for the address.
    std::optional<dazererkit::PEPState> state(const std::string& address);
    // Stores the state of the presence (latest wins per bare address) and
    // reports a change to the delegate; the resource bookkeeping follows
    // on the cache's queue.
    void updateWithPresenceData(const dazererkit::PresenceDataModel& presence);
    // Returns at once; states and resources stay (the next presence
    // notifications bring them up to date).
    void reset();
    // The active resources of an address (waits for queued bookkeeping).
    std::set<std::string> activeResources(const std::string& address);

    // A state as log lines show it ("online", "away lunch"; none: "unknown").
    static std::string describe(const std::optional<dazererkit::PEPState>& state);
    // The state a presence type and status text stand for.
    static dazererkit::PEPState stateFor(dazererkit::PresenceTypeModel type, const std::string& status);

private:
    qvlogging::Logger& log() const;
    std::shared_ptr<qvlogging::Logger> logger_;
    std::mutex mutex_;
    std::map<std::string, dazererkit::PEPState> presenceDictionary_;
    std::weak_ptr<PresenceStateCacheDelegate> delegate_;
    std::map<std::string, std::set<std::string>> currentActiveResourcesPerAddress_;  // on accessQueue_ only
    platform::DispatchQueue accessQueue_{"PresenceStateCacheAccess", platform::DispatchQueue::Kind::serial};
};

}  // namespace app
