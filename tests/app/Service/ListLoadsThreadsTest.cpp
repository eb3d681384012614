// The service object's list loads against the HTTPS test server with their
// answers arriving on the REST client's threads while the main thread goes
// on: speed-dial loads asked for from several threads at once, joining the
// one running, and call lists answered while read marks are sent and
// answered, the published calls read as the screens read them; a
// voicemail's recording asked for from several threads; and the read marks
// alone between three threads.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RestServiceFixture.h"
#include "app/Service/QVServiceManager/CallHistoryItemManager.h"
#include "app/Service/QVServiceManager/CallReadMarks.h"
#include "app/Service/QVServiceManager/KurzwahlManager.h"
#include "app/Models/QVVoiceMail.h"

namespace {

using app::CallItem;

constexpr const char* kQuickDiallings = "/api/v1/settings/provisioned/quick-diallings";
constexpr const char* kCallHistories = "/api/v1/call-histories";

testsupport::Status slowRoute(const std::string& method, const std::string& path, int status, std::string body,
                              int delayMs) {
    return apptest::pbx().server->setRoute({method, std::string(apptest::kRestPrefix) + path, {}, status,
                                   {{"Content-Type", "application/json"}}, std::move(body), delayMs});
}

std::string quickDialJson(int button) {
    return R"({"internal":true,"buttonId":)" + std::to_string(button) + R"(,"caption":"Key )" +
           std::to_string(button) +
           R"(","diallingNow":false,"estimatedEmail":"","estimatedFullNumber":"","imAddress":"","origin":"TelephoneSip","phoneNumber":"20)" +
           std::to_string(button) + R"(","readOnly":false})";
}

std::string missedCall(int id) {
    return R"({"callerHistoryID":)" + std::to_string(id) +
           R"(,"date":"2026-12-17T08:00:00","duration":0,"enumCall":false,"invisible":false,"jabberID":"","jabberName":"","name":"Anna","number":"0301111)" +
           std::to_string(id) +
           R"(","privateCall":false,"read":false,"status":"Incoming_Missed","transferFrom":"","transferTo":""})";
}

// Starts `threads` callers at once, each asking `each` times with `pause`
// between; `ask` is given the caller's slot. The caller joins them.
std::vector<std::thread> startCallers(int threads, int each, std::chrono::milliseconds pause,
                                      const std::function<void(int slot)>& ask) {
    auto go = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t) {
        callers.emplace_back([go, ask, t, each, pause] {
            while (!*go) std::this_thread::yield();
            for (int n = 0; n < each; ++n) {
                ask(t * each + n);
                std::this_thread::sleep_for(pause);
            }
        });
    }
    *go = true;
    return callers;
}

class ListLoadsThreads : public apptest::RestServiceFixture {
protected:
    void SetUp() override {
        RestServiceFixture::SetUp();
        app::CallHistoryItemManager::shared().setLastCachedCallHistoryItems(std::nullopt);
    }
    void TearDown() override {
        RestServiceFixture::TearDown();
        app::CallHistoryItemManager::shared().setLastCachedCallHistoryItems(std::nullopt);
    }
};

// Four threads ask for the keys again and again, forced and not, while
// loads run: each caller hears its outcome once, every outcome the list,
// whether it joined a running load or started one; the main thread reads
// the published keys meanwhile.
TEST_F(ListLoadsThreads, SpeedDialLoadsAskedForFromManyThreadsEachHearOneOutcome) {
    start();
    ASSERT_TRUE(slowRoute("GET", kQuickDiallings, 200, "[" + quickDialJson(1) + "," + quickDialJson(2) + "]", 20));
    ASSERT_TRUE(apptest::pbx().server->clearRequests());
    constexpr int kThreads = 4;
    constexpr int kLoadsEach = 12;
    std::atomic<int> heard{0};
    std::atomic<int> wrong{0};
    std::vector<std::atomic<int>> outcomes(kThreads * kLoadsEach);
    auto callers = startCallers(kThreads, kLoadsEach, std::chrono::milliseconds(2), [&](int slot) {
        service->kurzwahlManager().loadKurzwahlListe((slot % 3) == 0, [&, slot](auto result) {
            if (!result || result.value().content.size() != 2u) ++wrong;
            ++outcomes[static_cast<std::size_t>(slot)];
            ++heard;
            platform::MainQueue::async([] {});
        });
    });
    std::size_t published = 0;
    const bool all = waitFor([&] {
        if (auto keys = service->kurzwahlManager().lastCachedKurzwahl()) published += keys->size();
        return heard.load() == kThreads * kLoadsEach;
    });
    for (auto& caller : callers) caller.join();
    ASSERT_TRUE(all) << heard.load() << " outcomes heard";
    loop->runPending();
    EXPECT_EQ(wrong.load(), 0);
    for (std::size_t slot = 0; slot < outcomes.size(); ++slot) EXPECT_EQ(outcomes[slot].load(), 1) << "caller " << slot;
    EXPECT_EQ(heard.load(), kThreads * kLoadsEach) << "no outcome heard twice";
    EXPECT_GT(published, 0u);
    EXPECT_LT(apptest::pbxRequestsTo("GET", kQuickDiallings).size(), static_cast<std::size_t>(kThreads * kLoadsEach))
        << "callers joined running loads";
}

// Four threads ask for one voicemail's recording again and again while
// fetches run and are answered on the REST threads: each caller hears the
// bytes once, whether it joined a fetch or started one.
TEST_F(ListLoadsThreads, RecordingLoadsAskedForFromManyThreadsEachHearTheBytesOnce) {
    start();
    constexpr const char* kRecording = "/api/v1/voice-mail/voice-messages/11/data";
    ASSERT_TRUE(apptest::pbx().server->setRoute({"GET", std::string(apptest::kRestPrefix) + kRecording, {}, 200,
                                                 {{"Content-Type", "audio/wav"}}, "RIFFdata", 20}));
    app::QVServiceManager::installEnvironment([&] {
        auto env = environment();
        env.restOptions.transport.caFile = apptest::pbx().server->caFile();
        env.cacheManager = cacheManager;
        return env;
    }());
    auto voicemail = std::make_shared<app::QVVoiceMail>();
    voicemail->id = 11;
    constexpr int kThreads = 4;
    constexpr int kLoadsEach = 10;
    std::atomic<int> heard{0};
    std::atomic<int> wrong{0};
    std::vector<std::atomic<int>> outcomes(kThreads * kLoadsEach);
    auto callers = startCallers(kThreads, kLoadsEach, std::chrono::milliseconds(3), [&](int slot) {
        voicemail->loadAudioData([&, slot](auto data, auto) {
            if (!data || std::string(data->begin(), data->end()) != "RIFFdata") ++wrong;
            ++outcomes[static_cast<std::size_t>(slot)];
            ++heard;
        });
    });
    const bool all = waitFor([&] { return heard.load() == kThreads * kLoadsEach; });
    for (auto& caller : callers) caller.join();
    ASSERT_TRUE(all) << heard.load() << " outcomes heard";
    EXPECT_EQ(wrong.load(), 0);
    for (std::size_t slot = 0; slot < outcomes.size(); ++slot) EXPECT_EQ(outcomes[slot].load(), 1) << "caller " << slot;
    EXPECT_LT(apptest::pbxRequestsTo("GET", kRecording).size(), static_cast<std::size_t>(kThreads * kLoadsEach))
        << "callers joined running fetches";
}

// Forced call-list loads answered on the REST threads while the main thread
// marks two missed calls read again and again, one mark accepted and one
// refused, and reads the published calls as the history screen does.
TEST_F(ListLoadsThreads, CallListsArrivingWhileReadMarksAreAnsweredAreReadWithoutARace) {
    start();
    ASSERT_TRUE(slowRoute("GET", kCallHistories, 200, "[" + missedCall(11) + "," + missedCall(12) + "]", 5));
    ASSERT_TRUE(apptest::route("GET", "/api/v1/voice-mail/voice-messages", 200, "[]"));
    ASSERT_TRUE(slowRoute("PUT", std::string(kCallHistories) + "/11", 200, missedCall(11), 5));
    ASSERT_TRUE(slowRoute("PUT", std::string(kCallHistories) + "/12", 500, "{}", 5));
    auto& history = app::CallHistoryItemManager::shared();

    constexpr int kLoads = 30;
    constexpr int kMarks = 30;
    std::atomic<int> loaded{0};
    std::atomic<int> failed{0};
    // An accepted mark's caller hears it on the REST thread.
    std::atomic<int> marked{0};
    int marksSent = 0;
    int readSeen = 0;
    for (int n = 0; n < kLoads; ++n)
        service->loadCallItems(true, false, [&](app::ListLoadResult<CallItem> result) {
            if (!result) ++failed;
            ++loaded;
            platform::MainQueue::async([] {});
        });
    const bool all = waitFor([&] {
        if (marksSent == marked && marksSent < kMarks) {
            const auto calls = history.lastCachedCallHistoryItems();
            if (calls && calls->size() == 2u) {
                ++marksSent;
                service->markCallItemRead(calls->at(static_cast<std::size_t>(marksSent % 2)), [&marked] {
                    ++marked;
                    platform::MainQueue::async([] {});
                });
            }
        }
        if (const auto calls = history.lastCachedCallHistoryItems())
            for (const auto& call : *calls) readSeen += call->read() ? 1 : 0;
        return loaded.load() == kLoads && marked == kMarks;
    });
    ASSERT_TRUE(all) << loaded.load() << " lists, " << marked.load() << " marks answered";
    EXPECT_EQ(failed.load(), 0);
    EXPECT_GT(readSeen, 0);
    // The refused mark stands no more; the accepted one holds until a list
    // requested after its acceptance is the server's word (here unread).
    EXPECT_FALSE(history.readMarks().stands(12));
    std::atomic<bool> after{false};
    service->loadCallItems(true, false, [&](app::ListLoadResult<CallItem> result) {
        EXPECT_TRUE(result);
        after = true;
        platform::MainQueue::async([] {});
    });
    ASSERT_TRUE(waitFor([&] { return after.load(); }));
    const auto calls = history.lastCachedCallHistoryItems();
    ASSERT_TRUE(calls && calls->size() == 2u);
    for (const auto& call : *calls) EXPECT_FALSE(call->read()) << "the server's word holds";
}

// The marks alone, with no other lock between their threads to order them:
// the mark-read path sends and answers marks on one thread while lists
// requested and answered on two others pass through them, and the main
// thread asks whether a mark stands, as a refused mark's undoing does.
TEST(CallReadMarksThreads, MarksSentAndAnsweredWhileListsArriveOnOtherThreads) {
    app::CallReadMarks marks;
    const auto unreadMissed = [](int id) {
        return std::make_shared<CallItem>(std::to_string(id), CallItem::Status::missed, "Anna", 0, "0301",
                                          CallItem::Clock::now(), std::nullopt, std::nullopt, false, false, false,
                                          "0301");
    };
    constexpr int kRounds = 300;
    std::atomic<int> running{3};
    std::atomic<int> readLists{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int n = 0; n < kRounds; ++n) {
            const std::int64_t id = 10 + n % 4;
            marks.sent(id);
            marks.answered(id, n % 3 != 0);
        }
        --running;
    });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (int n = 0; n < kRounds; ++n) {
                const std::vector<CallItem::Ptr> calls{unreadMissed(10), unreadMissed(11), unreadMissed(12),
                                                       unreadMissed(13)};
                if (n % 5 == 4) {
                    marks.apply(calls);
                } else {
                    const auto load = marks.loadStarted();
                    if (n % 7 == t) marks.loadFailed(load);
                    else marks.apply(calls, load);
                }
                for (const auto& call : calls) readLists += call->read() ? 1 : 0;
            }
            --running;
        });
    int standing = 0;
    while (running.load() > 0)
        for (std::int64_t id = 10; id < 14; ++id) standing += marks.stands(id) ? 1 : 0;
    for (auto& thread : threads) thread.join();
    // Every mark answered and no list unanswered: a later list is the
    // server's word for the accepted marks, and the refused ones are gone.
    const auto load = marks.loadStarted();
    const std::vector<CallItem::Ptr> later{unreadMissed(10), unreadMissed(11), unreadMissed(12), unreadMissed(13)};
    marks.apply(later, load);
    for (const auto& call : later)
        EXPECT_FALSE(call->read()) << call->serverID().value_or(0) << " (" << readLists.load() << " calls read before)";
    for (std::int64_t id = 10; id < 14; ++id) EXPECT_FALSE(marks.stands(id)) << id;
}

}  // namespace
