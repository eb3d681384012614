// The timeline list under load from three threads at once: one delivers new
// timeline lists, one adds calls to listed timelines, one replaces the
// calls of others in batches, while the main loop runs the list's rebuilds and re-sorts and
// changes its filter. Built under ThreadSanitizer as well: no data race,
// and once everything settled the list is sorted and complete. And one
// timeline changed on two threads at once: what its subscribers were given
// last is what it holds. And a conversation's contact asked for by a screen
// while the timeline's pool thread forgets the indexed one.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TimelineListFixtures.h"
#include "app/Models/ConversationTimelineEntry.h"
#include "app/Models/FilterablePersonalTimeline.h"
#include "app/Models/PersonalTimeline/PersonalTimelineListViewModel.h"
#include "DazErerKit/UserConversationModel.h"
#include "framework/DazErer/UserConversation.h"
#include "framework/DazErer/VelistoMessageModel.h"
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

// Calls arrive on one thread while the contact's conversation takes new
// messages on another (the chat's queue), each change publishing the
// timeline's whole entries. A list that reached the subscribers after a
// newer one left them, and the timeline itself when the next change built
// on it, without an entry of the other thread.
TEST(TimelineListThreads, ChangesOnTwoThreadsReachSubscribersInTheOrderTheyWereMade) {
    testsupport::TestMainQueue mainQueue;
    auto loop = mainQueue.loop();
    constexpr std::size_t kRounds = 30;
    constexpr std::size_t kEach = 150;
    std::vector<std::string> wrong;
    for (std::size_t round = 0; round < kRounds && wrong.empty(); ++round) {
        auto timeline = apptest::timelineWith("two" + std::to_string(round) + "@pbx", {});
        auto conversation = std::make_shared<framework::UserConversationModel>("two@pbx");
        timeline->setStoredConversation(conversation);
        std::mutex mutex;
        std::size_t lastCalls = 0, lastMessages = 0;
        auto watch = timeline->timelineEventsPublisher().subscribe([&](const app::PersonalTimeline::Entries& entries) {
            std::lock_guard lock(mutex);
            lastCalls = entries.calls.size();
            lastMessages = entries.messages.size();
        });
        std::atomic<int> ready{0};
        auto together = [&ready] {
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
        };
        std::thread calls([&] {
            together();
            for (std::size_t n = 0; n < kEach; ++n)
                timeline->add(apptest::timelineCall("c" + std::to_string(n), apptest::dayAt(static_cast<int>(n))));
        });
        std::thread messages([&] {
            together();
            for (std::size_t n = 0; n < kEach; ++n) {
                auto message = std::make_shared<framework::VelistoMessageModel>(dazererkit::UUID::timeBased());
                message->setCreationDate(std::chrono::system_clock::time_point(std::chrono::seconds(n)));
                dazererkit::appendMessage(*conversation, message);
            }
        });
        calls.join();
        messages.join();
        loop->runPending();
        const auto held = timeline->timelineEvents();
        std::lock_guard lock(mutex);
        if (held.calls.size() != kEach || held.messages.size() != kEach || lastCalls != kEach || lastMessages != kEach)
            wrong.push_back("round " + std::to_string(round) + ": held " + std::to_string(held.calls.size()) + "/" +
                            std::to_string(held.messages.size()) + ", last given " + std::to_string(lastCalls) + "/" +
                            std::to_string(lastMessages));
    }
    EXPECT_TRUE(wrong.empty()) << wrong.front() << " (calls/messages of " << kEach << " each)";
}

// The screen's first request puts the contact store into the conversation's
// box while the pool thread, after a new contact list, reads the box to
// forget the index's answer: one store, made once, and always a contact.
TEST(TimelineListThreads, AConversationContactIsMadeWhileThePoolForgetsTheIndexedOne) {
    for (int round = 0; round < 200; ++round) {
        auto conversation = std::make_shared<framework::UserConversationModel>("box" + std::to_string(round) + "@pbx");
        std::atomic<int> ready{0};
        auto together = [&ready] {
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
        };
        std::shared_ptr<framework::Contact> first, second;
        std::thread screen([&] {
            together();
            first = app::conversationContact(*conversation);
            second = app::conversationContact(*conversation);
        });
        std::thread pool([&] {
            together();
            for (int n = 0; n < 20; ++n) app::forgetConversationIndexedContact(*conversation);
        });
        screen.join();
        pool.join();
        ASSERT_TRUE(first);
        ASSERT_EQ(conversation->calculatedContactStore()->list.size(), 1u) << "round " << round;
        EXPECT_EQ(second, first) << "the placeholder is kept";
    }
}

// Every timeline's entries reach the views through one subscription, while
// a view's own subscribers run under the view's lock. A subscriber there
// that changes another timeline, while a worker delivers this one's
// entries, hung both threads when a delivery waited for the view's lock.
// A watchdog ends the program rather than the whole run hanging.
TEST(TimelineListThreads, ASubscriberOfAViewChangesAnotherTimelineWhileAWorkerDelivers) {
    testsupport::TestMainQueue mainQueue;
    auto loop = mainQueue.loop();
    auto watched = apptest::timelineWith("watched@pbx", {apptest::timelineCall("w", apptest::dayAt(1))});
    auto other = apptest::timelineWith("other@pbx", {});
    auto view = std::make_shared<app::FilterablePersonalTimeline>(watched);
    std::atomic<bool> armed{false};
    int added = 0;
    auto token = view->currentFilterPublisher().subscribe([&](app::PersonalTimelineFilter) {
        if (!armed.load()) return;
        ++added;
        other->add(apptest::timelineCall("o" + std::to_string(added), apptest::dayAt(added)));
    });
    armed = true;

    std::mutex doneLock;
    std::condition_variable doneSignal;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock hold(doneLock);
        if (!doneSignal.wait_for(hold, std::chrono::seconds(60), [&] { return done; })) {
            std::fputs("deadlock: a view's subscriber and a delivery wait for each other\n", stderr);
            std::_Exit(1);
        }
    });
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        for (int n = 0; !stop.load(); ++n)
            watched->add(apptest::timelineCall("d" + std::to_string(n), apptest::dayAt(100 + n % 1000)));
    });
    for (int round = 0; round < 400; ++round) {
        view->setCurrentFilter({round % 2 ? State::verpasst : State::alle, Type::all});
        loop->runPending();
    }
    stop = true;
    worker.join();
    {
        std::lock_guard hold(doneLock);
        done = true;
    }
    doneSignal.notify_one();
    watchdog.join();
    loop->runPending();
    EXPECT_EQ(other->timelineEvents().calls.size(), static_cast<std::size_t>(added));
    EXPECT_GE(added, 400);
}

}  // namespace
