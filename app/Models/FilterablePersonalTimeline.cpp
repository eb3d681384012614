#include "app/Models/FilterablePersonalTimeline.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <unordered_map>
#include <utility>

#include "QVLogging/LoggerProvider.h"
#include "app/Models/MessageAction/ChatMessageBubble.h"
#include "app/Models/PersonalTimeline/TimelineBubbleActions.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/ThemeManager.h"
#include "platform/MainQueue.h"
#include "platform/PassthroughSubject.h"

namespace app {

namespace {

framework::Date timelineDate(const std::optional<TimelineEvent::Date>& date) {
    if (!date) return framework::Date::distantPast();
    return framework::Date::fromTimeIntervalSince1970(std::chrono::duration<double>(date->time_since_epoch()).count());
}

// Lives to the end of the process: views and lists subscribed to it may
// be released during the process's exit.
platform::PassthroughSubject<FilterablePersonalTimeline::LastDateChanges>& lastDateChanges() {
    static auto* subject = new platform::PassthroughSubject<FilterablePersonalTimeline::LastDateChanges>();
    return *subject;
}

// The changes of the batch living on this thread, if one does.
thread_local std::vector<FilterablePersonalTimeline::LastDateChange>* gatheredDateChanges = nullptr;

void sendDateChange(const FilterablePersonalTimeline::LastDateChange& change) {
    if (gatheredDateChanges) {
        gatheredDateChanges->push_back(change);
        return;
    }
    lastDateChanges().send(FilterablePersonalTimeline::LastDateChanges(&change, 1));
}

}  // namespace

std::optional<TimelineEvent::Date> TimelineEvent::date() const {
    struct Visitor {
        std::optional<Date> operator()(const CallItem::Ptr& call) const {
            return call ? std::optional<Date>(call->callDate) : std::nullopt;
        }
        std::optional<Date> operator()(const std::shared_ptr<framework::VelistoMessageModel>& message) const {
            return message ? message->creationDate() : std::nullopt;
        }
        std::optional<Date> operator()(const QVVoiceMail::Ptr& voicemail) const {
            return voicemail ? voicemail->time : std::nullopt;
        }
    };
    return std::visit(Visitor{}, entry);
}

namespace {

bool selects(PersonalTimelineFilter filter, PersonalTimelineFilterByType own) {
    return filter.byType == PersonalTimelineFilterByType::all || filter.byType == own;
}
bool missedOnly(PersonalTimelineFilter filter) { return filter.byState == PersonalTimelineFilterByState::verpasst; }

bool passesCall(const CallItem& call, PersonalTimelineFilter filter) {
    return selects(filter, PersonalTimelineFilterByType::calls) &&
           (!missedOnly(filter) || call.status == CallItem::Status::missed);
}
bool passesMessage(const framework::VelistoMessageModel& message, PersonalTimelineFilter filter) {
    return selects(filter, PersonalTimelineFilterByType::messages) &&
           (!missedOnly(filter) || (!message.outgoing() && message.state() != dazererkit::MessageStateModel::read));
}
bool passesVoicemail(const QVVoiceMail& voicemail, PersonalTimelineFilter filter) {
    return selects(filter, PersonalTimelineFilterByType::voicemails) && (!missedOnly(filter) || voicemail.unread());
}

}  // namespace

bool passes(const TimelineEvent& event, PersonalTimelineFilter filter) {
    if (const auto* call = std::get_if<CallItem::Ptr>(&event.entry)) return *call && passesCall(**call, filter);
    if (const auto* message = std::get_if<std::shared_ptr<framework::VelistoMessageModel>>(&event.entry))
        return *message && passesMessage(**message, filter);
    const auto& voicemail = std::get<QVVoiceMail::Ptr>(event.entry);
    return voicemail && passesVoicemail(*voicemail, filter);
}

// What the view computes, shared with the table of views that the
// timelines' entries and counts reach (which holds it weakly). The newest
// entry, the date and the badge are computed and published on the main
// queue only (the screens read them there), except once in the constructor
// before the view is shared; entries and counts published on other threads
// wait there for the main queue, where only the latest of each is applied.
// The lock guards the readers on other threads; it is recursive so that
// subscribers may read back.
struct FilterablePersonalTimeline::Core {
    // What a re-filter reads and writes comes first, side by side: a list
    // of thousands of timelines re-filters them all at once, and each
    // cache line less to fetch per timeline counts there.
    const FilterablePersonalTimeline* owner = nullptr;  // names the view in lastDateChanges()
    mutable std::recursive_mutex mutex;
    PersonalTimelineFilter filter;
    // The newest entry under the filter, as its place in `entries`.
    enum class Newest { none, call, message, voicemail };
    Newest newestKind = Newest::none;
    // The bubble list is made only once someone has asked for it (the
    // conversation screen): a list of thousands of contacts re-filters
    // every timeline, and only the few opened ones show their bubbles.
    bool uiListWanted = false;
    std::size_t newestIndex = 0;
    framework::Date lastDateValue = framework::Date::distantPast();  // what lastDate holds, read without its lock
    // What the filters read of the calls, beside each other: a call's
    // status and date never change.
    struct CallKey {
        TimelineEvent::Date date;
        bool present = false;
        bool missed = false;
    };
    std::vector<CallKey> callKeys;
    // A voicemail's date, set before it is shared, beside the others; its
    // read flag changes and is read from the voicemail itself, only when
    // its date could make it the newest entry.
    std::vector<std::optional<TimelineEvent::Date>> voicemailDates;
    // The subjects are made only once someone has asked for them, with the
    // current value, and kept up to date from then on (made under `mutex`;
    // the flags are set once a subject is there, and the prefetch reads them
    // without the lock): a history of thousands of views otherwise holds
    // four subjects per view that nobody watches, and its re-filter sends
    // to them.
    std::atomic<bool> filterObserved{false};
    std::atomic<bool> lastDateObserved{false};
    std::optional<platform::CurrentValueSubject<PersonalTimelineFilter>> filterSubject;
    std::optional<platform::CurrentValueSubject<framework::Date>> lastDate;
    PersonalTimeline::BadgeInfo badgeInfo;
    std::int64_t badgeValue = 0;  // what badge holds (or would)
    // How many entries pass the filter (the bubble list's length, made or not).
    std::size_t listedCount = 0;
    // What the log lines of the computations under one hold of `mutex`
    // print, apart from the chat user: taken with the lock and written
    // after it is released (the chat user is read from the timeline then).
    struct LogNote {
        bool list = false;
        std::size_t listed = 0, messages = 0, calls = 0, voicemails = 0;  // the last two: handed in
        std::optional<std::int64_t> badge;  // a count above 0
        bool badgeFirst = false;
    };
    LogNote logNote;
    std::optional<platform::CurrentValueSubject<int64_t>> badge;
    PersonalTimeline::Entries entries;  // the last published ones

    std::weak_ptr<PersonalTimeline> timeline;
    // Made with the first bubble list; written on the main queue only.
    std::optional<platform::CurrentValueSubject<BubbleList>> uiList;
    // The bubbles last computed (sent, or queued to be): a new message is
    // inserted here instead of the whole list being made again.
    BubbleList currentList;
    std::optional<BubbleList> bubblesToSend;  // computed in a main-queue job, sent once it lets go of the lock
    std::uint64_t uiListGeneration = 0;
    // What arrived after the constructor read the current values waits
    // for the main queue in these, one queued run applying both. They have
    // a lock of their own, taken last and never held while anything else
    // is: every timeline's deliveries come through one subscription, under
    // its lock, and the view's subscribers run under `mutex`; a delivery
    // waiting for `mutex` would deadlock against a subscriber that
    // publishes some timeline's entries.
    std::mutex pendingMutex;
    std::optional<PersonalTimeline::Entries> pendingEntries;
    std::optional<PersonalTimeline::BadgeInfo> pendingBadge;
    bool applyQueued = false;

    // The views of each timeline, found by the timeline: one subscription
    // to every timeline's entries and one to every count reach them all. A
    // subscription of each view to its timeline's two publishers cost about
    // 700 bytes a view (their slots, functions and tokens), and a history
    // holds a view of every partner, two sets of them while a rebuild of
    // the timelines is shown.
    struct Followers {
        std::mutex lock;
        std::unordered_multimap<const PersonalTimeline*, std::weak_ptr<Core>> cores;
        platform::Cancellable entriesToken;
        platform::Cancellable badgeToken;

        // Runs `reach` on each live view of `timeline`, outside the lock (a
        // view let go meanwhile leaves the table as its last holder here
        // lets go of it).
        template <class F>
        void each(const PersonalTimeline* timeline, F&& reach) {
            std::vector<std::shared_ptr<Core>> found;
            {
                std::lock_guard hold(lock);
                for (auto [at, end] = cores.equal_range(timeline); at != end; ++at)
                    if (auto core = at->second.lock()) found.push_back(std::move(core));
            }
            for (const auto& core : found) reach(*core);
        }
        void add(const PersonalTimeline* timeline, const std::shared_ptr<Core>& core) {
            std::lock_guard hold(lock);
            cores.emplace(timeline, core);
        }
        // Compared by owner: no view is locked (nor let go) under the lock.
        void remove(const PersonalTimeline* timeline, const std::shared_ptr<Core>& core) {
            std::lock_guard hold(lock);
            for (auto [at, end] = cores.equal_range(timeline); at != end;) {
                const bool same = !at->second.owner_before(core) && !core.owner_before(at->second);
                at = same || at->second.expired() ? cores.erase(at) : std::next(at);
            }
        }
    };
    // Lives to the end of the process: views may be let go during its exit.
    static Followers& followers() {
        static Followers* const made = [] {
            auto* table = new Followers();
            table->entriesToken =
                PersonalTimeline::entriesChangesPublisher().subscribe([table](const PersonalTimeline::EntriesChange& change) {
                    table->each(change.timeline, [&](Core& core) { core.receiveEntries(*change.entries); });
                });
            table->badgeToken = PersonalTimeline::badgeChangesPublisher().subscribe([table](const PersonalTimeline* timeline) {
                table->each(timeline, [&](Core& core) { core.receiveBadge(timeline->badgeCount()); });
            });
            return table;
        }();
        return *made;
    }
    // On the publishing thread.
    void receiveEntries(const PersonalTimeline::Entries& published) {
        std::lock_guard hold(pendingMutex);
        pendingEntries = published;
        postToMain();
    }
    // On the main queue.
    void receiveBadge(const PersonalTimeline::BadgeInfo& info) {
        std::lock_guard hold(pendingMutex);
        pendingBadge = info;
        postToMain();
    }

    // Under `pendingMutex`, on any thread: keeps what arrived for the main queue.
    void postToMain() {
        if (std::exchange(applyQueued, true)) return;
        std::weak_ptr<Core> weak = self;
        platform::MainQueue::async([weak] {
            if (auto core = weak.lock()) core->applyPending();
        });
    }

    // On the main queue. The bubbles go out after the lock is released.
    void applyPending() {
        std::unique_lock lock(mutex);
        applyAndTakeBubbles();
        const LogNote note = takeLogNote();
        std::optional<BubbleList> list = std::exchange(bubblesToSend, std::nullopt);
        auto subject = uiList;  // bubbles are computed only once it is made
        lock.unlock();
        writeLog(note);
        if (list && subject) subject->send(*list);
    }

    // Under `mutex` (main queue).
    void applyAndTakeBubbles() {
        std::optional<PersonalTimeline::BadgeInfo> info;
        std::optional<PersonalTimeline::Entries> published;
        {
            std::lock_guard hold(pendingMutex);
            applyQueued = false;
            info = std::exchange(pendingBadge, std::nullopt);
            published = std::exchange(pendingEntries, std::nullopt);
        }
        if (info) {
            badgeInfo = *info;
            updateBadge();
        }
        if (published) {
            // Already on the main queue: the bubbles go out from here, with
            // no second hand-off.
            switch (addedMessages(*published)) {
                case AddedMessages::after: return appendMessages(std::move(*published));
                case AddedMessages::before: return prependMessages(std::move(*published));
                case AddedMessages::copies: return replaceCopies(std::move(*published));
                case AddedMessages::elsewhere: break;
            }
            setEntries(std::move(*published));
            calculate(true);
        }
    }

    // Under `mutex`: whether `published` only adds messages after the ones
    // held (a message arriving) or before them (an older page read from the
    // store), with the same calls and voicemails. The missed filter reads
    // message states that change without a new list, so it always filters
    // everything again.
    //
    // Or whether it lists the same messages in the same places, some of
    // them as another copy of the same message (a save of its read state
    // swaps in the store's copy): such a list changes no order, no count
    // and no newest entry, so only the bubbles of those copies change.
    enum class AddedMessages { elsewhere, after, before, copies };
    AddedMessages addedMessages(const PersonalTimeline::Entries& published) const {
        const auto& held = entries.messages;
        const auto& next = published.messages;
        if (missedOnly(filter) || next.size() < held.size() || published.calls != entries.calls ||
            published.voicemails != entries.voicemails)
            return AddedMessages::elsewhere;
        if (next.size() == held.size())
            return sameMessagesInPlace(held, next) ? AddedMessages::copies : AddedMessages::elsewhere;
        if (std::equal(held.begin(), held.end(), next.begin())) return AddedMessages::after;
        if (std::equal(held.begin(), held.end(), next.end() - static_cast<std::ptrdiff_t>(held.size())))
            return AddedMessages::before;
        return AddedMessages::elsewhere;
    }

    static bool sameMessagesInPlace(const std::vector<std::shared_ptr<framework::VelistoMessageModel>>& held,
                                    const std::vector<std::shared_ptr<framework::VelistoMessageModel>>& next) {
        for (std::size_t index = 0; index < held.size(); ++index) {
            const auto& was = held[index];
            const auto& is = next[index];
            if (was == is) continue;
            if (!was || !is || !(was->eventIdentifier() == is->eventIdentifier()) ||
                was->creationDate() != is->creationDate())
                return false;
        }
        return true;
    }

    // Under `mutex` (main queue): a list of the same messages in the same
    // places (see addedMessages). The bubbles of the swapped copies are made
    // for the new copies, every other bubble stays the one sent before, and
    // nothing else is computed again: the filter keeps or drops a copy as it
    // did the message (the type filter reads no state).
    void replaceCopies(PersonalTimeline::Entries published) {
        std::unordered_map<const framework::VelistoMessageModel*, std::shared_ptr<framework::VelistoMessageModel>> swapped;
        for (std::size_t index = 0; index < entries.messages.size(); ++index)
            if (entries.messages[index] != published.messages[index])
                swapped.emplace(entries.messages[index].get(), published.messages[index]);
        entries.messages = std::move(published.messages);
        if (swapped.empty() || !uiListWanted) return;
        bool changed = false;
        for (auto& bubble : currentList) {
            const auto* shown = dynamic_cast<const ChatMessageBubble*>(bubble.get());
            if (!shown) continue;
            const auto copy = swapped.find(shown->message().get());
            if (copy == swapped.end()) continue;
            bubble = ChatMessageBubble::make(copy->second);
            changed = true;
        }
        if (!changed) return;
        ++uiListGeneration;
        bubblesToSend = currentList;
    }

    // Under `mutex` (main queue): the messages after the held ones join the
    // newest entry and the bubbles without filtering or sorting the others
    // again; the result is the one calculate() gives.
    void appendMessages(PersonalTimeline::Entries published) {
        const std::size_t from = entries.messages.size();
        entries = std::move(published);
        std::optional<TimelineEvent::Date> newestDate = mostRecentDate();
        const auto& messages = entries.messages;
        std::vector<std::size_t> added;
        for (std::size_t index = from; index < messages.size(); ++index) {
            if (!messages[index] || !passesMessage(*messages[index], filter)) continue;
            added.push_back(index);
            const auto date = messages[index]->creationDate();
            // Voicemails come after messages: one of an equal date stays the newest.
            const bool beats = newestKind == Newest::none ||
                               (newestKind == Newest::voicemail ? date > newestDate : date >= newestDate);
            if (!beats) continue;
            newestKind = Newest::message;
            newestIndex = index;
            newestDate = date;
        }
        noteList(listedCount + added.size());
        publishDate(newestDate);
        if (!uiListWanted || added.empty()) return;
        for (const std::size_t index : added) insertBubble(ChatMessageBubble::make(messages[index]));
        ++uiListGeneration;
        bubblesToSend = currentList;
    }

    // Under `mutex` (main queue): the messages before the held ones (an
    // older page) join the newest entry and the bubbles without filtering
    // or sorting the others again; the result is the one calculate() gives.
    void prependMessages(PersonalTimeline::Entries published) {
        const std::size_t count = published.messages.size() - entries.messages.size();
        entries = std::move(published);
        if (newestKind == Newest::message) newestIndex += count;
        std::optional<TimelineEvent::Date> newestDate = mostRecentDate();
        const auto& messages = entries.messages;
        std::vector<std::size_t> added;
        std::optional<std::size_t> newestAdded;
        std::optional<TimelineEvent::Date> newestAddedDate;
        for (std::size_t index = 0; index < count; ++index) {
            if (!messages[index] || !passesMessage(*messages[index], filter)) continue;
            added.push_back(index);
            const auto date = messages[index]->creationDate();
            if (!newestAdded || date >= newestAddedDate) {
                newestAdded = index;
                newestAddedDate = date;
            }
        }
        // calculate() visits the calls before the messages, and the held
        // messages and the voicemails after the added ones: only against a
        // call does an equal date make an added message the newest.
        if (newestAdded && (newestKind == Newest::none ||
                            (newestKind == Newest::call ? newestAddedDate >= newestDate : newestAddedDate > newestDate))) {
            newestKind = Newest::message;
            newestIndex = *newestAdded;
            newestDate = newestAddedDate;
        }
        noteList(listedCount + added.size());
        publishDate(newestDate);
        if (!uiListWanted || added.empty()) return;
        BubbleList older;
        older.reserve(added.size());
        for (const std::size_t index : added) older.push_back(ChatMessageBubble::make(messages[index]));
        insertOlderMessages(currentList, std::move(older));
        ++uiListGeneration;
        bubblesToSend = currentList;
    }

    // Under `mutex`: a message's bubble into the sorted bubbles, where the
    // stable sort of calculateUIList puts it: after every entry of an
    // earlier or equal date but before the voicemails of its date, and
    // without a date before the undated voicemails only.
    void insertBubble(std::shared_ptr<framework::BubbleItem> bubble) {
        const auto date = bubble->date();
        const auto after = [&date](const std::shared_ptr<framework::BubbleItem>& held) {
            const auto heldDate = held->date();
            // The timeline's playable bubbles are its voicemails; asking for the
            // content's interface keeps this file free of the voicemail's service side.
            const bool voicemail = dynamic_cast<const framework::AudioContent*>(held.get()) != nullptr;
            if (!heldDate) return !date || voicemail;
            if (!date) return false;
            return *heldDate > *date || (*heldDate == *date && voicemail);
        };
        if (currentList.empty() || !after(currentList.back())) {
            currentList.push_back(std::move(bubble));
            return;
        }
        currentList.insert(std::partition_point(currentList.begin(), currentList.end(),
                                                [&after](const auto& held) { return !after(held); }),
                           std::move(bubble));
    }

    // Under `mutex` (main thread): the filter set and everything under it
    // computed again.
    void changeFilter(PersonalTimelineFilter newFilter) {
        if (filterSubject) filterSubject->send(newFilter);
        filter = newFilter;
        calculate();
        updateBadge();
    }

    // Under `mutex`: the count of the filtered type.
    void updateBadge() {
        std::int64_t value = badgeInfo.total;
        switch (filter.byType) {
            case PersonalTimelineFilterByType::all: value = badgeInfo.total; break;
            case PersonalTimelineFilterByType::calls: value = badgeInfo.calls; break;
            case PersonalTimelineFilterByType::messages: value = badgeInfo.messages; break;
            case PersonalTimelineFilterByType::voicemails: value = badgeInfo.voiceMails; break;
        }
        if (value > 0) {
            logNote.badgeFirst = !logNote.list;
            logNote.badge = value;
        }
        if (badgeValue == value) return;
        badgeValue = value;
        if (badge) badge->send(value);
    }

    // Under `mutex`: new entries replace the old ones.
    void setEntries(PersonalTimeline::Entries published) {
        entries = std::move(published);
        callKeys.clear();
        callKeys.reserve(entries.calls.size());
        for (const auto& call : entries.calls)
            callKeys.push_back(call ? CallKey{call->callDate, true, call->status == CallItem::Status::missed} : CallKey{});
        voicemailDates.clear();
        voicemailDates.reserve(entries.voicemails.size());
        for (const auto& voicemail : entries.voicemails)
            voicemailDates.push_back(voicemail ? voicemail->time : std::nullopt);
    }

    // Under `mutex`.
    std::optional<TimelineEvent> mostRecent() const {
        switch (newestKind) {
            case Newest::none: return std::nullopt;
            case Newest::call: return TimelineEvent{entries.calls[newestIndex]};
            case Newest::message: return TimelineEvent{entries.messages[newestIndex]};
            case Newest::voicemail: return TimelineEvent{entries.voicemails[newestIndex]};
        }
        return std::nullopt;
    }

    // Under `mutex`: the date of mostRecent(), read where it is kept beside
    // the others (a list of thousands sorts by it) without copying the entry.
    std::optional<TimelineEvent::Date> mostRecentDate() const {
        switch (newestKind) {
            case Newest::none: return std::nullopt;
            case Newest::call: return callKeys[newestIndex].date;
            case Newest::message: {
                const auto& message = entries.messages[newestIndex];
                return message ? message->creationDate() : std::nullopt;
            }
            case Newest::voicemail: return voicemailDates[newestIndex];
        }
        return std::nullopt;
    }

    // Under `mutex`. Visits calls, messages, voicemails in that order: a
    // later entry with an equal date wins, as it would end a stable
    // ascending sort; an entry without a date sorts as the oldest. Called
    // from a main-queue job (`onMainQueue`), the bubbles are sent at once;
    // otherwise from the main queue after the caller has returned.
    void calculate(bool onMainQueue = false) {
        std::optional<TimelineEvent::Date> newestDate;
        newestKind = Newest::none;
        std::size_t listed = 0;
        auto beatsNewest = [&](const std::optional<TimelineEvent::Date>& date) {
            return newestKind == Newest::none || date >= newestDate;
        };
        auto later = [&](const std::optional<TimelineEvent::Date>& date, Newest kind, std::size_t index) {
            if (!beatsNewest(date)) return;
            newestKind = kind;
            newestIndex = index;
            newestDate = date;
        };
        if (selects(filter, PersonalTimelineFilterByType::calls))
            for (std::size_t index = 0; index < callKeys.size(); ++index) {
                const auto& key = callKeys[index];
                if (!key.present || (missedOnly(filter) && !key.missed)) continue;
                ++listed;
                later(key.date, Newest::call, index);
            }
        const auto& messages = entries.messages;
        for (std::size_t index = 0; index < messages.size(); ++index)
            if (messages[index] && passesMessage(*messages[index], filter)) {
                ++listed;
                later(messages[index]->creationDate(), Newest::message, index);
            }
        if (selects(filter, PersonalTimelineFilterByType::voicemails))
            for (std::size_t index = 0; index < voicemailDates.size(); ++index) {
                const auto& voicemail = entries.voicemails[index];
                if (!voicemail || (missedOnly(filter) && !voicemail->unread())) continue;
                ++listed;
                later(voicemailDates[index], Newest::voicemail, index);
            }
        noteList(listed);
        publishDate(newestDate);
        if (!uiListWanted) return;
        currentList = calculateUIList(entries, filter, messages);
        ++uiListGeneration;
        if (onMainQueue) bubblesToSend = currentList;
        else publishUIList();
    }

    // Under `mutex`: the counts of the list's log line.
    void noteList(std::size_t listed) {
        listedCount = listed;
        logNote.list = true;
        logNote.listed = listed;
        logNote.messages = entries.messages.size();
        logNote.calls = entries.calls.size();
        logNote.voicemails = entries.voicemails.size();
    }

    // Under `mutex`: what the computations since the last call noted.
    LogNote takeLogNote() { return std::exchange(logNote, LogNote{}); }

    // Without `mutex`: the noted lines, each beginning with the timeline's
    // chat user as its conversation holds it ("?" without one). It is read
    // from what the timeline keeps, not worked out of the contact's numbers,
    // and only when the lines are written at all.
    void writeLog(const LogNote& note) const {
        if (!note.list && !note.badge) return;
        const auto& log = qvlogging::LoggerProvider::shared();
        if (!log->isEnabledFor(qvlogging::LogLevel::info)) return;
        // A filter change notes every timeline at once: the texts are made
        // only for the lines the log's rate limit lets through.
        std::optional<std::string> prefix;
        const auto prefixed = [&](const std::string& rest) {
            if (!prefix) {
                const auto held = timeline.lock();
                const auto conversation = held ? held->storedConversation() : nullptr;
                prefix = "⁉️" + (conversation ? conversation->userId() : std::string("?"));
            }
            return *prefix + rest;
        };
        const auto badgeLine = [&] {
            if (note.badge) log->info([&] { return prefixed(" " + std::to_string(*note.badge)); });
        };
        if (note.badgeFirst) badgeLine();
        if (note.list)
            log->info([&] {
                return prefixed(" - " + std::to_string(note.listed) + " (" + std::to_string(note.messages) + " Msg/" +
                                std::to_string(note.calls) + " Calls/" + std::to_string(note.voicemails) + " VM)");
            });
        if (!note.badgeFirst) badgeLine();
    }

    // Under `mutex`: the date of the newest entry, sent when it changed.
    void publishDate(const std::optional<TimelineEvent::Date>& newestDate) {
        const auto date = timelineDate(newestDate);
        if (lastDateValue == date) return;
        lastDateValue = date;
        if (lastDate) lastDate->send(date);
        sendDateChange({owner, date});
    }

    // The first request makes the list at once from the current entries;
    // from then on every change publishes it as above.
    void wantUIList() {
        std::lock_guard lock(mutex);
        if (std::exchange(uiListWanted, true)) return;
        ++uiListGeneration;
        currentList = calculateUIList(entries, filter, entries.messages);
        uiList.emplace(currentList);
    }

    // Under `mutex`. The current list goes out on the main queue; one
    // computed later wins over an earlier one still queued.
    void publishUIList() {
        const std::uint64_t generation = uiListGeneration;
        std::weak_ptr<Core> weak = self;
        platform::MainQueue::async([weak, generation, list = currentList] {
            auto core = weak.lock();
            if (!core) return;
            std::optional<platform::CurrentValueSubject<BubbleList>> subject;
            {
                std::lock_guard lock(core->mutex);
                if (generation != core->uiListGeneration) return;
                subject = core->uiList;
            }
            if (subject) subject->send(list);
        });
    }
    std::weak_ptr<Core> self;
};

FilterablePersonalTimeline::BubbleList FilterablePersonalTimeline::calculateUIList(
    const PersonalTimeline::Entries& events, PersonalTimelineFilter filter,
    const std::vector<std::shared_ptr<framework::VelistoMessageModel>>& messages) {
    BubbleList list;
    list.reserve(events.calls.size() + messages.size() + events.voicemails.size());
    for (const auto& call : events.calls)
        if (call && passesCall(*call, filter)) list.push_back(call);
    for (const auto& message : messages)
        if (message && passesMessage(*message, filter)) list.push_back(ChatMessageBubble::make(message));
    for (const auto& voicemail : events.voicemails)
        if (voicemail && passesVoicemail(*voicemail, filter)) list.push_back(voicemail);
    // Dated entries by date, undated ones after them: a total order, so the
    // stable sort keeps equal dates in the order calls, messages, voicemails.
    // Each date is read once, and a list already in order (a conversation's
    // messages alone) is kept as it is.
    std::vector<std::pair<std::optional<framework::BubbleItem::Date>, std::size_t>> keyed;
    keyed.reserve(list.size());
    for (std::size_t index = 0; index < list.size(); ++index) keyed.emplace_back(list[index]->date(), index);
    const auto before = [](const auto& a, const auto& b) {
        if (!a.first || !b.first) return a.first.has_value() && !b.first.has_value();
        return *a.first < *b.first;
    };
    if (std::is_sorted(keyed.begin(), keyed.end(), before)) return list;
    std::stable_sort(keyed.begin(), keyed.end(), before);
    BubbleList sorted;
    sorted.reserve(list.size());
    for (const auto& entry : keyed) sorted.push_back(std::move(list[entry.second]));
    return sorted;
}

std::vector<std::size_t> FilterablePersonalTimeline::insertOlderMessages(BubbleList& list, BubbleList older) {
    // Dated before undated; `older` is in message order, which a stable
    // sort keeps for equal dates, as calculateUIList's does.
    const auto earlier = [](const std::optional<Date>& a, const std::optional<Date>& b) {
        if (!a || !b) return a.has_value() && !b.has_value();
        return *a < *b;
    };
    std::vector<std::pair<std::optional<Date>, std::size_t>> keyed;
    keyed.reserve(older.size());
    for (std::size_t index = 0; index < older.size(); ++index) keyed.emplace_back(older[index]->date(), index);
    std::stable_sort(keyed.begin(), keyed.end(), [&earlier](const auto& a, const auto& b) { return earlier(a.first, b.first); });
    // A listed entry comes after an older message when it is later, or of
    // the same date and no call (the calls of a date come first, and every
    // listed message follows the older ones). The list is sorted, so each
    // place is found by halving the part after the one before.
    BubbleList merged;
    merged.reserve(list.size() + older.size());
    std::vector<std::size_t> rows;
    rows.reserve(older.size());
    auto from = list.begin();
    for (const auto& [date, index] : keyed) {
        const auto after = [&date, &earlier](const std::shared_ptr<framework::BubbleItem>& held) {
            const auto heldDate = held->date();
            if (earlier(date, heldDate)) return true;
            return !earlier(heldDate, date) && !dynamic_cast<const CallItem*>(held.get());
        };
        const auto at = std::partition_point(from, list.end(), [&after](const auto& held) { return !after(held); });
        merged.insert(merged.end(), std::make_move_iterator(from), std::make_move_iterator(at));
        rows.push_back(merged.size());
        merged.push_back(std::move(older[index]));
        from = at;
    }
    merged.insert(merged.end(), std::make_move_iterator(from), std::make_move_iterator(list.end()));
    list = std::move(merged);
    return rows;
}

FilterablePersonalTimeline::FilterablePersonalTimeline(PersonalTimeline::Ptr timeline)
    : personalTimeline_(std::move(timeline)), core_(std::make_shared<Core>()) {
    core_->timeline = personalTimeline_;
    core_->self = core_;
    core_->owner = this;
    // Known to the table first, then the current values read and applied
    // here, before anyone else holds the view; what is published meanwhile
    // waits as pending, and its run on the main queue waits for the lock
    // held here, so it applies what came after the values read here.
    // The table subscribes on its first use, outside the view's lock.
    auto& followers = Core::followers();
    Core::LogNote entriesNote, badgeNote;
    {
        std::lock_guard lock(core_->mutex);
        followers.add(personalTimeline_.get(), core_);
        core_->setEntries(personalTimeline_->publishedEvents());
        core_->calculate();
        entriesNote = core_->takeLogNote();
        core_->badgeInfo = personalTimeline_->badgeCount();
        core_->updateBadge();
        badgeNote = core_->takeLogNote();
    }
    core_->writeLog(entriesNote);
    core_->writeLog(badgeNote);
}

FilterablePersonalTimeline::~FilterablePersonalTimeline() { Core::followers().remove(personalTimeline_.get(), core_); }

namespace {
// The views by their timeline (which each view holds, so no other timeline
// takes its address while it is listed here): a timeline handed to another
// contact keeps its view, and a timeline the cache replaced with a new
// object gets a view of its own. Hashed: the history list asks for every
// contact's view each time it is given a list.
struct ViewTable {
    std::mutex lock;
    std::unordered_map<const PersonalTimeline*, FilterablePersonalTimeline::Ptr> views;
    std::size_t sweepAt = 64;

    // Under `lock`. A contact known better files its entries under another
    // identifier (a caller's placeholder becomes a colleague): the old view,
    // its timeline and their entries stayed here for good, thousands of
    // them when a large colleague list arrives. A view only this table
    // holds, over a timeline only the view holds, can never be asked for
    // again.
    void sweep() {
        std::erase_if(views, [](const auto& held) {
            return held.second.use_count() == 1 && held.second->personalTimeline().use_count() == 1;
        });
        sweepAt = std::max<std::size_t>(64, 2 * views.size());
    }
};
ViewTable& viewTable() {
    static ViewTable table;
    return table;
}
}  // namespace

FilterablePersonalTimeline::Ptr FilterablePersonalTimeline::cached(const PersonalTimeline::Ptr& timeline) {
    if (!timeline) return nullptr;
    auto& table = viewTable();
    std::lock_guard guard(table.lock);
    auto& entry = table.views[timeline.get()];
    if (entry) return entry;
    entry = std::make_shared<FilterablePersonalTimeline>(timeline);
    auto made = entry;
    // Views asked for one at a time (screens, not a list) are swept each
    // time the table has doubled, so asking stays linear.
    if (table.views.size() >= table.sweepAt) table.sweep();
    return made;
}

void FilterablePersonalTimeline::releaseUnheldViews() {
    auto& table = viewTable();
    std::lock_guard guard(table.lock);
    table.sweep();
}

PersonalTimelineFilter FilterablePersonalTimeline::currentFilter() const {
    std::lock_guard lock(core_->mutex);
    return core_->filter;
}

void FilterablePersonalTimeline::setCurrentFilter(PersonalTimelineFilter filter) {
    Core::LogNote note;
    {
        std::lock_guard lock(core_->mutex);
        core_->changeFilter(filter);
        note = core_->takeLogNote();
    }
    core_->writeLog(note);
}

FilterablePersonalTimeline::Filtered FilterablePersonalTimeline::applyFilter(PersonalTimelineFilter filter) {
    std::lock_guard lock(core_->mutex);
    if (!(core_->filter == filter)) core_->changeFilter(filter);
    // No line per view: the list that re-filters thousands at once writes
    // its own, and asking the log ten thousand times took a tenth of it.
    core_->takeLogNote();
    return {core_->lastDateValue, core_->newestKind != Core::Newest::none};
}

void FilterablePersonalTimeline::prefetchForFilter(PrefetchStage stage) const {
    // Without the lock: the entries change on the main thread only, the
    // thread a list re-filters on; the subjects' cores never change.
    if (stage == PrefetchStage::view) {
        __builtin_prefetch(this);
        return;
    }
    const auto& core = *core_;
    switch (stage) {
        case PrefetchStage::view: break;
        case PrefetchStage::state: {
            // Only the core's leading part, where the fields a re-filter uses lie.
            const auto* first = reinterpret_cast<const char*>(&core);
            const auto* end = reinterpret_cast<const char*>(&core.entries + 1);
            constexpr std::ptrdiff_t kLine = 64;
            for (const char* line = first; line < end; line += kLine) __builtin_prefetch(line);
            break;
        }
        case PrefetchStage::lists:
            __builtin_prefetch(core.callKeys.data());
            __builtin_prefetch(core.voicemailDates.data());
            __builtin_prefetch(core.entries.voicemails.data());
            if (core.filterObserved.load(std::memory_order_acquire)) core.filterSubject->prefetch();
            if (core.lastDateObserved.load(std::memory_order_acquire)) core.lastDate->prefetch();
            break;
        case PrefetchStage::entries:
            // The missed filter reads each voicemail's read flag.
            for (const auto& voicemail : core.entries.voicemails)
                if (voicemail) voicemail->prefetchUnread();
            if (core.lastDateObserved.load(std::memory_order_acquire)) core.lastDate->prefetchSubscribers();
            break;
    }
}

platform::Publisher<PersonalTimelineFilter> FilterablePersonalTimeline::currentFilterPublisher() const {
    std::lock_guard lock(core_->mutex);
    if (!core_->filterSubject) {
        core_->filterSubject.emplace(core_->filter);
        core_->filterObserved.store(true, std::memory_order_release);
    }
    return core_->filterSubject->publisher();
}

std::optional<TimelineEvent> FilterablePersonalTimeline::mostRecentEvent() const {
    std::lock_guard lock(core_->mutex);
    return core_->mostRecent();
}

framework::Date FilterablePersonalTimeline::lastDate() const {
    std::lock_guard lock(core_->mutex);
    return core_->lastDateValue;
}

FilterablePersonalTimeline::BubbleList FilterablePersonalTimeline::uiList() const {
    core_->wantUIList();
    std::lock_guard lock(core_->mutex);
    return core_->uiList->value();
}

platform::Publisher<FilterablePersonalTimeline::BubbleList> FilterablePersonalTimeline::uiListPublisher() const {
    core_->wantUIList();
    std::lock_guard lock(core_->mutex);
    return core_->uiList->publisher();
}

platform::Publisher<framework::Date> FilterablePersonalTimeline::lastDatePublisher() const {
    std::lock_guard lock(core_->mutex);
    if (!core_->lastDate) {
        core_->lastDate.emplace(core_->lastDateValue);
        core_->lastDateObserved.store(true, std::memory_order_release);
    }
    return core_->lastDate->publisher();
}

platform::Publisher<FilterablePersonalTimeline::LastDateChanges> FilterablePersonalTimeline::lastDateChangesPublisher() {
    return lastDateChanges().publisher();
}

FilterablePersonalTimeline::DateChangeBatch::DateChangeBatch() {
    if (gatheredDateChanges) return;
    gathering_ = true;
    gatheredDateChanges = &changes_;
}

FilterablePersonalTimeline::DateChangeBatch::~DateChangeBatch() {
    if (!gathering_) return;
    gatheredDateChanges = nullptr;
    if (!changes_.empty()) lastDateChanges().send(LastDateChanges(changes_));
}

}  // namespace app

// --- the contact as one bubble ------------------------------------------------------

namespace app {

namespace {

using MessagePtr = std::shared_ptr<framework::VelistoMessageModel>;

// The newest entry as a bubble item, when it is one (calls, voicemails).
std::shared_ptr<framework::BubbleItem> eventBubble(const std::optional<TimelineEvent>& event) {
    if (!event) return nullptr;
    if (const auto* call = std::get_if<CallItem::Ptr>(&event->entry)) return *call;
    if (const auto* voicemail = std::get_if<QVVoiceMail::Ptr>(&event->entry)) return *voicemail;
    return nullptr;
}

const MessagePtr* eventMessage(const std::optional<TimelineEvent>& event) {
    return event ? std::get_if<MessagePtr>(&event->entry) : nullptr;
}

framework::BubbleDetailContent timelineDetailText(std::string text, std::optional<int64_t> lines = std::nullopt) {
    framework::BubbleTextDetailContent content{
        std::move(text), [] { return framework::ThemeManager::shared().current()->callItemFont(); },
        [] { return framework::ThemeManager::shared().current()->cellHintColor(); }, lines, false};
    return content;
}

framework::ThemeColorPath timelineDetailColor() {
    return [](const framework::Theme& theme) { return theme.cellHintColor(); };
}

}  // namespace

std::int64_t FilterablePersonalTimeline::badgeValue() const {
    std::lock_guard lock(core_->mutex);
    return core_->badgeValue;
}

platform::CurrentValueSubject<int64_t> FilterablePersonalTimeline::badgeCount() const {
    std::lock_guard lock(core_->mutex);
    if (!core_->badge) core_->badge.emplace(core_->badgeValue);
    return *core_->badge;
}

std::optional<std::string> FilterablePersonalTimeline::callTargets() const {
    const auto numbers = contact() ? contact()->phoneNumbers() : std::vector<framework::PhoneNumber::Ptr>{};
    for (const auto& number : numbers)
        if (number && number->isDefault) return number->handle;
    for (const auto& number : numbers)
        if (number && number->label.isSimple(framework::RawLabel::intern)) return number->handle;
    // A contact of the address book or the favourites is called on the
    // internal number of the PBX participant it stands for.
    if (contact()) {
        const auto participants = framework::ContactMappingService::shared().contacts(
            contact().get(), framework::allContactTypes(framework::ContactTypes::participant));
        if (!participants.empty() && participants.front())
            for (const auto& number : participants.front()->phoneNumbers())
                if (number && number->label.isSimple(framework::RawLabel::intern)) return number->handle;
    }
    for (const auto& number : numbers)
        if (number) return number->handle;
    const auto calls = personalTimeline_->timelineEvents().calls;
    if (!calls.empty() && calls.front() && calls.front()->phoneNumber) return calls.front()->phoneNumber->handle;
    return std::nullopt;
}

std::optional<std::string> FilterablePersonalTimeline::actionNumber() const {
    const auto event = mostRecentEvent();
    if (event)
        if (const auto* call = std::get_if<CallItem::Ptr>(&event->entry); call && *call) return (*call)->displayNumber;
    return callTargets();
}

std::string FilterablePersonalTimeline::uniqueIdentifier() const {
    return "tl_" + (contact() ? contact()->uniqueIdentifier() : personalTimeline_->identifier());
}

std::optional<framework::BubbleItem::Date> FilterablePersonalTimeline::date() const {
    // Always a value: an empty timeline sorts as the oldest.
    std::optional<Date> newest;
    {
        std::lock_guard lock(core_->mutex);
        newest = core_->mostRecentDate();
    }
    if (newest) return newest;
    return Date{std::chrono::duration_cast<Date::duration>(
        std::chrono::duration<double>(framework::Date::distantPast().timeIntervalSince1970()))};
}

bool FilterablePersonalTimeline::showDate() const {
    const auto event = mostRecentEvent();
    if (!event) return false;
    if (auto bubble = eventBubble(event)) return bubble->showDate();
    return true;
}

framework::BubbleItemAlignment FilterablePersonalTimeline::alignment() const {
    const auto event = mostRecentEvent();
    if (auto bubble = eventBubble(event)) return bubble->alignment();
    if (const auto* message = eventMessage(event); message && *message)
        return (*message)->outgoing() ? framework::BubbleItemAlignment::right : framework::BubbleItemAlignment::left;
    return framework::BubbleItemAlignment::right;
}

framework::ThemeColorPath FilterablePersonalTimeline::color() const {
    if (auto bubble = eventBubble(mostRecentEvent())) return bubble->color();
    return [](const framework::Theme& theme) { return theme.primaryTextColor(); };
}

std::optional<std::string> FilterablePersonalTimeline::title() const {
    return contact() ? std::optional<std::string>(contact()->displayName()) : std::nullopt;
}

framework::BubbleDetailContent FilterablePersonalTimeline::detailContent() const {
    const auto event = mostRecentEvent();
    if (!event) return framework::BubbleEmptyContent{};
    if (const auto* message = eventMessage(event)) {
        if (!*message) return framework::BubbleEmptyContent{};
        if ((*message)->attachmentDescriptor()) return timelineDetailText(framework::L10n::chatMessageWithAttachment());
        return timelineDetailText((*message)->content().value_or(std::string()), 2);
    }
    if (std::holds_alternative<QVVoiceMail::Ptr>(event->entry)) return timelineDetailText(framework::L10n::voicemail());
    const auto& call = std::get<CallItem::Ptr>(event->entry);
    if (!call) return framework::BubbleEmptyContent{};
    // The call's own text content, with its description as the line.
    auto own = call->detailContent();
    auto* text = std::get_if<framework::BubbleTextDetailContent>(&own);
    if (!text) return framework::BubbleEmptyContent{};
    text->text = call->callDescription();
    return own;
}

framework::ImageRef FilterablePersonalTimeline::statusImage() const {
    const auto event = mostRecentEvent();
    if (!event) return nullptr;
    if (eventMessage(event)) return framework::assetImage("vl_chat_44h");
    if (auto bubble = eventBubble(event)) return bubble->statusImage();
    return nullptr;
}

framework::ThemeColorPath FilterablePersonalTimeline::statusImageColor() const {
    const auto event = mostRecentEvent();
    if (!eventMessage(event))
        if (auto bubble = eventBubble(event)) return bubble->statusImageColor();
    return timelineDetailColor();
}

std::vector<std::shared_ptr<framework::MessageAction>> FilterablePersonalTimeline::actions() const {
    return TimelineBubbleActions::forTimeline(std::const_pointer_cast<FilterablePersonalTimeline>(shared_from_this()));
}

bool FilterablePersonalTimeline::isEqual(const framework::BubbleItem& other) const {
    const auto* timeline = dynamic_cast<const FilterablePersonalTimeline*>(&other);
    if (!timeline) return false;
    return date() == timeline->date() && uniqueIdentifier() == timeline->uniqueIdentifier();
}

bool FilterablePersonalTimeline::showChatStateLabel() const {
    return personalTimeline_->hasConversation();
}

}  // namespace app
