#pragma once
// The list the timeline list screen shows: one filterable timeline per
// contact, all under the same filter, most recent activity first, without
// contacts that have no entry under the filter, kept in order while
// activity arrives.
//
// Main thread: the model takes the service layer's timeline lists, its own
// filter and every timeline's date changes on the main queue, whatever
// thread publishes them, so a rebuild, a re-sort and the screen's reads
// never overlap. The filterable view of each listed timeline is found or
// made on the publishing thread, before the list goes to the main queue:
// making the views of ten thousand new contacts at once would hold the
// main thread for tens of milliseconds. Make it, set the filter and read it on the main thread;
// `uiElements` is published there (current value on subscription).
//
// Orders (stable: equal keys keep their order):
// - by last activity: `lastDate`, latest first (the list here);
// - by most recent event: the date of `mostRecentEvent`, latest first,
//   timelines without an event or without its date last;
// - by identifier: ascending text.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "QVLogging/Logger.h"
#include "app/Models/FilterablePersonalTimeline.h"
#include "app/Models/PersonalTimeline.h"
#include "app/Models/PersonalTimeline/PersonalTimelineFilter.h"
#include "framework/UserDefaults/Date.h"
#include "platform/Cancellable.h"
#include "platform/CurrentValueSubject.h"
#include "platform/Publisher.h"

namespace app {

// Latest first, undated last: a total order over optional dates, whichever
// side a date is missing on (for stable sorts of recent activity).
bool laterDateFirst(const std::optional<TimelineEvent::Date>& a, const std::optional<TimelineEvent::Date>& b);

class PersonalTimelineListViewModel : public std::enable_shared_from_this<PersonalTimelineListViewModel> {
public:
    using Ptr = std::shared_ptr<PersonalTimelineListViewModel>;
    using TimelineList = std::optional<std::vector<PersonalTimeline::Ptr>>;
    using Elements = std::vector<FilterablePersonalTimeline::Ptr>;

    // Subscribes to `timelines` (an absent list is skipped; the model is
    // held weakly) and builds the list once. `logger`: none: the process's.
    static Ptr make(platform::Publisher<TimelineList> timelines, std::shared_ptr<qvlogging::Logger> logger = nullptr);

    PersonalTimelineFilter currentFilter() const { return currentFilter_.value(); }
    // Every write, also of the same value, publishes it and rebuilds.
    void setCurrentFilter(PersonalTimelineFilter filter);
    platform::Publisher<PersonalTimelineFilter> currentFilterPublisher() const { return currentFilter_.publisher(); }

    // A copy of the list last published (a rebuild replaces the shared one,
    // so a reference would not outlive the next rebuild).
    Elements uiElements() const { return *uiElements_; }
    platform::Publisher<Elements> uiElementsPublisher() const;
    // The last activity of the first listed timeline (before timelines
    // without entries are left out); the distant past for none.
    framework::Date dateOfMostRecentEvent() const { return dateOfMostRecentEvent_; }

    // Rebuilds `uiElements` from the last delivered list.
    void updateTimelines();

    static void sortByLastDate(Elements& timelines);
    static void sortByMostRecentEvent(Elements& timelines);
    static void sortByIdentifier(std::vector<PersonalTimeline::Ptr>& timelines);

private:
    explicit PersonalTimelineListViewModel(std::shared_ptr<qvlogging::Logger> logger);
    // The view of each timeline of a published list (each view holds its
    // timeline, so the list itself is not carried along).
    struct Delivery {
        Elements views;
    };
    static std::optional<Delivery> withViews(const TimelineList& list);
    void receive(const Delivery& delivery);
    void resort();
    // The listed views and their noted dates, for the one subscription to
    // every timeline's date changes (any thread): a list of thousands
    // subscribes once, not once per timeline. Written on the main thread
    // under `mutex` only, so the main thread reads it without.
    struct NotedDates {
        std::mutex mutex;
        // The filterable timeline of each listed timeline, in delivery
        // order; each holds its timeline, so the delivered list itself is
        // not kept beside them.
        Elements views;
        // Each listed timeline's date as noted at the last rebuild, indexed
        // like `views`: a new date of the timeline that differs from it asks
        // for a re-sort. Kept from list to list while the timeline stays
        // listed.
        std::shared_ptr<std::atomic<double>[]> block;
        // Indexes into `views`, sorted by the view's address, to find a
        // view's date: an index a row rather than a copy of the pointers.
        std::vector<std::uint32_t> byAddress;
        // Whether `view` is listed and `date` is not the one noted for it.
        bool differs(const FilterablePersonalTimeline* view, const framework::Date& date);
    };

    std::shared_ptr<qvlogging::Logger> log_;
    platform::Cancellable observationToken_;
    framework::Date dateOfMostRecentEvent_ = framework::Date::distantPast();
    platform::CurrentValueSubject<PersonalTimelineFilter> currentFilter_{PersonalTimelineFilter{}};
    std::shared_ptr<NotedDates> notedDates_ = std::make_shared<NotedDates>();
    // One list shared by the model, its subject and the subscribers, never
    // changed once published: a rebuild of thousands of timelines makes a
    // new one instead of copying every element into the subject.
    std::shared_ptr<const Elements> uiElements_ = std::make_shared<const Elements>();
    platform::CurrentValueSubject<std::shared_ptr<const Elements>> uiElementsSubject_{uiElements_};
    // Shared with the observations, which run on any thread: one re-sort
    // queued on the main queue at a time for any number of date changes,
    // and the thread of a running rebuild (whose own date changes it reads
    // itself).
    struct Signals {
        std::atomic<bool> resortQueued{false};
        std::atomic<std::thread::id> rebuildingThread{};
    };
    std::shared_ptr<Signals> signals_ = std::make_shared<Signals>();
    platform::Cancellable dateChangesToken_;  // last: ends before the rest goes
};

}  // namespace app
