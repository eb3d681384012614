#pragma once
// The one place the program reads colleagues' presence from. Per chat user
// it keeps a presence publisher and a phone-state publisher (made on first
// request, never replaced, current value on subscription), fills them from
// the user's presence record on the chat server, reads the record again
// when the chat service reports a change and when a time-limited part of
// the record ends, falls back to the plain chat presence (the presence
// cache, whose delegate it is) only while no record is known, keeps each
// user's last record in the user's conversation for the next start, and
// publishes the own user's state as `ownPepState`.
//
// Failures of a read: not connected, the engine refusing (invalid state,
// wrong thread) or a generic server error change nothing; a user the server
// does not know or does not let us read (invalid user, not in roster, no
// item, another owner, unexpected answer) loses the known and the stored
// record and shows the chat presence (or unknown). A record that evaluates
// to unknown never replaces a known state.
//
// Threads: any caller. Records and chat presence are applied one after the
// other on one serial queue of the manager, in the order the answers
// arrive; the publishers send there (screens move to the main queue
// themselves). `ownPepState` changes on the main queue only, after the own
// user's publisher. Reload timers run on the main queue's clock (a fake
// clock in tests) and only hand the reload to the background.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DazErerKit/MessageHandler.h"
#include "DazErerKit/PEPState.h"
#include "app/Service/PresenceStateCache/PresenceStateCache.h"
#include "platform/CurrentValueSubject.h"
#include "platform/DispatchQueue.h"
#include "platform/Result.h"

namespace qvlogging {
class Logger;
}

namespace app {

class PEPStateManager final : public PresenceStateCacheDelegate, public std::enable_shared_from_this<PEPStateManager> {
public:
    using StateCompletion = std::function<void(std::optional<dazererkit::PEPState>)>;
    using RecordResult = dazererkit::KitResult<dazererkit::PEPStateInfo, dazererkit::PepStateLoadingError>;
    using RecordCompletion = std::function<void(RecordResult)>;
    // Each member left empty is the program's own.
    struct Environment {
        // Whether the chat connection is up (the chat service's engine).
        std::function<bool()> connected;
        // Reads a user's presence record from the server (the engine's
        // pepStateInfo); the completion runs once, on any thread.
        std::function<void(const std::string&, RecordCompletion)> pepStateInfo;
        // The own chat user (the engine's).
        std::function<std::string()> ownUser;
        // The chat partners of the stored conversations (the chat
        // service's repository).
        std::function<std::vector<std::string>()> conversationUsers;
        // Runs asynchronous work (the global queue).
        std::function<void(std::function<void()>)> background;
        // Whether the chat repository is open.
        std::function<bool()> repositoryOpen;
        // The record stored with a user's conversation (none: none stored);
        // an error when the conversation is missing or unreadable.
        std::function<platform::Result<std::optional<dazererkit::PEPStateInfo>>(const std::string&)> storedRecord;
        // Stores (or, with none, clears) the record of a user's conversation.
        std::function<platform::Result<void>(const std::string&, const std::optional<dazererkit::PEPStateInfo>&)> storeRecord;
        // A user's plain chat presence (the shared presence cache's).
        std::function<std::optional<dazererkit::PEPState>(const std::string&)> presenceState;
        // Publishes the own status on the server (the engine's).
        std::function<void(const dazererkit::PEPState&)> publishOwnStatus;
        // The wall clock that records are evaluated against.
        std::function<dazererkit::ChatDate()> now;
        std::shared_ptr<qvlogging::Logger> logger;
        // The serial queue records are applied on (a queue of its own), so
        // a test can wait for it.
        std::optional<platform::DispatchQueue> applyQueue;
    };

    // The process's manager; made on first use and made the shared presence
    // cache's delegate.
    static PEPStateManager& shared();
    static std::shared_ptr<PEPStateManager> make(Environment environment);
    ~PEPStateManager() override;

    platform::CurrentValueSubject<dazererkit::PEPState> ownPepState{dazererkit::PEPState{}};

    // A user's presence (made at unknown on first use, which starts a
    // background reload).
    platform::CurrentValueSubject<dazererkit::PEPState> publisher(const std::string& user);
    // A user's phone state (made at unknown on first use, without a reload).
    platform::CurrentValueSubject<dazererkit::PEPPhoneState> phoneStatePublisher(const std::string& user);
    // The users that have a presence publisher.
    std::vector<std::string> cachedUsers() const;

    // The best answer now: the known record's state (else the chat
    // presence), or the record stored with the user's conversation (which
    // starts a background reload); unknown for no user or while the chat
    // repository is closed and nothing is known.
    dazererkit::PEPState pepState(const std::string& user);

    // When connected: re-reads the user's record and applies it; the
    // completion gets the new state, or none when nothing was applied.
    // Not connected: completes at once with none.
    void handlePEPStateCouldHaveChanged(const std::string& user, StateCompletion completion);
    // In the background, one user after the other: every conversation's
    // partner and every user with a known record.
    void allAppStatesCouldHaveChanged();
    // The chat repository opened: the publishers of the stored
    // conversations are made, their stored records taken into the cache.
    void onDatabaseBecameAvailable();
    // Brings `ownPepState` up to date. While no own record says more than
    // unknown (the own chat presence does not count) it re-reads the own
    // record; with `publishDefault`, a server that has no record at all
    // gets the own status "online" with the default text.
    void updateOwnPEPStateIfNeeded(bool publishDefault = true);

    void presenceStateCache(PresenceStateCache& cache, const dazererkit::PEPState& state,
                            const std::string& address) override;

private:
    explicit PEPStateManager(Environment environment);
    struct Reloaded {
        std::optional<dazererkit::PEPState> state;  // none: nothing applied
        std::optional<dazererkit::PepStateLoadingError> error;
    };
    // The state of the user's known record: the cached one, else the one
    // stored with the conversation (taken into the cache; a background
    // reload starts); none without a record.
    struct RecordState {
        std::optional<dazererkit::PEPState> state;
        bool repositoryClosed = false;  // nothing cached and nothing readable
    };
    RecordState recordState(const std::string& user);
    void reload(const std::string& user, std::function<void(Reloaded)> completion);
    void reloadInBackground(const std::string& user);
    void reloadAll(std::shared_ptr<std::vector<std::string>> users, std::size_t next);
    // On the apply queue.
    std::optional<dazererkit::PEPState> handleNewPepStateInfo(const std::optional<dazererkit::PEPStateInfo>& info,
                                                             const std::string& user, bool forceRemove);
    void updateCache(const std::optional<dazererkit::PEPStateInfo>& info, const std::string& user, bool doStore);
    // On the main queue.
    void scheduleReloadTimer(const std::string& user, dazererkit::ChatDate date, std::uint64_t generation);
    std::uint64_t invalidateReloadTimer(const std::string& user);
    qvlogging::Logger& log() const { return *env_.logger; }

    struct CachedRecord {
        dazererkit::PEPStateInfo info;
        dazererkit::PEPState state;
        dazererkit::PEPPhoneState phoneState;
    };

    Environment env_;
    mutable std::mutex mutex_;
    std::map<std::string, platform::CurrentValueSubject<dazererkit::PEPState>> currentPepSTatePublisher_;
    std::map<std::string, platform::CurrentValueSubject<dazererkit::PEPPhoneState>> currentPepPhoneStatePublishers_;
    std::map<std::string, CachedRecord> pepStateCache_;
    // Per user, the number of the pending reload timer; a timer whose
    // number is no longer the user's was invalidated.
    std::map<std::string, std::uint64_t> reloadTimerDictionary_;
    std::uint64_t nextTimer_ = 0;
    platform::DispatchQueue applyQueue_;
};

}  // namespace app
