// Voicemails and the personal timelines: the voicemail list from the cache
// or the server, the one-at-a-time load of calls and voicemails with its
// waiting callers and time-out, and the timeline generation.

#include <openssl/rand.h>

#include <cstdio>
#include <mutex>

#include "QVLogging/Logger.h"
#include "app/Service/TimelineChatLink.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "app/Models/CallItem.h"
#include "app/Service/QVServiceManager/CallHistoryItemManager.h"
#include "VelistoRestConnector/VoiceMailControllerRestController.h"
#include "VelistoRestConnector/dto/VoicemailDTOs.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Models/RecentRecordings.h"
#include "app/Service/QVServiceManager/ServiceTimelines.h"
#include "app/Models/PersonalTimeline/DropFirst.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/Keychain/RESTUserData.h"
#include "framework/Keychain/RPCUserData.h"
#include "platform/MainQueue.h"

namespace app {

namespace {

// The id tells one timeline load from the next: the time-out and finishTimelineLoad compare it
// before they touch a run. The result has 36 characters, so it cannot be mistaken for the empty
// string that marks a caller joining a running load.
std::string timelineRunUUID() {
    unsigned char bytes[16] = {};
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        // Only distinctness matters here; a counter is enough when the
        // random source fails.
        static std::atomic<std::uint64_t> counter{0};
        // The atomic increment gives two threads two different values, and the first value handed
        // out is 1.
        const auto value = ++counter;
        // The low byte goes first: a counter of 258 (0x0102) gives bytes[0] = 2 and bytes[1] = 1.
        // The masks below overwrite the top four bits of bytes[6], so the ids stay distinct while
        // the counter is below 2^52.
        for (int index = 0; index < 8; ++index) bytes[index] = static_cast<unsigned char>(value >> (8 * index));
    }
    // The high half of this byte becomes the version digit 4 and the low half is kept: 0xAB turns
    // into 0x4B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    // The top two bits become binary 10, the variant mark of a standard UUID: 0xFF turns into
    // 0xBF.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    // Room for 32 hex digits, four hyphens and the closing null.
    char text[37] = {};
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

QVVoiceMail::Ptr voiceMailFromServer(const velisto::VoiceMessageResponseDTO& entry) {
    auto voiceMail = std::make_shared<QVVoiceMail>();
    voiceMail->msgNum = std::to_string(entry.messageNumber);
    voiceMail->setUnread(entry.newMessage);
    voiceMail->callerName = entry.callerName;
    voiceMail->callerNumber = entry.callerNumber;
    voiceMail->fullNumber = entry.estimatedFullNumber;
    voiceMail->id = entry.id;
    voiceMail->setDuration(static_cast<double>(entry.duration));
    voiceMail->email = entry.estimatedEmail;
    // A missing origin time, or one that parseServerDate cannot read, leaves the time a fresh
    // QVVoiceMail starts with; the entry is still listed.
    if (entry.originTime) {
        if (auto time = CallItem::parseServerDate(*entry.originTime)) voiceMail->time = *time;
    }
    return voiceMail;
}

}  // namespace

// --- voicemails -------------------------------------------------------------

void QVServiceManager::loadVoicemailList(bool force, std::function<void(ListLoadResult<QVVoiceMail>)> completion,
                                         std::optional<std::chrono::system_clock::time_point> answeredSince) {
    std::weak_ptr<QVServiceManager> weak = weak_from_this();
    auto logger = env_.logger;
    loadCacheAndServer<QVVoiceMail>(
        listLoadContext(), kVoiceMailCacheLifetime, force, std::nullopt,
        [weak](NetServiceCallback<QVVoiceMail> callback) {
            // A service that is gone, credentials that are not valid and a missing controller
            // manager all end in the same noUserData error, so the loader gets an answer in these
            // cases too.
            auto self = weak.lock();
            auto manager = self && self->hasValidCredentials() ? self->restControllerManager() : nullptr;
            if (!manager) return callback(std::nullopt, framework::QVServiceManagerError::noUserData());
            manager->voiceMailControllerRestController()->getVoiceMessages(
                std::nullopt, [callback](velisto::RestResult<std::vector<velisto::VoiceMessageResponseDTO>> answer) {
                    if (!answer) return callback(std::nullopt, framework::QVServiceManagerError::from(answer.error()));
                    // The list is built completely before the callback sees it and keeps the order
                    // of the server's answer. An empty answer gives an empty list, not an error.
                    std::vector<QVVoiceMail::Ptr> list;
                    list.reserve(answer.value().size());
                    for (const auto& entry : answer.value()) list.push_back(voiceMailFromServer(entry));
                    callback(std::move(list), std::nullopt);
                });
        },
        [logger, completion = std::move(completion)](ListLoadResult<QVVoiceMail> result) {
            // The failure is logged and still handed on, so the caller chooses its own fallback.
            // The logger is captured by itself because the service may be gone by the time the
            // answer comes.
            if (!result) logger->error("Error in loading Voicemail List. " + result.error().localizedDescription());
            completion(std::move(result));
        },
        answeredSince);
}

// No cache gives nullopt, while a cached empty list gives an empty vector. The timeline code below
// treats both as no voicemails.
std::optional<std::vector<QVVoiceMail::Ptr>> QVServiceManager::cachedVoiceMails() {
    auto cached = env_.cacheManager->getCache<QVVoiceMail>();
    if (!cached) return std::nullopt;
    return cached.value().content;
}

// Sends the read mark to the server and reports the outcome; the voicemail object itself is not
// changed here. Without a controller manager the completion runs before this method returns, so a
// caller must not hold a lock that its completion needs.
void QVServiceManager::setVoiceMail(const QVVoiceMail::Ptr& voicemail, bool read,
                                    std::function<void(ServiceResult)> completion) {
    auto manager = restControllerManager();
    if (!manager) {
        completion(framework::QVServiceManagerError::noUserData());
        log().error("No Valid Credentials");
        return;
    }
    manager->voiceMailControllerRestController()->putVoiceMessages(
        velisto::VoiceMessageUpdateRequestDTO{voicemail->id, read}, voicemail->id,
        [completion = std::move(completion)](velisto::RestResult<velisto::VoiceMessageResponseDTO> answer) {
            if (!answer) return completion(framework::QVServiceManagerError::from(answer.error()));
            // A default ServiceResult carries no error and stands for success.
            completion(ServiceResult());
        });
}

void QVServiceManager::markVoiceMailRead(const QVVoiceMail::Ptr& voicemail, std::function<void()> completion) {
    std::weak_ptr<QVServiceManager> weak = weak_from_this();
    // The result is ignored on purpose of the reload: whether or not the server took the mark, the
    // voicemails are loaded again and the timelines follow the server's state.
    setVoiceMail(voicemail, true, [weak, completion = std::move(completion)](ServiceResult) {
        auto self = weak.lock();
        // The completion is still owed when the service went away during the request.
        if (!self) return completion();
        // The voicemails option forces that list alone; the calls are asked for without force.
        self->timelines().loadCallsAndVoicemailsAndGenerateTimelines(ServiceTimelines::TimelineLoadOptions::voicemails,
                                                                     completion);
    });
}

// Asks the server to delete one voicemail. Neither the cached list nor the timelines are refreshed
// here, so a caller that shows them has to start a load afterwards.
void QVServiceManager::deleteVoicemail(const QVVoiceMail::Ptr& voicemail, std::function<void(ServiceResult)> completion) {
    auto manager = restControllerManager();
    if (!manager) return completion(framework::QVServiceManagerError::noUserData());
    manager->voiceMailControllerRestController()->deleteVoiceMessages(
        voicemail->id, [completion = std::move(completion)](velisto::RestResult<velisto::Unit> answer) {
            if (!answer) return completion(framework::QVServiceManagerError::from(answer.error()));
            completion(ServiceResult());
        });
}

// Through the voicemail's own load, so a caller here shares a load under way
// with the bubbles showing it instead of fetching the recording again.
void QVServiceManager::voiceMailAudio(const QVVoiceMail::Ptr& voicemail, std::function<void(AudioResult)> completion) {
    voicemail->loadAudioDataWith(
        restControllerManager(), [completion = std::move(completion)](std::optional<QVVoiceMail::AudioData> data,
                                                                      std::optional<framework::QVServiceManagerError> error) {
            // Data decides between success and failure; an answer with neither data nor error is
            // reported as noUserData.
            if (!data) return completion(error ? std::move(*error) : framework::QVServiceManagerError::noUserData());
            // Built from the iterators, so zero bytes inside the recording are kept.
            completion(std::string(data->begin(), data->end()));
        });
}

// The voicemail's own audio and read mark go through the one service manager.
// A load asked for while one is under way joins it: a bubble fills its player
// each time it is shown, and a list scrolled away and back before the answer
// came would otherwise fetch the recording from the PBX once a showing.
void QVVoiceMail::loadAudioData(AudioCompletion completion) {
    // Without a service a null manager is passed on. A recording still held in memory can then be
    // delivered all the same; otherwise the caller gets noUserData.
    auto service = QVServiceManager::sharedInstance();
    loadAudioDataWith(service ? service->restControllerManager() : nullptr, std::move(completion));
}

// Answers from the held recording, joins a load under way, or starts one. For an item owned by a
// shared_ptr, a non-empty audioWaiters_ means that a load is running, so whatever ends a load must
// also empty that list.
void QVVoiceMail::loadAudioDataWith(const std::shared_ptr<velisto::RestControllerManager>& manager,
                                    AudioCompletion completion) {
    // An item not held by a shared_ptr loads for its one caller. The load
    // holds the item until its answer: the callers waiting on it are
    // answered even when the list let the item go meanwhile.
    auto self = weak_from_this().lock();
    if (self) {
        // audioMutex_ guards both recording_ and audioWaiters_: looking for the recording and
        // joining the queue have to be one step, or a load finishing in between would be missed.
        std::unique_lock lock(audioMutex_);
        // recording_ is a weak pointer: the item does not keep its audio alive, and once the bytes
        // have been released elsewhere the lock fails and they are fetched again.
        if (auto held = recording_.lock()) {
            // Released before the completion runs, because a completion may ask the same voicemail
            // for its audio again and would need this mutex.
            lock.unlock();
            RecentRecordings::shared().touch(held);
            return completion(AudioData(*held), std::nullopt);
        }
        audioWaiters_.push_back(std::move(completion));
        // The first caller makes the size 1 and goes on to load; a second one makes it 2 and
        // returns, to be answered by the first caller's load.
        if (audioWaiters_.size() > 1) return;
    }
    // For a shared item the completion already sits in audioWaiters_, so alone stays empty.
    // Otherwise alone is the one place that holds it. Capturing self keeps the item alive until
    // the answer.
    auto deliver = [self, alone = self ? AudioCompletion() : std::move(completion)](
                       std::optional<AudioData> data, std::optional<framework::QVServiceManagerError> error) mutable {
        if (!self) return alone(std::move(data), std::move(error));
        // Kept before the waiters are answered: a showing that asks again
        // from its completion finds it. The shelf gets a copy: the waiters
        // still take the bytes, the last of them without a copy.
        auto kept = data ? RecentRecordings::shared().keep(*data) : std::weak_ptr<const AudioData>();
        std::vector<AudioCompletion> waiting;
        {
            // The recording is stored and the queue emptied under one lock. A caller arriving
            // earlier is in the swapped list; one arriving later finds the recording or, after a
            // failure, an empty queue and starts a new load.
            std::lock_guard lock(self->audioMutex_);
            if (data) self->recording_ = std::move(kept);
            waiting.swap(self->audioWaiters_);
        }
        // The waiters run outside the lock. With three of them, the first two receive copies of
        // the bytes and the third receives the original by move.
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            if (i + 1 == waiting.size()) waiting[i](std::move(data), std::move(error));
            else waiting[i](data, error);
        }
    };
    // This failure goes through deliver as well. A plain return would leave the waiter queued, and
    // later callers would join a load that does not exist.
    if (!manager) return deliver(std::nullopt, framework::QVServiceManagerError::noUserData());
    manager->voiceMailControllerRestController()->getVoiceMessagesData(
        id, [deliver = std::move(deliver)](velisto::RestResult<std::string> answer) mutable {
            if (!answer) return deliver(std::nullopt, framework::QVServiceManagerError::from(answer.error()));
            const std::string& bytes = answer.value();
            deliver(AudioData(bytes.begin(), bytes.end()), std::nullopt);
        });
}

void QVVoiceMail::markAsRead() {
    auto service = QVServiceManager::sharedInstance();
    // Leaves quietly without a login, before setVoiceMail would log an error. The check also comes
    // before shared_from_this, which throws when no shared_ptr owns the voicemail.
    if (!service || !service->restControllerManager()) return;
    service->setVoiceMail(shared_from_this(), true, [](QVServiceManager::ServiceResult) {});
}

// --- timelines --------------------------------------------------------------

ServiceTimelines::ServiceTimelines(QVServiceManager& owner, std::unique_ptr<PersonalTimelineCache> cache)
    : owner_(owner), timelineCache_(std::move(cache)) {}

ServiceTimelines::~ServiceTimelines() = default;

// The body runs with mutex_ held and gets the live members by reference. It must not call methods
// that take the same mutex, such as finishTimelineLoad or lastRunBegan, nor keep the references
// after it returns.
void ServiceTimelines::withTimelineLoadState(
    const std::function<void(std::optional<TimelineLoadRun>&, TimelineLoadCompletions&)>& body) {
    std::lock_guard lock(mutex_);
    body(loadAllDispatchGroup_, loadAllCompeltion_);
}

// Builds the timelines from the cached calls and voicemails without asking the server for them; a
// missing cache counts as an empty list.
void ServiceTimelines::regenerateTimelinesFromCache(bool forceConversations) {
    generateTimelines(CallHistoryItemManager::shared().lastCachedCallHistoryItems().value_or(std::vector<CallItem::Ptr>{}),
                      owner_.cachedVoiceMails().value_or(std::vector<QVVoiceMail::Ptr>{}), forceConversations);
}

void ServiceTimelines::generateTimelines(const std::vector<CallItem::Ptr>& calls,
                                         const std::vector<QVVoiceMail::Ptr>& voicemails, bool forceConversations) {
    // A failed listing is treated as no conversations, so the calls and voicemails are still put
    // into timelines.
    const auto conversations = loadConversations(forceConversations).value_or(PersonalTimelineCache::Conversations{});
    const bool isLoggedIn = owner_._isLoggedIn();
    // Sent only on a change, so subscribers do not get the same login state again with each
    // generation.
    if (isLoggedIn != owner_.loggedIn()) owner_.loggedIn_.send(isLoggedIn);
    // The server and the name typed at the login tell one account's login
    // from another's.
    std::string account;
    // While logged out the account stays empty. While logged in the REST host comes first, and the
    // RPC host is used only when there is no REST data.
    if (isLoggedIn) {
        const auto rest = owner_.keychain().restUserData(false);
        const auto rpc = owner_.keychain().rpcUserData();
        // The line break keeps the two parts apart: host "ab" with name "c" and host "a" with name
        // "bc" would otherwise give the same key.
        account = (rest ? rest->host() : rpc ? rpc->host : std::string()) + '\n' +
                  owner_.keychain().displayUsername().value_or(std::string());
    }
    timelineCache().update(calls, voicemails, conversations, isLoggedIn, account);
    owner_.badgeManager_->requestBadgeUpdate();
}

// Looks for the contact's timeline from the strongest match to the weakest: the same identifier in
// the list, a shared handle in the list, a timeline built from the caches, and last a new one
// without entries. The caller therefore gets a timeline in any case.
PersonalTimeline::Ptr ServiceTimelines::personalTimeline(const std::shared_ptr<framework::Contact>& contact) {
    const std::string identifier = contact->uniqueIdentifier();
    const auto listed = timelineCache().timelineList().value_or(PersonalTimelineCache::TimelineList{});
    for (const auto& timeline : listed) {
        if (timeline->hasIdentifier(identifier)) return timeline;
    }
    // The contact may be known better now than when the list was built (a
    // placeholder then, a participant now): the listed timeline it shares a
    // handle with is its timeline, and only a listed one gets later updates.
    for (const auto& timeline : listed) {
        if (PersonalTimelineCache::matches(*contact, *timeline)) return timeline;
    }
    // From the caches, with the contact's chat conversation when it has a
    // chat user; a failed lookup gives the empty timeline.
    PersonalTimelineCache::Conversations conversations;
    bool lookupFailed = false;
    // A contact without a chat user, or a service without chat, is no failure: the search goes on
    // with calls and voicemails alone.
    if (const auto user = contact->imUser(); user && owner_.env_.timelineChat) {
        auto found = owner_.env_.timelineChat->conversation(*user);
        if (found) {
            conversations.push_back(std::move(found).value());
        } else {
            lookupFailed = true;
        }
    }
    if (!lookupFailed) {
        // The timelines built here are local to this call and are not put into timelineCache();
        // the one belonging to the contact is returned and the others are dropped.
        const auto built = PersonalTimelineCache::assignEntriesToTimelines(
            CallHistoryItemManager::shared().lastCachedCallHistoryItems().value_or(std::vector<CallItem::Ptr>{}),
            owner_.cachedVoiceMails().value_or(std::vector<QVVoiceMail::Ptr>{}), conversations, true, {});
        for (const auto& timeline : built) {
            if (timeline->hasIdentifier(identifier)) return timeline;
        }
    }
    auto made = std::make_shared<PersonalTimeline>(contact);
    made->endUpdates();
    return made;
}

// Collects a burst of requests into one refiling. Of three quick calls, the first moves the count
// from 0 to 1 and starts the wait; the other two raise it to 3 and return.
void ServiceTimelines::refileEntries() {
    // A wait under way takes this request too (see refileOnceIdle).
    if (refileRequests_.fetch_add(1) == 0) refileOnceIdle();
}

void ServiceTimelines::refileOnceIdle() {
    // Read before the wait begins, so that a request counted during the wait shows as a difference
    // afterwards. With 1 seen here and 3 found later, the wait is repeated with 3.
    std::uint64_t seen = refileRequests_.load();
    // No thread waits for the index: a pool job blocked on it is the pool's
    // own work waiting for the pool, which starves it at real sizes.
    owner_.contactIndex().whenIdle(owner_.env_.background, [weakOwner = owner_.weak_from_this(), seen]() mutable {
        // The wait holds the service weakly; if it is gone, its timelines are gone too and nothing
        // is left to refile.
        auto owner = weakOwner.lock();
        if (!owner) return;
        auto& timelines = owner->timelines();
        // A request that came while waiting may have queued a delivery the
        // wait did not cover: wait again, and refile once for the burst.
        if (!timelines.refileRequests_.compare_exchange_strong(seen, 0)) {
            timelines.refileOnceIdle();
            return;
        }
        // The entries are refiled first, then the timelines are generated from the cached lists;
        // no call or voicemail load is started for this.
        timelines.timelineCache().refileEntries();
        timelines.regenerateTimelinesFromCache(false);
    });
}

void ServiceTimelines::followContactIndex() {
    // The limit held now is the one the entries were filed under.
    numberRuleToken_ = dropFirst(owner_.contactIndex().maximumLenghtOfInternalNumbersPublisher())
                           .subscribe([this](std::int64_t) { refileEntries(); });
}

// Lists the chat conversations and reloads their messages. No chat at all gives an empty list,
// while a failed listing gives nullopt, so a caller can tell the two apart.
std::optional<PersonalTimelineCache::Conversations> ServiceTimelines::loadConversations(bool force) {
    if (!owner_.env_.timelineChat) return PersonalTimelineCache::Conversations{};
    auto listed = owner_.env_.timelineChat->listConversations();
    if (!listed) {
        owner_.log().error("error listing user conversations: " + listed.error().message);
        return std::nullopt;
    }
    auto& changed = owner_.sharedDefaults().conversationsChangedInExtension;
    // The set is copied before it is emptied below, because the loop still needs the users in it.
    // It is read only after the listing succeeded, so a failed listing leaves the marks for the
    // next attempt.
    const auto changedInExtension = changed.wrappedValue();
    // Written only to empty it: each write syncs the defaults file to disk,
    // a wait of tens of milliseconds on the main thread as a screen shows.
    if (!changedInExtension.empty()) changed.setWrappedValue({});
    for (const auto& conversation : listed.value()) {
        const std::string user = conversation->userId();
        bool forced = force;
        // A mark forces just its own conversation: with only "u1" in the set and force false, u1
        // is reloaded by force and the others are not.
        if (!forced && changedInExtension.contains(user)) {
            forced = true;
            owner_.log().info("New Message seems to be available for " + user + ". Will Force Reload");
        }
        // A failed reload is logged and the conversation stays in the result with the messages it
        // has.
        if (!owner_.env_.timelineChat->reloadMessages(conversation, forced)) {
            owner_.log().error("Error in reloading Messages for converstation " + user);
        }
    }
    return std::move(listed).value();
}

// Deletes voicemails, then calls, then chat messages, and reloads both lists at the end. The
// entries are taken once at the start, so one that arrives during the deletion is not part of it.
void ServiceTimelines::deleteAllEntriesFor(const PersonalTimeline::Ptr& timeline, std::function<void()> completion) {
    if (!completion) completion = [] {};
    // The voicemails one after the other; the first failure ends it all.
    struct DeleteTimelineRun {
        std::weak_ptr<QVServiceManager> owner;
        PersonalTimeline::Ptr timeline;
        PersonalTimeline::Entries entries;
        std::function<void()> completion;
        std::size_t next = 0;

        // Each callback holds the shared run, which keeps the state alive between requests. The
        // service is held weakly and looked up again at each step, since it may end in between.
        static void step(const std::shared_ptr<DeleteTimelineRun>& run) {
            auto self = run->owner.lock();
            if (!self) return run->completion();
            if (run->next < run->entries.voicemails.size()) {
                // The index moves on before the request is sent, so the answer's step takes the
                // following voicemail. With two voicemails it goes from 0 to 1 to 2, and the third
                // step turns to the calls.
                const auto voicemail = run->entries.voicemails[run->next++];
                auto manager = self->restControllerManager();
                if (!manager) return run->completion();
                manager->voiceMailControllerRestController()->deleteVoiceMessages(
                    voicemail->id, [run](velisto::RestResult<velisto::Unit> answer) {
                        // Stopping here leaves the remaining voicemails, the calls and the chat
                        // untouched, and no reload is started; the completion gets no sign of the
                        // failure beyond the log-free return.
                        if (!answer) return run->completion();
                        step(run);
                    });
                return;
            }
            self->deleteCalls(run->entries.calls, false, [run] {
                auto self = run->owner.lock();
                if (!self) return run->completion();
                // A failed chat deletion is logged but does not stop the reload, since voicemails
                // and calls may already be gone.
                if (auto conversation = run->timeline->conversation(); conversation && self->env_.timelineChat) {
                    auto removed = self->env_.timelineChat->deleteAllEntries(conversation);
                    if (!removed) {
                        self->log().error("Error in Deleting Messages for timeline " +
                                          run->timeline->contact()->displayName() + " " + removed.error().message);
                    }
                }
                self->timelines().loadCallsAndVoicemailsAndGenerateTimelines(
                    TimelineLoadOptions::calls | TimelineLoadOptions::voicemails, run->completion);
            });
        }
    };
    DeleteTimelineRun::step(std::make_shared<DeleteTimelineRun>(
        DeleteTimelineRun{owner_.weak_from_this(), timeline, timeline->timelineEvents(), std::move(completion)}));
}

// Runs one load at a time. A caller that arrives during a load adds its completion and returns;
// its own options and answeredSince do not change the load under way. The completions run when the
// timelines are generated or the time-out strikes, whichever comes first.
void ServiceTimelines::loadCallsAndVoicemailsAndGenerateTimelines(
    std::uint8_t options, std::function<void()> completion,
    std::optional<std::chrono::system_clock::time_point> answeredSince) {
    owner_.log().info("vral Loading all Timelines");
    bool firstCall = false;
    {
        // Test and set happen under one lock, so a single caller gets firstCall. The generation
        // from the cache runs after the lock is released and fills the timelines before the server
        // has answered.
        std::lock_guard lock(mutex_);
        firstCall = !firstTimelineLoadDone_;
        firstTimelineLoadDone_ = true;
    }
    if (firstCall) {
        owner_.log().info("First start. generating timeline from cached values");
        regenerateTimelinesFromCache((options & TimelineLoadOptions::conversations) != 0);
        owner_.log().info("First Start did generate timelines from cached values");
    }
    std::string uuid;
    {
        std::lock_guard lock(mutex_);
        // Adding the completion and checking for a run share one lock. finishTimelineLoad takes
        // the same lock, so it either sees this completion or has already cleared the run, and
        // then a new one starts here.
        loadAllCompeltion_.push_back(std::move(completion));
        if (loadAllDispatchGroup_) {
            uuid.clear();
        } else {
            uuid = timelineRunUUID();
            loadAllDispatchGroup_ = TimelineLoadRun{uuid, platform::DispatchGroup()};
            lastRunBegan_ = owner_.listLoadContext().currentTime();
        }
    }
    if (uuid.empty()) {
        owner_.log().info("Loading all Timelines stop. another progress active");
        return;
    }
    std::weak_ptr<QVServiceManager> weak = owner_.weak_from_this();
    platform::MainQueue::async([weak, uuid] {
        // The time is counted from the moment the main queue reaches this block, so a main thread
        // busy at the start does not use up the time-out.
        platform::MainQueue::asyncAfter(kTimelineLoadTimeout, [weak, uuid] {
            auto self = weak.lock();
            if (!self) return;
            bool current = false;
            {
                std::lock_guard lock(self->timelines().mutex_);
                // The timer is not cancelled when a load ends. The id check keeps the timer of a
                // finished load from ending a later one.
                current = self->timelines().loadAllDispatchGroup_ && self->timelines().loadAllDispatchGroup_->uuid == uuid;
            }
            if (!current) return;
            self->log().error("Timeout for Loading Timelines. Will call completions and free for next run.");
            self->timelines().finishTimelineLoad(uuid);
        });
    });

    // The two lists load side by side; the generation runs when both are in.
    struct TimelineLoadState {
        std::mutex mutex;
        // The optionals separate "not in yet" from "in, but empty": an empty list counts as
        // arrived.
        std::optional<std::vector<CallItem::Ptr>> calls;
        std::optional<std::vector<QVVoiceMail::Ptr>> voicemails;
    };
    auto state = std::make_shared<TimelineLoadState>();
    const bool forceConversations = (options & TimelineLoadOptions::conversations) != 0;
    auto whenBoth = [weak, state, uuid, forceConversations] {
        std::vector<CallItem::Ptr> calls;
        std::vector<QVVoiceMail::Ptr> voicemails;
        {
            std::lock_guard lock(state->mutex);
            // Called after each list; while the other one is still missing there is nothing to
            // generate.
            if (!state->calls || !state->voicemails) return;
            calls = *state->calls;
            voicemails = *state->voicemails;
        }
        auto self = weak.lock();
        if (!self) return;
        // Lists that arrive after the time-out still update the timelines. The finish that follows
        // then finds no run with this id and returns, as the callers were answered before.
        self->timelines().generateTimelines(calls, voicemails, forceConversations);
        self->log().error("Loading all Timelines. Did Genrerate Timelines.");
        self->timelines().finishTimelineLoad(uuid);
    };
    owner_.loadVoicemailList((options & TimelineLoadOptions::voicemails) != 0,
                      [weak, state, whenBoth](ListLoadResult<QVVoiceMail> result) {
                          std::vector<QVVoiceMail::Ptr> list;
                          if (result) {
                              list = result.value().content;
                          } else if (auto self = weak.lock()) {
                              // A failed load falls back to the cached voicemails, or to an empty
                              // list. Some list must be stored either way, or whenBoth would hold
                              // the callers until the time-out.
                              list = self->cachedVoiceMails().value_or(std::vector<QVVoiceMail::Ptr>{});
                          }
                          {
                              std::lock_guard lock(state->mutex);
                              state->voicemails = std::move(list);
                          }
                          whenBoth();
                      },
                      answeredSince);
    owner_.loadCallItems((options & TimelineLoadOptions::calls) != 0, false,
                  [state, whenBoth](ListLoadResult<CallItem> result) {
                      auto list = result ? result.value().content
                                         : CallHistoryItemManager::shared().lastCachedCallHistoryItems().value_or(
                                               std::vector<CallItem::Ptr>{});
                      {
                          std::lock_guard lock(state->mutex);
                          state->calls = std::move(list);
                      }
                      whenBoth();
                  },
                  answeredSince);
    owner_.log().error("Loading all Timelines. loadded data.");
    owner_.log().error("Loading all Timelines. Generating Timelines");
}

// The time is set where a new run is created, so a caller joining a running load does not move it.
// It is read under the mutex because loads may start on other threads.
std::optional<std::chrono::system_clock::time_point> ServiceTimelines::lastRunBegan() const {
    std::lock_guard lock(mutex_);
    return lastRunBegan_;
}

// Ends the run with this id and answers its callers. Both the finished generation and the time-out
// come here; the first one clears the run and the second finds no match.
void ServiceTimelines::finishTimelineLoad(const std::string& uuid) {
    TimelineLoadCompletions waiting;
    {
        std::lock_guard lock(mutex_);
        // A run that timed out finishes only itself: a newer run's callers
        // wait for that run.
        if (!loadAllDispatchGroup_ || loadAllDispatchGroup_->uuid != uuid) return;
        // List and run are cleared together before a completion is called. A completion that asks
        // for another load therefore starts a fresh run and is not added to the one ending here.
        waiting.swap(loadAllCompeltion_);
        loadAllDispatchGroup_.reset();
    }
    for (auto& completion : waiting) {
        // A caller may pass no completion, and calling an empty std::function would throw.
        if (completion) completion();
    }
}

}  // namespace app
