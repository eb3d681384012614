// The desktop's SIP registration road end to end: the SIP layer started as
// the program starts it, the service object logged in at the HTTPS test
// PBX, IP telephony enabled from the authentication info, and kamailio as
// the registrar that challenges the account's user.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../pjsipkit/Eventually.h"
#include "ErrorStoreForTests.h"
#include "PbxRequests.h"
#include "PbxServer.h"
#include "ServiceTestSupport.h"
#include "ProgramLayer.h"
#include "VelistoRestConnector/SipControllerRestController.h"
#include "app/Models/AppErrorStateStore.h"
#include "framework/Keychain/RESTUserData.h"
#include "platform/AppLifecycle.h"
#include "testsupport/KamailioServer.h"

namespace {

using namespace std::chrono_literals;
using apptest::pbx;
using apptest::route;
using R = app::RegisterAccountReason;
using sipcoretest::eventually;

// Runs the registration against real servers on this machine: a fresh kamailio for each test and
// the HTTPS test PBX, whose routed authentication info tells the service where to register and
// with which password. The fixture starts the servers first, then the SIP layer, then the service,
// and takes the last two down in reverse. Registration goes on after the enabling callback, so the
// tests poll for its outcome and count REGISTER lines in kamailio's log. One test follows the way
// from enabling to switching off, the other the retries after a refused password.
constexpr const char* kSipUser = "anna7a";
constexpr const char* kSipPassword = "Chat-Pw7";

// `password` goes into `imPassword`, while `sipPassword` is always "x"; a registration that
// kamailio accepts therefore shows that the former was used. With port 5070 the server reads
// "localhost:5070". The values are inserted unescaped, so a password with a quote or backslash
// would break the JSON.
std::string authInfoAnswer(std::uint16_t port, const std::string& password) {
    return R"({"attachmentServer":"f","customerId":0,"displayName":"Anna","imPassword":")" + password +
           R"(","imServer":"chat","imUserName":"anna","sipPassword":"x","sipServer":"localhost:)" + std::to_string(port) +
           R"(","sipUserName":")" + kSipUser + R"(","wsUrl":"w"})";
}

// Members are destroyed in reverse order of declaration, so `service`, the last one, goes before
// the notification center and error store that it gets as raw pointers. Keep it below them.
class DesktopRegistration : public testing::Test {
protected:
    void SetUp() override {
        auto created = testsupport::TestCa::create();
        ASSERT_TRUE(created) << created.error();
        ca = std::move(*created);
        auto server = testsupport::KamailioServer::start(*ca, {.user = kSipUser, .password = kSipPassword});
        ASSERT_TRUE(server) << server.error();
        kamailio = std::move(*server);
        ASSERT_TRUE(apptest::resetPbx()) << "test server not ready";

        auto dir = testsupport::TempDir::create("appsip");
        ASSERT_TRUE(dir) << dir.error();
        data.emplace(std::move(*dir));
        platform::AppLifecycle::shared().set(platform::AppState::active);
        layer = std::make_unique<callstest::ProgramLayer>(data->path());
        ASSERT_TRUE(layer->startedOk);

        // Attached before the keychain, error store and service get the logger, so that the search
        // for the password in the log covers their lines too.
        logger->add(capture);
        keychain = apptest::makeMemoryKeychain(store, logger);
        // The error store and the service share this one settings object. Its file lies in the
        // temporary directory, so a run leaves the user's own settings alone.
        settings = std::make_shared<framework::SharedDefaults>(std::make_shared<framework::SharedDefaultsAccess>(
            platform::DefaultsSuite::atPath(data->path() / "shared.json"), std::nullopt));
        errors = apptest::makeErrorStore(settings, logger, center);
        // Host and token are stored before the service is created, which is why neither test has a
        // login step.
        ASSERT_TRUE(keychain->updateRestUserData(
                                std::make_shared<framework::RESTUserData>(apptest::serverHost(), apptest::validStoredToken()))
                        .ok());
        app::ServiceEnvironment env;
        env.keychain = keychain;
        env.standardDefaults = platform::DefaultsSuite::atPath(data->path() / "standard.json");
        env.sharedDefaults = settings;
        env.logger = logger;
        env.notificationCenter = &center;
        env.startNetworkMonitoring = [] {};
        // Loads nothing but still calls the completion, so that a caller waiting for the refresh
        // can go on.
        env.refreshAllUserData = [](bool, std::function<void()> completion) { completion(); };
        // The PBX's certificate is checked against its own CA file; the `ca` created above is only
        // handed to kamailio.
        env.restOptions.transport.caFile = pbx().server->caFile();
        env.errorStateStore = errors.get();
        env.deviceName = [] { return std::string("ThinkStation P3"); };
        env.desktopBuild = true;
        service = app::QVServiceManager::create(env);
    }
    void TearDown() override {
        // The logs are written before the resets, while the layer still exists. `SetUp` creates
        // the layer after kamailio, so a non-null `layer` also means that `kamailio` can be used,
        // even if `SetUp` stopped early.
        if (HasFailure() && layer) {
            layer->dumpLog();
            std::cerr << kamailio->logTail(60) << "\n";
        }
        service.reset();
        layer.reset();
        // The lifecycle object is shared by the whole process, so the state set in `SetUp` would
        // otherwise carry over into the next test.
        platform::AppLifecycle::shared().set(platform::AppState::background);
    }
    // Counts from the start of this test's kamailio. The number only grows, so a caller interested
    // in a time span has to subtract an earlier count.
    int registersSeen() const {
        const auto text = kamailio->process().stderrText();
        int n = 0;
        for (auto at = text.find("REGISTER received for"); at != std::string::npos; at = text.find("REGISTER received for", at + 1))
            ++n;
        return n;
    }
    bool registered() {
        auto account = service->account();
        return account && account->hasRegistration();
    }

    std::unique_ptr<testsupport::TestCa> ca;
    std::unique_ptr<testsupport::KamailioServer> kamailio;
    std::optional<testsupport::TempDir> data;
    std::unique_ptr<callstest::ProgramLayer> layer;
    std::shared_ptr<platform::MemoryKeychain> store = std::make_shared<platform::MemoryKeychain>();
    std::shared_ptr<qvlogging::Logger> logger = qvlogging::Logger::create("app-sip-test");
    std::shared_ptr<apptest::LogCapture> capture = std::make_shared<apptest::LogCapture>();
    std::shared_ptr<framework::QZKeychain> keychain;
    std::shared_ptr<framework::SharedDefaults> settings;
    platform::NotificationCenter center;
    std::unique_ptr<app::AppErrorStateStore> errors;
    std::shared_ptr<app::QVServiceManager> service;
};

TEST_F(DesktopRegistration, EnablingRegistersAtKamailioAndNamesTheDevice) {
    ASSERT_TRUE(route("GET", "/api/v1/auth-info", 200, authInfoAnswer(kamailio->tcpPort(), kSipPassword)));
    // The listed device has another user agent but the same readable name as `env.deviceName`
    // returns, which forces the service to choose a different name further down.
    ASSERT_TRUE(route("GET", "/api/v1/sip/accounts", 200,
                      R"([{"userName":"anna7a","userAgent":"Other","readableName":"ThinkStation P3"}])"));
    ASSERT_TRUE(route("PUT", "/api/v1/sip/provisioning/PhoneA", 200, R"({"device":"PhoneA","readableName":"n"})"));

    apptest::Waiter<app::QVServiceManager::SIPDataResult> enabled;
    service->enableSIPForMac(enabled.callback());
    auto result = enabled.get();
    // Two levels: the outer value says that the callback came, the inner one is the error and is
    // empty on success.
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result) << (*result)->message();

    ASSERT_TRUE(eventually([&] { return registered(); }, 20s));
    EXPECT_GE(registersSeen(), 1);
    EXPECT_TRUE(sip::SIPAccountManager::shared()->connected());
    EXPECT_EQ(service->account()->username(), std::optional<std::string>(kSipUser));

    // The readable name: the server already lists a device of this name.
    ASSERT_TRUE(eventually([&] { return service->restControllerManager()->with(velisto::RestControllerVersion::version4) != nullptr; }));
    apptest::Waiter<app::QVServiceManager::ServiceResult> named;
    service->updateReadableName(named.callback());
    auto naming = named.get();
    ASSERT_TRUE(naming);
    EXPECT_FALSE(*naming);
    const auto puts = apptest::pbxRequestsTo("PUT", "/api/v1/sip/provisioning/PhoneA");
    ASSERT_EQ(puts.size(), 1u);
    // The `json` delimiter is needed because the text itself contains a closing bracket followed
    // by a quote, which would end a plain raw string.
    EXPECT_NE(puts[0].body.find(R"json("readableName":"ThinkStation P3 (Calvoria)")json"), std::string::npos) << puts[0].body;

    // IP telephony off: every account removed, the SIP area not enabled.
    apptest::Waiter<app::QVServiceManager::ServiceResult> removed;
    service->removeMobileSipProvisioning(false, removed.callback());
    // Checks only that the callback came, not what it reported.
    ASSERT_TRUE(removed.get());
    std::this_thread::sleep_for(300ms);  // past the 0.2 s interval of the request below
    service->registerSIPAccount(R::userInteractionDataChange);
    ASSERT_TRUE(eventually([&] { return sip::SIPAccountManager::shared()->allAccounts().empty(); }));
    ASSERT_TRUE(eventually([&] { return errors->value(app::AppErrorStateStore::Key::sip) == app::AppErrorState::notEnabled; }));
    // The removal was called with `false`, and the PBX must then see no DELETE for the device.
    EXPECT_TRUE(apptest::pbxRequestsTo("DELETE", "/api/v1/sip/provisioning/PhoneA").empty());
    for (const auto& line : capture->lines()) EXPECT_EQ(line.second.find(kSipPassword), std::string::npos) << line.second;
}

TEST_F(DesktopRegistration, WrongPasswordRetriesAtMostOncePerFiveSeconds) {
    // The PBX hands out the wrong password without complaint, so enabling still succeeds below and
    // the refusal comes only from kamailio.
    ASSERT_TRUE(route("GET", "/api/v1/auth-info", 200, authInfoAnswer(kamailio->tcpPort(), "Wrong-Pw")));
    apptest::Waiter<app::QVServiceManager::SIPDataResult> enabled;
    service->enableSIPForMac(enabled.callback());
    auto result = enabled.get();
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    ASSERT_TRUE(eventually([&] { return registersSeen() >= 1; }, 20s));
    // The baseline leaves the first attempt out of the count. The 11 seconds that follow have room
    // for the retries at 5 and 10 seconds; with up to three REGISTER lines for each, the limit is
    // 6.
    const int first = registersSeen();
    std::this_thread::sleep_for(11s);
    const int later = registersSeen() - first;
    EXPECT_FALSE(registered());
    // The engine's own challenge answer plus one try per 5-second retry.
    EXPECT_LE(later, 2 * 3) << kamailio->logTail(40);
    // The upper limit alone would also hold if nothing were retried, so the log must show at least
    // one announced retry.
    EXPECT_GE(capture->count("Fehler beim Registrieren der SIP Accounts. Retry in 5 Sekunden. "), 1);
}

}  // namespace
