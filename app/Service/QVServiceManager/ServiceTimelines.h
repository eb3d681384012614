#pragma once
// The service object's personal timelines: the one-at-a-time load of calls
// and voicemails with its waiting callers and time-out, the generation of
// every contact's timeline into the timeline cache, a contact's own
// timeline, and the deletion of a timeline's entries. The service object
// owns it and reaches it through timelines().

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/Models/CallItem.h"
#include "app/Models/QVVoiceMail.h"
#include "app/Service/QVServiceManager/PersonalTimelineCache.h"
#include "platform/Cancellable.h"
#include "platform/DispatchGroup.h"

namespace framework {
class Contact;
}

namespace app {

class QVServiceManager;

class ServiceTimelines {
public:
    // The marker of the timeline load in progress: its run's UUID text and
    // the group its list loads join.
    struct TimelineLoadRun {
        std::string uuid;
        platform::DispatchGroup group;
    };
    using TimelineLoadCompletions = std::vector<std::function<void()>>;
    // Flags of one byte: which lists are fetched even with a fresh cache.
    struct TimelineLoadOptions {
        static constexpr std::uint8_t calls = 1;
        static constexpr std::uint8_t voicemails = 2;
        static constexpr std::uint8_t conversations = 4;
    };
    static constexpr std::chrono::seconds kTimelineLoadTimeout{90};

    // `owner` outlives this object (it holds it); `cache` is the timeline
    // cache this object writes.
    ServiceTimelines(QVServiceManager& owner, std::unique_ptr<PersonalTimelineCache> cache);
    ~ServiceTimelines();
    ServiceTimelines(const ServiceTimelines&) = delete;
    ServiceTimelines& operator=(const ServiceTimelines&) = delete;

    // Runs `body` with the run marker (none while no load runs) and the
    // completions waiting for that run, under this object's lock; `body`
    // must not call back into the service object.
    void withTimelineLoadState(
        const std::function<void(std::optional<TimelineLoadRun>& loadAllDispatchGroup,
                                 TimelineLoadCompletions& loadAllCompeltion)>& body);
    // The personal timelines of every contact; the timeline generation is
    // its only writer.
    PersonalTimelineCache& timelineCache() { return *timelineCache_; }

    // One load of calls and voicemails at a time, then the timelines are
    // generated; callers during a run wait for it. The completion runs once,
    // when the run ends or at its 90 s time-out (main queue). `answeredSince`:
    // a forced list the server answered since then is taken from the cache
    // (see loadCacheAndServer).
    void loadCallsAndVoicemailsAndGenerateTimelines(
        std::uint8_t options, std::function<void()> completion,
        std::optional<std::chrono::system_clock::time_point> answeredSince = std::nullopt);
    // When the last load run began (on the list loads' clock): what a run
    // has the server answer was asked at or after it. None before the first.
    std::optional<std::chrono::system_clock::time_point> lastRunBegan() const;
    void regenerateTimelinesFromCache(bool forceConversations);
    // Re-reads the conversations, publishes the login state, rebuilds the
    // timeline cache and asks for a (throttled) badge update. Any thread.
    void generateTimelines(const std::vector<CallItem::Ptr>& calls, const std::vector<QVVoiceMail::Ptr>& voicemails,
                           bool forceConversations);
    // The chat conversations, each reloaded (forced when asked or when the
    // extension changed it); none when the list cannot be read.
    std::optional<PersonalTimelineCache::Conversations> loadConversations(bool force);
    // Deletes the timeline's voicemails on the server (stops at the first
    // failure), its calls and its chat entries, then reloads the timelines;
    // `completion` runs once when the work ends.
    void deleteAllEntriesFor(const PersonalTimeline::Ptr& timeline, std::function<void()> completion = {});
    // The contact's timeline from the cache's list (by identifier, else the
    // listed one it shares a handle with), else one built from the cached
    // calls and voicemails, else a new empty one (never null).
    PersonalTimeline::Ptr personalTimeline(const std::shared_ptr<framework::Contact>& contact);
    // Files every entry again once the contact index is idle (background):
    // an entry filed under a placeholder before the index knew its number
    // moves to its contact, whose chat address is the partner's. Returns at
    // once; the requests of a burst give one refile.
    void refileEntries();
    // Refiles whenever the internal-number limit changes: the index's
    // number forms, and so its answers, change with it.
    void followContactIndex();

private:
    void refileOnceIdle();
    void finishTimelineLoad(const std::string& uuid);

    QVServiceManager& owner_;
    std::unique_ptr<PersonalTimelineCache> timelineCache_;
    mutable std::mutex mutex_;  // the load run, its waiting callers and the first-load mark
    std::optional<TimelineLoadRun> loadAllDispatchGroup_;
    std::optional<std::chrono::system_clock::time_point> lastRunBegan_;
    TimelineLoadCompletions loadAllCompeltion_;
    bool firstTimelineLoadDone_ = false;
    platform::Cancellable numberRuleToken_;
    // Refile requests since the last refile began; the first starts a wait.
    std::atomic<std::uint64_t> refileRequests_{0};
};

}  // namespace app
