// The timeline list under load from three threads at once: one delivers new
// timeline lists, one adds calls to listed timelines, one replaces the
// calls of others in batches, while the main loop runs the list's rebuilds and re-sorts and
// changes its filter. Built under ThreadSanitizer as well: no data race,
// and once everything settled the list is sorted and complete.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TimelineListFixtures.h"
#include "app/Models/FilterablePersonalTimeline.h"
#include "app/Models/PersonalTimeline/PersonalTimelineListViewModel.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"
#include "testsupport/TestMainQueue.h"

namespace {

using app::PersonalTimelineListViewModel;
using State = app::PersonalTimelineFilterByState;
using Type = app::PersonalTimelineFilterByType;

TEST(TimelineListThreads, DeliveriesFromThreeThreadsEndSortedAndComplete) {
    testsupport::TestMainQueue mainQueue;
    auto loop = mainQueue.loop();
    std::vector<app::PersonalTimeline::Ptr> all;
    for (int index = 0; index < 40; ++index)
        all.push_back(apptest::timelineWith("u" + std::to_string(index) + "@pbx",
                                            {apptest::timelineCall(std::to_string(index), apptest::dayAt(index))}));
    platform::CurrentValueSubject<PersonalTimelineListViewModel::TimelineList> timelines{std::nullopt};
    auto model = PersonalTimelineListViewModel::make(timelines.publisher(), qvlogging::Logger::create("threads"));
    std::atomic<int> running{3};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int round = 0; round < 60; ++round) {
            std::vector<app::PersonalTimeline::Ptr> list(all.begin() + round % 7, all.end());
            timelines.send(list);
        }
        timelines.send(all);
        --running;
    });
    threads.emplace_back([&] {
        for (int round = 0; round < 200; ++round)
            all[round % all.size()]->add(apptest::timelineCall("c" + std::to_string(round), apptest::dayAt(100 + round),
                                                               round % 3 ? app::CallItem::Status::incoming
                                                                         : app::CallItem::Status::missed));
        --running;
    });
    threads.emplace_back([&] {
        for (int round = 0; round < 200; ++round) {
            auto& timeline = all[(round * 7) % all.size()];
            timeline->beginUpdates();
            timeline->clearCallsAndVoicemails();
            timeline->add(apptest::timelineCall("r" + std::to_string(round), apptest::dayAt(50 + round)));
            timeline->endUpdates();
        }
        --running;
    });
    int turn = 0;
    while (running.load() > 0) {
        loop->runPending();
        if (++turn % 50 == 0) model->setCurrentFilter({turn % 100 ? State::alle : State::verpasst, Type::all});
        std::this_thread::yield();
    }
    for (auto& thread : threads) thread.join();
    loop->runPending();
    model->setCurrentFilter({State::alle, Type::all});
    loop->runPending();

    const auto& shown = model->uiElements();
    ASSERT_EQ(shown.size(), all.size()) << "every timeline has an entry";
    for (std::size_t index = 1; index < shown.size(); ++index)
        EXPECT_GE(shown[index - 1]->lastDate(), shown[index]->lastDate()) << index;
    EXPECT_EQ(model->dateOfMostRecentEvent(), shown.front()->lastDate());
}

}  // namespace
