#pragma once
// The application's personal timelines: one per contact, merging its
// calls, voicemails and chat conversation, together with the three lists
// they were built from. The service object owns one; the timeline
// generation is its only writer. A rebuild happens only when a source list
// changed, and reuses the timeline objects of the previous list.
//
// Threads: any. update() takes the cache's lock for the whole rebuild;
// readers never wait for it: they copy the lists last published (the
// main thread reads them while a large history is refiled on a worker).
// Subscribers of the list's publisher are called under the update's lock
// on the updating thread; they may read the cache.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/Models/PersonalTimeline.h"
#include "platform/CurrentValueSubject.h"

namespace framework {
class SharedDefaults;
}
namespace qvlogging {
class Logger;
}

namespace app {

class PersonalTimelineCache {
public:
    using TimelineList = std::vector<PersonalTimeline::Ptr>;
    using Conversations = std::vector<TimelineConversationRef>;

    struct Options {
        std::shared_ptr<qvlogging::Logger> logger;
        // Where the recent chat partners are stored; none: they are not stored.
        std::shared_ptr<framework::SharedDefaults> sharedDefaults;
        // Seconds since the application's runtime clock started.
        std::function<double()> runtimeSeconds;
    };
    explicit PersonalTimelineCache(Options options);

    // Absent until the first generation; empty while logged out.
    std::optional<TimelineList> timelineList() const;
    platform::Publisher<std::optional<TimelineList>> timelineListPublisher() const { return timelineList_.publisher(); }
    std::vector<CallItem::Ptr> calls() const;
    std::vector<QVVoiceMail::Ptr> voicemails() const;
    Conversations conversations() const;

    // Rebuilds the timelines when a list changed, else publishes the list
    // again; then stores the recent chat partners. Logged out: the list
    // becomes empty and nothing else changes, but the timelines a screen
    // still holds are remembered: while the next login is of the same
    // `account`, they take their contacts' entries again instead of new
    // timelines, so a screen left open over a logout follows them. The
    // first update after a logout always rebuilds. A timeline a screen holds
    // that leaves the list (its entries all gone) is remembered the same
    // way, and takes its contact's next entry.
    void update(const std::vector<CallItem::Ptr>& calls, const std::vector<QVVoiceMail::Ptr>& voicemails,
                const Conversations& conversations, bool isLoggedIn, const std::string& account = {});
    // The timelines remembered, over a logout or after leaving the list,
    // that no list holds again yet.
    std::size_t timelinesHeldUnlisted() const;
    // The contact index may know the entries' contacts better now (a phone
    // book or colleagues' list arrived, the internal-number limit changed):
    // the next update asks the index for each entry's contact again and
    // files every entry anew, even with unchanged lists.
    void refileEntries();

    // The timelines for the entries, reusing `timelines`: each entry goes to
    // the timeline of its contact's identifier, else the first timeline it
    // matches by a shared number, else a new one. Sorted by identifier. A
    // known contact never joins a placeholder's timeline: the timeline's
    // contact names the chat partner, and a placeholder's chat address is
    // only made up from the number. `entriesResolvedAnew`: the entries'
    // contacts were just asked of the index again (a refile), so the
    // numbers `timelines` match by are those their entries' contacts have
    // now; a known contact's timeline that no entry names any more matches
    // by none (its record is the last list's, its numbers maybe no one's).
    static TimelineList assignEntriesToTimelines(const std::vector<CallItem::Ptr>& calls,
                                                 const std::vector<QVVoiceMail::Ptr>& voicemails,
                                                 const Conversations& conversations, bool removeEmptyTimelines,
                                                 const TimelineList& timelines, bool entriesResolvedAnew = false);
    // Stores the chat partners of the timelines, the most recent first.
    void updateLastUsedIMContacts();

    // The entry's contact is the timeline's contact, or shares a compare handle.
    static bool matches(framework::Contact& entryContact, const PersonalTimeline& timeline);
    // `fresh` (a list the PBX answered again) with each entry that did not
    // change given as its item in `held`: the timelines, and the screens
    // showing them, keep that item and what it fetched (a voicemail's
    // recording) instead of drawing and fetching it anew. A voicemail read
    // meanwhile comes as its new item, holding the recording fetched before.
    // An entry whose caller now resolves to another contact comes as its new
    // item too, so it is filed under that contact.
    static std::vector<CallItem::Ptr> keepUnchanged(const std::vector<CallItem::Ptr>& fresh,
                                                    const std::vector<CallItem::Ptr>& held);
    static std::vector<QVVoiceMail::Ptr> keepUnchanged(const std::vector<QVVoiceMail::Ptr>& fresh,
                                                       const std::vector<QVVoiceMail::Ptr>& held);

private:
    qvlogging::Logger& log() const;

    // Swaps the entry lists readers see, under `readMutex_` only.
    void publishEntries(std::vector<CallItem::Ptr> calls, std::vector<QVVoiceMail::Ptr> voicemails,
                        Conversations conversations);

    Options options_;
    // Held by update() throughout; guards all below but the entry lists'
    // readers, which take `readMutex_` (written only under both).
    mutable std::recursive_mutex mutex_;
    mutable std::mutex readMutex_;
    platform::CurrentValueSubject<std::optional<TimelineList>> timelineList_{std::nullopt};
    std::vector<CallItem::Ptr> calls_;
    Conversations conversations_;
    std::vector<QVVoiceMail::Ptr> voicemails_;
    bool refile_ = false;
    // The account of the last update while logged in, and the timelines
    // no longer listed (at its logout, or since their entries went) for as
    // long as someone else holds them.
    std::string account_;
    std::vector<std::weak_ptr<PersonalTimeline>> heldUnlisted_;
};

}  // namespace app
