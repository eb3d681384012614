/*
 * Takes each presence notification through two stages. The caller's thread stores the new state
 * under `mutex_` and tells the delegate when it differs from the previous one; a barrier on
 * `accessQueue_` then updates the user's active resources, derives the legacy flag from them and
 * posts it to the main queue. The resource map and the list of unknown users belong to that queue
 * and need no lock. `keepBounded` is where the stages meet: it runs on the queue but also takes
 * `mutex_`, to drop a forgotten user's stored state. So nothing may wait for the queue while
 * holding `mutex_`.
 */
#include "app/Service/PresenceStateCache/PresenceStateCache.h"

#include <QVLogging/Logger.h>
#include <QVLogging/LoggerProvider.h>

#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"
#include "framework/DazErer/UserConversation.h"
#include "platform/MainQueue.h"

namespace app {

namespace {

const char* presenceTypeName(dazererkit::PresenceTypeModel type) {
    using T = dazererkit::PresenceTypeModel;
    switch (type) {
        case T::available: return "available";
        case T::chat: return "chat";
        case T::away: return "away";
        case T::dnd: return "dnd";
        case T::xa: return "xa";
        case T::unavailable: return "unavailable";
        case T::probe: return "probe";
        case T::error: return "error";
        case T::invalid: return "invalid";
    }
    // Reached only by a value outside the listed enumerators; with no `default` above, a compiler
    // can warn when a new type has no name here.
    return "invalid";
}

// Folds the presence types into the number `PEPState::fromGlobal` takes. Zero has a second use:
// `updateWithPresenceData` reads it as "this resource is no longer active", so moving a type to or
// from 0 also changes the resource bookkeeping.
int presenceGlobalNumber(dazererkit::PresenceTypeModel type) {
    using T = dazererkit::PresenceTypeModel;
    switch (type) {
        case T::available:
        case T::chat: return 1;
        case T::away: return 2;
        case T::dnd: return 3;
        default: return 0;
    }
}

void setLegacyStateOnMain(std::shared_ptr<framework::UserConversationModel> conversation,
                          framework::UserConversationModel::LegacyDetectionState state) {
    // Screens observe the conversation: it changes on the main queue, in
    // the order the bookkeeping decided (one serial queue feeds it).
    platform::MainQueue::async([conversation = std::move(conversation), state] {
        // Compared here and not when posting: changes posted earlier have been applied by now, so
        // an unchanged state does not call the setter.
        if (conversation->legacyDetectionState() != state) conversation->setLegacyDetectionState(state);
    });
}

}  // namespace

std::string PresenceStateCache::describe(const std::optional<dazererkit::PEPState>& state) {
    if (!state) return "unknown";
    using K = dazererkit::PEPState::Kind;
    const char* name = state->kind == K::online ? "online" : state->kind == K::away ? "away" : state->kind == K::dnd ? "dnd" : "unknown";
    // A presence text is the partner's own words: its length only.
    return std::string(name) + (state->text ? " (text of " + std::to_string(state->text->size()) + " bytes)" : std::string());
}

PresenceStateCache::PresenceStateCache(std::shared_ptr<qvlogging::Logger> logger, RepositorySource repository,
                                       KnownSource known)
    : logger_(std::move(logger)), repository_(std::move(repository)), known_(std::move(known)) {
    // The source is asked at each lookup, so a chat service that starts after the cache is found
    // at the next presence. `sharedExists` is tested first to keep a lookup from calling
    // `shared()` too early.
    if (!repository_)
        repository_ = []() -> std::shared_ptr<framework::ChatRepository> {
            return VelistoMessageHandler::sharedExists() ? VelistoMessageHandler::shared()->appRepository() : nullptr;
        };
}

PresenceStateCache::~PresenceStateCache() { waitForBookkeeping(); }

const std::vector<std::string_view>& PresenceStateCache::legacyClientNames() {
    // Resource names of the earlier generations of the product family's
    // chat clients, which speak no end-to-end encryption.
    static const std::vector<std::string_view> names{
        "VelistoDesktop", "VelistoMobile", "VelistoTouch",   "VelistoWeb",      "VelistoPad",
        "VelistoWatch",   "VelistoOffice", "VelistoConnect", "VelistoClassic",  "VelistoLite",
        "VelistoAttendant", "VelistoCTI",  "VelistoGateway"};
    return names;
}

// Matches the name anywhere in the resource, so a leading slash or a trailing suffix does no harm:
// "/VelistoWeb.42" contains "VelistoWeb" and counts as legacy.
bool PresenceStateCache::isLegacyResource(std::string_view resource) {
    for (auto name : legacyClientNames())
        if (resource.find(name) != std::string_view::npos) return true;
    return false;
}

// A null repository and an empty lookup result both come back as null, so callers need a single
// test.
std::shared_ptr<framework::UserConversationModel> PresenceStateCache::conversationFor(const std::string& address) const {
    auto repository = repository_ ? repository_() : nullptr;
    if (!repository) return nullptr;
    auto conversation = repository->conversation(address, true);
    return conversation ? *conversation : nullptr;
}

PresenceStateCache& PresenceStateCache::shared() {
    static PresenceStateCache* cache = new PresenceStateCache();  // lives to the end of the process
    return *cache;
}

qvlogging::Logger& PresenceStateCache::log() const { return logger_ ? *logger_ : *qvlogging::LoggerProvider::shared(); }

void PresenceStateCache::setDelegate(std::weak_ptr<PresenceStateCacheDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

// An empty status becomes no text at all, so the log line for such a state carries no "text of 0
// bytes".
dazererkit::PEPState PresenceStateCache::stateFor(dazererkit::PresenceTypeModel type, const std::string& status) {
    return dazererkit::PEPState::fromGlobal(presenceGlobalNumber(type),
                                            status.empty() ? std::nullopt : std::optional<std::string>(status));
}

std::optional<dazererkit::PEPState> PresenceStateCache::state(const std::string& address) {
    std::optional<dazererkit::PEPState> result;
    {
        std::lock_guard lock(mutex_);
        auto it = presenceDictionary_.find(address);
        if (it != presenceDictionary_.end()) result = it->second;
    }
    // Logged from the copy after the lock is released, so that writing the log does not hold up
    // updates.
    log().info("PresenceStateCache: Request pepstate for " + address + " with state: " +
               (result ? describe(result) : std::string("nil")));
    return result;
}

void PresenceStateCache::updateWithPresenceData(const dazererkit::PresenceDataModel& presence) {
    const auto newState = stateFor(presence.stPrType, presence.status);
    const int global = presenceGlobalNumber(presence.stPrType);
    std::optional<dazererkit::PEPState> previous;
    std::shared_ptr<PresenceStateCacheDelegate> delegate;
    // Taken before `mutex_` and held to the end, so the barrier below is also queued in store
    // order. It is recursive because the delegate is called with it held and may update the cache
    // again on the same thread.
    std::lock_guard report(reportMutex_);
    {
        std::lock_guard lock(mutex_);
        auto it = presenceDictionary_.find(presence.address);
        if (it != presenceDictionary_.end()) previous = it->second;
        presenceDictionary_[presence.address] = newState;
        // The owning pointer keeps the delegate alive until the call at the end, even if its owner
        // lets go meanwhile.
        delegate = delegate_.lock();
    }
    log().info("Did Update Presence for user " + presence.address + " with State: " + describe(newState) +
               " original: " + presenceTypeName(presence.stPrType) + " " +
               std::to_string(static_cast<int>(presence.stPrType)));
    // The presence is captured by value because the block can run after this method has returned.
    accessQueue_.asyncBarrier([this, presence, global] {
        log().info("Update Presence Cache for " + presence.address + " with Resource " + presence.addressFull + " " +
                   presenceTypeName(presence.stPrType));
        // The resource: the full address with the bare one taken out.
        std::string resource = presence.addressFull;
        // "a@b/VelistoWeb" with address "a@b" leaves "/VelistoWeb". An empty address must be
        // skipped: it would be found at position 0 every time, erase nothing and never end the
        // loop.
        if (!presence.address.empty())
            for (auto at = resource.find(presence.address); at != std::string::npos; at = resource.find(presence.address))
                resource.erase(at, presence.address.size());
        auto& resources = currentActiveResourcesPerAddress_[presence.address];
        if (global == 0) {
            // At the limit of 32 a resource already in the set is still accepted; a 33rd different
            // one is dropped with a warning.
            resources.erase(resource);
        } else if (resources.size() < kMaxResources || resources.count(resource) > 0) {
            resources.insert(resource);
        } else {
            log().warning("Presence of one more resource of a user with " + std::to_string(kMaxResources) +
                          " active ones: not kept");
        }
        bool legacy = false;
        for (const auto& active : resources) legacy = legacy || isLegacyResource(active);
        // The lookup above creates an entry even for a user who just went offline; removing it
        // keeps the map to users with resources. `resources` dangles after this, which is why
        // `legacy` is worked out first.
        if (resources.empty()) currentActiveResourcesPerAddress_.erase(presence.address);
        auto conversation = conversationFor(presence.address);
        keepBounded(presence.address, conversation || (known_ && known_(presence.address)));
        using State = framework::UserConversationModel::LegacyDetectionState;
        if (legacy) log().info("Activate legacy mode");
        if (conversation) setLegacyStateOnMain(conversation, legacy ? State::legacyDeviceActive : State::noLegacyDeviceActive);
    });
    // A user heard for the first time is compared with a default-constructed state, so a first
    // presence equal to that is stored but not reported.
    if (delegate && !(previous.value_or(dazererkit::PEPState{}) == newState))
        delegate->presenceStateCache(*this, newState, presence.address);
}

void PresenceStateCache::keepBounded(const std::string& address, bool known) {
    // Taking the address out first does two jobs: an unknown user heard again moves to the back as
    // most recent, and one that has become known leaves the list and can no longer be forgotten.
    // The stored iterators stay valid because other insertions and removals in a `std::list` do
    // not touch them.
    auto place = unknownUserPlaces_.find(address);
    if (place != unknownUserPlaces_.end()) {
        unknownUsers_.erase(place->second);
        unknownUserPlaces_.erase(place);
    }
    if (known) return;
    unknownUsers_.push_back(address);
    unknownUserPlaces_.emplace(address, std::prev(unknownUsers_.end()));
    std::size_t forgotten = 0;
    // With 1000 unknown users listed, a new one makes 1001 and the front one goes, from all four
    // containers. Its address is moved out before `pop_front`, since the later erasures need it.
    while (unknownUsers_.size() > kMaxUnknownUsers) {
        const std::string oldest = std::move(unknownUsers_.front());
        unknownUsers_.pop_front();
        unknownUserPlaces_.erase(oldest);
        currentActiveResourcesPerAddress_.erase(oldest);
        std::lock_guard lock(mutex_);
        presenceDictionary_.erase(oldest);
        ++forgotten;
    }
    // One line for the first and then per thousand forgotten: a flood must
    // not flood the log too.
    const std::size_t before = forgottenUsers_;
    forgottenUsers_ += forgotten;
    // Going from 0 to 1 logs, 1 to 2 does not, and 999 to 1000 does, because the thousands change
    // from 0 to 1.
    if (forgotten > 0 && (before == 0 || before / 1000 != forgottenUsers_ / 1000))
        log().info("Presence of users without a conversation: the least recently heard are forgotten (" +
                   std::to_string(forgottenUsers_) + " so far)");
}

void PresenceStateCache::reset() {
    log().info("Reset PresenceStateCache");
    // Queued behind earlier updates, so its marks reach the main queue after theirs and win.
    accessQueue_.asyncBarrier([this] {
        using State = framework::UserConversationModel::LegacyDetectionState;
        for (const auto& [address, resources] : currentActiveResourcesPerAddress_) {
            if (resources.empty()) continue;
            if (auto conversation = conversationFor(address))
                setLegacyStateOnMain(conversation, State::noLegacyDeviceActive);
        }
    });
}

// Covers the queue's own work only: legacy states posted from there to the main queue may still be
// pending on return.
void PresenceStateCache::waitForBookkeeping() {
    accessQueue_.sync([] { return 0; });
}

std::size_t PresenceStateCache::storedUsers() {
    // Waits before locking: queued work may still forget users, and it needs `mutex_` to do so, so
    // waiting with the lock held could block both sides.
    waitForBookkeeping();
    std::lock_guard lock(mutex_);
    return presenceDictionary_.size();
}

std::size_t PresenceStateCache::usersWithResources() {
    return accessQueue_.sync([&] { return currentActiveResourcesPerAddress_.size(); });
}

std::set<std::string> PresenceStateCache::activeResources(const std::string& address) {
    return accessQueue_.sync([&] {
        auto it = currentActiveResourcesPerAddress_.find(address);
        return it == currentActiveResourcesPerAddress_.end() ? std::set<std::string>{} : it->second;
    });
}

}  // namespace app
