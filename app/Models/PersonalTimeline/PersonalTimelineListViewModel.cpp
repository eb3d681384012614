#include "app/Models/PersonalTimeline/PersonalTimelineListViewModel.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "QVLogging/LoggerProvider.h"
#include "platform/MainQueue.h"

namespace app {

namespace {

// How many timelines ahead a rebuild fetches each stage of what a
// re-filter reads; each stage reads what the one before fetched.
constexpr std::size_t kViewAhead = 24;
constexpr std::size_t kStateAhead = 16;
constexpr std::size_t kListsAhead = 8;
constexpr std::size_t kEntriesAhead = 4;

// Sorts by a key read once per element: the keys of live timelines may
// change on other threads while the sort runs, and a comparator whose
// answers change is no ordering at all.
template <class Element, class Key, class Before>
void stableSortByKey(std::vector<Element>& elements, Key key, Before before) {
    using K = decltype(key(elements.front()));
    if (elements.size() < 2) return;
    std::vector<std::pair<K, Element>> keyed;
    keyed.reserve(elements.size());
    for (auto& element : elements) keyed.emplace_back(key(element), std::move(element));
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) { return before(a.first, b.first); });
    for (std::size_t index = 0; index < keyed.size(); ++index) elements[index] = std::move(keyed[index].second);
}

}  // namespace

bool laterDateFirst(const std::optional<TimelineEvent::Date>& a, const std::optional<TimelineEvent::Date>& b) {
    if (!a || !b) return a.has_value() && !b.has_value();
    return *a > *b;
}

PersonalTimelineListViewModel::PersonalTimelineListViewModel(std::shared_ptr<qvlogging::Logger> logger)
    : log_(logger ? std::move(logger) : qvlogging::LoggerProvider::shared()) {}

PersonalTimelineListViewModel::Ptr PersonalTimelineListViewModel::make(platform::Publisher<TimelineList> timelines,
                                                                       std::shared_ptr<qvlogging::Logger> logger) {
    Ptr model(new PersonalTimelineListViewModel(std::move(logger)));
    std::weak_ptr<PersonalTimelineListViewModel> weak = model;
    // Runs on the publishing thread: it only compares and asks the main
    // queue for one re-sort.
    model->dateChangesToken_ = FilterablePersonalTimeline::lastDateChangesPublisher().subscribe(
        [weak, noted = model->notedDates_, signals = model->signals_](const FilterablePersonalTimeline::LastDateChanges& changes) {
            if (signals->rebuildingThread.load() == std::this_thread::get_id()) return;
            if (std::none_of(changes.begin(), changes.end(),
                             [&noted](const auto& change) { return noted->differs(change.view, change.date); }))
                return;
            if (signals->resortQueued.exchange(true)) return;
            platform::MainQueue::async([weak, signals] {
                signals->resortQueued.store(false);
                if (auto self = weak.lock()) self->resort();
            });
        });
    model->observationToken_ =
        timelines.map(&PersonalTimelineListViewModel::withViews).receiveOnMain().subscribe([weak](const std::optional<Delivery>& delivery) {
            if (auto self = weak.lock(); self && delivery) self->receive(*delivery);
        });
    model->updateTimelines();
    return model;
}

std::optional<PersonalTimelineListViewModel::Delivery> PersonalTimelineListViewModel::withViews(const TimelineList& list) {
    if (!list) return std::nullopt;
    Delivery delivery;
    delivery.views.reserve(list->size());
    for (const auto& timeline : *list)
        if (auto view = FilterablePersonalTimeline::cached(timeline)) delivery.views.push_back(std::move(view));
    return delivery;
}

void PersonalTimelineListViewModel::receive(const Delivery& delivery) {
    auto& listed = *notedDates_;
    // The dates noted for timelines still listed are kept (for a timeline
    // listed twice, once); the others go.
    std::unordered_map<const FilterablePersonalTimeline*, double> previous;
    previous.reserve(listed.views.size());
    for (std::size_t index = 0; index < listed.views.size(); ++index)
        previous.emplace(listed.views[index].get(), listed.block[index].load());
    Elements views = delivery.views;
    // The noted dates side by side in list order: a rebuild writes each in
    // turn, and thousands of them scattered over the heap made it wait on
    // memory for every one.
    const auto count = views.size();
    std::shared_ptr<std::atomic<double>[]> block(new std::atomic<double>[count]);
    std::vector<std::uint32_t> byAddress(count);
    for (std::size_t index = 0; index < count; ++index) {
        const auto* view = views[index].get();
        double noted = 0;
        if (auto held = previous.find(view); held != previous.end()) {
            noted = held->second;
            previous.erase(held);
        } else {
            noted = view->lastDate().timeIntervalSinceReferenceDate;
        }
        block[index].store(noted);
        byAddress[index] = static_cast<std::uint32_t>(index);
    }
    std::sort(byAddress.begin(), byAddress.end(),
              [&views](std::uint32_t a, std::uint32_t b) { return views[a].get() < views[b].get(); });
    {
        std::lock_guard lock(listed.mutex);
        listed.views.swap(views);
        listed.block.swap(block);
        listed.byAddress.swap(byAddress);
    }
    // The views no longer listed go now, before the unheld ones are let go.
    Elements().swap(views);
    updateTimelines();
    // The views of timelines no longer listed (a contact filed under a new
    // identifier), now that the shown elements let go of them too, would
    // otherwise stay kept with their entries.
    FilterablePersonalTimeline::releaseUnheldViews();
}

bool PersonalTimelineListViewModel::NotedDates::differs(const FilterablePersonalTimeline* view, const framework::Date& date) {
    std::lock_guard lock(mutex);
    auto found = std::lower_bound(byAddress.begin(), byAddress.end(), view,
                                  [this](std::uint32_t index, auto* key) { return views[index].get() < key; });
    return found != byAddress.end() && views[*found].get() == view &&
           block[*found].load() != date.timeIntervalSinceReferenceDate;
}

void PersonalTimelineListViewModel::setCurrentFilter(PersonalTimelineFilter filter) {
    currentFilter_.send(filter);
    updateTimelines();
}

void PersonalTimelineListViewModel::updateTimelines() {
    const auto filter = currentFilter_.value();
    // Every timeline's date is read once, after its filter is set: the sort
    // uses it and its observation compares with it, so a date that moves at
    // any later moment re-sorts. Date changes this rebuild makes on its own
    // thread are read here and need no re-sort.
    signals_->rebuildingThread.store(std::this_thread::get_id());
    struct Row {
        framework::Date date;
        const FilterablePersonalTimeline::Ptr* view;
        bool listed;
    };
    const Elements& views = notedDates_->views;
    std::atomic<double>* noted = notedDates_->block.get();
    std::vector<Row> rows;
    rows.reserve(views.size());
    // The views and what they point to lie apart in memory: fetching them
    // in stages a few timelines ahead keeps the processor from waiting for
    // each in turn.
    using Stage = FilterablePersonalTimeline::PrefetchStage;
    const std::size_t count = views.size();
    const auto prefetch = [&](std::size_t index, Stage stage) {
        if (index >= count) return;
        views[index]->prefetchForFilter(stage);
        if (stage == Stage::lists) __builtin_prefetch(&noted[index], 1);
    };
    // The views' date changes go out as one list (to other lists over the
    // same views) before this thread stops counting as rebuilding.
    std::optional<FilterablePersonalTimeline::DateChangeBatch> batch(std::in_place);
    for (std::size_t index = 0; index < count; ++index) {
        prefetch(index + kViewAhead, Stage::view);
        prefetch(index + kStateAhead, Stage::state);
        prefetch(index + kListsAhead, Stage::lists);
        prefetch(index + kEntriesAhead, Stage::entries);
        const auto filtered = views[index]->applyFilter(filter);
        // Only this value is handed over, so release and acquire order it enough.
        noted[index].store(filtered.lastDate.timeIntervalSinceReferenceDate, std::memory_order_release);
        rows.push_back({filtered.lastDate, &views[index], filtered.hasMostRecentEvent});
    }
    batch.reset();
    signals_->rebuildingThread.store(std::thread::id());
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.date > b.date; });
    auto elements = std::make_shared<Elements>();
    elements->reserve(rows.size());
    // Each element's reference count lies beside its view, in sorted order
    // all over memory: fetched a few rows ahead too.
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (index + kStateAhead < rows.size()) __builtin_prefetch(rows[index + kStateAhead].view->get(), 1);
        if (rows[index].listed) elements->push_back(*rows[index].view);
    }
    uiElements_ = std::move(elements);
    dateOfMostRecentEvent_ = rows.empty() ? framework::Date::distantPast() : rows.front().date;
    uiElementsSubject_.send(uiElements_);
    log_->info("update ui elements t " + std::to_string(rows.size()));
}

void PersonalTimelineListViewModel::resort() {
    auto elements = std::make_shared<Elements>(*uiElements_);
    sortByLastDate(*elements);
    uiElements_ = std::move(elements);
    uiElementsSubject_.send(uiElements_);
}

platform::Publisher<PersonalTimelineListViewModel::Elements> PersonalTimelineListViewModel::uiElementsPublisher() const {
    return uiElementsSubject_.publisher().map(
        [](const std::shared_ptr<const Elements>& elements) -> const Elements& { return *elements; });
}

void PersonalTimelineListViewModel::sortByLastDate(Elements& timelines) {
    stableSortByKey(timelines, [](const FilterablePersonalTimeline::Ptr& view) { return view->lastDate(); },
                    [](const framework::Date& a, const framework::Date& b) { return a > b; });
}

void PersonalTimelineListViewModel::sortByMostRecentEvent(Elements& timelines) {
    stableSortByKey(
        timelines,
        [](const FilterablePersonalTimeline::Ptr& view) {
            const auto event = view->mostRecentEvent();
            return event ? event->date() : std::nullopt;
        },
        laterDateFirst);
}

void PersonalTimelineListViewModel::sortByIdentifier(std::vector<PersonalTimeline::Ptr>& timelines) {
    stableSortByKey(timelines, [](const PersonalTimeline::Ptr& timeline) { return timeline->identifier(); },
                    [](const std::string& a, const std::string& b) { return a < b; });
}

}  // namespace app
