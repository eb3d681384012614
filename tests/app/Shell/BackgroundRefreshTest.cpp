// Background refresh on the fake clocks: the task run schedules the next
// request, the fetch reloads the call history (missed-call notifications)
// and the voicemails from the server under the fetch background task, and
// skips both with the notifications setting off.

#include "BackgroundManager/BackgroundManager.h"
#include "RestServiceFixture.h"
#include "app/Service/BackgroundScheduler.h"
#include "framework/Edition/Davirazizu.h"
#include "framework/UserDefaults/SharedDefaults.h"

namespace {

using apptest::pbxRequestsTo;
using apptest::route;

// Wires a refresher to a scheduler, a background manager and the fixture's service, with the
// scheduler and the refresher reading the same fake time. Tests start work through
// executeRefreshTask, performFetch or a launched task, turn the loop, then judge the outcome from
// the task, the pending requests, the server's request log and the captured log lines.
class BackgroundRefresh : public apptest::RestServiceFixture {
protected:
    void SetUp() override {
        RestServiceFixture::SetUp();
        // Both routes answer with an empty list, so a reload succeeds without bringing in any
        // entries.
        ASSERT_TRUE(route("GET", "/api/v1/call-histories", 200, "[]"));
        ASSERT_TRUE(route("GET", "/api/v1/voice-mail/voice-messages", 200, "[]"));
        start();
        app::BackgroundScheduler::Options options;
        options.service = [s = service] { return s; };
        options.scheduler = &scheduler;
        options.backgroundManager = &background;
        options.identifier = "test.app.refresh";
        // Reads the fixture's clock at each call instead of capturing a time, so request dates
        // follow the fake time as a test advances it.
        options.now = [this] { return now.load(); };
        refresher = std::make_unique<app::BackgroundScheduler>(options);
        refresher->register_();
    }
    void TearDown() override {
        // The refresher was given plain pointers to the scheduler and the background manager, and
        // the fixture's service, so it goes before the base class tears its part down.
        refresher.reset();
        RestServiceFixture::TearDown();
    }
    // Runs one refresh task until it is completed.
    std::shared_ptr<platform::BackgroundTask> run() {
        auto task = std::make_shared<platform::BackgroundTask>(refresher->identifier(),
                                                               platform::BackgroundTaskKind::appRefresh);
        refresher->executeRefreshTask(task);
        // An EXPECT rather than an ASSERT, because this method returns a value; after a timeout
        // the caller still gets the task and sees completed() without a value.
        EXPECT_TRUE(waitAdvancing([&] { return task->completed().has_value(); }));
        return task;
    }

    platform::BackgroundTaskScheduler scheduler{
        platform::BackgroundTaskScheduler::Options{[this] { return now.load(); }}};
    backgroundmanager::BackgroundManager background{std::make_shared<backgroundmanager::DesktopBackgroundApplication>(),
                                                    [](const vidodidovar::LogRecord&) {}};
    // Declared after the two members it points to, so it is also destroyed before them.
    std::unique_ptr<app::BackgroundScheduler> refresher;
};

TEST_F(BackgroundRefresh, WithNotificationsOffTheRunSchedulesAndSkipsBothReloads) {
    settings->enableNotificationsForMissedCalls.setWrappedValue(false);
    std::optional<bool> fetched;
    auto task = std::make_shared<platform::BackgroundTask>(refresher->identifier(), platform::BackgroundTaskKind::appRefresh);
    refresher->executeRefreshTask(task);
    // A second, direct fetch beside the one the task runs; its callback shows what the fetch
    // itself reports.
    refresher->performFetch(0, [&](bool ran) { fetched = ran; });
    ASSERT_TRUE(waitAdvancing([&] { return task->completed().has_value() && fetched.has_value(); }));
    // Skipping is no failure: the task completes with true although the fetch reports false.
    EXPECT_EQ(task->completed(), true);
    EXPECT_EQ(fetched, false);
    EXPECT_TRUE(pbxRequestsTo("GET", "/api/v1/call-histories").empty());
    EXPECT_TRUE(pbxRequestsTo("GET", "/api/v1/voice-mail/voice-messages").empty());
    const auto pending = scheduler.pendingTaskRequests();
    // Only the task run asks for a next refresh; the direct fetch adds none.
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].identifier, "test.app.refresh");
    // An exact match, so the fake clock must not have moved between the request and this line.
    EXPECT_EQ(pending[0].earliestBeginDate, now.load() + std::chrono::seconds(600));
    EXPECT_TRUE(background.openIdentifiers().empty()) << "the fetch task ended";
    // One line from the task's fetch and one from the direct call.
    EXPECT_EQ(capture->count("performFetch: No Missed Call Notification Enabled. Will not Load."), 2);
}

TEST_F(BackgroundRefresh, EachRunReloadsFromTheServerAndRequestsTheNext) {
    settings->enableNotificationsForMissedCalls.setWrappedValue(true);
    for (int round = 1; round <= 2; ++round) {
        auto task = run();
        ASSERT_TRUE(task);
        EXPECT_EQ(task->completed(), true);
        // The request log accumulates over the rounds: one entry after the first, two after the
        // second. An answer taken from a cache would leave it at one.
        EXPECT_EQ(pbxRequestsTo("GET", "/api/v1/call-histories").size(), std::size_t(round));
        EXPECT_EQ(pbxRequestsTo("GET", "/api/v1/voice-mail/voice-messages").size(), std::size_t(round))
            << "the voicemails are fetched even within their cache lifetime";
        // Still one in round two: a new request under the same identifier does not pile up on the
        // earlier one.
        ASSERT_EQ(scheduler.pendingTaskRequests().size(), 1u);
        EXPECT_EQ(scheduler.pendingTaskRequests()[0].identifier, "test.app.refresh");
    }
    EXPECT_EQ(capture->count("<- success test.app.refresh"), 2);
    EXPECT_EQ(capture->count("error in request: "), 0);
}

TEST_F(BackgroundRefresh, ATaskOfAnotherKindIsCompletedAndDoesNothingElse) {
    // A separate scheduler, since the fixture's refresher has already registered the same
    // identifier on the shared one.
    platform::BackgroundTaskScheduler own{platform::BackgroundTaskScheduler::Options{[this] { return now.load(); }}};
    app::BackgroundScheduler::Options options;
    options.service = [s = service] { return s; };
    options.scheduler = &own;
    options.backgroundManager = &background;
    options.identifier = "test.app.refresh";
    app::BackgroundScheduler second(options);
    second.register_();
    // Goes through the registered handler, with processing where the other tests pass appRefresh.
    own.launch("test.app.refresh", platform::BackgroundTaskKind::processing);
    loop->runPending();
    EXPECT_EQ(capture->count("missmatch in Task Type"), 1);
    EXPECT_TRUE(own.pendingTaskRequests().empty()) << "no next request";
    // Gives a wrongly started fetch time to show up before its absence is checked.
    loop->advance(std::chrono::seconds(5));
    EXPECT_TRUE(pbxRequestsTo("GET", "/api/v1/call-histories").empty());
}

TEST_F(BackgroundRefresh, FetchWithoutCompletionStillEndsItsBackgroundTask) {
    settings->enableNotificationsForMissedCalls.setWrappedValue(true);
    refresher->performFetch(5);
    loop->advance(std::chrono::seconds(5));
    EXPECT_FALSE(background.openIdentifiers().empty()) << "the fetch runs under its task";
    ASSERT_TRUE(waitAdvancing([&] { return !pbxRequestsTo("GET", "/api/v1/voice-mail/voice-messages").empty(); }));
    // With no callback, the emptied list of open identifiers is the sign that the fetch ended.
    // Waiting for the voicemail request first shows that it really reached the server.
    ASSERT_TRUE(waitAdvancing([&] { return background.openIdentifiers().empty(); }));
}

}  // namespace

namespace {

// Leaves the identifier option unset, so the refresher derives it: a main identifier of "a.b"
// would give "a.b.refresh". No service is needed because nothing is run.
TEST(BackgroundSchedulerIdentifier, IsTheEditionsMainIdentifierWithRefresh) {
    platform::BackgroundTaskScheduler scheduler;
    app::BackgroundScheduler::Options options;
    options.scheduler = &scheduler;
    backgroundmanager::BackgroundManager background{std::make_shared<backgroundmanager::DesktopBackgroundApplication>(),
                                                    [](const vidodidovar::LogRecord&) {}};
    options.backgroundManager = &background;
    app::BackgroundScheduler refresher(options);
    EXPECT_EQ(refresher.identifier(), framework::Davirazizu::config().mainAppIdentifier() + ".refresh");
}

}  // namespace
