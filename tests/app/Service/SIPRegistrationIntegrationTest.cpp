// The desktop's SIP registration road end to end: the SIP layer started as
// the program starts it, the service object logged in at the HTTPS test
// PBX, IP telephony enabled from the authentication info, and kamailio as
// the registrar that challenges the account's user.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "../pjsipkit/Eventually.h"
#include "ErrorStoreForTests.h"
#include "PbxRequests.h"
#include "PbxServer.h"
#include "ServiceTestSupport.h"
#include "../pjsipkit/ProgramLayer.h"
#include "RegisteredCallee.h"
#include "VelistoRestConnector/SipControllerRestController.h"
#include "app/Models/AppErrorStateStore.h"
#include "app/Service/LogoutService.h"
#include "app/Service/QVServiceManager/NetworkInfoManager.h"
#include "app/Service/QVServiceManager/ServiceSIPProvisioning.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/Contacts/QVCacheManager.h"
#include "pjsipkit/UUID.h"
#include "pjsipkit/calls/SIPCallManager.h"
#include "pjsipkit/media/SIPCodecManager.h"
#include "framework/Keychain/RESTUserData.h"
#include "platform/AppLifecycle.h"
#include "testsupport/KamailioServer.h"
#include "testsupport/TestMainQueue.h"
#include "testsupport/TestPaths.h"

#include <QApplication>
#include <QTest>

#include "app/WalkThrough/SelectCardPage.h"
#include "app/WalkThrough/WalkThroughManager.h"
#include "framework/L10n/L10n.h"
#include "uikit/OffscreenApp.h"
#include "uikit/QtMainLoop.h"

namespace {

using namespace std::chrono_literals;
using apptest::pbx;
using apptest::route;
using R = app::RegisterAccountReason;
using sipcoretest::eventually;

// The desktop's SIP user. Kamailio is started with the same name and password that the test PBX
// hands out, so a mismatch between the two shows up as a failed registration.
constexpr const char* kSipUser = "anna7a";
constexpr const char* kSipPassword = "Chat-Pw7";

// Builds the auth-info JSON by plain splicing, so the password must not contain quotes or
// backslashes. The password goes into imPassword while sipPassword stays "x": the desktop tests
// register only if the account takes its password from imPassword. A port of 5060 gives
// "sipServer":"localhost:5060".
std::string authInfoAnswer(std::uint16_t port, const std::string& password) {
    return R"({"attachmentServer":"f","customerId":0,"displayName":"Anna","imPassword":")" + password +
           R"(","imServer":"chat","imUserName":"anna","sipPassword":"x","sipServer":"localhost:)" + std::to_string(port) +
           R"(","sipUserName":")" + kSipUser + R"(","wsUrl":"w"})";
}

// Holds one complete setup per test: registrar, SIP layer, in-memory keychain, settings and the
// service object. The service gets raw pointers to several members (notification center, error
// store, contact index), so these must outlive it; TearDown therefore drops the service first.
class DesktopRegistration : public testing::Test {
protected:
    // The order matters: the CA comes before the servers that use it, the SIP layer before the
    // service, and the stored login before the service that reads the keychain. A failed ASSERT
    // leaves SetUp early, and gtest then skips the test body but still runs TearDown.
    void SetUp() override {
        auto created = testsupport::TestCa::create();
        ASSERT_TRUE(created) << created.error();
        ca = std::move(*created);
        // The handheld test provisions device b, the desktop device a.
        auto server = testsupport::KamailioServer::start(
            *ca, {.user = desktopBuild ? kSipUser : "anna7b", .password = kSipPassword});
        ASSERT_TRUE(server) << server.error();
        kamailio = std::move(*server);
        ASSERT_TRUE(apptest::resetPbx()) << "test server not ready";

        auto dir = testsupport::TempDir::create("appsip");
        ASSERT_TRUE(dir) << dir.error();
        data.emplace(std::move(*dir));
        platform::AppLifecycle::shared().set(platform::AppState::active);
        // Set before the layer below starts, so the SIP engine has the CA for kamailio's TLS
        // certificate from the beginning.
        sip::SIPSettings::shared().setRootCAListPath(kamailio->caFile().string());
        layer = std::make_unique<callstest::ProgramLayer>(data->path());
        ASSERT_TRUE(layer->startedOk);

        logger->add(capture);
        keychain = apptest::makeMemoryKeychain(store, logger);
        settings = std::make_shared<framework::SharedDefaults>(std::make_shared<framework::SharedDefaultsAccess>(
            platform::DefaultsSuite::atPath(data->path() / "shared.json"), std::nullopt));
        errors = apptest::makeErrorStore(settings, logger, center);
        // The stored server address and token are what make the service count as logged in.
        // Without them there would be no session for the requests to the test PBX.
        ASSERT_TRUE(keychain->updateRestUserData(
                                std::make_shared<framework::RESTUserData>(apptest::serverHost(), apptest::validStoredToken()))
                        .ok());
        app::ServiceEnvironment env;
        env.keychain = keychain;
        env.standardDefaults = platform::DefaultsSuite::atPath(data->path() / "standard.json");
        env.sharedDefaults = settings;
        env.logger = logger;
        env.notificationCenter = &center;
        // Real network monitoring stays off, so path changes happen only where a test reports them
        // by hand.
        env.startNetworkMonitoring = [] {};
        // Nothing is refreshed here, but the completion must still be called, as a caller may
        // continue only from there.
        env.refreshAllUserData = [](bool, std::function<void()> completion) { completion(); };
        env.restOptions.transport.caFile = pbx().server->caFile();
        env.errorStateStore = errors.get();
        env.deviceName = [] { return std::string("ThinkStation P3"); };
        env.desktopBuild = desktopBuild;
        framework::QVCacheManager::Options cacheOptions;
        // The directory is captured by value, and the same function is reused for the contact
        // index below, so both work in one "group" folder inside the test's temporary directory.
        cacheOptions.container = [dir = data->path()]() -> std::optional<std::filesystem::path> { return dir / "group"; };
        cacheManager = std::make_shared<framework::QVCacheManager>(cacheOptions);
        framework::ContactMappingService::Options indexOptions;
        indexOptions.container = cacheOptions.container;
        indexOptions.cachesFolder = data->path() / "caches";
        indexOptions.cacheManager = cacheManager.get();
        contactIndex = std::make_unique<framework::ContactMappingService>(*keychain, indexOptions);
        env.cacheManager = cacheManager;
        env.contactIndex = contactIndex.get();
        service = app::QVServiceManager::create(env);
    }
    // Runs after a failed SetUp too. The layer is created after kamailio and the log capture, so a
    // non-null layer means that everything dumped here exists.
    void TearDown() override {
        if (HasFailure() && layer) {
            layer->dumpLog();
            std::cerr << kamailio->logTail(60) << "\n";
            for (const auto& line : capture->lines()) std::cerr << "app: " << line.second << "\n";
        }
        // The service goes before the layer because it still uses the SIP engine. The app state is
        // process-wide and is put back to background so that it does not carry over into the next
        // test.
        service.reset();
        layer.reset();
        platform::AppLifecycle::shared().set(platform::AppState::background);
    }
    // Counts log lines, not registrations, and does so for every user. One try normally yields
    // two: the first REGISTER, which is challenged, and the second with the answer. Tests
    // therefore check for "at least" or compare with an earlier count.
    int registersSeen() const {
        const auto text = kamailio->process().stderrText();
        int n = 0;
        for (auto at = text.find("REGISTER received for"); at != std::string::npos; at = text.find("REGISTER received for", at + 1))
            ++n;
        return n;
    }
    // The Call-IDs of anna7a's REGISTERs: one per account the engine holds.
    std::set<std::string> registerCallIds() const {
        const auto text = kamailio->process().stderrText();
        const std::string marker = "REGISTER dialog ";
        std::set<std::string> ids;
        // Expects lines of the form "REGISTER dialog <Call-ID> for <user>". The text from the
        // blank after the Call-ID to the line end must match exactly, so other users are left out.
        // The set folds a challenged REGISTER and its answer, which share a Call-ID, into one
        // entry.
        for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
            const auto end = text.find(' ', at + marker.size());
            const auto lineEnd = text.find('\n', at);
            // Kamailio may still be writing its last line. An incomplete one ends the scan and is
            // picked up by a later call.
            if (end == std::string::npos || lineEnd == std::string::npos) break;
            if (text.compare(end, lineEnd - end, " for " + std::string(kSipUser)) == 0)
                ids.insert(text.substr(at + marker.size(), end - at - marker.size()));
        }
        return ids;
    }
    // Asks the service for its account on each call, so a poll also notices when the account has
    // been replaced. No account counts as not registered.
    bool registered() {
        auto account = service->account();
        return account && account->hasRegistration();
    }

    // Members are destroyed in reverse order. The contact index points into the cache manager, and
    // the error store was built with the notification center, so each is declared after what it
    // depends on.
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
    std::shared_ptr<framework::QVCacheManager> cacheManager;
    std::unique_ptr<framework::ContactMappingService> contactIndex;
    std::shared_ptr<app::QVServiceManager> service;
    // Read by SetUp for both kamailio's user and the service environment, so a derived fixture has
    // to change it before calling the base SetUp.
    bool desktopBuild = true;
};

// The same setup as a handheld build. Kamailio then knows only anna7b, so a registration with the
// desktop's user would be refused.
class HandheldRegistration : public DesktopRegistration {
protected:
    void SetUp() override {
        desktopBuild = false;
        DesktopRegistration::SetUp();
    }
    // Provisions device b with kamailio's TLS port and waits for its
    // registration over TLS.
    void registerDeviceB(bool srtp);
    // Device b registered over TCP; then the setting changes (TLS on the
    // server, or SRTP) and a new request replaces the account.
    void changeTransportOfRegisteredAccount(bool srtp);
    // The server provisions device b at `sipUrl` with kamailio's TLS port;
    // waits until the account registers.
    void provisionAndRegisterDeviceB(const std::string& sipUrl);
    // The searched text includes the line break, so a half-written last line is not counted. The
    // protocol must be given in lower case, as kamailio logs it: "tcp" or "tls".
    int registersOver(const std::string& protocol) const {
        const auto text = kamailio->process().stderrText();
        const std::string line = "REGISTER received for anna7b over " + protocol + "\n";
        int n = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    }
};

TEST_F(DesktopRegistration, EnablingRegistersAtKamailioAndNamesTheDevice) {
    ASSERT_TRUE(route("GET", "/api/v1/auth-info", 200, authInfoAnswer(kamailio->tcpPort(), kSipPassword)));
    // Another user agent already uses this device's name. The name update further down therefore
    // has to choose a different one.
    ASSERT_TRUE(route("GET", "/api/v1/sip/accounts", 200,
                      R"([{"userName":"anna7a","userAgent":"Other","readableName":"ThinkStation P3"}])"));
    ASSERT_TRUE(route("PUT", "/api/v1/sip/provisioning/PhoneA", 200, R"({"device":"PhoneA","readableName":"n"})"));

    apptest::Waiter<app::ServiceSIPProvisioning::SIPDataResult> enabled;
    service->sipProvisioning().enableSIPForMac(enabled.callback());
    auto result = enabled.get();
    ASSERT_TRUE(result);
    // The outer value tells whether the callback delivered anything, the inner one holds an error
    // if enabling failed. Success is thus a filled outer and an empty inner value.
    ASSERT_FALSE(*result) << (*result)->message();

    ASSERT_TRUE(eventually([&] { return registered(); }, 20s));
    EXPECT_GE(registersSeen(), 1);
    // Adding the first account starts the engine; the start must not add
    // that account a second time (a second engine account registers with a
    // Call-ID of its own, at once).
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(registerCallIds().size(), 1u) << kamailio->logTail(40);
    EXPECT_TRUE(sip::SIPAccountManager::shared()->connected());
    EXPECT_EQ(service->account()->username(), std::optional<std::string>(kSipUser));

    // A new IP token: the account manager registers anew.
    const int before = registersSeen();
    {
        auto network = std::make_shared<app::NetworkInfoManager>(service);
        network->onHandlePathUpdate(sip::BaseNetworkChangeHandler::ChangeReport::connected(true, true, false),
                                    sip::IPAddressInfo(sip::IPToken{}, true, false), {});
        ASSERT_TRUE(eventually([&] { return registersSeen() > before; }, 20s));
        EXPECT_EQ(errors->value(app::AppErrorStateStore::Key::rpc), app::AppErrorState::ok);
        // The handler goes away on the main queue, where its monitor lives.
        platform::MainQueue::async([network] {});
    }
    // A REGISTER in kamailio's log is not yet an answered one. The codec part starts only once the
    // account manager reports a connection again.
    ASSERT_TRUE(eventually([&] { return sip::SIPAccountManager::shared()->connected(); }, 20s));

    // The codec reset leaves the engine with the chosen codec only.
    settings->preferedCodec.setWrappedValue(framework::Codec::g722);
    settings->badNetworkCodec.setWrappedValue(framework::Codec::gsm);
    // The rows build on each other. The first reset, on a good network, settles on G722 and
    // reports no change; the second, on a bad network, moves from G722 to GSM and reports one. In
    // the other order the expected results would not hold.
    for (const auto& [bad, expected, only] :
         {std::tuple{false, app::CodecChangeResult::noChangeNeeded, "G722/16000/1"},
          std::tuple{true, app::CodecChangeResult::didChangeCodec, "GSM/8000/1"}}) {
        apptest::Waiter<app::CodecChangeResult> reset;
        service->resetCodecInPJSUA(bad, reset.callback());
        EXPECT_EQ(reset.get(), expected);
        apptest::Waiter<std::vector<std::pair<std::string, int>>> listed;
        sip::SIPCodecManager::shared()->listCodeces([done = listed.callback()](std::vector<sip::Codec> codecs) {
            std::vector<std::pair<std::string, int>> out;
            for (const auto& c : codecs) out.emplace_back(c.codecID(), c.priority());
            done(out);
        });
        auto codecs = listed.get();
        ASSERT_TRUE(codecs);
        // In PJSIP a codec with priority 0 is disabled. The comparison works both ways: the chosen
        // codec must be above 0 and every other listed codec must be at 0.
        for (const auto& [id, priority] : *codecs) EXPECT_EQ(priority > 0, id == only) << id << " " << priority;
    }

    // The readable name: the server already lists a device of this name.
    ASSERT_TRUE(eventually([&] { return service->restControllerManager()->with(velisto::RestControllerVersion::version4) != nullptr; }));
    apptest::Waiter<app::QVServiceManager::ServiceResult> named;
    service->sipProvisioning().updateReadableName(named.callback());
    auto naming = named.get();
    ASSERT_TRUE(naming);
    EXPECT_TRUE(naming->ok());
    const auto puts = apptest::pbxRequestsTo("PUT", "/api/v1/sip/provisioning/PhoneA");
    // The test PBX is reset in SetUp, so this counts the PUTs of the whole test so far. Enabling
    // and the renewed registration are included and must not have added any.
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_NE(puts[0].body.find(R"json("readableName":"ThinkStation P3 (Calvoria)")json"), std::string::npos) << puts[0].body;

    // IP telephony off: every account removed, the SIP area not enabled.
    apptest::Waiter<app::QVServiceManager::ServiceResult> removed;
    service->sipProvisioning().removeMobileSipProvisioning(false, removed.callback());
    auto removal = removed.get();
    ASSERT_TRUE(removal);
    EXPECT_TRUE(removal->ok());
    std::this_thread::sleep_for(300ms);  // past the 0.2 s interval of the request below
    // The accounts are checked after a new registration request. With IP telephony off, this
    // request must end with no account and the notEnabled state instead of registering again.
    service->registerSIPAccount(R::userInteractionDataChange);
    ASSERT_TRUE(eventually([&] { return sip::SIPAccountManager::shared()->allAccounts().empty(); }));
    ASSERT_TRUE(eventually([&] { return errors->value(app::AppErrorStateStore::Key::sip) == app::AppErrorState::notEnabled; }));
    // Turning telephony off this way stays local: the server is never asked to delete the
    // provisioning of PhoneA.
    EXPECT_TRUE(apptest::pbxRequestsTo("DELETE", "/api/v1/sip/provisioning/PhoneA").empty());
    // Checked at the end so that the log lines of all the steps above are covered.
    for (const auto& line : capture->lines()) EXPECT_EQ(line.second.find(kSipPassword), std::string::npos) << line.second;
}

TEST_F(DesktopRegistration, WrongPasswordRetriesAtMostOncePerFiveSeconds) {
    ASSERT_TRUE(route("GET", "/api/v1/auth-info", 200, authInfoAnswer(kamailio->tcpPort(), "Wrong-Pw")));
    apptest::Waiter<app::ServiceSIPProvisioning::SIPDataResult> enabled;
    service->sipProvisioning().enableSIPForMac(enabled.callback());
    auto result = enabled.get();
    ASSERT_TRUE(result);
    // Enabling succeeds even with the wrong password. Its callback reports on the authentication
    // info, not on the registration, which fails later at kamailio.
    ASSERT_FALSE(*result);
    ASSERT_TRUE(eventually([&] { return registersSeen() >= 1; }, 20s));
    const int first = registersSeen();
    // Eleven seconds hold two full retry intervals and can contain up to three tries, for example
    // at 0.5, 5.5 and 10.5 seconds.
    std::this_thread::sleep_for(11s);
    const int later = registersSeen() - first;
    EXPECT_FALSE(registered());
    // The engine's own challenge answer plus one try per 5-second retry.
    EXPECT_LE(later, 2 * 3) << kamailio->logTail(40);
    EXPECT_GE(capture->count("Fehler beim Registrieren der SIP Accounts. Retry in 5 Sekunden. "), 1);
}

// The settings' logout with a session: the registered account is withdrawn
// at kamailio (a REGISTER after the logout began) and no account is left.
TEST_F(DesktopRegistration, LogoutWithdrawsTheRegistration) {
    ASSERT_TRUE(route("GET", "/api/v1/auth-info", 200, authInfoAnswer(kamailio->tcpPort(), kSipPassword)));
    // Logout withdraws the push token and the OAuth token at the server. Both requests need an
    // answer from the test PBX for the logout to run through as it would in the program.
    ASSERT_TRUE(route("DELETE", "/api/v1/pushtokens/*", 200, "{}"));
    ASSERT_TRUE(route("DELETE", "/api/v1/oauth-token", 200, "{}"));
    apptest::Waiter<app::ServiceSIPProvisioning::SIPDataResult> enabled;
    service->sipProvisioning().enableSIPForMac(enabled.callback());
    ASSERT_TRUE(enabled.get());
    ASSERT_TRUE(eventually([&] { return registered(); }, 20s));
    // Withdrawing a registration is itself a REGISTER in SIP, with an expiry of zero. Kamailio
    // logs it like any other, so a count above this one shows the withdrawal.
    const int before = registersSeen();

    app::LogoutService::Options options;
    options.service = [s = service] { return s; };
    // The databases are left alone; the test is about the session and the registration.
    options.removeDazErerDBs = [](const std::optional<std::string>&, bool, bool) {};
    app::LogoutService logout(options);
    apptest::Waiter<bool> done;
    logout.logout(false, true, [finish = done.callback()] { finish(true); });
    ASSERT_TRUE(done.get(20s));
    // The completion does not prove that kamailio has already logged the withdrawal, so the log is
    // polled even after the logout has finished.
    ASSERT_TRUE(eventually([&] { return registersSeen() > before; }, 20s)) << "kamailio saw no un-REGISTER";
    ASSERT_TRUE(eventually([&] { return sip::SIPAccountManager::shared()->allAccounts().empty(); }, 20s));
    EXPECT_FALSE(service->restControllerManager());
    EXPECT_FALSE(service->account());
    EXPECT_FALSE(keychain->restUserData(true));
    EXPECT_EQ(apptest::pbxRequestsTo("DELETE", "/api/v1/oauth-token").size(), 1u);
}

// An activation after a registration asks again with the same account: it
// stays registered.
TEST_F(DesktopRegistration, RepeatedRequestKeepsTheRegistration) {
    ASSERT_TRUE(route("GET", "/api/v1/auth-info", 200, authInfoAnswer(kamailio->tcpPort(), kSipPassword)));
    apptest::Waiter<app::ServiceSIPProvisioning::SIPDataResult> enabled;
    service->sipProvisioning().enableSIPForMac(enabled.callback());
    ASSERT_TRUE(enabled.get());
    ASSERT_TRUE(eventually([&] { return registered(); }, 20s));
    const auto first = service->account();
    std::this_thread::sleep_for(3100ms);
    service->registerSIPAccount(R::didBecomeActive);
    // The registration never drops here, so registered() cannot tell when the second request is
    // done. The log line can: one from enabling and one from the activation make 2.
    ASSERT_TRUE(eventually(
        [&] { return capture->count("Did Register Account. Has now Registration: true") == 2; }, 20s));
    EXPECT_EQ(service->account(), first);  // the layer keeps an unchanged account
    EXPECT_TRUE(registered());
    EXPECT_EQ(capture->count("Fehler beim Registrieren der SIP Accounts."), 0);
}

// A worse network during a call: the codec reset changes the codec and the
// active call is re-invited (the callee sees a second INVITE).
TEST_F(DesktopRegistration, CodecChangeOnABadNetworkReinvitesTheCall) {
    // The callee must be registered before the call is made, or kamailio could not route 201 to
    // it. It uses UDP, while the desktop registers over TCP.
    auto callee = callstest::startRegisteredCallee(testsupport::sourcePath(APP_TEST_DIR).string() + "/sipp/uas_answer_reinvite.xml",
                                                   kamailio->udpPort(), "201");
    ASSERT_TRUE(callee) << callee.error();
    ASSERT_TRUE(route("GET", "/api/v1/auth-info", 200, authInfoAnswer(kamailio->tcpPort(), kSipPassword)));
    apptest::Waiter<app::ServiceSIPProvisioning::SIPDataResult> enabled;
    service->sipProvisioning().enableSIPForMac(enabled.callback());
    ASSERT_TRUE(enabled.get());
    ASSERT_TRUE(eventually([&] { return registered(); }, 20s));

    // The callback captures the promise by reference. Waiting on the future right away keeps the
    // promise alive until the callback has run.
    std::promise<sip::Result<std::shared_ptr<sip::Call>>> made;
    sip::SIPCallManager::shared()->initiateCall("201", std::nullopt, {}, false, sip::UUID::random(),
                                                [&](auto r) { made.set_value(r); });
    auto call = made.get_future().get();
    ASSERT_TRUE(call) << call.error().description();
    // A re-INVITE needs an established dialog, so the codec may change only after the call is
    // confirmed.
    ASSERT_TRUE(eventually([&] { return call.value()->inviteState() == sip::CallInviteState::confirmed; }));

    settings->preferedCodec.setWrappedValue(framework::Codec::g722);
    settings->badNetworkCodec.setWrappedValue(framework::Codec::gsm);
    auto network = std::make_shared<app::NetworkInfoManager>(service);
    network->onDetectedCurrentNetwork(false);  // the first reset: no change, no re-INVITE
    network->onDetectedCurrentNetwork(true);
    ASSERT_TRUE(eventually(
        [&] { return capture->count("After Resetting Codec, codec did change. Reinvate all Active Calls") == 1; }));
    EXPECT_EQ(capture->count("After Resetting codec, no Change in Codec. Do Not Reinvite all Active Calls"), 1);
    platform::MainQueue::async([network] {});

    // The callee's scenario only reaches the BYE after the re-INVITE.
    std::this_thread::sleep_for(1s);
    std::promise<bool> hungUp;
    sip::SIPCallManager::shared()->hangup(call.value(), std::nullopt, [&](bool ok) { hungUp.set_value(ok); });
    EXPECT_TRUE(hungUp.get_future().get());
    // SIPp exits with 0 only if its scenario ran to the end. This is the callee's own proof that
    // the second INVITE arrived, besides the app's log line.
    EXPECT_EQ((*callee)->wait(15s), 0) << (*callee)->log();
}

// The handheld road: the SIP data of device b provisioned with a TLS port
// and the server's connection type TLS register over TLS to that port.
TEST_F(HandheldRegistration, ProvisionedTLSPortRegistersOverTLS) { registerDeviceB(false); }

// SRTP on takes TLS whatever the server's connection type, and asks for
// secure media.
TEST_F(HandheldRegistration, SRTPRegistersOverTLS) { registerDeviceB(true); }

void HandheldRegistration::registerDeviceB(bool srtp) {
    // Only one of the two settings is changed. In the SRTP case the server's connection type stays
    // as it was, so TLS can only follow from SRTP.
    if (srtp) {
        settings->enableSRTP.setWrappedValue(true);
    } else {
        settings->sipConnectionTypeOnServer.setWrappedValue(std::string("TLS"));
    }
    // The address carries no port. The port expected below can therefore come only from
    // sipTlsPort: with 5061 the account's server becomes "localhost:5061".
    provisionAndRegisterDeviceB("localhost");
    // An ASSERT in a helper returns only from that helper. Without this check the lines below
    // would use an account that may not exist.
    if (HasFatalFailure()) return;
    EXPECT_EQ(service->account()->serverURL(), "localhost:" + std::to_string(kamailio->tlsPort()));
    EXPECT_EQ(service->account()->transportType(), sip::TransportType::TLS);
    EXPECT_EQ(service->account()->useSRTP(), srtp);
    EXPECT_NE(kamailio->process().stderrText().find("REGISTER received for anna7b over tls"), std::string::npos)
        << kamailio->logTail(20);
}

void HandheldRegistration::provisionAndRegisterDeviceB(const std::string& sipUrl) {
    // The answer says srtpSupported false in every handheld test, including those with SRTP.
    // Whether the account uses SRTP is thus decided by the local setting alone.
    ASSERT_TRUE(route("POST", "/api/v1/sip/provisioning/PhoneB", 200,
                      R"({"device":"PhoneB","userName":"anna7b","password":")" + std::string(kSipPassword) +
                          R"(","sipUrl":")" + sipUrl + R"(","sipTlsPort":)" + std::to_string(kamailio->tlsPort()) +
                          R"(,"readableName":"x","srtpSupported":false,"tlsSupported":true})"));
    ASSERT_TRUE(route("GET", "/api/v1/sip/accounts", 200, "[]"));
    apptest::Waiter<app::ServiceSIPProvisioning::SIPDataResult> provisioned;
    service->sipProvisioning().requestSIPData(framework::AccountSuffix::b, false, provisioned.callback());
    auto result = provisioned.get();
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result) << (*result)->message();
    ASSERT_TRUE(eventually([&] { return registered(); }, 20s)) << kamailio->logTail(20);
}

// A registered account whose transport setting changes: the replacing
// account registers over TLS and stays registered through a renewal, which
// needs the credentials the replaced account shared with it.
TEST_F(HandheldRegistration, ServerTLSReplacesTheTCPAccountAndRenews) { changeTransportOfRegisteredAccount(false); }

TEST_F(HandheldRegistration, SRTPReplacesTheTCPAccountAndRenews) { changeTransportOfRegisteredAccount(true); }

void HandheldRegistration::changeTransportOfRegisteredAccount(bool srtp) {
    const std::string tcpServer = "localhost:" + std::to_string(kamailio->tcpPort());
    // Here the address names the TCP port, and the provisioning data already contains the TLS
    // port. The later switch needs no new provisioning: with 5060 and 5061, "localhost:5060"
    // becomes "localhost:5061".
    provisionAndRegisterDeviceB(tcpServer);
    if (HasFatalFailure()) return;
    const auto first = service->account();
    EXPECT_EQ(first->serverURL(), tcpServer);
    EXPECT_EQ(first->transportType(), sip::TransportType::TCP);
    EXPECT_GE(registersOver("tcp"), 1) << kamailio->logTail(20);
    // Zero at this point means that every TLS REGISTER counted later belongs to the replacing
    // account.
    EXPECT_EQ(registersOver("tls"), 0);

    if (srtp) {
        settings->enableSRTP.setWrappedValue(true);
    } else {
        settings->sipConnectionTypeOnServer.setWrappedValue(std::string("TLS"));
    }
    std::this_thread::sleep_for(300ms);  // past the 0.2 s interval of a data change
    service->registerSIPAccount(R::userInteractionDataChange);
    // Both conditions are needed. The old account is still registered when the request is made, so
    // registered() alone would be true at once and the checks below would look at the wrong
    // account.
    ASSERT_TRUE(eventually([&] { return service->account() != first && registered(); }, 20s))
        << kamailio->logTail(30);
    const auto changed = service->account();
    EXPECT_EQ(changed->serverURL(), "localhost:" + std::to_string(kamailio->tlsPort()));
    EXPECT_EQ(changed->transportType(), sip::TransportType::TLS);
    EXPECT_EQ(changed->useSRTP(), srtp);
    // The old account must be gone from the manager, not merely replaced in the service. Otherwise
    // both would keep registering.
    EXPECT_EQ(sip::SIPAccountManager::shared()->allAccounts().size(), 1u);
    EXPECT_GE(registersOver("tls"), 1) << kamailio->logTail(20);

    // The renewal meets a fresh challenge of the registrar.
    const int before = registersOver("tls");
    std::promise<sip::Result<void>> renewal;
    // Asks for the renewal directly instead of waiting for the registration to expire. The result
    // arrives through the callback, and the count must then have grown over TLS.
    sip::SIPAccountManager::shared()->addRegisterTask(changed, [&](sip::Result<void> r) { renewal.set_value(r); });
    auto renewed = renewal.get_future().get();
    ASSERT_TRUE(renewed) << renewed.error().description() << "\n" << kamailio->logTail(30);
    EXPECT_GT(registersOver("tls"), before);
    EXPECT_TRUE(registered());
    EXPECT_EQ(service->account(), changed);
    EXPECT_EQ(capture->count("Fehler beim Registrieren der SIP Accounts."), 0);
}

// The walkthrough's road to the same registration: a wrong and then the
// right password typed on the password card, the login at the test PBX,
// the desktop activation, the remaining cards, and kamailio's registration.
TEST_F(DesktopRegistration, WalkthroughLoginActivatesAndRegisters) {
    // Qt needs its application object before the first widget. The main queue is then bound to
    // Qt's event loop, so work posted to it runs only while events are processed.
    uikit::OffscreenApp::instance();
    testsupport::TestMainQueue mainQueue(std::make_shared<uikit::QtMainLoop>());
    QWidget window;
    window.resize(900, 700);
    window.show();
    // The first login is refused. The same route is set to 200 with tokens before the second
    // password is typed.
    ASSERT_TRUE(route("POST", "/oauth/token", 401, R"({"error":"invalid_grant"})"));
    ASSERT_TRUE(route("GET", "/api/v1/auth-info", 200, authInfoAnswer(kamailio->tcpPort(), kSipPassword)));
    ASSERT_TRUE(route("GET", "/api/v1/sip/accounts", 200, "[]"));
    app::WalkThroughEnvironment env;
    env.service = [this] { return service; };
    env.contactsAuthorization = [] { return framework::CNAuthorizationStatus::authorized; };
    auto quick = [](std::function<void()> done) { done(); };
    // Nine start steps finish at once and the last is left empty, so the walkthrough depends only
    // on the login, the activation and the cards.
    env.startSteps = {quick, quick, quick, quick, quick, quick, quick, quick, quick, {}};
    app::WalkThroughManager::installEnvironment(env);
    (void)keychain->setIpTelephonyActiveMac(false);

    auto* presenter = new uikit::CardPagePresenter(
        app::WalkThroughManager::makePasswordNamePage("anna", apptest::serverHost(), 0));
    presenter->showBulletin(&window);
    // The test itself occupies the main thread, so a plain wait would block the very work it waits
    // for. Each poll first processes pending Qt events and then checks the condition.
    auto pump = [](const std::function<bool()>& done, std::chrono::seconds limit) {
        return eventually(
            [&] {
                QApplication::processEvents();
                return done();
            },
            limit);
    };
    // Looks up the current page on each call, because the refused login replaces the page and with
    // it the text field.
    auto typeAndReturn = [&](const QString& text) {
        auto* page = dynamic_cast<app::TextFieldBulletinPage*>(presenter->currentItem().get());
        ASSERT_TRUE(page && page->textField());
        QTest::keyClicks(page->textField(), text);
        QTest::keyClick(page->textField(), Qt::Key_Return);
    };
    auto first = presenter->currentItem();
    typeAndReturn("wrong");
    // The item changes while the login may still be running. Waiting for the activity indicator to
    // stop as well makes sure the new page accepts input.
    ASSERT_TRUE(pump([&] { return presenter->currentItem() != first && !presenter->isShowingActivityIndicator(); }, 20s));
    EXPECT_TRUE(presenter->currentItem()->attributedDescriptionText.has_value());

    ASSERT_TRUE(route("POST", "/oauth/token", 200, apptest::tokenAnswer("acc1", "ref1")));
    typeAndReturn("right");
    const auto crashTitle = QString::fromStdString(framework::L10n::crashReports());
    ASSERT_TRUE(pump([&] { return presenter->currentItem() && presenter->currentItem()->title == crashTitle; }, 30s));
    // The flag was set to false before the walkthrough began, so true here comes from the desktop
    // activation after the login.
    EXPECT_TRUE(keychain->ipTelephonyActiveMac());
    EXPECT_TRUE(settings->didAskForSIP.wrappedValue());
    ASSERT_TRUE(pump([&] { return registered(); }, 20s));
    EXPECT_GE(registersSeen(), 1);
    // One request for the wrong and one for the right password: the refused login was not repeated
    // on its own.
    EXPECT_EQ(apptest::pbxRequestsTo("POST", "/oauth/token").size(), 2u);

    auto choice = dynamic_cast<app::SelectCardPage<app::SimpleSelectableCardItem>*>(presenter->currentItem().get());
    ASSERT_NE(choice, nullptr);
    // The crash report card expects a choice first; the first option is picked and then confirmed
    // with the action button.
    QTest::mouseClick((*choice->accountButtons)[0].data(), Qt::LeftButton);
    QTest::mouseClick(choice->actionButton(), Qt::LeftButton);
    // The title alone is not enough: a click on the button has an effect only once it is enabled.
    ASSERT_TRUE(pump([&] { return presenter->currentItem()->title == "Calvoria" &&
                                  presenter->currentItem()->isActionButtonEnabled(); }, 20s));
    QTest::mouseClick(presenter->currentItem()->actionButton(), Qt::LeftButton);
    EXPECT_TRUE(presenter->isDismissed());
    // The installed environment is process-wide and its service function captures this fixture. It
    // is cleared before the fixture is destroyed, so no later walkthrough can call into it.
    app::WalkThroughManager::installEnvironment({});
    delete presenter;
}

}  // namespace
