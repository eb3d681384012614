/*
 * Turns presence records and plain chat presence into per-user publisher values. A read goes out
 * through env_.pepStateInfo, its answer hops to the serial applyQueue_, and there
 * handleNewPepStateInfo() evaluates it, updates cache and storage, sends to the publishers and
 * arms a timer for the record's next validity end, which starts the next read. mutex_ guards the
 * maps and the timer counter and is released before anything is sent or stored. Work waiting in
 * the background or on the main queue holds the manager weakly and does nothing once it is gone.
 */
#include "app/Service/PEPStateManager.h"

#include <algorithm>
#include <set>

#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"
#include "app/Service/PEPStateInfoEvaluation.h"
#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"
#include "framework/DazErer/UserConversation.h"
#include "framework/L10n/L10n.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"

namespace app {

namespace {

using dazererkit::PEPPhoneState;
using dazererkit::PEPState;
using dazererkit::PEPStateInfo;
using dazererkit::PepStateLoadingError;

// A timer never waits longer than this; a later validity end is looked at
// again when it fires.
constexpr std::chrono::hours kLongestReloadWait{24};

bool isUnknown(const PEPState& state) { return state.kind == PEPState::Kind::unknown; }

// Asks sharedExists() before shared(), so callers must be ready for nullptr at any time, such as
// before the chat service is up.
std::shared_ptr<VelistoMessageHandler> pepChatService() {
    return VelistoMessageHandler::sharedExists() ? VelistoMessageHandler::shared() : nullptr;
}

std::shared_ptr<framework::ChatRepository> pepRepository() {
    auto chat = pepChatService();
    return chat ? chat->appRepository() : nullptr;
}

// The failures after which the user counts as unknown; the others are
// passing troubles that change nothing.
bool forcesUnknown(PepStateLoadingError error) {
    switch (error) {
        case PepStateLoadingError::invalidUser:
        case PepStateLoadingError::notInRoster:
        case PepStateLoadingError::itemNotFound:
        case PepStateLoadingError::userMismatch:
        case PepStateLoadingError::unexpectedError: return true;
        case PepStateLoadingError::invalidAppState:
        case PepStateLoadingError::wrongThread:
        case PepStateLoadingError::genericPEPError: return false;
    }
    // A value outside the listed ones counts as a passing trouble, so the known state is kept.
    return false;
}

std::string optionalText(const std::optional<PEPState>& state) {
    return state ? "Optional(" + debugDescription(*state) + ")" : "nil";
}

// Fills only the members left empty, so a test can replace single ones. The lambdas look the chat
// service up at each call instead of holding it, so the manager may be made before the service
// exists.
void fillProgramEnvironment(PEPStateManager::Environment& env) {
    if (!env.connected)
        env.connected = [] {
            auto chat = pepChatService();
            return chat && chat->engine().connected();
        };
    if (!env.pepStateInfo)
        env.pepStateInfo = [](const std::string& user, PEPStateManager::RecordCompletion completion) {
            auto chat = pepChatService();
            if (!chat) {
                // Completes on the caller's thread. invalidAppState is not among the errors that
                // force unknown, so a missing chat service leaves the known state alone.
                completion(PepStateLoadingError::invalidAppState);
                return;
            }
            chat->engine().pepStateInfo(user, std::move(completion));
        };
    if (!env.ownUser)
        env.ownUser = [] {
            auto chat = pepChatService();
            // An empty name stands for no own user; updateOwnPEPStateIfNeeded() stops on it.
            return chat ? chat->engine().ownUser() : std::string();
        };
    if (!env.conversationUsers)
        env.conversationUsers = [] {
            auto repository = pepRepository();
            return repository ? repository->listConversationNames() : std::vector<std::string>{};
        };
    if (!env.background) env.background = [](std::function<void()> work) { platform::GlobalQueue::async(std::move(work)); };
    if (!env.repositoryOpen)
        env.repositoryOpen = [] {
            auto repository = pepRepository();
            return repository && repository->state() == dazererkit::AppRepositoryState::openend;
        };
    if (!env.storedRecord)
        env.storedRecord = [](const std::string& user) -> platform::Result<std::optional<PEPStateInfo>> {
            auto repository = pepRepository();
            // A missing repository or conversation is an error, while a conversation without a
            // record is a success holding none; onDatabaseBecameAvailable() treats the two
            // differently.
            if (!repository) return platform::Error{0, "no chat repository"};
            auto conversation = repository->conversation(user, true);
            if (!conversation) return platform::Error{0, conversation.error().description};
            return (*conversation)->pepStateInfo();
        };
    if (!env.storeRecord)
        env.storeRecord = [](const std::string& user, const std::optional<PEPStateInfo>& info) -> platform::Result<void> {
            auto repository = pepRepository();
            if (!repository) return platform::Error{0, "no chat repository"};
            auto conversation = repository->conversation(user, true);
            if (!conversation) return platform::Error{0, conversation.error().description};
            (*conversation)->setPepStateInfo(info);
            if (auto stored = repository->store(**conversation); !stored) return platform::Error{0, stored.error().description};
            return {};
        };
    if (!env.presenceState)
        env.presenceState = [](const std::string& user) { return PresenceStateCache::shared().state(user); };
    if (!env.publishOwnStatus)
        env.publishOwnStatus = [](const PEPState& state) {
            if (auto chat = pepChatService()) chat->engine().updateOwnPEPStatus(state);
        };
    if (!env.now) env.now = [] { return dazererkit::ChatDate::clock::now(); };
    // log() dereferences this pointer unchecked, so it has to be set before any other method runs.
    if (!env.logger) env.logger = qvlogging::LoggerProvider::shared();
}

}  // namespace

PEPStateManager& PEPStateManager::shared() {
    // Kept for the life of the process: background work may still use it
    // while the process ends.
    static auto* manager = new std::shared_ptr<PEPStateManager>([] {
        // The delegate is set inside the static's initializer, so no caller gets the manager
        // before it is connected to the presence cache. Nothing called from here may call shared()
        // again, since the static is still being initialized.
        auto made = make(Environment{});
        PresenceStateCache::shared().setDelegate(made);
        return made;
    }());
    return **manager;
}

// The only way to construct a manager: weak_from_this() yields a usable pointer only when a
// shared_ptr owns the object, and the private constructor is out of reach of std::make_shared.
std::shared_ptr<PEPStateManager> PEPStateManager::make(Environment environment) {
    return std::shared_ptr<PEPStateManager>(new PEPStateManager(std::move(environment)));
}

// applyQueue_ is initialized from env_, so env_ must stay declared before it in the class. The
// queue is chosen here and not in fillProgramEnvironment(), and a replacement must be serial too,
// because the order of applied records rests on it.
PEPStateManager::PEPStateManager(Environment environment)
    : env_(std::move(environment)),
      applyQueue_(env_.applyQueue ? *env_.applyQueue
                                  : platform::DispatchQueue("PEPStateManagerApply", platform::DispatchQueue::Kind::serial)) {
    fillProgramEnvironment(env_);
}

PEPStateManager::~PEPStateManager() = default;

// --- publishers ---------------------------------------------------------------------

platform::CurrentValueSubject<PEPState> PEPStateManager::publisher(const std::string& user) {
    {
        std::lock_guard lock(mutex_);
        if (auto found = currentPepSTatePublisher_.find(user); found != currentPepSTatePublisher_.end())
            return found->second;
    }
    bool made = false;
    platform::CurrentValueSubject<PEPState> subject{PEPState{}};
    {
        // Looked up again: two first requests for one user make one subject.
        std::lock_guard lock(mutex_);
        // emplace() leaves an existing entry untouched, so a caller that lost the race drops its
        // own subject and takes the stored one.
        auto [found, inserted] = currentPepSTatePublisher_.emplace(user, subject);
        made = inserted;
        subject = found->second;
    }
    // Only the caller that inserted the subject starts the reload, and does so after the lock is
    // released: background work that ran at once would need mutex_ again, which is not recursive.
    if (made) {
        log().info("💙🇬🇧C update to: .unknown " + user);
        reloadInBackground(user);
    }
    return subject;
}

platform::CurrentValueSubject<PEPPhoneState> PEPStateManager::phoneStatePublisher(const std::string& user) {
    std::lock_guard lock(mutex_);
    // try_emplace() returns the existing subject if there is one; unknown is used only for a new
    // entry. The value changes when a record of this user is applied.
    return currentPepPhoneStatePublishers_.try_emplace(user, PEPPhoneState::unknown).first->second;
}

std::vector<std::string> PEPStateManager::cachedUsers() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> users;
    for (const auto& entry : currentPepSTatePublisher_) users.push_back(entry.first);
    return users;
}

// --- answers ----------------------------------------------------------------------------

PEPState PEPStateManager::pepState(const std::string& user) {
    if (user.empty()) return {};
    const auto known = recordState(user);
    // With the repository closed and nothing cached the answer is unknown at once; the chat
    // presence is not consulted.
    if (known.repositoryClosed) return {};
    if (known.state && !isUnknown(*known.state)) return *known.state;
    // Reached when there is no record or the record evaluates to unknown, so the chat presence
    // fills in for both.
    return env_.presenceState(user).value_or(PEPState{});
}

PEPStateManager::RecordState PEPStateManager::recordState(const std::string& user) {
    std::optional<PEPStateInfo> cached;
    {
        std::lock_guard lock(mutex_);
        if (auto found = pepStateCache_.find(user); found != pepStateCache_.end()) cached = found->second.info;
    }
    // The cached record is evaluated afresh instead of returning the state saved beside it, so an
    // automatic state that ended a moment ago no longer counts even if its reload timer has not
    // fired yet.
    if (cached) return {effectivePEPState(*cached, env_.now()), false};
    if (!env_.repositoryOpen()) return {std::nullopt, true};
    auto stored = env_.storedRecord(user);
    // Started whatever the stored read gave: a stored record may be outdated, and a missing one
    // may exist on the server.
    reloadInBackground(user);
    if (!stored || !stored.value()) return {};
    // Not stored again, because the record has just come from there.
    updateCache(stored.value(), user, false);
    return {effectivePEPState(*stored.value(), env_.now()), false};
}

// --- reloads ----------------------------------------------------------------------------

void PEPStateManager::handlePEPStateCouldHaveChanged(const std::string& user, StateCompletion completion) {
    reload(user, [completion = std::move(completion)](Reloaded reloaded) {
        // The completion may be empty; the reload is then done for its effect on the publishers
        // alone.
        if (completion) completion(reloaded.state);
    });
}

void PEPStateManager::reloadInBackground(const std::string& user) {
    if (user.empty()) return;  // nobody to read
    std::weak_ptr<PEPStateManager> weak = weak_from_this();
    env_.background([weak, user] {
        if (auto self = weak.lock()) self->reload(user, [](Reloaded) {});
    });
}

// Asks the server and applies the answer on the apply queue. The completion runs on the caller's
// thread when there is no user or no connection, otherwise on the apply queue, and it is dropped
// if the manager is gone when the answer arrives.
void PEPStateManager::reload(const std::string& user, std::function<void(Reloaded)> completion) {
    // No user (a notice without a sender): nobody to read.
    if (user.empty() || !env_.connected()) {
        completion({});
        return;
    }
    log().verbose("Loading new pep status for " + user + " " + (env_.connected() ? "true" : "false"));
    std::weak_ptr<PEPStateManager> weak = weak_from_this();
    env_.pepStateInfo(user, [weak, user, completion = std::move(completion)](RecordResult result) {
        auto self = weak.lock();
        // From here on the strong pointer travels with the queued work, so the manager lives until
        // the answer has been applied.
        if (!self) return;
        // Answers are applied one after the other, in the order they came.
        self->applyQueue_.async([self, user, completion, result = std::move(result)] {
            if (!result) {
                const auto error = result.error();
                self->log().error("Error in Loading Pep State for user " + user + ": " + dazererkit::name(error));
                Reloaded reloaded{std::nullopt, error};
                // For a forcing error the missing record is applied as a reset, which clears cache
                // and storage. For example, notInRoster yields a state and an error,
                // genericPEPError only the error.
                if (forcesUnknown(error)) reloaded.state = self->handleNewPepStateInfo(std::nullopt, user, true);
                completion(reloaded);
                return;
            }
            self->log().verbose(user + ": " + optionalText(effectivePEPState(result.value(), self->env_.now())));
            completion({self->handleNewPepStateInfo(result.value(), user, false), std::nullopt});
        });
    });
}

void PEPStateManager::allAppStatesCouldHaveChanged() {
    std::weak_ptr<PEPStateManager> weak = weak_from_this();
    env_.background([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->log().info("Will Reload all PEP States for All Conversations and Cached Objects");
        // The set merges both sources, so a conversation partner who also has a cached record is
        // read once.
        std::set<std::string> users;
        for (const auto& user : self->env_.conversationUsers()) users.insert(user);
        {
            // The lock covers only the copying of the names; the reloads that follow take it
            // themselves.
            std::lock_guard lock(self->mutex_);
            for (const auto& entry : self->pepStateCache_) users.insert(entry.first);
        }
        self->reloadAll(std::make_shared<std::vector<std::string>>(users.begin(), users.end()), 0);
    });
}

// With two users the steps are 0 and 1, and step 2 only logs the end; an empty list ends at step
// 0. A failed read still calls its completion, so one user's error does not stop the chain.
void PEPStateManager::reloadAll(std::shared_ptr<std::vector<std::string>> users, std::size_t next) {
    if (next >= users->size()) {
        log().info("Did Reload all PEP States for All Conversations and Cached Objects");
        return;
    }
    // Strictly one after the other; each next step starts from the
    // background, so a long list never deepens the stack.
    std::weak_ptr<PEPStateManager> weak = weak_from_this();
    reload((*users)[next], [weak, users, next](Reloaded) {
        auto self = weak.lock();
        if (!self) return;
        self->env_.background([weak, users, next] {
            if (auto again = weak.lock()) again->reloadAll(users, next + 1);
        });
    });
}

void PEPStateManager::onDatabaseBecameAvailable() {
    for (const auto& user : env_.conversationUsers()) {
        // publisher() makes a missing publisher as a side effect, at unknown and with a reload
        // started. Users who already show a known state are skipped, so an older stored record
        // does not replace their cached one.
        if (!isUnknown(publisher(user).value())) continue;
        log().info("Will try reload from Database for " + user);
        auto stored = env_.storedRecord(user);
        if (!stored) {
            log().error("Error in Reading Conversation Data from " + user + " for PEP State");
            // One unreadable conversation must not keep the remaining ones from being loaded.
            continue;
        }
        // The publisher's value is left to the reload its creation started.
        if (stored.value()) updateCache(stored.value(), user, false);
    }
}

void PEPStateManager::updateOwnPEPStateIfNeeded(bool publishDefault) {
    const auto own = env_.ownUser();
    if (own.empty()) return;
    log().info(std::string("Own presence check, default status: ") + (publishDefault ? "true" : "false"));
    // Only the own record counts: the own chat presence is no status.
    const auto state = recordState(own).state.value_or(PEPState{});
    if (isUnknown(state)) {
        std::weak_ptr<PEPStateManager> weak = weak_from_this();
        env_.background([weak, own, publishDefault] {
            auto self = weak.lock();
            if (!self) return;
            self->reload(own, [weak, publishDefault](Reloaded reloaded) {
                auto again = weak.lock();
                if (!again) return;
                again->log().info("own State: " + PresenceStateCache::describe(reloaded.state));
                // Only a server without any own record gets the default: a
                // passing failure says nothing about a status set elsewhere.
                if (!publishDefault || reloaded.error != PepStateLoadingError::itemNotFound) return;
                // Reached only for itemNotFound. When not connected the error is empty, which also
                // differs from itemNotFound, so being offline never publishes the default over a
                // status set elsewhere.
                again->log().info("Will publish the default own status");
                again->env_.publishOwnStatus(PEPState{PEPState::Kind::online, framework::L10n::defaultPepStatusText()});
            });
        });
        // ownPepState is not touched on this path; if the reload applies an own record,
        // handleNewPepStateInfo() sends its state.
        return;
    }
    if (!(state == ownPepState.value())) {
        std::weak_ptr<PEPStateManager> weak = weak_from_this();
        // ownPepState changes on the main queue only, while this method may be called from any
        // thread.
        platform::MainQueue::async([weak, state] {
            if (auto self = weak.lock()) self->ownPepState.send(state);
        });
    }
}

// --- applying ---------------------------------------------------------------------------

std::optional<PEPState> PEPStateManager::handleNewPepStateInfo(const std::optional<PEPStateInfo>& info,
                                                               const std::string& user, bool forceRemove) {
    // One reading of the clock serves the state, the phone state and the reload date, so an end
    // passing in between cannot make them disagree.
    const auto now = env_.now();
    PEPState previous;
    {
        std::lock_guard lock(mutex_);
        // Takes the state as evaluated when the record was cached; without a cached record,
        // previous stays unknown and the guard below lets the new record through.
        if (auto found = pepStateCache_.find(user); found != pepStateCache_.end()) previous = found->second.state;
    }
    // Without a record (a forced reset) the user shows the chat presence,
    // as pepState() would answer.
    const PEPState state = info ? effectivePEPState(*info, now) : env_.presenceState(user).value_or(PEPState{});
    log().info("⛑ Generating PEP Phone State for " + user);
    const PEPPhoneState phone = info ? currentPEPPhoneState(*info, now, env_.logger.get()) : PEPPhoneState::unknown;
    // An unknown answer never erases a known state unless forced.
    if (isUnknown(state) && !isUnknown(previous) && !forceRemove) return std::nullopt;

    // The return above also leaves the phone state, the stored record and the pending timer as
    // they were. The cache is updated before anything is sent, so a subscriber that calls
    // pepState() in response gets the new record's answer.
    updateCache(info, user, true);

    auto subject = publisher(user);
    // False when an unforced record evaluates to unknown and nothing better was cached. The record
    // is then kept and stored, but the publisher goes on showing what it has, for instance the
    // chat presence.
    const bool applies = !isUnknown(state) || forceRemove;
    if (!(subject.value() == state) && applies) {
        log().info("Did Change PEP-State for " + user + " to " + PresenceStateCache::describe(state));
        log().verbose("Did Change PEP state for " + user + " to " + debugDescription(state));
        subject.send(state);
    }
    // The own state follows every applied own record, also one whose state
    // the publisher already shows: the own chat presence may have put it
    // there without touching the own state.
    if (applies && user == env_.ownUser()) {
        std::weak_ptr<PEPStateManager> weak = weak_from_this();
        platform::MainQueue::async([weak, state] {
            // Compared here and not before the hop, because an earlier block on the main queue may
            // already have sent the same state.
            auto self = weak.lock();
            if (self && !(self->ownPepState.value() == state)) self->ownPepState.send(state);
        });
    }
    // The phone state does not depend on whether the presence applied: a record with unknown
    // presence and a valid call still sends call.
    auto phoneSubject = phoneStatePublisher(user);
    if (phoneSubject.value() != phone) {
        log().info("⛑ Did Change PEP-State (Phone) State for " + user + " to " + phoneStateName(phone));
        phoneSubject.send(phone);
    }
    if (info) {
        // Taken even if the new record has no end to wait for, so that a timer belonging to the
        // replaced record finds another number and does nothing.
        const auto generation = invalidateReloadTimer(user);
        if (auto date = reloadDate(*info, now)) {
            std::weak_ptr<PEPStateManager> weak = weak_from_this();
            platform::MainQueue::async([weak, user, date = *date, generation] {
                if (auto self = weak.lock()) self->scheduleReloadTimer(user, date, generation);
            });
        }
    }
    return state;
}

// Without a record the cache entry is erased, and with doStore the stored record is cleared as
// well. Callers that have just read the record from storage pass false.
void PEPStateManager::updateCache(const std::optional<PEPStateInfo>& info, const std::string& user, bool doStore) {
    {
        std::lock_guard lock(mutex_);
        if (!info) {
            pepStateCache_.erase(user);
        } else {
            // The clock is read while mutex_ is held, so env_.now must not call back into the
            // manager.
            const auto now = env_.now();
            // The phone state is evaluated without a logger here; handleNewPepStateInfo() has
            // already logged that decision.
            pepStateCache_[user] = CachedRecord{*info, effectivePEPState(*info, now), currentPEPPhoneState(*info, now)};
        }
    }
    // Storing happens outside the lock, so readers of the cache do not wait for it. A failure is
    // only logged; the cache keeps the new record.
    if (!doStore) return;
    // Runs on the apply queue: a user's records are stored in the order
    // they were applied.
    if (auto stored = env_.storeRecord(user, info); !stored)
        log().error("error in load or store conversation " + stored.error().message);
}

// --- timers -----------------------------------------------------------------------------

std::uint64_t PEPStateManager::invalidateReloadTimer(const std::string& user) {
    std::lock_guard lock(mutex_);
    // One counter serves all users, so no number is given twice: user A may get 7, user B 8, and
    // A's next record 9, which makes A's timer 7 stale.
    const auto generation = ++nextTimer_;
    reloadTimerDictionary_[user] = generation;
    return generation;
}

void PEPStateManager::scheduleReloadTimer(const std::string& user, dazererkit::ChatDate date, std::uint64_t generation) {
    {
        std::lock_guard lock(mutex_);
        // A user without an entry gets 0 here, which matches no timer because numbers start at 1.
        if (reloadTimerDictionary_[user] != generation) return;  // a newer record replaced it
    }
    // One millisecond past the end, so the record read then counts it as
    // over; a far end is looked at again after a day at the latest.
    const auto remaining = date - env_.now();
    // Ten minutes left give a wait of ten minutes and one millisecond, an end already past gives
    // zero, and three days left give 24 hours, after which the timer arms itself again.
    const auto wait = std::clamp<std::chrono::steady_clock::duration>(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(remaining) + std::chrono::milliseconds(1),
        std::chrono::steady_clock::duration::zero(), kLongestReloadWait);
    std::weak_ptr<PEPStateManager> weak = weak_from_this();
    platform::MainQueue::asyncAfter(wait, [weak, user, date, generation] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->mutex_);
            // Checked once more because a newer record may have been applied during the wait.
            if (self->reloadTimerDictionary_[user] != generation) return;
        }
        // An end equal to now still counts as valid, hence the inclusive comparison. It catches
        // the shortened wait for a far end as well as a wall clock that was set back meanwhile.
        if (self->env_.now() <= date) {
            self->scheduleReloadTimer(user, date, generation);
            return;
        }
        self->reloadInBackground(user);
    });
}

// --- chat presence ------------------------------------------------------------------------

void PEPStateManager::presenceStateCache(PresenceStateCache&, const PEPState& state, const std::string& address) {
    if (address.empty()) return;  // a presence without a sender names no user
    std::weak_ptr<PEPStateManager> weak = weak_from_this();
    // Run on the apply queue, so the check for a known record and the send cannot interleave with
    // a record being applied.
    applyQueue_.async([weak, state, address] {
        auto self = weak.lock();
        if (!self) return;
        PEPState known;
        {
            // The lock ends with this block, since publisher() below takes mutex_ itself. The
            // record is evaluated against the current time, so one whose automatic state has
            // expired and whose hand-set state is unknown gives way to the chat presence.
            std::lock_guard lock(self->mutex_);
            if (auto found = self->pepStateCache_.find(address); found != self->pepStateCache_.end())
                known = effectivePEPState(found->second.info, self->env_.now());
        }
        // A known record wins over the plain chat presence.
        if (!isUnknown(known)) return;
        self->log().info("Update state with unknown pepstate for " + address + " with " + PresenceStateCache::describe(state));
        self->log().info("💙🇬🇧A update to: " + PresenceStateCache::describe(state) + " " + address);
        // Only the publisher changes: the presence is neither cached nor stored, and ownPepState
        // stays as it is even if the address is the own user.
        self->publisher(address).send(state);
    });
}

}  // namespace app
