#pragma once
// The last presence state the chat engine reported for every chat user,
// by bare address, and per user the resources (signed-in clients) whose
// latest presence was an available one. The chat service feeds it (every
// presence notification; a reset when the connection drops); the presence
// manager reads it and, as its delegate, receives every change of state.
// From the active resources it tells whether a user still runs a legacy
// chat client and records that on the user's stored conversation (a
// presence alone never makes one); a reset marks every conversation of a
// user with active resources as free of legacy clients.
//
// Bounded: anyone may send presence, from any number of addresses and
// resources. Users with a stored conversation (or known otherwise, see
// KnownSource) keep their entries; of the others only the most recently
// heard kMaxUnknownUsers are kept (the older ones are forgotten, as if
// never heard), and a user keeps at most kMaxResources active resources.
//
// Threads: any. The states are kept under a lock of their own; the
// resource bookkeeping runs on one serial queue in submission order and
// sets the conversations' legacy state on the main queue. The delegate is
// called on the updating thread, outside the state lock, in store order.

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <functional>
#include <string_view>
#include <vector>

#include "DazErerKit/Models.h"
#include "DazErerKit/PEPState.h"
#include "framework/DazErer/AppRepostoryExtensions.h"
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
    // The message repository whose conversations carry the legacy-client
    // state; none (or an empty pointer): no conversation is updated.
    using RepositorySource = std::function<std::shared_ptr<framework::ChatRepository>()>;
    // Whether a bare address is a user to keep whatever else is heard; none:
    // only users with a stored conversation are.
    using KnownSource = std::function<bool(const std::string& address)>;
    static constexpr std::size_t kMaxUnknownUsers = 1000;
    static constexpr std::size_t kMaxResources = 32;

    // `logger`: none: the process logger. `repository`: none: the process's
    // chat service's repository, once that service exists.
    explicit PresenceStateCache(std::shared_ptr<qvlogging::Logger> logger = nullptr, RepositorySource repository = {},
                                KnownSource known = {});
    // Waits for the queued bookkeeping, which uses the cache.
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
    // notifications bring them up to date). On the cache's queue, the
    // conversation of every user with active resources is marked as having
    // no legacy client active.
    void reset();
    // Waits until the queued resource bookkeeping has run.
    void waitForBookkeeping();
    // The active resources of an address (waits for queued bookkeeping).
    std::set<std::string> activeResources(const std::string& address);
    // How many users have a stored state, and how many have resources
    // (waits for queued bookkeeping).
    std::size_t storedUsers();
    std::size_t usersWithResources();

    // A state as log lines show it ("online", "away (text of 5 bytes)"; none:
    // "unknown"): a presence text never reaches a log.
    static std::string describe(const std::optional<dazererkit::PEPState>& state);
    // The state a presence type and status text stand for.
    static dazererkit::PEPState stateFor(dazererkit::PresenceTypeModel type, const std::string& status);
    // The client names a legacy resource contains (case-sensitive).
    static const std::vector<std::string_view>& legacyClientNames();
    static bool isLegacyResource(std::string_view resource);

private:
    qvlogging::Logger& log() const;
    // The stored conversation of an address; none when it has none or on
    // any error (never made here).
    std::shared_ptr<framework::UserConversationModel> conversationFor(const std::string& address) const;
    // On the queue: a user that is not known joins the most recent unknown
    // users, and the least recent beyond the limit are forgotten.
    void keepBounded(const std::string& address, bool known);
    std::shared_ptr<qvlogging::Logger> logger_;
    RepositorySource repository_;
    KnownSource known_;
    std::mutex mutex_;
    // Held from storing a state to reporting it: two updates at once are
    // reported in the order they were stored, so the delegate ends with
    // the state the cache holds.
    std::recursive_mutex reportMutex_;
    std::map<std::string, dazererkit::PEPState> presenceDictionary_;
    std::weak_ptr<PresenceStateCacheDelegate> delegate_;
    std::map<std::string, std::set<std::string>> currentActiveResourcesPerAddress_;  // on accessQueue_ only
    // Unknown users, least recently heard first, and each one's place.
    std::list<std::string> unknownUsers_;                                         // on accessQueue_ only
    std::map<std::string, std::list<std::string>::iterator> unknownUserPlaces_;  // on accessQueue_ only
    std::size_t forgottenUsers_ = 0;                                              // on accessQueue_ only
    platform::DispatchQueue accessQueue_{"PresenceStateCacheAccess", platform::DispatchQueue::Kind::serial};
};

}  // namespace app
