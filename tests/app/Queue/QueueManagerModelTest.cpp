// The call-centre queue model against the HTTPS test server: the reload
// chain on the main queue's fake clock, the version gate, answers (hostile
// ones included) and their order, the status changes sent, and the button
// runs over several queues.

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "LogCapture.h"
#include "QueueFixtures.h"
#include "QVLogging/Logger.h"
#include "app/ViewController/Queue/Model/QueueManagerViewModel.h"
#include "app/ViewController/Queue/Model/QueueValueFormat.h"
#include "app/ViewController/Queue/Model/TransitionActions.h"
#include "framework/L10n/L10n.h"
#include "framework/ServerSettings/RestErrorText.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"
#include "testsupport/TestMainQueue.h"

namespace {

using namespace std::chrono_literals;
using app::QueueManagerViewError;
using app::QueueManagerViewModel;
using app::Transition;
using apptest::QueueRow;
using velisto::AgentStatus;
using Model = QueueManagerViewModel;

// Drives the call-centre queue model by hand: the test pumps the main queue and moves its fake
// clock, while the HTTP answers come from a real test server in real time. A fixture test sets the
// server's next answer, loads, pumps until the completion has run, then compares the model's
// values and the requests the server recorded. The answer has to be set before the load that
// should receive it. The value tests at the end need neither server nor main queue.
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

// Work posted to the main queue waits until a test runs the loop. Between two pumps the model
// therefore stands still, and a test can place an event exactly before or after an answer is
// applied.
class QueueModel : public testing::Test {
protected:
    void SetUp() override {
        logger->add(capture);
        ASSERT_TRUE(apptest::resetPbx()) << "test server not ready";
        ASSERT_TRUE(apptest::serveQueues("[]"));
        ASSERT_TRUE(apptest::serveStatusChanges());
        // The model gets a source and not a fixed client, so a test can change the stored version
        // or take the client away while the model lives.
        model = Model::create({client.source(), logger});
    }
    void TearDown() override {
        // The model goes first, so whatever it left on the main queue runs without it while loop
        // and server still exist.
        model.reset();
        loop->runPending();
        if (HasFailure())
            for (const auto& line : capture->lines()) std::cerr << "log: " << line.second << "\n";
    }

    // False means the condition did not come true in time, so callers have to check the result.
    bool pumpUntil(const std::function<bool()>& done) { return loop->runUntil(done, 100000, 10s); }
    // Waits for the PBX to have seen `count` list requests without running
    // the main queue (which would wait there for the answers).
    static bool listRequestsArrived(std::size_t count) {
        // 500 rounds of 10 ms, 5 s at most; the count is read again below because the loop may
        // also have ended by running out of rounds.
        for (int i = 0; i < 500 && apptest::queueListRequests() < count; ++i) std::this_thread::sleep_for(10ms);
        return apptest::queueListRequests() >= count;
    }
    // Loads once and waits until the answer is applied.
    bool loadNow() {
        // Shared and not a plain local: after a timeout this function has returned, and a late
        // completion must still have a valid flag to write to.
        auto finished = std::make_shared<bool>(false);
        model->load([finished] { *finished = true; });
        return pumpUntil([finished] { return *finished; });
    }
    // Moves the fake clock on and waits until `requests` list GETs were made
    // and the last one is answered.
    bool advanceTo(std::size_t requests, std::chrono::seconds by = 10s) {
        loop->advance(by);
        // The server counts a request before its answer is back, so the count alone would be true
        // too early; idle() adds the main queue's side.
        return pumpUntil([this, requests] { return apptest::queueListRequests() >= requests && idle(); });
    }
    bool idle() { return loop->pendingCount() == 0 && applied(); }
    bool applied() { return model->list.value().size() == expectedRows; }
    // The order is fixed, as tests compare whole vectors: active queues, calls, paused, reworking,
    // then seconds of calls, pauses and rework.
    std::vector<std::int64_t> sums() const {
        return {model->sumActiveQueues.value(),        model->sumTotalCalls.value(),
                model->sumAgentsPaused.value(),        model->sumAgentsReworking.value(),
                model->sumTotalCallsInSeconds.value(), model->sumTotalPauseSeconds.value(),
                model->sumTotalReworkingSeconds.value()};
    }
    // Counted and not just searched for, so that a chain ending twice, or too early, shows.
    int cancelledLines() const { return capture->count("Cancelled"); }

    // Declared first because loop is taken from it; members are destroyed in reverse, so it also
    // outlives the model and the client.
    testsupport::TestMainQueue mainQueue;
    std::shared_ptr<platform::ManualRunLoop> loop = mainQueue.loop();
    std::shared_ptr<qvlogging::Logger> logger = qvlogging::Logger::create("queue-test");
    std::shared_ptr<apptest::LogCapture> capture = std::make_shared<apptest::LogCapture>();
    apptest::QueueRestClient client;
    std::shared_ptr<Model> model;
    // The row count applied() compares with; 0 fits the empty list that SetUp() serves.
    std::size_t expectedRows = 0;
};

TEST_F(QueueModel, ReloadsEveryTenSecondsExactlyWhileAViewIsOnScreen) {
    // Never shown: nothing is asked, however long.
    loop->advance(60s);
    // Gives anything already queued its chance to run, so that the zero below means something.
    loop->runPending();
    EXPECT_EQ(apptest::queueListRequests(), 0u);

    // Two views: the first load at once, then 10 s after each finished one.
    model->viewAppeared();
    // The second view joins the running chain. A chain of its own would show as a second request
    // before the 10 s are over.
    model->viewAppeared();
    EXPECT_TRUE(model->reloading());
    ASSERT_TRUE(pumpUntil([] { return apptest::queueListRequests() == 1; }));
    // The wait starts after the answer. If the clock moved before the timer existed, those seconds
    // would not count towards it.
    ASSERT_TRUE(pumpUntil([this] { return loop->fakeClock().pendingTimers() > 0; }));
    // 9 s leave the timer one second short, so there is still one request; the single second added
    // next makes 10 and brings the second.
    loop->advance(9s);
    EXPECT_EQ(apptest::queueListRequests(), 1u);
    ASSERT_TRUE(advanceTo(2, 1s));

    // One of two leaves: the reloads go on.
    model->viewDisappeared();
    EXPECT_EQ(model->viewsConnected(), 1);
    ASSERT_TRUE(pumpUntil([this] { return loop->fakeClock().pendingTimers() > 0; }));
    ASSERT_TRUE(advanceTo(3));
    EXPECT_EQ(cancelledLines(), 0);

    // The last leaves during the wait: the chain ends at once.
    ASSERT_TRUE(pumpUntil([this] { return loop->fakeClock().pendingTimers() > 0; }));
    // No pump between this call and the two checks after it: the chain has to end inside the call,
    // not at the next turn of the main queue.
    model->viewDisappeared();
    EXPECT_FALSE(model->reloading());
    EXPECT_EQ(cancelledLines(), 1);
    loop->advance(60s);
    loop->runPending();
    EXPECT_EQ(apptest::queueListRequests(), 3u);

    // Leaving during a load: the load finishes, then the chain ends.
    ASSERT_TRUE(apptest::serveQueues(apptest::queuesJson({{.id = 1, .name = "Sales", .status = "ACTIVE"}}), 200, 800));
    model->viewAppeared();
    // Waits without running the main queue, so the answer cannot be applied before the view has
    // left.
    ASSERT_TRUE(listRequestsArrived(4));
    model->viewDisappeared();
    EXPECT_EQ(cancelledLines(), 1) << "not before the load in flight has finished";
    ASSERT_TRUE(pumpUntil([this] { return cancelledLines() == 2; }));
    EXPECT_EQ(model->list.value().size(), 1u) << "the load in flight was still applied";
    loop->advance(60s);
    loop->runPending();
    // Request 4 was the load in flight; a chain still alive would have asked again during the 60
    // s.
    EXPECT_EQ(apptest::queueListRequests(), 4u);
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "Cancelled"));
}

TEST_F(QueueModel, AModelThatGoesAwayEndsItsChain) {
    model->viewAppeared();
    // Both conditions matter: the request is answered and the chain now sits in its wait, the
    // moment at which a timer could keep the model alive.
    ASSERT_TRUE(pumpUntil([this] { return apptest::queueListRequests() == 1 && loop->fakeClock().pendingTimers() > 0; }));
    std::weak_ptr<Model> weak = model;
    model.reset();
    EXPECT_TRUE(weak.expired()) << "the reload chain holds the model weakly";
    // Logged during the reset itself, since the loop has not run in between.
    EXPECT_EQ(cancelledLines(), 1);
    loop->advance(60s);
    loop->runPending();
    EXPECT_EQ(apptest::queueListRequests(), 1u);
}

TEST_F(QueueModel, WithoutAClientOrBelowVersionSixTheQueuesAreUnavailableForTheModelsLife) {
    struct Row {
        const char* what;
        std::int64_t storedVersion;
        bool client;
        bool available;
    };
    for (const Row& row : {Row{"version 6", 6, true, true}, Row{"version 99", 99, true, true},
                           Row{"version 5", 5, true, false}, Row{"no client", 6, false, false}}) {
        SCOPED_TRACE(row.what);
        // Also starts the request count afresh, which the check for 0 or 1 requests in each row
        // relies on.
        ASSERT_TRUE(apptest::resetPbx());
        ASSERT_TRUE(apptest::serveQueues("[]"));
        client.storedVersion->store(row.storedVersion);
        client.present->store(row.client);
        model = Model::create({client.source(), logger});
        // The completion comes even when nothing may be asked; a caller waiting for it would
        // otherwise hang.
        ASSERT_TRUE(loadNow());
        EXPECT_EQ(model->available.value(), row.available);
        EXPECT_EQ(apptest::queueListRequests(), row.available ? 1u : 0u);
        // Being unavailable is a state of its own and not an error to show.
        EXPECT_FALSE(model->error.value().has_value());
    }
    // The server is upgraded meanwhile: the stored version (read at login)
    // has not changed, so the model stays unavailable and asks nothing.
    ASSERT_TRUE(apptest::route("GET", "/api/version", 200, R"({"apiVersion":6,"buildInfos":"b","serverVersion":"5.1"})"));
    client.storedVersion->store(5);
    client.present->store(true);
    model = Model::create({client.source(), logger});
    ASSERT_TRUE(loadNow());
    // The second load shows that the first refusal is not followed by another try.
    ASSERT_TRUE(loadNow());
    EXPECT_FALSE(model->available.value());
    EXPECT_EQ(apptest::queueListRequests(), 0u);
    // Even a new login to a version-6 server leaves this model unavailable:
    // its screen still shows the old-server text.
    client.storedVersion->store(6);
    ASSERT_TRUE(loadNow());
    EXPECT_FALSE(model->available.value());
    EXPECT_EQ(apptest::queueListRequests(), 0u);
}

TEST_F(QueueModel, AnAnswerReplacesListAndTotalsAndClearsTheError) {
    // Puts an error in place by hand, so that its clearing by a good answer can be seen.
    model->transitionFailed(QueueManagerViewError::invalidServerVersion(), {});
    ASSERT_TRUE(model->error.value());
    ASSERT_TRUE(apptest::serveQueues(apptest::queuesJson({
        {1, "Sales", "ACTIVE", 3, 4, 1, 2, 10, 100, 20, 30},
        {2, "Support", "OFFLINE", 0, 2, 0, 1, 5, 50, 0, 10},
        {3, std::nullopt, std::nullopt, 9, 1, 2, 0, 1, 1, 1, 1},
    })));
    // The totals run over all three queues, the offline one included: calls 10 + 5 + 1 = 16, call
    // seconds 100 + 50 + 1 = 151. Just the count of active queues leaves the offline one out.
    ASSERT_TRUE(loadNow());
    const auto list = model->list.value();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, 1);
    EXPECT_EQ(list[0].name, "Sales");
    EXPECT_EQ(list[0].status, AgentStatus::active);
    EXPECT_EQ(list[0].numberWaiting, 3);
    EXPECT_EQ(list[0].numberAgents, 4);
    EXPECT_EQ(list[0].numberInPaused, 1);
    EXPECT_EQ(list[0].numberInRework, 2);
    EXPECT_EQ(list[0].numberWaitingText(), "3");
    EXPECT_EQ(list[1].status, AgentStatus::offline);
    EXPECT_EQ(list[2].name, "-") << "a queue without a name";
    EXPECT_EQ(list[2].status, AgentStatus::offline) << "a queue without a status shows offline";
    // Each row points back to its model so that a status change can report to it. The pointer is
    // weak, as the model owns the list and would otherwise keep itself alive.
    EXPECT_EQ(list[2].delegate.lock(), model);
    // Active: the one without a status counts as active, the offline one not.
    EXPECT_EQ(sums(), (std::vector<std::int64_t>{2, 16, 3, 3, 151, 21, 41}));
    EXPECT_FALSE(model->error.value().has_value());

    ASSERT_TRUE(apptest::serveQueues("[]"));
    ASSERT_TRUE(loadNow());
    // An empty list is a valid answer and replaces the old rows, unlike the failures tested
    // further down.
    EXPECT_TRUE(model->list.value().empty());
    EXPECT_EQ(sums(), std::vector<std::int64_t>(7, 0));
}

TEST_F(QueueModel, TotalsStopAtTheEndsOfTheirRange) {
    ASSERT_TRUE(apptest::serveQueues(apptest::queuesJson({
        {.id = 1, .name = "Q1", .status = "ACTIVE", .paused = kMax, .reworking = kMin, .totalCalls = kMax, .callSeconds = kMax},
        {.id = 2, .name = "Q2", .status = "ACTIVE", .paused = 1, .reworking = -1, .totalCalls = 5, .callSeconds = kMax},
        {.id = 3, .name = "Q3", .status = "ACTIVE", .paused = -10, .totalCalls = -7},
    })));
    ASSERT_TRUE(loadNow());
    // The limit applies at each addition and not to the exact sum: kMax + 1 stops at kMax, then
    // -10 gives kMax - 10, where the exact result would be kMax - 9. The order of the queues
    // therefore matters.
    EXPECT_EQ(model->sumAgentsPaused.value(), kMax - 10) << "once at the end, a later negative still counts";
    EXPECT_EQ(model->sumAgentsReworking.value(), kMin);
    // The same by steps: kMax + 5 stays at kMax, then -7 is taken off.
    EXPECT_EQ(model->sumTotalCalls.value(), kMax - 7);
    EXPECT_EQ(model->sumTotalCallsInSeconds.value(), kMax);
    EXPECT_EQ(app::saturatingAdd(kMax, kMax), kMax);
    EXPECT_EQ(app::saturatingAdd(kMin, -1), kMin);
    // Opposite signs cannot overflow, so this sum is exact.
    EXPECT_EQ(app::saturatingAdd(kMin, kMax), -1);
}

TEST_F(QueueModel, AFailedLoadKeepsListAndTotalsAndShowsALoadingError) {
    const auto good = apptest::queuesJson({{.id = 4, .name = "Sales", .status = "PAUSED", .totalCalls = 8}});
    struct Row {
        const char* what;
        std::string body;
        int status;
        bool close;
    };
    // One row for each way to fail: unreadable text, an error status, a lost connection, and valid
    // JSON with a wrong value or shape. SECRET-TEXT is a marker that must not turn up in the log.
    const Row rows[] = {
        {"not JSON", "{oops", 200, false},
        {"server error", R"({"detail":"down"})", 500, false},
        {"closed connection", "", 200, true},
        {"unknown status", R"([{"queueId":1,"activeCalls":0,"agentUseraccountId":1,"agentsOffline":0,"agentsOnline":0,)"
                           R"("agentsPaused":0,"agentsReworking":0,"statusTimeSeconds":0,"totalCalls":0,"totalCallsSeconds":0,)"
                           R"("totalPauseSeconds":0,"totalReworkingSeconds":0,"waitingCallers":0,"agentStatus":"SECRET-TEXT"}])",
         200, false},
        {"a record, not a list", R"({"queueId":1})", 200, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row begins with a good load, so there are a list and totals to keep, and the
        // previous row's error is gone.
        ASSERT_TRUE(apptest::serveQueues(good));
        ASSERT_TRUE(loadNow());
        ASSERT_EQ(model->list.value().size(), 1u);
        const auto before = sums();
        ASSERT_TRUE(apptest::serveQueues(row.body, row.status, 0, row.close));
        // The capture keeps growing over all rows; from this index on, the lines belong to the
        // failing load.
        const auto errorLines = capture->lines().size();
        ASSERT_TRUE(loadNow());
        const auto error = model->error.value();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), QueueManagerViewError::Case::loading);
        // The id joins kind and text, so two different failures get different ids.
        EXPECT_EQ(error->id(), "loading_" + error->errorDescription());
        EXPECT_EQ(model->list.value().size(), 1u);
        EXPECT_EQ(model->list.value()[0].status, AgentStatus::paused);
        EXPECT_EQ(sums(), before);
        // The error's own text alone, at error level; never the answer's words.
        int logged = 0;
        const auto lines = capture->lines();
        for (auto i = errorLines; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].second.find("SECRET"), std::string::npos) << lines[i].second;
            logged += lines[i].first == qvlogging::LogLevel::error;
        }
        // One failed load, one error line: neither silent nor reported twice.
        EXPECT_EQ(logged, 1);
    }
    ASSERT_TRUE(apptest::serveQueues(good));
    ASSERT_TRUE(loadNow());
    EXPECT_FALSE(model->error.value().has_value()) << "the next good load clears it";
}

TEST_F(QueueModel, AnOlderAnswerArrivingLastIsDropped) {
    // The periodic load asks first and is answered slowly.
    ASSERT_TRUE(apptest::serveQueues(apptest::queuesJson({{.id = 1, .name = "Sales", .status = "ACTIVE"}}), 200, 1500));
    auto slowDone = std::make_shared<bool>(false);
    model->load([slowDone] { *slowDone = true; });
    // The slow answer has to be tied to the first request before the next serveQueues() replaces
    // it.
    ASSERT_TRUE(listRequestsArrived(1));
    // The load after a pause is answered at once with the new status.
    ASSERT_TRUE(apptest::serveQueues(apptest::queuesJson({{.id = 1, .name = "Sales", .status = "PAUSED"}})));
    ASSERT_TRUE(loadNow());
    // If the slow answer were already in, the order under test would not have happened and the
    // checks below would prove nothing.
    ASSERT_FALSE(*slowDone) << "the test needs the slow answer to come last";
    ASSERT_EQ(model->list.value().size(), 1u);
    EXPECT_EQ(model->list.value()[0].status, AgentStatus::paused);
    // The dropped load still calls its completion, so whoever waits for it is not left hanging.
    ASSERT_TRUE(pumpUntil([slowDone] { return *slowDone; }));
    EXPECT_EQ(model->list.value()[0].status, AgentStatus::paused) << "the older answer must not win";
}

TEST_F(QueueModel, PerformSendsTheStatusOfTheTransition) {
    ASSERT_TRUE(apptest::serveQueues(apptest::queuesJson({{.id = 12, .name = "Sales", .status = "ACTIVE"}})));
    // Built by hand without a model behind it: sending a status needs just the queue's id and a
    // client source.
    app::QueueInfo info;
    info.id = 12;
    info.restSource = client.source();
    auto perform = [&](Transition transition) {
        // Two layers: the outer optional is empty until the callback has come, the inner one is
        // empty when the change succeeded.
        auto outcome = std::make_shared<std::optional<std::optional<app::QueueFailure>>>();
        info.perform(transition, [outcome](auto error) { *outcome = error; });
        EXPECT_TRUE(pumpUntil([outcome] { return outcome->has_value(); }));
        return outcome->value_or(std::nullopt);
    };
    // Five transitions but four statuses: login and resume both send ACTIVE.
    const std::pair<Transition, const char*> rows[] = {
        {Transition::login, "ACTIVE"},   {Transition::logout, "OFFLINE"}, {Transition::pause, "PAUSED"},
        {Transition::rework, "INREWORK"}, {Transition::resume, "ACTIVE"},
    };
    for (const auto& [transition, sent] : rows) {
        EXPECT_FALSE(perform(transition).has_value());
        // Must stop the test here, since back() on an empty list is undefined.
        ASSERT_FALSE(apptest::statusRequests().empty());
        EXPECT_EQ(apptest::statusRequests().back(), std::string("12/agentStatus/") + sent);
    }

    // A refused request fails with the server's error, unchanged.
    ASSERT_TRUE(apptest::refuseStatusChanges(12, 503));
    auto refused = perform(Transition::pause);
    ASSERT_TRUE(refused);
    // Null unless the failure came from the REST call, so this also checks which kind of failure
    // was passed on.
    const auto* rest = refused->restError();
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->statusCode(), 503);

    // Below version 6 nothing is sent.
    const auto sentBefore = apptest::statusRequests().size();
    // The source is asked anew for each change: the same info that could send a moment ago is now
    // turned away before a request is made.
    client.storedVersion->store(5);
    auto old = perform(Transition::pause);
    ASSERT_TRUE(old);
    const auto* own = old->ownError();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->kind(), QueueManagerViewError::Case::invalidServerVersion);
    EXPECT_EQ(apptest::statusRequests().size(), sentBefore);
}

TEST_F(QueueModel, AllQueueRunsChangeOnlyQueuesThatAllowItAndStopAtTheFirstFailure) {
    ASSERT_TRUE(apptest::serveQueues(apptest::queuesJson({
        {.id = 1, .name = "A", .status = "ACTIVE"},
        {.id = 2, .name = "B", .status = "OFFLINE"},
        {.id = 3, .name = "C", .status = "ACTIVE"},
        {.id = 4, .name = "D", .status = "ACTIVE"},
        {.id = 5, .name = "E", .status = "PAUSED"},
    })));
    ASSERT_TRUE(loadNow());
    auto run = [this](Transition transition) {
        auto finished = std::make_shared<bool>(false);
        // The run works on the list as it is at this moment and picks the queues that allow the
        // transition itself.
        app::runTransitions(model->list.value(), transition, [finished] { *finished = true; }, logger);
        EXPECT_TRUE(pumpUntil([finished] { return *finished; }));
    };
    auto statuses = [this] {
        std::vector<AgentStatus> out;
        for (const auto& info : model->list.value()) out.push_back(info.status);
        return out;
    };

    // Pause goes only to the active queues, in order, then the model reloads.
    const auto listsBefore = apptest::queueListRequests();
    run(Transition::pause);
    // Queue 2 is offline and queue 5 already paused, so neither is asked.
    EXPECT_EQ(apptest::statusRequests(),
              (std::vector<std::string>{"1/agentStatus/PAUSED", "3/agentStatus/PAUSED", "4/agentStatus/PAUSED"}));
    // One reload for the whole run and not one for each queue.
    EXPECT_EQ(apptest::queueListRequests(), listsBefore + 1);
    EXPECT_EQ(statuses(), (std::vector<AgentStatus>{AgentStatus::paused, AgentStatus::offline, AgentStatus::paused,
                                                   AgentStatus::paused, AgentStatus::paused}));
    EXPECT_FALSE(model->error.value().has_value());

    // Resume for four paused queues; the third request fails: the first two
    // stay changed, the fourth is never asked, the model shows the error.
    ASSERT_TRUE(apptest::pbx().server->clearRequests());
    ASSERT_TRUE(apptest::refuseStatusChanges(4));
    // Queues 1, 3, 4 and 5 are paused now. Queue 4 is refused, so the run ends there and 5 gets no
    // request, though the refused one itself was sent and is recorded.
    run(Transition::resume);
    EXPECT_EQ(apptest::statusRequests(),
              (std::vector<std::string>{"1/agentStatus/ACTIVE", "3/agentStatus/ACTIVE", "4/agentStatus/ACTIVE"}));
    // Read before the next load, because a good answer clears the error.
    ASSERT_TRUE(model->error.value());
    EXPECT_EQ(model->error.value()->kind(), QueueManagerViewError::Case::transition);
    // Shows what the server really holds: there is no rollback, so 1 and 3 stay active while 4 and
    // 5 are still paused.
    ASSERT_TRUE(loadNow());
    EXPECT_EQ(statuses(), (std::vector<AgentStatus>{AgentStatus::active, AgentStatus::offline, AgentStatus::active,
                                                   AgentStatus::paused, AgentStatus::paused}));

    // The first request fails: no other queue is asked.
    ASSERT_TRUE(apptest::pbx().server->clearRequests());
    ASSERT_TRUE(apptest::refuseStatusChanges(1));
    // Logout would be allowed for 1, 3, 4 and 5; the refusal of the first one ends the run.
    run(Transition::logout);
    EXPECT_EQ(apptest::statusRequests(), std::vector<std::string>{"1/agentStatus/OFFLINE"});

    // No queue allows it: an assertion line, nothing sent.
    ASSERT_TRUE(apptest::pbx().server->clearRequests());
    // Queue 2 is the one offline queue, so this run sends a single request. The empty list after
    // it sends none and writes the severe line.
    run(Transition::login);
    // Also passes an empty completion, which the run has to accept.
    app::runTransitions({}, Transition::login, {}, logger);
    loop->runPending();
    EXPECT_EQ(apptest::statusRequests().size(), 1u) << "only queue 2 is offline";
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::severe, "No Infos to execute. Button should be inactive"));
}

TEST_F(QueueModel, ARunWhoseModelWentAwayEndsQuietly) {
    ASSERT_TRUE(apptest::serveQueues(apptest::queuesJson({{.id = 1, .name = "A", .status = "ACTIVE"}})));
    ASSERT_TRUE(loadNow());
    // A copy, so it outlives the model; its pointer back to the model is empty after the reset.
    const auto info = model->list.value().front();
    model.reset();
    auto finished = std::make_shared<bool>(false);
    app::runTransition(info, Transition::pause, [finished] { *finished = true; });
    // The completion must come without a model too, or a button waiting for it would stay busy.
    ASSERT_TRUE(pumpUntil([finished] { return *finished; }));
    EXPECT_EQ(apptest::statusRequests(), std::vector<std::string>{"1/agentStatus/PAUSED"});
    // The one request is the load at the top of the test.
    EXPECT_EQ(apptest::queueListRequests(), 1u) << "no reload without a model";
}

// --- values without a server -----------------------------------------------------

TEST(QueueValues, StatusesAllowTheirTransitions) {
    using T = Transition;
    // Paused and in rework lead to each other just through active: both allow resume and logout,
    // but neither pause nor rework.
    const std::pair<AgentStatus, std::vector<T>> rows[] = {
        {AgentStatus::offline, {T::login}},
        {AgentStatus::active, {T::logout, T::pause, T::rework}},
        {AgentStatus::paused, {T::logout, T::resume}},
        {AgentStatus::inrework, {T::logout, T::resume}},
    };
    // Checks each status against the full list of transitions, so one permission too many fails as
    // well as a missing one.
    for (const auto& [status, allowed] : rows)
        for (auto transition : app::kAllTransitions)
            EXPECT_EQ(app::allows(status, transition),
                      std::find(allowed.begin(), allowed.end(), transition) != allowed.end())
                << velisto::rawValue(status) << " " << static_cast<int>(transition);
}

TEST(QueueValues, TitlesOfTotalsAndCounts) {
    using L = framework::L10n;
    // A total is named by its member pointer. The two pause totals share one title, as do the two
    // rework totals, and a null pointer falls back to the text for unknown.
    const std::pair<Model::Total, std::string> totals[] = {
        {&Model::sumTotalCalls, L::callCenterCallCount()},
        {&Model::sumAgentsPaused, L::callCenterPausedCount()},
        {&Model::sumAgentsReworking, L::callCenterReworkingCount()},
        {&Model::sumTotalCallsInSeconds, L::callCenterCallTime()},
        {&Model::sumTotalPauseSeconds, L::callCenterPausedCount()},
        {&Model::sumTotalReworkingSeconds, L::callCenterReworkingCount()},
        {&Model::sumActiveQueues, L::callCenterActiveQueueCount()},
        {nullptr, L::unknown()},
    };
    for (const auto& [total, title] : totals) EXPECT_EQ(Model::title(total), title);
    EXPECT_EQ(app::QueueInfo::title(&app::QueueInfo::numberWaiting), L::callCenterQueueWaiting());
    EXPECT_EQ(app::QueueInfo::title(&app::QueueInfo::numberAgents), L::callCenterQueueAgents());
    EXPECT_EQ(app::QueueInfo::title(&app::QueueInfo::numberInRework), L::callCenterQueueReworking());
    EXPECT_EQ(app::QueueInfo::title(&app::QueueInfo::numberInPaused), L::callCenterQueuePause());
    // The id is a number of the queue but not a count to display, so it has no title of its own.
    EXPECT_EQ(app::QueueInfo::title(&app::QueueInfo::id), L::unknown());
}

TEST(QueueValues, FailuresDescribeThemselvesAndLogWithoutTheAnswersWords) {
    // A status change refused for the server version: the alert names the release.
    const auto old = QueueManagerViewError::invalidServerVersion();
    const auto refused = QueueManagerViewError::transition(app::QueueFailure(old));
    // The outer error takes over the text of the failure it carries; its kind shows in the id,
    // through the prefix.
    EXPECT_EQ(refused.errorDescription(), old.errorDescription());
    EXPECT_NE(refused.errorDescription().find("2.21.3"), std::string::npos);
    EXPECT_EQ(refused.id(), "transition_" + old.errorDescription());
    // The REST error's display text; its log text is its own description,
    // except a decoding failure, whose message quotes the answer.
    const auto http = velisto::BaseRestControllerError::http({503, std::nullopt, std::nullopt, std::nullopt});
    // Display text and log text are separate: the first is localized for the user, the second is
    // the error's own description.
    EXPECT_EQ(app::QueueFailure(http).localizedDescription(), framework::localizedDescription(http));
    EXPECT_EQ(app::QueueFailure(http).logText(), http.description());
    const auto decoding = velisto::BaseRestControllerError::underlying(
        {velisto::UnderlyingError::Domain::coding, 0, "Cannot initialize AgentStatus from invalid String value \"x\"."});
    // Just the domain is left. The message holds the value "x" from the server's answer, which
    // must stay out of the log.
    EXPECT_EQ(app::QueueFailure(decoding).logText(), "underlying(coding)");
    EXPECT_EQ(app::QueueFailure(old).logText(), "invalidServerVersion");
}

TEST(QueueValues, DurationsShowHoursMinutesAndSeconds) {
    // 3725 is 3600 + 120 + 5, so 1:02:05, and 360000 s show as 100 hours without turning into
    // days. Negative, not-a-number and too large values give no text. kMax as a double rounds up
    // to 2^63, one more than the integer type holds, so converting it back would be undefined.
    const std::pair<double, std::optional<std::string>> rows[] = {
        {0, "0:00:00"},        {59, "0:00:59"},   {3725, "1:02:05"},
        {360000, "100:00:00"}, {-1, std::nullopt}, {std::nan(""), std::nullopt},
        {1e300, std::nullopt}, {static_cast<double>(kMax), std::nullopt},
    };
    for (const auto& [seconds, text] : rows) EXPECT_EQ(app::positionalDuration(seconds), text) << seconds;
}

}  // namespace
