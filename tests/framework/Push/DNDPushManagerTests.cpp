// Push-token registration against the HTTPS test server.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../../VelistoRestConnector/core/RestTestEnvironment.h"
#include "VelistoRestConnector/RestControllerManager.h"
#include "framework/Edition/CalvoriaConfig.h"
#include "framework/Push/DNDPushManager.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "framework/UserDefaults/SharedDefaultsAccess.h"
#include "platform/DefaultsSuite.h"
#include "testsupport/PassThroughRestOwner.h"
#include "testsupport/TempDir.h"

namespace {

using framework::AccountSuffix;
using framework::DNDPushManager;
using framework::DNDPushManagerError;
using velisto::PushTokenTypeModel;
using Case = DNDPushManagerError::Case;
using Outcome = std::optional<DNDPushManagerError>;

// The shared server stops before the program's statics go: the test
// watchdog it registers with is a static made after it.
class StopSharedServer final : public ::testing::Environment {
public:
    // gtest calls this after the last test while the program is still running, which is what puts
    // it ahead of static destruction. The log pointer is checked because it may be empty.
    void TearDown() override {
        auto& shared = velisto::testing::shared();
        if (shared.log) qvlogging::LoggerProvider::shared()->remove(shared.log);
        shared.server.reset();
        shared.ca.reset();
    }
};
// AddGlobalTestEnvironment takes ownership of the object, so nothing here deletes it. The variable
// exists only so that the call runs during static initialisation, before the tests start.
[[maybe_unused]] const auto* const kStopSharedServer = ::testing::AddGlobalTestEnvironment(new StopSharedServer);

// These values come back in the expected requests: the identifier as the front of
// "org.example.calvoria.app.prod" and of the watch's app ID, the 5 in "id-5".
framework::EditionValues edition() {
    framework::EditionValues values;
    values.mainAppIdentifier = "org.example.calvoria";
    values.pushType = 5;
    return values;
}

// Runs the manager against the HTTPS test server, with its timer and its intent donation replaced
// by recorders. Tests change defaults_, suffix_ or a route between calls and the manager sees the
// change, because its environment holds pointers and lambdas that lead back into the fixture. A
// manager must therefore not outlive the test that made it.
class DNDPushManagerTest : public velisto::testing::RestServerTest {
protected:
    void SetUp() override {
        // Comes first because base(), transport() and route(), used further down, belong to the
        // base class.
        RestServerTest::SetUp();
        auto dir = testsupport::TempDir::create("push");
        ASSERT_TRUE(dir.ok());
        dir_ = std::make_unique<testsupport::TempDir>(std::move(dir.value()));
        const auto container = dir_->path() / "group";
        std::filesystem::create_directories(container);
        auto suite = platform::DefaultsSuite::atPath(container / "Preferences" / "group.json");
        defaults_ = std::make_unique<framework::SharedDefaults>(
            std::make_shared<framework::SharedDefaultsAccess>(suite, container));
        // This device ID becomes part of each request path, as in
        // "/api/v1/pushtokens/dev-1/iOSApp".
        defaults_->identifierForVendorAndApp.setWrappedValue(std::string("dev-1"));
        auto clock = velisto::WallClock::system();
        facade_ = velisto::RestControllerManager::create(base(), velisto::testing::tokenExpiringIn(clock, 3600, "acc"),
                                                         owner_, {transport(), clock});
        // Both methods succeed by default. A test that needs a failure routes the same pattern
        // again, and the later route then answers.
        route("POST", "/api/v1/pushtokens/*", 200, "{}");
        route("DELETE", "/api/v1/pushtokens/*", 204, "");
    }

    // Takes the facade as a parameter so that a test can pass null and see how the manager fails
    // without one.
    DNDPushManager manager(std::shared_ptr<velisto::RestControllerManager> facade) {
        DNDPushManager::Environment env;
        env.defaults = defaults_.get();
        env.config = &config_;
        // Read at the time of the call, so a test can set suffix_ after the manager has been made.
        env.sipSuffix = [this] { return suffix_; };
        env.schedule = [this](std::chrono::milliseconds delay, std::function<void()> work) {
            // Nothing waits here: the delay is noted for checking and the work lies in scheduled_
            // until drain() runs it.
            delays_.push_back(delay);
            scheduled_.push_back(std::move(work));
        };
        env.donate = [this](const framework::DNDChangeIntent& intent) -> std::optional<std::string> {
            // Keeps the state as a number so that tests can compare plain integers. Returning
            // nullopt reports a donation without an error.
            donated_.push_back(static_cast<int>(intent.dndState));
            return std::nullopt;
        };
        return DNDPushManager(std::move(facade), env);
    }
    DNDPushManager manager() { return manager(facade_); }

    void drain() {
        // The list is moved out before it is walked, so work that schedules more work does not
        // change the vector under the loop. Such additions wait for the next drain().
        auto work = std::move(scheduled_);
        scheduled_.clear();
        for (auto& w : work) w();
    }

    template <class Call>
    Outcome outcomeOf(Call call) {
        // Turns a callback into a return value: start the call, run what it scheduled, then wait
        // for the outcome.
        velisto::testing::Waiter<Outcome> waiter;
        call(waiter.callback());
        // Without this a delayed call would not reach its callback, since no real timer runs the
        // stored work, and get() would wait in vain.
        if (!scheduled_.empty()) drain();
        return waiter.get();
    }

    std::vector<std::string> requestLines() {
        std::vector<std::string> lines;
        // Cuts the service's prefix by its length, so "/velistorestservice/api/v1/x" is listed as
        // "/api/v1/x". A path shorter than the prefix would make substr throw.
        for (const auto& r : sent()) lines.push_back(r.method + " " + r.path.substr(std::string("/velistorestservice").size()));
        return lines;
    }

    // Declared before defaults_ and therefore destroyed after it: the directory outlives the
    // settings whose file lies in it.
    std::unique_ptr<testsupport::TempDir> dir_;
    std::unique_ptr<framework::SharedDefaults> defaults_;
    framework::CalvoriaConfig config_{edition()};
    std::shared_ptr<testsupport::PassThroughRestOwner> owner_ = std::make_shared<testsupport::PassThroughRestOwner>();
    std::shared_ptr<velisto::RestControllerManager> facade_;
    std::optional<AccountSuffix> suffix_;
    std::vector<std::chrono::milliseconds> delays_;
    std::vector<std::function<void()>> scheduled_;
    std::vector<int> donated_;
};

TEST_F(DNDPushManagerTest, DoNotDisturbOrDisabledChatRemoveTheAppToken) {
    auto m = manager();
    defaults_->dndMode.setWrappedValue(true);
    // The 3 is a delay in seconds that applies to registering. Removal does not use it, as the
    // empty delays_ at the end shows.
    EXPECT_EQ(outcomeOf([&](auto done) { m.registerCurrentAppPushTokenConsideringDNDAndEnabledChat(3, done); }),
              std::nullopt);
    defaults_->dndMode.setWrappedValue(false);
    // Do-not-disturb is switched off first, so the second DELETE can only come from the disabled
    // chat.
    defaults_->exp_DisableChat.setWrappedValue(true);
    EXPECT_EQ(outcomeOf([&](auto done) { m.registerCurrentAppPushTokenConsideringDNDAndEnabledChat(3, done); }),
              std::nullopt);
    EXPECT_EQ(requestLines(), (std::vector<std::string>{"DELETE /api/v1/pushtokens/dev-1/iOSApp",
                                                        "DELETE /api/v1/pushtokens/dev-1/iOSApp"}));
    EXPECT_TRUE(delays_.empty());
}

TEST_F(DNDPushManagerTest, AppTokenLeavesAfterItsDelay) {
    auto m = manager();
    defaults_->dndMode.setWrappedValue(false);
    // No app token is cached yet, so the call ends in an error without a request. The arrow reads
    // the optional directly and counts on an error being there.
    EXPECT_EQ(outcomeOf([&](auto done) { m.registerCurrentAppPushTokenConsideringDNDAndEnabledChat(3, done); })->kind,
              Case::invalidApplicationState);
    EXPECT_TRUE(log().anyContains("Could not Register Push Token. No Pushtoken in Cache"));
    EXPECT_TRUE(requestLines().empty());

    defaults_->appPushToken.setWrappedValue(std::string("a1b2"));
    defaults_->currentOmemoDeviceID.setWrappedValue(std::string("4711"));
    velisto::testing::Waiter<Outcome> waiter;
    // Uses a waiter of its own instead of outcomeOf, because the test has to look between
    // scheduling and sending: 0.1 seconds must arrive as 100 milliseconds, with no request until
    // drain().
    m.registerCurrentAppPushTokenConsideringDNDAndEnabledChat(0.1, waiter.callback());
    ASSERT_EQ(delays_, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(100)});
    EXPECT_TRUE(requestLines().empty());
    drain();
    EXPECT_EQ(waiter.get(), std::nullopt);
    const auto requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/velistorestservice/api/v1/pushtokens/dev-1/iOSApp");
    // Both sides are parsed, so the order of members and the spacing do not matter.
    EXPECT_EQ(nlohmann::json::parse(requests[0].body),
              nlohmann::json::parse(
                  R"({"appPushId":"org.example.calvoria.app.prod","omemoDeviceId":"4711","pushToken":"a1b2"})"));
}

TEST_F(DNDPushManagerTest, VoipTokenIsTheCachedOne) {
    auto m = manager();
    defaults_->dndMode.setWrappedValue(false);
    // Fails because suffix_ is still empty; the token passed in does not help.
    EXPECT_EQ(outcomeOf([&](auto done) { m.updateVoipPushToken(std::string("ignored"), done); })->kind,
              Case::invalidApplicationState);
    suffix_ = AccountSuffix::c;
    // The argument is not what gets sent. No VoIP token is cached at this point, so the first
    // request carries an empty pushToken and the call still succeeds.
    EXPECT_EQ(outcomeOf([&](auto done) { m.updateVoipPushToken(std::string("ignored"), done); }), std::nullopt);
    defaults_->voipPushToken.setWrappedValue(std::string("voip-1"));
    // The suffix given here decides the device, not suffix_, which still holds c: the second
    // request names PhoneA, the first PhoneC.
    EXPECT_EQ(outcomeOf([&](auto done) { m.sendVOIPTokenViaRest(facade_, AccountSuffix::a, done); }), std::nullopt);
    const auto requests = sent();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/velistorestservice/api/v1/pushtokens/dev-1/iOSVoIP");
    }
    EXPECT_EQ(nlohmann::json::parse(requests[0].body),
              nlohmann::json::parse(R"({"appPushId":"id-5","pushToken":"","sipDevice":"PhoneC"})"));
    EXPECT_EQ(nlohmann::json::parse(requests[1].body),
              nlohmann::json::parse(R"({"appPushId":"id-5","pushToken":"voip-1","sipDevice":"PhoneA"})"));

    // With do-not-disturb on the VoIP token is deleted instead.
    defaults_->dndMode.setWrappedValue(true);
    // Replaces the default reply, so the removal that follows meets a server error.
    route("DELETE", "/api/v1/pushtokens/*", 500, "{}");
    const auto failed = outcomeOf([&](auto done) { m.updateVoipPushToken(std::nullopt, done); });
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, Case::netServiceError);
    ASSERT_TRUE(failed->restError);
    // The REST error travels inside the manager's own error, so a caller can still read the HTTP
    // status.
    EXPECT_EQ(failed->restError->statusCode(), 500);
    EXPECT_TRUE(log().anyContains("Error in Updating PushToken: "));
}

TEST_F(DNDPushManagerTest, MissingDataFailsBeforeAnyRequest) {
    // The same missing facade is reported differently: registering gives invalidServerVersion,
    // removing and the VoIP update give noUserData.
    auto noFacade = manager(nullptr);
    defaults_->dndMode.setWrappedValue(false);
    defaults_->appPushToken.setWrappedValue(std::string("a1"));
    EXPECT_EQ(outcomeOf([&](auto done) { noFacade.registerAppPushToken("a1", 0, done); })->kind,
              Case::invalidServerVersion);
    EXPECT_EQ(outcomeOf([&](auto done) { noFacade.removePushToken(PushTokenTypeModel::iosapp, done); })->kind,
              Case::noUserData);
    // Needed to get past the check for a suffix, which would otherwise end the call with
    // invalidApplicationState.
    suffix_ = AccountSuffix::b;
    EXPECT_EQ(outcomeOf([&](auto done) { noFacade.updateVoipPushToken(std::nullopt, done); })->kind, Case::noUserData);

    auto m = manager();
    // From here the facade is there and only the device ID is missing, which has an error of its
    // own.
    defaults_->identifierForVendorAndApp.setWrappedValue(std::nullopt);
    EXPECT_EQ(outcomeOf([&](auto done) { m.registerAppPushToken("a1", 0, done); })->kind, Case::couldNotAccessDeviceID);
    EXPECT_EQ(outcomeOf([&](auto done) { m.removePushToken(PushTokenTypeModel::iosvoip, done); })->kind,
              Case::couldNotAccessDeviceID);
    EXPECT_EQ(outcomeOf([&](auto done) { m.sendVOIPTokenViaRest(facade_, AccountSuffix::a, done); })->kind,
              Case::couldNotAccessDeviceID);
    // This call has no callback for an error, so missing data shows as nullopt.
    EXPECT_EQ(m.watchPushInfo(), std::nullopt);
    EXPECT_TRUE(requestLines().empty());
}

TEST_F(DNDPushManagerTest, LogoutRemovesBothTokensAndLogsEachFailure) {
    auto m = manager();
    // An empty list has nothing to remove and counts as done. The request list below, with two
    // entries, confirms that it sent nothing.
    EXPECT_EQ(outcomeOf([&](auto done) { m.removePushToken(std::vector<PushTokenTypeModel>{}, done); }), std::nullopt);
    route("DELETE", "/api/v1/pushtokens/*", 503, "{}");
    // Both removals get a 503, yet the outcome is nullopt: a failure is logged with its token type
    // and does not keep the next token from being tried.
    EXPECT_EQ(outcomeOf([&](auto done) { m.removePushToken(DNDPushManager::allTokenTypesUsedByApp(), done); }),
              std::nullopt);
    EXPECT_EQ(requestLines(), (std::vector<std::string>{"DELETE /api/v1/pushtokens/dev-1/iOSApp",
                                                        "DELETE /api/v1/pushtokens/dev-1/iOSVoIP"}));
    EXPECT_TRUE(log().anyContains("Could not remove the push token iOSApp"));
    EXPECT_TRUE(log().anyContains("Could not remove the push token iOSVoIP"));
}

TEST_F(DNDPushManagerTest, DoNotDisturbOnTheDesktopIsTheSettingAlone) {
    auto m = manager();
    const auto info = m.watchPushInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->appID, "org.example.calvoria.watch.prod");
    EXPECT_EQ(info->deviceID, "dev-1");

    std::vector<Outcome> outcomes;
    // Records without a lock, and the outcomes are compared right after the calls, so setDND has
    // to call back before it returns.
    auto record = [&](Outcome o) { outcomes.push_back(o); };
    // The second argument decides about donating: this call passes false and leaves no entry. The
    // next two donate, on as 1 and off as 2, which gives {1, 2}.
    m.setDND(false, false, record);
    m.setDND(true, true, record);
    m.setDND(false, true, record);
    EXPECT_EQ(outcomes, (std::vector<Outcome>(3, std::nullopt)));
    EXPECT_FALSE(defaults_->dndMode.wrappedValue());
    EXPECT_EQ(donated_, (std::vector<int>{1, 2}));
    EXPECT_TRUE(log().anyContains(" Did donate"));

    // Switches from several threads end with the one made last.
    std::vector<std::thread> threads;
    // i is captured by value because the loop goes on changing it while the threads run. The empty
    // callback shows that a caller may leave it out.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { m.setDND(i % 2 == 0, false, {}); });
    for (auto& t : threads) t.join();
    // Made after the joins, so this switch is the last one whatever order the threads ran in.
    m.setDND(true, false, {});
    EXPECT_TRUE(defaults_->dndMode.wrappedValue());
    EXPECT_TRUE(requestLines().empty());
}

}  // namespace
