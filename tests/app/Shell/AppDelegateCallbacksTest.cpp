// The delegate's platform callbacks: the push token (stored as hex, never
// logged in clear, registered 4 s later), background notifications, intents,
// and metric and diagnostic payloads — metrics posted to the HTTPS test
// server standing in for the maker's endpoint and written as files.

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "PbxServer.h"
#include "RestServiceFixture.h"
#include "ServiceTestSupport.h"
#include "app/CallProviderDelegate/CXCallEndedReason.h"
#include "app/Service/LogSendHelper.h"
#include "app/Util/Extensions/AppDelegateCallbacks.h"
#include "platform/HttpClient.h"

namespace {

using namespace std::chrono_literals;

// Drops both strings and the completion, so a real handler can be built for the identity checks
// while nothing is sent and no response ever comes back.
struct NoSender final : framework::MessageIntentSender {
    void send(const std::string&, const std::string&, std::function<void(framework::SendMessageIntentResponse)>) override {}
};

// Replaces the delegate's outside world with recorders. Immediate and delayed main-queue work both
// land on the test loop, so a deferred step happens only when a test runs or advances that loop.
class AppDelegateCallbacksTest : public apptest::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        app::AppDelegateCallbacks::Environment env;
        env.storeAppPushToken = [this](const std::string& hex) { stored.push_back(hex); };
        // Completes inside the call, so the "registered fine" line can be expected as soon as the
        // timer has fired, with no further loop turn.
        env.registerAppPushToken = [this](double sanity, std::function<void(std::string)> completion) {
            registrations.push_back({sanity, loop->clock()->now() - start});
            completion("registered fine");
        };
        env.mainQueue = [this](std::function<void()> work) { loop->post(std::move(work)); };
        env.mainAfter = [this](double seconds, std::function<void()> work) {
            // The seconds arrive as a double and are cast to the clock's own tick, which
            // truncates. A whole value such as 4.0 stays exact, and the later comparison with 4s
            // depends on that.
            loop->postAt(loop->clock()->now() + std::chrono::duration_cast<platform::Clock::duration>(
                                                    std::chrono::duration<double>(seconds)),
                         std::move(work));
        };
        env.sendMetric = [this](const std::string& json) {
            // The maker is null except in the metric upload test. The member is read when the hook
            // runs, so a test may set it after SetUp and the hook still finds it.
            if (maker) maker->sendMetric(json);
            posted.push_back(json);
        };
        env.logDirectory = [this] { return folder->path() / "Logs"; };
        // Counts up from 1, giving ids that end in 001, 002 and so on. One appended digit
        // completes the 36 characters, so the shape holds for up to nine ids in a test.
        env.newUUID = [this] { return "00000000-0000-0000-0000-00000000000" + std::to_string(++uuids); };
        env.makeSendMessageIntentHandler = [this] {
            // Counting the factory calls tells one kept handler apart from a new one made on each
            // request.
            ++handlersMade;
            return std::make_shared<framework::SendMessageIntentHandler>(std::make_shared<NoSender>());
        };
        env.logger = logger;
        callbacks = std::make_unique<app::AppDelegateCallbacks>(env);
        // Zero point for the recorded delays. It is read last, so the time stored with a
        // registration is the time since the test body began.
        start = loop->clock()->now();
    }

    // A missing folder counts as no files; without that check directory_iterator would throw for a
    // test that has written nothing yet.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        if (!std::filesystem::exists(folder->path() / "Logs")) return names;
        for (const auto& entry : std::filesystem::directory_iterator(folder->path() / "Logs"))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order, and the tests address names by index.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<app::AppDelegateCallbacks> callbacks;
    std::shared_ptr<app::LogSendHelper> maker;
    platform::Clock::time_point start;
    std::vector<std::string> stored, posted;
    std::vector<std::pair<double, platform::Clock::duration>> registrations;
    int uuids = 0;
    int handlersMade = 0;
};

TEST_F(AppDelegateCallbacksTest, TokenIsStoredAsHexAndRegisteredFourSecondsLaterNeverLoggedInClear) {
    // The bytes 0x00, 0x0f and 0x05 need their leading zeros: five bytes must give ten characters.
    // Unpadded digits would give "0fa0ff5", a different token.
    callbacks->didRegisterForRemoteNotificationsWithDeviceToken({0x00, 0x0f, 0xa0, 0xff, 0x05});
    EXPECT_EQ(stored, std::vector<std::string>{"000fa0ff05"});
    loop->runPending();
    // 3900 ms stops just short of the 4 s mark, and the next 200 ms pass it. The recorded time is
    // still exactly 4 s, because the loop's clock stands at the due time while the work runs.
    loop->advance(3900ms);
    EXPECT_TRUE(registrations.empty());
    loop->advance(200ms);
    ASSERT_EQ(registrations.size(), 1u);
    // This is the sanity value handed on to the registration, a separate number from the 4 s wait
    // before it.
    EXPECT_EQ(registrations[0].first, 3.0);
    EXPECT_EQ(registrations[0].second, 4s);
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "registered fine"));
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::verbose, "didRegister <redacted>"));
    EXPECT_EQ(capture->count("000fa0ff05"), 0);
    callbacks->didFailToRegisterForRemoteNotificationsWithError("no push here");
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::error, "didRegsitererror no push here"));
}

TEST_F(AppDelegateCallbacksTest, BackgroundNotificationCompletesAtOnceWithNewData) {
    std::vector<app::UIBackgroundFetchResult> results;
    callbacks->didReceiveRemoteNotification([&](app::UIBackgroundFetchResult r) { results.push_back(r); });
    // Comparing the whole list also catches a second completion call. The empty loop afterwards
    // shows that nothing was put off until later.
    EXPECT_EQ(results, std::vector{app::UIBackgroundFetchResult::newData});
    EXPECT_EQ(loop->pendingCount(), 0u);
}

TEST_F(AppDelegateCallbacksTest, OneSendMessageHandlerPerProcessAndNoneForOtherIntents) {
    auto first = callbacks->handlerFor(framework::SendMessageIntent{});
    auto second = callbacks->handlerFor(framework::SendMessageIntent{});
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(handlersMade, 1);
    EXPECT_EQ(callbacks->handlerFor(framework::StartCallIntent{}), nullptr);
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "Unknown Handler for intent. INStartCallIntent"));
}

TEST_F(AppDelegateCallbacksTest, ContinuedActivityIsLoggedAndAnswersTrue) {
    uikit::UserActivity activity;
    activity.activityType = "com.example.other";
    EXPECT_TRUE(callbacks->continueUserActivity(activity, nullptr));
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "Continue User Acticity com.example.other"));
}

TEST_F(AppDelegateCallbacksTest, TwoMetricPayloadsGiveTwoPostsAndTwoFiles) {
    ASSERT_TRUE(apptest::resetPbx(false)) << "test server not ready";
    auto options = app::LogSendHelper::buildOptions();
    // The client is given the test server's own CA file, since the system's certificate store
    // would not vouch for that server.
    options.baseAddress = apptest::pbx().server->baseUrl();
    options.http = platform::HttpClient::create({std::nullopt, apptest::pbx().server->caFile()});
    options.standardDefaults = preferences;
    options.sharedDefaults = settings;
    options.logger = logger;
    maker = app::LogSendHelper::create(options);
    callbacks->didReceiveMetricPayloads({R"({"m":1})", R"({"m":2})"});
    EXPECT_TRUE(posted.empty());  // uploads start on the main queue
    // The files are written within the call itself, while the uploads wait for the loop. A payload
    // is therefore on disk before its post is even attempted.
    EXPECT_EQ(files().size(), 2u);
    loop->runPending();
    EXPECT_EQ(posted.size(), 2u);
    std::vector<std::string> bodies;
    // The transfer runs in real time, so this polls for up to 300 times 10 ms, about 3 s, and
    // stops at two bodies. The list is cleared on each pass because the server's requests are read
    // again from the start.
    for (int i = 0; i < 300 && bodies.size() < 2; ++i) {
        std::this_thread::sleep_for(10ms);
        bodies.clear();
        if (auto requests = apptest::pbx().server->requests())
            for (const auto& r : *requests)
                if (r.path == "/app_metric.php" && r.method == "POST") bodies.push_back(r.body);
    }
    // The two posts may arrive in either order, so the bodies are sorted before they are compared.
    std::sort(bodies.begin(), bodies.end());
    EXPECT_EQ(bodies, (std::vector<std::string>{R"({"m":1})", R"({"m":2})"}));
    const auto names = files();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(names[0], names[1]);
    for (const auto& name : names) EXPECT_TRUE(name.ends_with(".json") && !name.ends_with("_crash.json")) << name;
    // Expects the name order to follow the payload order. A change to how names are built can
    // break this check even when both files are right.
    std::ifstream in(folder->path() / "Logs" / names[0]);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, R"({"m":1})");
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "Did receive metric Payload"));
}

TEST_F(AppDelegateCallbacksTest, DiagnosticPayloadIsAFileAndASevereLineAndNoPost) {
    // The bytes 0xff and 0xfe never occur in valid UTF-8. Such a payload still gets its file, but
    // only the readable one reaches the log.
    callbacks->didReceiveDiagnosticPayloads({R"({"crash":"SIGSEGV"})", std::string("\xff\xfe")});
    // Queued work has to run first; otherwise an empty list would only show that an upload had not
    // started yet.
    loop->runPending();
    EXPECT_TRUE(posted.empty());
    const auto names = files();
    ASSERT_EQ(names.size(), 2u);
    for (const auto& name : names) EXPECT_TRUE(name.ends_with("_crash.json")) << name;
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::severe, R"(MXDiagnosticPayload: {"crash":"SIGSEGV"})"));
    EXPECT_EQ(capture->count("MXDiagnosticPayload: "), 1);  // the invalid text is not logged
}

// The token reaches the test server through the service object's push
// manager 4 s after it arrived, never earlier.
class PushTokenAtTheServer : public apptest::RestServiceFixture {};

TEST_F(PushTokenAtTheServer, TokenIsRegisteredFourSecondsLater) {
    settings->identifierForVendorAndApp.setWrappedValue(std::string("device-1"));
    // The wildcard leaves the end of the path open, so the test fixes the method, the prefix and
    // the token in the body, but not the last segment.
    ASSERT_TRUE(apptest::route("POST", "/api/v1/pushtokens/*", 200, R"({"pushToken":"t"})"));
    start();
    // With the chat on and do-not-disturb off the token is registered, not removed.
    settings->exp_DisableChat.setWrappedValue(false);
    settings->dndMode.setWrappedValue(false);
    // Drops whatever start() sent, so that the later search sees only requests made after the
    // token arrived.
    ASSERT_TRUE(apptest::pbx().server->clearRequests());
    app::AppDelegateCallbacks::Environment env;
    env.storeAppPushToken = [this](const std::string& hex) { settings->appPushToken.setWrappedValue(hex); };
    env.registerAppPushToken = [this](double sanity, std::function<void(std::string)> completion) {
        service->dndPushPanager().registerCurrentAppPushTokenConsideringDNDAndEnabledChat(
            sanity, [completion](std::optional<framework::DNDPushManagerError> error) {
                // The manager reports success as an absent error. The text chosen here is what the
                // delegate logs, and the test waits for that line at the end.
                completion(error ? std::string("push token registration failed") : std::string("push token registered"));
            });
    };
    env.mainQueue = [](std::function<void()> work) { platform::MainQueue::async(std::move(work)); };
    env.mainAfter = [](double seconds, std::function<void()> work) {
        platform::MainQueue::asyncAfter(
            std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(seconds)), std::move(work));
    };
    env.logger = logger;
    app::AppDelegateCallbacks callbacks(env);
    callbacks.didRegisterForRemoteNotificationsWithDeviceToken({0x01, 0xab, 0x00});
    // Checked before the loop moves: the token is stored at once and only its registration is
    // delayed.
    EXPECT_EQ(settings->appPushToken.wrappedValue(), std::optional<std::string>("01ab00"));
    loop->advance(3900ms);
    // Advancing the loop takes no real time, so a request sent too early would still be on its
    // way. This pause lets it arrive and fail the check below.
    std::this_thread::sleep_for(100ms);
    // Asks the server anew on each call, which lets the wait below poll it. An unavailable list
    // counts as no requests.
    auto pushRequests = [] {
        std::vector<testsupport::RecordedRequest> found;
        if (auto all = apptest::pbx().server->requests())
            for (const auto& r : *all)
                if (r.path.find("/api/v1/pushtokens/") != std::string::npos) found.push_back(r);
        return found;
    };
    EXPECT_TRUE(pushRequests().empty());
    ASSERT_TRUE(waitAdvancing([&] { return !pushRequests().empty(); }));
    EXPECT_EQ(pushRequests()[0].method, "POST");
    EXPECT_NE(pushRequests()[0].body.find("01ab00"), std::string::npos) << pushRequests()[0].body;
    EXPECT_TRUE(waitAdvancing([&] { return capture->count("push token registered") > 0; }));
    // The token travels in the request body but must not show up in any captured log line.
    EXPECT_EQ(capture->count("01ab00"), 0);
}

TEST(CallEndReasonTexts, CodesOneToFiveAndAnUnknownCode) {
    // Code 7 has no text of its own, so it takes the fallback, which has to carry the number.
    const std::vector<std::pair<int, std::string>> rows{{1, "failed"},           {2, "remoteEnded"},
                                                        {3, "unanswered"},       {4, "answeredElsewhere"},
                                                        {5, "declinedElsewhere"}, {7, "@Unknown 7"}};
    for (const auto& [code, text] : rows) EXPECT_EQ(app::description(static_cast<app::CXCallEndedReason>(code)), text);
}

}  // namespace
