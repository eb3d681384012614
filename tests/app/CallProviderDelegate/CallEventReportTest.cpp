// Call event reports against the HTTPS test server as the push's callback:
// the answered and ended reports with their keys and date form, an error
// answer only logged, and nothing sent without a push, without a callback
// or to a bad address.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "CallProviderFakes.h"
#include "ServiceTestSupport.h"
#include "app/CallProviderDelegate/CallKitManager.h"
#include "platform/ManualRunLoop.h"
#include "testsupport/TestMainQueue.h"
#include "app/CallProviderDelegate/CallProviderEventLogger.h"
#include "testsupport/RestTestServer.h"
#include "testsupport/TestCa.h"

namespace {

using Clock = app::CallProviderEventLogger::Clock;

// Sends reports over real HTTPS to a local server that the whole suite shares, while each test
// gets a logger of its own with a fixed clock. A test stores a push under a call's UUID, reports
// the answer or the end for that UUID, and then looks at the log and at what the server recorded.
// The requests finish outside the test's control, so the tests poll in real time before they read
// the results. The last test puts the provider on a fake main queue in front of the same logger.
class CallEventReportTest : public testing::Test {
protected:
    // The pointers are released into statics because the server has to outlive the single test;
    // TearDownTestSuite deletes them.
    static void SetUpTestSuite() {
        auto createdCa = testsupport::TestCa::create();
        ASSERT_TRUE(createdCa);
        ca = std::move(*createdCa).release();
        auto started = testsupport::RestTestServer::start(*ca);
        ASSERT_TRUE(started);
        server = std::move(*started).release();
    }
    static void TearDownTestSuite() {
        // The server was started from the CA, so it goes first. If the set-up stopped early, the
        // pointers are still null and delete does nothing.
        delete server;
        delete ca;
    }
    void SetUp() override {
        ASSERT_TRUE(server->clearRoutes());
        ASSERT_TRUE(server->clearRequests());
        logger->add(capture);
        app::CallProviderEventLogger::Environment env;
        env.http = platform::HttpClient::create({std::nullopt, server->caFile()});
        env.systemVersion = "6.8.0";
        env.modelName = "x86_64";
        env.appVersion = "3.1";
        // The 250 ms in the fixed time let a test see that the fraction of a second reaches the
        // report.
        env.now = [] { return Clock::time_point(std::chrono::milliseconds(1'765'962'000'250)); };
        env.logger = logger;
        reports = std::make_shared<app::CallProviderEventLogger>(std::move(env));
    }
    void storePush(const sip::UUID& uuid, const std::string& json) {
        auto push = app::ServerCallPushDictionary::decode(json);
        ASSERT_TRUE(push.ok());
        // The push takes Clock::now(), not env.now, so only the reports' own dates can be compared
        // with the fixed time.
        reports->store({std::make_shared<app::ServerCallPushDictionary>(push.value()), uuid, Clock::now(), std::nullopt, {}});
    }
    bool waitForLog(const std::string& text) {
        // Waits at most 500 x 10 ms = 5 s and stops as soon as the text is there.
        for (int i = 0; i < 500 && capture->count(text) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return capture->count(text) > 0;
    }
    std::vector<testsupport::RecordedRequest> received() {
        auto list = server->requests();
        // A failed query becomes an empty list, so callers can test the size without checking for
        // an error first.
        return list ? *list : std::vector<testsupport::RecordedRequest>{};
    }

    static inline testsupport::TestCa* ca = nullptr;
    static inline testsupport::RestTestServer* server = nullptr;
    std::shared_ptr<qvlogging::Logger> logger = qvlogging::Logger::create("report-test");
    std::shared_ptr<apptest::LogCapture> capture = std::make_shared<apptest::LogCapture>();
    std::shared_ptr<app::CallProviderEventLogger> reports;
};

TEST_F(CallEventReportTest, AnsweredAndEndedReportsReachTheCallback) {
    ASSERT_TRUE(server->setRoute({"POST", "/report", {}, 200, {}, "ok"}));
    const auto uuid = sip::UUID::random();
    storePush(uuid, R"({"callernum":"201","sipaccount":"a","xvlcallid":"42","callback":")" + server->baseUrl() +
                        R"(/report"})");
    reports->callAnswered(uuid);
    reports->callEnded(uuid, "Hangup");
    ASSERT_TRUE(waitForLog("CallProviderEventLogger: Callback with data: 2 resposne status 200"));
    // The log line awaited above proves one finished report; the other may still be on its way, so
    // up to 2 s more are allowed for it.
    for (int i = 0; i < 200 && received().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto requests = received();
    ASSERT_EQ(requests.size(), 2u);
    // The two reports may arrive in either order, so the ended one is found by a key the answered
    // one lacks.
    const auto ended = std::find_if(requests.begin(), requests.end(), [](const auto& r) {
        return r.body.find("callEndReason") != std::string::npos;
    });
    ASSERT_NE(ended, requests.end());
    EXPECT_EQ(ended->method, "POST");
    const auto json = nlohmann::json::parse(ended->body);
    EXPECT_EQ(json["uuid"], uuid.toString());
    EXPECT_EQ(json["vlCallID"], "42");
    EXPECT_EQ(json["callEndReason"], "Hangup");
    EXPECT_EQ(json["system"], "iOS");
    EXPECT_EQ(json["sV"], "6.8.0");
    EXPECT_EQ(json["modelName"], "x86_64");
    EXPECT_EQ(json["aV"], "3.1");
    // Keys are matched letter by letter. The answered report below must contain this same
    // spelling; with another one, this check would pass without testing anything.
    EXPECT_FALSE(json.contains("dateCallAnswerd"));
    EXPECT_FALSE(json.contains("dateIncomingPush"));
    EXPECT_EQ(json["dateCallEnded"], app::CallProviderEventLogger::formatDate(
                                         Clock::time_point(std::chrono::milliseconds(1'765'962'000'250))));
    const std::string date = json["dateCallEnded"];
    // 10 for the date, 1 for the T, 8 for the time and 4 for the fraction make 23, so the sign is
    // at index 23 and the offset brings the total to 28. The assertion stops the test before a
    // shorter string is indexed.
    ASSERT_EQ(date.size(), 28u);  // yyyy-MM-ddTHH:mm:ss.SSS+hhmm
    EXPECT_NE(date.find(".250"), std::string::npos);
    EXPECT_TRUE(date[23] == '+' || date[23] == '-');
    // With exactly two requests the other one is at index 1 if the ended report came first, else
    // at 0.
    const auto answered = nlohmann::json::parse(requests[ended == requests.begin() ? 1 : 0].body);
    EXPECT_TRUE(answered.contains("dateCallAnswerd"));
    EXPECT_FALSE(answered.contains("dateCallEnded"));
}

TEST_F(CallEventReportTest, AnErrorAnswerIsOnlyLogged) {
    ASSERT_TRUE(server->setRoute({"POST", "/report", {}, 500, {}, ""}));
    const auto uuid = sip::UUID::random();
    storePush(uuid, R"({"callernum":"201","sipaccount":"a","xvlcallid":"42","callback":")" + server->baseUrl() +
                        R"(/report"})");
    reports->callEnded(uuid, "Hangup");
    ASSERT_TRUE(waitForLog("resposne status 500 error: -"));
    EXPECT_EQ(received().size(), 1u);
}

TEST_F(CallEventReportTest, NoPushNoCallbackOrABadAddressSendNothing) {
    reports->callEnded(sip::UUID::random(), "Hangup");
    // Read without waiting: the decision not to send is logged before callEnded returns.
    EXPECT_EQ(capture->count("CallProviderEventLogger: No Info for callback. do nothing"), 1);

    const auto noCallback = sip::UUID::random();
    // A push without a callback still decodes; its absence matters when a report is due.
    storePush(noCallback, R"({"callernum":"201","sipaccount":"a","xvlcallid":"42"})");
    reports->callAnswered(noCallback);
    EXPECT_EQ(capture->count("CallProviderEventLogger: No Callback for Callback. Do Nothing"), 1);

    // An empty text, one without a scheme, a scheme other than HTTP and an address without a host:
    // each is refused and logged once, hence the 4 below.
    for (const char* bad : {"", "not an address", "file:///etc/passwd", "https://"}) {
        const auto uuid = sip::UUID::random();
        storePush(uuid, std::string(R"({"callernum":"201","sipaccount":"a","xvlcallid":"42","callback":")") + bad + "\"}");
        reports->callEnded(uuid, "Hangup");
    }
    EXPECT_EQ(capture->count("CallProviderEventLogger: Missformated callback. Do Nothing"), 4);
    // Gives a request sent by mistake time to arrive; without the pause the empty list would prove
    // little.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(received().empty());
}

// The provider's answer and end actions are what send the two reports.
TEST_F(CallEventReportTest, TheProvidersAnswerAndEndActionsSendTheReports) {
    ASSERT_TRUE(server->setRoute({"POST", "/report", {}, 200, {}, "ok"}));
    const auto uuid = sip::UUID::random();
    storePush(uuid, R"({"callernum":"201","sipaccount":"a","xvlcallid":"42","callback":")" + server->baseUrl() +
                        R"(/report"})");
    testsupport::TestMainQueue mainQueue;
    auto loop = mainQueue.loop();
    auto sip = std::make_shared<apptest::FakeCallProviderSIPLink>();
    sip->add(uuid, true);
    auto system = app::CXCallSystem::create(std::make_shared<apptest::RecordingAudioSession>());
    app::CallKitManager::Environment env;
    env.system = system;
    env.sip = sip;
    env.callHandlingViewModel = std::make_shared<app::CallHandlingViewModel>(sip);
    env.eventLogger = reports;
    // Background work goes to the main queue, so loop->advance runs it on this thread.
    env.background = [](std::function<void()> work) { platform::MainQueue::async(std::move(work)); };
    env.logger = logger;
    auto manager = app::CallKitManager::create(std::move(env));
    system->reportNewIncomingCall(uuid, {});
    // The answer has to be completed before the end is requested, so each action gets its own
    // transaction and a second of fake time.
    for (std::shared_ptr<app::CXAction> action :
         {std::shared_ptr<app::CXAction>(std::make_shared<app::CXAnswerCallAction>(uuid)),
          std::shared_ptr<app::CXAction>(std::make_shared<app::CXEndCallAction>(uuid))}) {
        system->request({sip::UUID::random(), {action}}, nullptr);
        loop->advance(std::chrono::seconds(1));
        EXPECT_EQ(action->state(), app::CXAction::State::fulfilled);
    }
    // The audio starts with the answer and stops after the hang-up, when the system has no call
    // left.
    EXPECT_EQ(sip->names(), (std::vector<std::string>{"startAudio", "answer", "hangup", "stopAudio"}));
    // The manager posts to the main queue, so it goes before the queue is uninstalled. The reports
    // do not need that queue and are awaited in real time afterwards.
    manager.reset();
    platform::MainQueue::uninstall();
    ASSERT_TRUE(waitForLog("CallProviderEventLogger: Callback with data: 2 resposne status 200"));
    for (int i = 0; i < 200 && received().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto requests = received();
    ASSERT_EQ(requests.size(), 2u);
    int ended = 0;
    for (const auto& request : requests) {
        const auto json = nlohmann::json::parse(request.body);
        EXPECT_EQ(json["vlCallID"], "42");
        // Adds 1 for the report with the reason; a total of 1 out of two requests means the other
        // is not a second end report.
        ended += json.contains("callEndReason") && json["callEndReason"] == "Hangup";
    }
    EXPECT_EQ(ended, 1);
}

}  // namespace
