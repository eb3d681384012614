// Start-up of the service object on a hand-pumped main loop and fake clock,
// with the HTTPS test server as the PBX.

#include <chrono>
#include <thread>

#include "ServiceTestSupport.h"
#include "app/Service/QVServiceManager/ServiceTimelines.h"
#include "app/Service/ServerKind.h"
#include "framework/Keychain/RESTUserData.h"
#include "platform/AppLifecycle.h"
#include "PbxServer.h"

namespace {

using namespace std::chrono_literals;
using qvlogging::LogLevel;

using apptest::pbx;
using apptest::serverHost;

framework::VelistoAuthToken storedToken() { return apptest::validStoredToken(); }

class Startup : public apptest::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        ASSERT_TRUE(pbx().server) << "test server did not start";
        ASSERT_TRUE(pbx().server->clearRoutes());
        ASSERT_TRUE(pbx().server->setRoute({"GET", "/velistorestservice/api/version", {}, 200, {},
                                            R"({"apiVersion":7,"buildInfos":"b","serverVersion":"s"})"}));
        ASSERT_TRUE(preferences->set("someSetting", std::string("x")).ok());
        ASSERT_TRUE(keychain->setImDataBaseKey(framework::QZKeychain::Bytes(32, 9)).ok());
        settings->preferedVerbosityLevel.setWrappedValue(qvlogging::VerbosityLevel::info);
    }

    app::ServiceEnvironment restEnvironment() {
        auto env = environment();
        env.restOptions.transport.caFile = pbx().server->caFile();
        return env;
    }

    void storeLogin(const std::string& host) {
        ASSERT_TRUE(keychain->updateRestUserData(std::make_shared<framework::RESTUserData>(host, storedToken())).ok());
    }

    void activate() { center.post(platform::AppLifecycle::kDidBecomeActive); }

    static bool waitFor(const std::function<bool()>& condition) {
        for (int i = 0; i < 500 && !condition(); ++i) std::this_thread::sleep_for(10ms);
        return condition();
    }
};

TEST_F(Startup, EmptyKeychainResetsTheDataAndMakesNoRestManager) {
    auto service = app::QVServiceManager::create(environment());

    EXPECT_TRUE(capture->has(LogLevel::error, "No OAuth Refresh Token for RestManager Fallback to RPC oauth get."));
    EXPECT_TRUE(capture->has(LogLevel::info, "No Session Available. "));
    EXPECT_EQ(service->restControllerManager(), nullptr);
    EXPECT_EQ(service->dndPushPanager().restControllerManager(), nullptr);
    EXPECT_FALSE(service->loggedIn());
    EXPECT_FALSE(preferences->integer("someSetting").has_value());
    EXPECT_TRUE(preferences->dictionaryRepresentation().empty());
    // The chat database key survives a reset.
    EXPECT_EQ(keychain->imDataBaseKey(), framework::QZKeychain::Bytes(32, 9));
    EXPECT_EQ(chat->delegates, 1);
    EXPECT_EQ(chat->localizations, 1);
    EXPECT_EQ(networkStarts, 1);
    EXPECT_EQ(&service->networkInfoManager(), &service->networkInfoManager());  // made once
    EXPECT_EQ(loggerLevels, std::vector<qvlogging::VerbosityLevel>{qvlogging::VerbosityLevel::info});

    loop->advance(10s);
    EXPECT_TRUE(logSender->reports.empty());  // no REST login, no report
}

TEST_F(Startup, LockedKeyringKeepsEveryItem) {
    storeLogin(serverHost());
    const auto before = store->items();
    keychain = makeKeychain();  // a new process: nothing cached
    store->setFailure(platform::KeychainStatus::unavailable);

    auto service = app::QVServiceManager::create(restEnvironment());
    EXPECT_EQ(service->restControllerManager(), nullptr);
    EXPECT_EQ(capture->count("No Session Available"), 0);
    EXPECT_EQ(capture->count("Keychain not readable"), 1);

    store->setFailure(std::nullopt);
    EXPECT_EQ(store->items(), before);
    EXPECT_EQ(preferences->dictionaryRepresentation().size(), 1u);
}

TEST_F(Startup, StoredLoginMakesTheRestManagerAndSchedulesItsWork) {
    storeLogin(serverHost());
    auto service = app::QVServiceManager::create(restEnvironment());

    EXPECT_EQ(app::readServerKind(*preferences), app::ServerKind::rest);
    ASSERT_NE(service->restControllerManager(), nullptr);
    EXPECT_EQ(service->restControllerManager()->basePath(), "https://" + serverHost() + "/velistorestservice");
    EXPECT_EQ(service->dndPushPanager().restControllerManager(), service->restControllerManager());
    EXPECT_TRUE(capture->has(LogLevel::info, "Using Rest Netservice"));
    EXPECT_TRUE(waitFor([&] { return settings->restControllerManagerVersion.wrappedValue() == 7; }));

    // The SIP level at 1.5 s, not before.
    loop->advance(1400ms);
    EXPECT_TRUE(sipLevels.empty());
    activate();  // before the observer exists: no refresh
    loop->runPending();
    loop->advance(100ms);
    EXPECT_EQ(sipLevels, std::vector<std::int32_t>{4});

    loop->advance(1s);  // 2.5 s: the activation observer is in place
    EXPECT_TRUE(refreshes.empty());
    for (int i = 0; i < 3; ++i) activate();
    loop->runPending();
    EXPECT_EQ(refreshes, (std::vector<bool>{false, false, false}));

    loop->advance(5900ms);
    EXPECT_TRUE(logSender->reports.empty());
    loop->advance(100ms);  // 8.5 s
    ASSERT_EQ(logSender->reports.size(), 1u);
    EXPECT_EQ(logSender->reports[0], std::make_pair(serverHost(), std::int64_t{7}));
    loop->advance(60s);
    EXPECT_EQ(logSender->reports.size(), 1u);
}

// The manager's first request leaves from the background queue (its address
// check opens the HTTP library, which held back the first window on the
// main thread): it is still sent and answered from a thread of that queue.
TEST_F(Startup, TheStoredLoginsFirstRequestIsAnsweredFromTheBackgroundQueue) {
    storeLogin(serverHost());
    auto env = restEnvironment();
    std::vector<std::function<void()>> held;
    env.background = [&held](std::function<void()> work) { held.push_back(std::move(work)); };
    auto service = app::QVServiceManager::create(env);
    ASSERT_NE(service->restControllerManager(), nullptr);
    ASSERT_FALSE(held.empty());
    std::thread queue([&held] {
        for (std::size_t i = 0; i < held.size(); ++i) held[i]();
    });
    queue.join();
    EXPECT_TRUE(waitFor([&] { return settings->restControllerManagerVersion.wrappedValue() == 7; }));
}

// With a first window to wait for, the first request (which opens the HTTP
// library and the CA store) is not sent before it is up; then it is. The
// network survey, for the chat and SIP connections that also wait for that
// window, starts after it too.
TEST_F(Startup, TheStoredLoginsFirstRequestWaitsForTheFirstWindow) {
    storeLogin(serverHost());
    ASSERT_TRUE(pbx().server->clearRequests());
    auto env = restEnvironment();
    std::vector<std::function<void()>> heldForWindow;
    env.afterFirstWindow = [&heldForWindow](std::function<void()> work) { heldForWindow.push_back(std::move(work)); };
    auto service = app::QVServiceManager::create(env);
    ASSERT_NE(service->restControllerManager(), nullptr);
    ASSERT_EQ(heldForWindow.size(), 2u);  // the version read, then the network survey
    EXPECT_EQ(networkStarts, 0);
    std::this_thread::sleep_for(200ms);
    auto requests = pbx().server->requests();
    ASSERT_TRUE(requests);
    EXPECT_TRUE(requests->empty());

    for (auto& work : heldForWindow) work();
    EXPECT_TRUE(waitFor([&] { return settings->restControllerManagerVersion.wrappedValue() == 7; }));
    EXPECT_EQ(networkStarts, 1);
}

TEST_F(Startup, StoredLoginWithoutHostClearsAndResets) {
    storeLogin("");
    auto service = app::QVServiceManager::create(restEnvironment());
    EXPECT_EQ(service->restControllerManager(), nullptr);
    EXPECT_EQ(service->dndPushPanager().restControllerManager(), nullptr);
    EXPECT_TRUE(capture->has(LogLevel::info, "No Session Available. "));
    EXPECT_EQ(keychain->restUserData(true), nullptr);
}

TEST_F(Startup, FailedVersionRequestKeepsTheStoredVersion) {
    ASSERT_TRUE(pbx().server->setRoute({"GET", "/velistorestservice/api/version", {}, 500, {}, "{}"}));
    settings->restControllerManagerVersion.setWrappedValue(3);
    storeLogin(serverHost());
    auto service = app::QVServiceManager::create(restEnvironment());
    ASSERT_NE(service->restControllerManager(), nullptr);
    EXPECT_TRUE(waitFor([&] {
        auto requests = pbx().server->requests();
        return requests && !requests->empty();
    }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(settings->restControllerManagerVersion.wrappedValue(), 3);
}

}  // namespace

namespace {

// The timeline load's marker and waiting list start empty and are changed
// only under the service object's lock.
TEST_F(Startup, TimelineLoadBookkeepingStartsEmptyAndIsGuarded) {
    auto service = app::QVServiceManager::create(environment());
    service->timelines().withTimelineLoadState([](auto& run, auto& waiting) {
        EXPECT_FALSE(run.has_value());
        EXPECT_TRUE(waiting.empty());
        run = app::ServiceTimelines::TimelineLoadRun{"A1B2", {}};
    });
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&] {
            for (int i = 0; i < 500; ++i) service->timelines().withTimelineLoadState([](auto&, auto& waiting) { waiting.push_back([] {}); });
        });
    }
    for (auto& caller : callers) caller.join();
    service->timelines().withTimelineLoadState([](auto& run, auto& waiting) {
        ASSERT_TRUE(run.has_value());
        EXPECT_EQ(run->uuid, "A1B2");
        EXPECT_EQ(waiting.size(), 2000u);
    });
}

}  // namespace
