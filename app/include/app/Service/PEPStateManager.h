#pragma once
// The process-wide presence manager: the user's own presence and one
// presence publisher per chat user, each published with its current value
// on subscription. It is the presence cache's delegate (every change the
// cache reports reaches the user's publisher), re-reads a user's presence
// from the chat server when it may have changed, reloads all users after a
// connect and makes the publishers of the stored conversations once the
// chat database is open.
//
// Threads: any. The publishers are kept under a lock; values are sent
// outside it, on the calling thread or the engine's completion thread.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DazErerKit/PEPState.h"
#include "app/Service/PresenceStateCache/PresenceStateCache.h"
#include "platform/CurrentValueSubject.h"

namespace app {

class PEPStateManager final : public PresenceStateCacheDelegate {
public:
    using StateCompletion = std::function<void(std::optional<dazererkit::PEPState>)>;
    struct Environment {
        // Whether the chat connection is up; none: the chat service's engine.
        std::function<bool()> connected;
        // Reads a user's presence record from the server; none: the chat
        // service's engine.
        std::function<void(const std::string&, StateCompletion)> readState;
        // The own chat user; none: the chat service's engine.
        std::function<std::string()> ownUser;
        // The chat partners of the stored conversations; none: the chat
        // service's repository.
        std::function<std::vector<std::string>()> conversationUsers;
        // Runs asynchronous work; none: the global queue.
        std::function<void(std::function<void()>)> background;
    };

    // The process's manager; made on first use and made the shared presence
    // cache's delegate.
    static PEPStateManager& shared();
    explicit PEPStateManager(Environment environment);

    platform::CurrentValueSubject<dazererkit::PEPState> ownPepState{dazererkit::PEPState{}};

    // The publisher of a user's presence (made, with the state `unknown`, on first use).
    platform::CurrentValueSubject<dazererkit::PEPState> publisher(const std::string& user);
    // The users that have a publisher.
    std::vector<std::string> cachedUsers() const;

    // When connected: re-reads the user's presence, sends it to the user's
    // publishers and completes with it (none when the server has none);
    // when not connected: completes at once with none.
    void handlePEPStateCouldHaveChanged(const std::string& user, StateCompletion completion);
    // In the background: re-reads the presence of every conversation's
    // partner and every user with a publisher.
    void allAppStatesCouldHaveChanged();
    // Makes the publishers of the stored conversations.
    void onDatabaseBecameAvailable();

    void presenceStateCache(PresenceStateCache& cache, const dazererkit::PEPState& state,
                            const std::string& address) override;

private:
    void publish(const std::string& user, const dazererkit::PEPState& state);

    Environment env_;
    mutable std::mutex mutex_;
    std::map<std::string, platform::CurrentValueSubject<dazererkit::PEPState>> publishers_;
};

}  // namespace app
