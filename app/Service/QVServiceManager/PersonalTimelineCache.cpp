#include "app/Service/QVServiceManager/PersonalTimelineCache.h"
#include "app/Models/PersonalTimeline/PersonalTimelineListViewModel.h"
#include "app/Models/PersonalTimeline/PersonalTimelineMappable.h"
#include "app/Models/ConversationTimelineEntry.h"
#include "app/Models/DefaultUser.h"

#include <algorithm>
#include <chrono>
#include <iomanip>
#include <sstream>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"
#include "framework/UserDefaults/SharedDefaults.h"

namespace app {

namespace {

bool isPlaceholder(const framework::Contact& contact) { return dynamic_cast<const DefaultUser*>(&contact) != nullptr; }

// The process's runtime stopwatch, started at its first use.
double timelineCacheRuntimeSeconds() {
    static const auto started = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}
}  // namespace

PersonalTimelineCache::PersonalTimelineCache(Options options) : options_(std::move(options)) {
    if (!options_.logger) options_.logger = qvlogging::LoggerProvider::shared();
    if (!options_.runtimeSeconds) options_.runtimeSeconds = timelineCacheRuntimeSeconds;
}

qvlogging::Logger& PersonalTimelineCache::log() const { return *options_.logger; }

// The subject guards its value with its own short lock.
std::optional<PersonalTimelineCache::TimelineList> PersonalTimelineCache::timelineList() const {
    return timelineList_.value();
}

std::vector<CallItem::Ptr> PersonalTimelineCache::calls() const {
    std::lock_guard lock(readMutex_);
    return calls_;
}

std::vector<QVVoiceMail::Ptr> PersonalTimelineCache::voicemails() const {
    std::lock_guard lock(readMutex_);
    return voicemails_;
}

PersonalTimelineCache::Conversations PersonalTimelineCache::conversations() const {
    std::lock_guard lock(readMutex_);
    return conversations_;
}

void PersonalTimelineCache::publishEntries(std::vector<CallItem::Ptr> calls, std::vector<QVVoiceMail::Ptr> voicemails,
                                           Conversations conversations) {
    {
        std::lock_guard lock(readMutex_);
        calls_.swap(calls);
        voicemails_.swap(voicemails);
        conversations_.swap(conversations);
    }
    // The lists replaced are let go of here, outside the readers' lock:
    // the last owner of an entry frees it and its contact.
}

namespace {

// Whether the fresh item of an entry resolves to the contact the item kept
// of it resolved to: an entry keeps the contact it first found, so an item
// kept after its number moved to another colleague (or its contact was
// deleted) would leave the caller's history split between two timelines.
template <class Item>
bool sameContactNow(Item& fresh, const std::shared_ptr<framework::Contact>& kept) {
    if (!kept) return false;
    // A placeholder is looked up again whenever its entry is filed, so the
    // kept item finds a contact its number has come to by itself.
    if (isPlaceholder(*kept)) return true;
    const auto now = fresh.makeContact();
    return now && now->uniqueIdentifier() == kept->uniqueIdentifier();
}

// `fresh` with each item replaced by what `pick` makes of it and the item
// of `held` under its key, when `held` has one; each item of `held` is
// taken once. A list answered again mostly keeps its order, so the item at
// the same place is tried first and the index of `held` is built only at
// the first entry found elsewhere.
template <class Item, class KeyOf, class Pick>
std::vector<std::shared_ptr<Item>> pickFromHeld(const std::vector<std::shared_ptr<Item>>& fresh,
                                                const std::vector<std::shared_ptr<Item>>& held, KeyOf keyOf,
                                                Pick pick) {
    std::vector<std::shared_ptr<Item>> listed;
    listed.reserve(fresh.size());
    std::vector<bool> taken(held.size(), false);
    using Key = decltype(keyOf(std::declval<const Item&>()));
    std::unordered_map<Key, std::size_t> byKey;
    bool indexed = false;
    for (std::size_t index = 0; index < fresh.size(); ++index) {
        const auto& item = fresh[index];
        std::optional<std::size_t> earlier;
        if (item && index < held.size() && !taken[index] && held[index] && keyOf(*held[index]) == keyOf(*item)) {
            earlier = index;
        } else if (item) {
            if (!indexed) {
                indexed = true;
                for (std::size_t at = 0; at < held.size(); ++at)
                    if (held[at]) byKey.emplace(keyOf(*held[at]), at);
            }
            if (const auto found = byKey.find(keyOf(*item)); found != byKey.end() && !taken[found->second])
                earlier = found->second;
        }
        if (!earlier) {
            listed.push_back(item);
            continue;
        }
        taken[*earlier] = true;
        listed.push_back(pick(item, held[*earlier]));
    }
    return listed;
}

}  // namespace

std::vector<CallItem::Ptr> PersonalTimelineCache::keepUnchanged(const std::vector<CallItem::Ptr>& fresh,
                                                                const std::vector<CallItem::Ptr>& held) {
    return pickFromHeld(
        fresh, held, [](const CallItem& call) { return std::string_view(call.id); },
        [](const CallItem::Ptr& item, const CallItem::Ptr& earlier) {
            return item->sameEntry(*earlier) && sameContactNow(*item, earlier->contact()) ? earlier : item;
        });
}

std::vector<QVVoiceMail::Ptr> PersonalTimelineCache::keepUnchanged(const std::vector<QVVoiceMail::Ptr>& fresh,
                                                                   const std::vector<QVVoiceMail::Ptr>& held) {
    return pickFromHeld(
        fresh, held, [](const QVVoiceMail& voicemail) { return voicemail.id; },
        [](const QVVoiceMail::Ptr& item, const QVVoiceMail::Ptr& earlier) {
            if (item->sameEntry(*earlier) && sameContactNow(*item, earlier->makeContact())) return earlier;
            item->keepRecordingOf(*earlier);
            return item;
        });
}

std::size_t PersonalTimelineCache::timelinesHeldUnlisted() const {
    std::lock_guard lock(mutex_);
    return heldUnlisted_.size();
}

void PersonalTimelineCache::update(const std::vector<CallItem::Ptr>& freshCalls,
                                   const std::vector<QVVoiceMail::Ptr>& freshVoicemails,
                                   const Conversations& conversations, bool isLoggedIn, const std::string& account) {
    std::lock_guard lock(mutex_);
    if (!isLoggedIn) {
        // The lists kept are the old login's: whatever the next login
        // brings must be filed again, into the list emptied here.
        if (const auto& listed = timelineList_.value(); listed && !listed->empty()) {
            for (const auto& timeline : *listed) heldUnlisted_.push_back(timeline);
            refile_ = true;
        }
        timelineList_.send(TimelineList{});
        return;
    }
    if (account != account_) {
        heldUnlisted_.clear();
        account_ = account;
    }
    std::erase_if(heldUnlisted_, [](const auto& held) { return held.expired(); });
    auto calls = keepUnchanged(freshCalls, calls_);
    auto voicemails = keepUnchanged(freshVoicemails, voicemails_);
    // An entry that did not change comes back as the very item held, so a
    // list of the same items is the same list; any other item is an entry
    // changed (in any field the PBX sends, or in the contact it resolves to).
    const bool callDifference = calls != calls_;
    log().info(std::string("vral: callDifference: ") + (callDifference ? "true" : "false"));
    const bool refile = refile_;
    const bool changed = refile || callDifference || voicemails != voicemails_ || conversations != conversations_;
    refile_ = false;
    if (!changed) {
        timelineList_.send(timelineList_.value());
    } else {
        log().info("vral: start");
        Conversations kept;
        for (const auto& conversation : conversations) {
            if (conversation && conversationMessageCount(*conversation).value_or(0) > 0) kept.push_back(conversation);
        }
        auto reused = timelineList_.value().value_or(TimelineList{});
        // The published list holds each of its timelines once more until
        // the new one replaces it.
        std::unordered_set<const PersonalTimeline*> published;
        for (const auto& timeline : reused) published.insert(timeline.get());
        if (!heldUnlisted_.empty()) {
            std::set<std::string> listed;
            for (const auto& timeline : reused) listed.insert(timeline->identifier());
            for (const auto& held : heldUnlisted_)
                if (auto timeline = held.lock(); timeline && listed.insert(timeline->identifier()).second)
                    reused.push_back(timeline);
        }
        // An item kept from the last list keeps the contact the index
        // answered for it then: a number given to another colleague since
        // would leave its caller's earlier entries with the old owner until
        // the PBX answered the lists again. A refile asks the index anew.
        if (refile) {
            for (const auto& call : calls) call->calculatedContactStore().forgetIndexedContact();
            for (const auto& voicemail : voicemails) voicemail->calculatedContactStore().forgetIndexedContact();
            for (const auto& conversation : kept) forgetConversationIndexedContact(*conversation);
        }
        auto built = assignEntriesToTimelines(calls, voicemails, kept, true, reused, refile);
        // What the list holds again is the list's to carry over the next
        // logout: kept here as well, every logout would add it once more.
        // One that left the list (its entries were all deleted) is
        // remembered the same way: a screen may still show it, and its
        // partner's next entry must reach that screen, not a new timeline.
        std::unordered_set<const PersonalTimeline*> relisted;
        for (const auto& timeline : built) relisted.insert(timeline.get());
        std::unordered_set<const PersonalTimeline*> remembered;
        std::erase_if(heldUnlisted_, [&](const auto& held) {
            const auto timeline = held.lock();
            if (!timeline || relisted.contains(timeline.get())) return true;
            remembered.insert(timeline.get());
            return false;
        });
        // Only `reused` and the published list holding it: nobody shows it,
        // and a weak reference would keep its storage until the next update.
        for (const auto& timeline : reused) {
            const long lists = 1 + (published.contains(timeline.get()) ? 1 : 0);
            if (timeline.use_count() > lists && !relisted.contains(timeline.get()) &&
                remembered.insert(timeline.get()).second)
                heldUnlisted_.push_back(timeline);
        }
        // Let go of the old timelines before the new list goes out: a
        // receiver drops the views of those no longer listed as it takes
        // the list, and one still held here then stays with its view for
        // good (thousands when a large colleague list refiles the callers).
        reused = {};
        timelineList_.send(std::move(built));
        publishEntries(std::move(calls), std::move(voicemails), conversations);
        log().info("vral: end");
    }
    const double seconds = options_.runtimeSeconds ? options_.runtimeSeconds() : 0.0;
    const auto list = timelineList_.value();
    std::ostringstream line;
    line << std::fixed << std::setprecision(3) << seconds << "; vral: did refresh " << (list ? list->size() : 0);
    log().info(line.str());
    updateLastUsedIMContacts();
}

void PersonalTimelineCache::refileEntries() {
    std::lock_guard lock(mutex_);
    refile_ = true;
}

bool PersonalTimelineCache::matches(framework::Contact& entryContact, const PersonalTimeline& timeline) {
    return timeline.contact() && sameTimelineContact(entryContact, *timeline.contact());
}

PersonalTimelineCache::TimelineList PersonalTimelineCache::assignEntriesToTimelines(
    const std::vector<CallItem::Ptr>& calls, const std::vector<QVVoiceMail::Ptr>& voicemails,
    const Conversations& conversations, bool removeEmptyTimelines, const TimelineList& timelines,
    bool entriesResolvedAnew) {
    for (const auto& timeline : timelines) {
        timeline->beginUpdates();
        timeline->clearCallsAndVoicemails();
    }
    // Ordered by identifier: the list comes out sorted, and the fallback
    // scan has one fixed order.
    std::map<std::string, PersonalTimeline::Ptr> byIdentifier;
    for (const auto& timeline : timelines) byIdentifier.emplace(timeline->identifier(), timeline);

    // An entry of another identifier joins the first timeline, in identifier
    // order, whose contact shares one of its handles. Each handle names the
    // first such timeline, so an entry costs a look-up per handle instead of
    // a scan of every timeline (with thousands of partners that scan made
    // the load quadratic). Built at the first entry that needs it, and kept
    // up to date with each timeline made after.
    std::unordered_map<std::string, const std::string*> firstByHandle;
    bool indexed = false;
    const auto noteHandles = [&firstByHandle](const std::string& identifier, const std::set<std::string>& handles) {
        for (const auto& handle : handles) {
            auto [at, added] = firstByHandle.emplace(handle, &identifier);
            if (!added && identifier < *at->second) at->second = &identifier;
        }
    };
    // Each entry's contact, found once: which identifiers the entries name
    // decides which placeholder timelines a known contact may take over.
    std::vector<std::shared_ptr<framework::Contact>> callContacts, voicemailContacts, conversationContacts;
    callContacts.reserve(calls.size());
    voicemailContacts.reserve(voicemails.size());
    conversationContacts.reserve(conversations.size());
    std::unordered_set<std::size_t> named;
    // After a refile: each identifier's contact as the index answers now.
    std::unordered_map<std::string, const framework::Contact*> resolvedNow;
    const auto note = [&](std::vector<std::shared_ptr<framework::Contact>>& into, auto& entry) {
        auto contact = timelineContact(*entry);
        if (contact) {
            std::string identifier = contact->uniqueIdentifier();
            named.insert(std::hash<std::string>{}(identifier));
            if (entriesResolvedAnew) resolvedNow.try_emplace(std::move(identifier), contact.get());
        }
        into.push_back(std::move(contact));
    };
    for (const auto& call : calls) note(callContacts, call);
    for (const auto& voicemail : voicemails) note(voicemailContacts, voicemail);
    for (const auto& conversation : conversations) note(conversationContacts, conversation);
    // A placeholder's timeline that no entry names any more and that holds
    // no chat messages (those are its made-up chat address's) would leave
    // the list: the first known contact it matches takes it over instead of
    // a new timeline, so a large colleague list refiling thousands of
    // callers makes neither new timelines nor new views of them.
    std::unordered_set<const PersonalTimeline*> adoptable;
    for (const auto& timeline : timelines) {
        const auto contact = timeline->contact();
        if (contact && isPlaceholder(*contact) && !named.contains(std::hash<std::string>{}(timeline->identifier())) &&
            timeline->timelineEvents().messages.empty())
            adoptable.insert(timeline.get());
    }
    named = {};
    auto timelineFor = [&](const std::shared_ptr<framework::Contact>& contact) {
        const std::string identifier = contact->uniqueIdentifier();
        if (auto found = byIdentifier.find(identifier); found != byIdentifier.end()) return found->second;
        const auto handles = contact->allCompareHandles();
        if (!handles.empty()) {
            if (!indexed) {
                indexed = true;
                for (const auto& [key, timeline] : byIdentifier) {
                    if (entriesResolvedAnew) {
                        if (auto now = resolvedNow.find(key); now != resolvedNow.end()) {
                            noteHandles(key, now->second->allCompareHandles());
                            continue;
                        }
                        // The last list's record: a number it shows may be
                        // another's now, or no one's.
                        if (!isPlaceholder(*timeline->contact())) continue;
                    }
                    noteHandles(key, timeline->contact()->allCompareHandles());
                }
                resolvedNow = {};
            }
            const std::string* first = nullptr;
            for (const auto& handle : handles)
                if (auto known = firstByHandle.find(handle); known != firstByHandle.end())
                    if (!first || *known->second < *first) first = known->second;
            // A placeholder's timeline, left without the entries of a
            // contact now known, leaves the list unless it holds messages.
            if (first) {
                const auto at = byIdentifier.find(*first);
                const auto& matched = at->second;
                if (!isPlaceholder(*matched->contact()) || isPlaceholder(*contact)) return matched;
                if (adoptable.erase(matched.get()) > 0) {
                    // Moved under the new identifier in its own node: the
                    // handles noted for it still point at its key.
                    auto node = byIdentifier.extract(at);
                    node.key() = identifier;
                    node.mapped()->changeContact(contact);
                    const auto placed = byIdentifier.insert(std::move(node)).position;
                    noteHandles(placed->first, handles);
                    return placed->second;
                }
            }
        }
        // Not one block with its count: the list remembers a timeline a
        // screen still shows by a weak reference, which would keep the whole
        // block (thousands when a colleague list refiles the callers) after
        // the screen let go of it, until the next update.
        PersonalTimeline::Ptr made(new PersonalTimeline(contact));
        const auto& key = byIdentifier.emplace(identifier, made).first->first;
        if (indexed) noteHandles(key, handles);
        return made;
    };
    // Calls first, then voicemails, then conversations.
    for (std::size_t index = 0; index < calls.size(); ++index) addTo(calls[index], *timelineFor(callContacts[index]));
    for (std::size_t index = 0; index < voicemails.size(); ++index)
        addTo(voicemails[index], *timelineFor(voicemailContacts[index]));
    for (std::size_t index = 0; index < conversations.size(); ++index)
        addTo(conversations[index], *timelineFor(conversationContacts[index]));

    TimelineList list;
    list.reserve(byIdentifier.size());
    for (const auto& [identifier, timeline] : byIdentifier) {
        if (timeline->inBatch()) timeline->endUpdates();
        if (removeEmptyTimelines && timeline->timelineEvents().empty()) continue;
        list.push_back(timeline);
    }
    return list;
}

void PersonalTimelineCache::updateLastUsedIMContacts() {
    if (!options_.sharedDefaults) return;
    std::vector<std::pair<std::optional<CallItem::Clock::time_point>, framework::IMLastUsedContact>> partners;
    for (const auto& timeline : timelineList().value_or(TimelineList{})) {
        auto user = timeline->contact()->imUser();
        if (!user) continue;
        const auto& contact = *timeline->contact();
        partners.emplace_back(timeline->mostRecentEvent(),
                              framework::IMLastUsedContact{contact.displayName(), *user, contact.initials()});
    }
    // The most recent first; partners without any event last.
    std::stable_sort(partners.begin(), partners.end(),
                     [](const auto& a, const auto& b) { return laterDateFirst(a.first, b.first); });
    std::vector<framework::IMLastUsedContact> stored;
    stored.reserve(partners.size());
    for (auto& partner : partners) stored.push_back(std::move(partner.second));
    options_.sharedDefaults->imLastUsedContacts.setWrappedValue(stored);
}

}  // namespace app
