// The history list's rebuild after a filter change over 10 000 timelines
// (three calls and a voicemail each), beside a plain stable sort plus
// filter of the same entry objects; and one re-sort after a contact's newest
// activity moved. Reference: the rebuild within 5 times the plain sort, a
// re-sort well inside a 16 ms frame.

#include <benchmark/benchmark.h>

#include <algorithm>

#include "PeerRatioReporter.h"
#include "TimelineListFixtures.h"
#include "app/Models/FilterablePersonalTimeline.h"
#include "app/Models/PersonalTimeline/PersonalTimelineListViewModel.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"

namespace timeline_list_bench {

namespace {

constexpr int kTimelines = 10000;

using app::CallItem;
using State = app::PersonalTimelineFilterByState;
using Type = app::PersonalTimelineFilterByType;

CallItem::Status statusOf(int index) {
    return index % 3 == 0 ? CallItem::Status::missed : index % 3 == 1 ? CallItem::Status::incoming : CallItem::Status::outgoing;
}
int minuteOf(int timeline, int entry) { return (timeline * 7919 + entry * 104729) % 500000; }

struct BenchData {
    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    std::vector<app::PersonalTimeline::Ptr> timelines;
    platform::CurrentValueSubject<app::PersonalTimelineListViewModel::TimelineList> list{std::nullopt};
    app::PersonalTimelineListViewModel::Ptr model;

    BenchData() {
        platform::MainQueue::install(loop);
        for (int index = 0; index < kTimelines; ++index) {
            std::vector<CallItem::Ptr> calls;
            for (int entry = 0; entry < 3; ++entry)
                calls.push_back(apptest::timelineCall(std::to_string(index) + "-" + std::to_string(entry),
                                                      apptest::dayAt(minuteOf(index, entry)), statusOf(index + entry)));
            timelines.push_back(apptest::timelineWith(
                "u" + std::to_string(index) + "@pbx", calls,
                {apptest::timelineVoicemail(index, apptest::dayAt(minuteOf(index, 3)), index % 2 == 0)}));
        }
        model = app::PersonalTimelineListViewModel::make(list.publisher(), qvlogging::Logger::create("bench"));
        list.send(timelines);
        loop->runPending();
    }
};

BenchData& benchData() {
    static BenchData data;
    return data;
}

void BM_UpdateTimelinesAfterFilterChange(benchmark::State& state) {
    auto& data = benchData();
    bool missed = false;
    for (auto _ : state) {
        missed = !missed;
        data.model->setCurrentFilter({missed ? State::verpasst : State::alle, Type::all});
        benchmark::DoNotOptimize(data.model->uiElements().data());
        // Each re-filtered timeline hands its bubble list to the main queue;
        // the program's loop runs those between frames, so they are run
        // here outside the measured time instead of piling up.
        state.PauseTiming();
        while (data.loop->runPending() != 0) {
        }
        state.ResumeTiming();
    }
    state.counters["shown"] = static_cast<double>(data.model->uiElements().size());
}
BENCHMARK(BM_UpdateTimelinesAfterFilterChange)->Unit(benchmark::kMillisecond);

// The same work without the model, on the same call and voicemail objects:
// per contact the newest entry passing the filter, then a stable sort of
// the contacts that have one, latest first.
void BM_PlainStableSortAndFilter(benchmark::State& state) {
    auto& data = benchData();
    struct Contact {
        std::vector<const CallItem*> calls;
        std::vector<const app::QVVoiceMail*> voicemails;
    };
    std::vector<Contact> contacts;
    contacts.reserve(data.timelines.size());
    for (const auto& timeline : data.timelines) {
        const auto entries = timeline->timelineEvents();
        Contact contact;
        for (const auto& call : entries.calls) contact.calls.push_back(call.get());
        for (const auto& voicemail : entries.voicemails) contact.voicemails.push_back(voicemail.get());
        contacts.push_back(std::move(contact));
    }
    bool missed = false;
    for (auto _ : state) {
        missed = !missed;
        std::vector<std::pair<std::chrono::system_clock::time_point, std::size_t>> dated;
        dated.reserve(contacts.size());
        for (std::size_t index = 0; index < contacts.size(); ++index) {
            std::optional<std::chrono::system_clock::time_point> newest;
            for (const auto* call : contacts[index].calls)
                if ((!missed || call->status == CallItem::Status::missed) && (!newest || call->callDate >= *newest))
                    newest = call->callDate;
            for (const auto* voicemail : contacts[index].voicemails)
                if ((!missed || voicemail->unread()) && voicemail->time && (!newest || *voicemail->time >= *newest))
                    newest = voicemail->time;
            if (newest) dated.emplace_back(*newest, index);
        }
        std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        benchmark::DoNotOptimize(dated.data());
    }
}
BENCHMARK(BM_PlainStableSortAndFilter)->Unit(benchmark::kMillisecond);

// A contact's newer call moves it: the list re-sorts once on the main loop.
void BM_SingleResortAfterNewerActivity(benchmark::State& state) {
    auto& data = benchData();
    data.model->setCurrentFilter({State::alle, Type::all});
    while (data.loop->runPending() != 0) {
    }
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto& timeline = data.timelines[(round * 37) % kTimelines];
        timeline->add(apptest::timelineCall("r" + std::to_string(round), apptest::dayAt(600000 + round)));
        ++round;
        state.ResumeTiming();
        data.loop->runPending();
    }
    if (data.model->uiElements().front()->lastDate() < data.model->uiElements().back()->lastDate())
        state.SkipWithError("the list is not sorted");
}
BENCHMARK(BM_SingleResortAfterNewerActivity)->Unit(benchmark::kMillisecond);

}  // namespace

int run(int argc, char** argv) {
    return apptest::runBesidePeers(
        argc, argv, {{"rebuild after a filter change", "BM_UpdateTimelinesAfterFilterChange", "BM_PlainStableSortAndFilter"}});
}

}  // namespace timeline_list_bench
