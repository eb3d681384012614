// The two credential tests over the stored REST and RPC logins.

#include "ServiceTestSupport.h"
#include "framework/Keychain/RESTUserData.h"
#include "framework/Keychain/RPCUserData.h"
#include "testsupport/OwnProcessTest.h"

namespace {

// Checks how a service object derives its login state from the REST and RPC logins in the
// fixture's keychain. The table test stores one combination per row and compares the credential
// check, the login check with its log line, and the published state. A second test watches the
// publisher across a login, and the last pair checks the shared instance in a child process.
struct Row {
    const char* name;
    // No value means no REST login is stored, while an empty string stores a login whose host is
    // empty. The two differ: only the second is expected to have valid credentials, though neither
    // counts as logged in.
    std::optional<std::string> restHost;
    std::optional<std::string> rpcHost;
    // Absent and empty secrets are separate rows, and both are expected to be invalid even with a
    // host and session "s".
    std::optional<std::vector<std::uint8_t>> secret;
    std::string sessionID;
    bool hasValidCredentials;
    bool isLoggedIn;
    std::string line;
};

class Credentials : public apptest::ServiceFixture {};

TEST_F(Credentials, Table) {
    const std::vector<std::uint8_t> secret{1, 2};
    const std::vector<Row> rows{
        {"nothing stored", {}, {}, {}, "", false, false, "No Server Configured"},
        {"REST login", "h", {}, {}, "", true, true, "Rest Data Available. Current Version: 0"},
        {"REST login without host", "", {}, {}, "", true, false, "No Server Configured"},
        {"RPC with empty session id", {}, "h", secret, "", true, false, "Server Available but no Credentials Available"},
        {"RPC session", {}, "h", secret, "s", true, true, "RPCData Available"},
        {"RPC empty secret", {}, "h", std::vector<std::uint8_t>{}, "s", false, false,
         "Server Available but no Credentials Available"},
        {"RPC without secret", {}, "h", {}, "s", false, false, "Server Available but no Credentials Available"},
        {"RPC without host", {}, "", secret, "s", true, false, "No Server Configured"},
    };
    // One service serves all rows, so each expectation also shows that the keychain is read anew
    // and not remembered from the row before.
    auto service = app::QVServiceManager::create(environment());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::shared_ptr<framework::RESTUserData> rest;
        if (row.restHost) rest = std::make_shared<framework::RESTUserData>(*row.restHost, framework::VelistoAuthToken{});
        // A null pointer is written when the row has no login, which clears what the previous row
        // stored.
        ASSERT_TRUE(keychain->updateRestUserData(rest).ok());
        std::shared_ptr<framework::RPCUserData> rpc;
        if (row.rpcHost) rpc = std::make_shared<framework::RPCUserData>(*row.rpcHost, row.sessionID, row.secret);
        ASSERT_TRUE(keychain->setRpcUserData(rpc).ok());

        EXPECT_EQ(service->hasValidCredentials(), row.hasValidCredentials);
        // Counted after hasValidCredentials, so that only lines logged by _isLoggedIn fall into
        // the difference of exactly one.
        const auto before = capture->lines().size();
        EXPECT_EQ(service->_isLoggedIn(), row.isLoggedIn);
        const auto lines = capture->lines();
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_EQ(lines.back(), std::make_pair(qvlogging::LogLevel::error, row.line));

        service->updateLoggedIn();
        EXPECT_EQ(service->loggedIn(), row.isLoggedIn);
    }
}

TEST_F(Credentials, LoginStatePublishesOnlyChanges) {
    auto service = app::QVServiceManager::create(environment());
    std::vector<bool> seen;
    auto subscription = service->loggedInPublisher().subscribe([&](bool value) { seen.push_back(value); });
    service->updateLoggedIn();
    ASSERT_TRUE(keychain->updateRestUserData(std::make_shared<framework::RESTUserData>("h", framework::VelistoAuthToken{})).ok());
    service->updateLoggedIn();
    service->updateLoggedIn();
    // Three updates give two values: the third finds the login unchanged and adds nothing.
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

// The process's one instance, made in a process of its own: a test after
// it in the same program would find this test's instance, not its own.
TEST(CredentialsInItsProcess, SharedInstanceIsMadeOnceFromTheInstalledEnvironment) {
    auto ran = testsupport::runTestInItsOwnProcess(
        "Credentials.DISABLED_SharedInstanceIsMadeOnceFromTheInstalledEnvironment", {}, std::chrono::seconds(30));
    ASSERT_TRUE(ran) << ran.error();
}

TEST_F(Credentials, DISABLED_SharedInstanceIsMadeOnceFromTheInstalledEnvironment) {
    // Guards against a run with disabled tests enabled, where the instance would stay behind for
    // later tests in the same process.
    if (!testsupport::runsInItsOwnProcess()) GTEST_SKIP() << "the shared instance is made in a process of its own";
    // The instance outlives this test: nothing of the fixture's may dangle.
    auto env = environment();
    // The default center lives as long as the process, and the lambdas below capture nothing, so
    // neither depends on the fixture.
    env.notificationCenter = &platform::NotificationCenter::defaultCenter();
    env.startNetworkMonitoring = [] {};
    env.setSIPStackLogLevel = [](std::int32_t) {};
    env.resetLoggerLogLevel = [](qvlogging::VerbosityLevel) {};
    env.refreshAllUserData = [](bool, std::function<void()> completion) { completion(); };
    // Must precede the first sharedInstance call, which builds the instance from what is
    // installed.
    app::QVServiceManager::installEnvironment(env);
    auto first = app::QVServiceManager::sharedInstance();
    auto second = app::QVServiceManager::sharedInstance();
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->environment().keychain, keychain);
    // Two sharedInstance calls leave one delegate registration, so the setup ran once.
    EXPECT_EQ(chat->delegates, 1);
    EXPECT_EQ(first->settingsManager(), first->settingsManager());
}

}  // namespace
