// SIP provisioning against the HTTPS test server as the PBX: the SIP data
// of a device slot, push-token failures, bad answers, the withdrawal, the
// desktop's enabling, the readable name and the device-list lines.

#include "PbxRequests.h"
#include "PbxServer.h"
#include "ErrorStoreForTests.h"
#include "RecordingSIPLink.h"
#include "ServiceTestSupport.h"
#include "app/Models/AppErrorStateStore.h"
#include "app/Service/QVServiceManager/SIPRegistrationLink.h"
#include "app/Service/QVServiceManager/ServiceSIPProvisioning.h"
#include "framework/Edition/Davirazizu.h"
#include "framework/Keychain/RESTUserData.h"
#include "framework/Keychain/SIPUserData.h"
#include "framework/Push/DNDPushManager.h"
#include "VelistoRestConnector/SipControllerRestController.h"

#include <thread>

namespace {

using apptest::pbx;
using apptest::route;
using SIPDataResult = app::ServiceSIPProvisioning::SIPDataResult;
using ServiceResult = app::QVServiceManager::ServiceResult;
using framework::AccountSuffix;

// The port differs from 5061, which the tests use for data they store themselves, so a stored 5071
// can only come from this answer. The password is distinctive because the log is searched for it
// later.
constexpr const char* kProvisioned =
    R"({"device":"PhoneB","userName":"7b","password":"Pv-Secret9","sipUrl":"sip.example","sipTlsPort":5071,)"
    R"("readableName":"ThinkStation","srtpSupported":false,"tlsSupported":true})";
// Valid JSON whose user name, password, address and port are all empty. It parses, so it reaches
// the check for empty data, where a truncated answer ends as a general service error.
constexpr const char* kEmptyProvisioning =
    R"({"device":"PhoneB","userName":"","password":"","sipUrl":"","sipTlsPort":0,"readableName":"",)"
    R"("srtpSupported":false,"tlsSupported":false})";
// Two jobs: the first entry already carries the name this device reports, which makes the name
// "taken" for 7b. The second leaves out userAgent and readableName, which the log lines show as
// "-".
constexpr const char* kDeviceList =
    R"([{"userName":"7a","userAgent":"VelistoMobile","readableName":"ThinkStation"},{"userName":"7b"}])";

// Each test sets its routes and settings first, then calls start(), which builds the service. The
// link and the log capture outlive a service, so tests that build several see counts that add up
// over the rounds.
class SIPProvisioning : public apptest::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        ASSERT_TRUE(apptest::resetPbx()) << "test server not ready";
        errors = apptest::makeErrorStore(settings, logger, center);
    }
    // The order matters. Advancing the clock lets timers due within ten seconds fire while the
    // service still exists. Then the service goes, and the loop runs once more for what its
    // release has queued. The error store follows after that, since the service was given a plain
    // pointer to it, and the base fixture goes last.
    void TearDown() override {
        loop->advance(std::chrono::seconds(10));
        service.reset();
        loop->runPending();
        errors.reset();
        ServiceFixture::TearDown();
    }
    // Login data goes into the keychain before the service is created, so the service finds it
    // from the start. With login false nothing is written, but nothing is cleared either: data
    // from an earlier start() in the same test stays unless the test removes it.
    void start(bool desktop, bool login = true) {
        if (login) {
            ASSERT_TRUE(keychain->updateRestUserData(std::make_shared<framework::RESTUserData>(
                                                         apptest::serverHost(), apptest::validStoredToken()))
                            .ok());
        }
        auto env = environment();
        // The test server's certificate is signed by its own CA, so the transport has to be given
        // that file for the HTTPS requests to succeed.
        env.restOptions.transport.caFile = pbx().server->caFile();
        env.sipLink = link;
        env.errorStateStore = errors.get();
        env.desktopBuild = desktop;
        env.applicationState = [] { return platform::AppState::active; };
        // A fixed name makes the request bodies predictable. It equals the name of 7a in
        // kDeviceList, which the readable-name test relies on.
        env.deviceName = [] { return std::string("ThinkStation"); };
        framework::DNDPushManager::Environment push;
        push.defaults = settings.get();
        push.config = &framework::Davirazizu::config();
        env.dndPushManager = std::make_shared<framework::DNDPushManager>(nullptr, push);
        service = app::QVServiceManager::create(env);
    }
    // Two optionals are nested here. The outer one is empty when no answer came, the inner one is
    // empty on success. So a good request reads as "result, but not *result", and a failed one as
    // "result && *result".
    std::optional<SIPDataResult> requestB(bool usePush) {
        apptest::Waiter<SIPDataResult> done;
        service->sipProvisioning().requestSIPData(AccountSuffix::b, usePush, done.callback());
        return done.get();
    }
    std::shared_ptr<apptest::RecordingSIPLink> link = std::make_shared<apptest::RecordingSIPLink>();
    std::unique_ptr<app::AppErrorStateStore> errors;
    std::shared_ptr<app::QVServiceManager> service;
};

TEST_F(SIPProvisioning, PhoneBIsStoredRegisteredAndTheDeviceListLogged) {
    ASSERT_TRUE(route("POST", "/api/v1/sip/provisioning/PhoneB", 200, kProvisioned));
    ASSERT_TRUE(route("GET", "/api/v1/sip/accounts", 200, kDeviceList));
    start(false);
    auto result = requestB(false);
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_EQ(keychain->sipUserData(), framework::SIPUserData("sip.example", "Pv-Secret9", "7b", 5071));
    const auto posts = apptest::pbxRequestsTo("POST", "/api/v1/sip/provisioning/PhoneB");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_NE(posts[0].body.find(R"("readableName":"ThinkStation")"), std::string::npos) << posts[0].body;

    // The link is told of the account separately from the request's callback, so the loop runs
    // until that has happened instead of checking at once.
    ASSERT_TRUE(loop->runUntil([&] { return link->addCount() == 1; }));
    EXPECT_EQ(capture->count("Will now Register Account"), 2);  // the provisioning's line and the registration's
    ASSERT_TRUE(loop->runUntil([&] { return capture->count("SIP Entry: Account:") == 2; }));
    EXPECT_EQ(capture->count("SIP Entry: Account:7a UserAgent: VelistoMobile readableName: ThinkStation extensionInUse: false"), 1);
    EXPECT_EQ(capture->count("SIP Entry: Account:7b UserAgent: - readableName: - extensionInUse: false"), 1);
    // Goes through each captured line, not just the SIP ones, because the password must not appear
    // in the log wherever it was written.
    for (const auto& line : capture->lines()) EXPECT_EQ(line.second.find("Pv-Secret9"), std::string::npos) << line.second;
}

TEST_F(SIPProvisioning, BadAnswersChangeNothingStored) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        app::SIPAccountSelectionError::Case expected;
    };
    // A 500 and a truncated body share one error kind, while an answer that parses but holds
    // nothing has its own.
    const Case cases[] = {
        {"empty answer", 200, kEmptyProvisioning, app::SIPAccountSelectionError::Case::emptyDataReceivedByServer},
        {"server error", 500, "{}", app::SIPAccountSelectionError::Case::serviceManagerError},
        {"bad json", 200, "{\"userName\":", app::SIPAccountSelectionError::Case::serviceManagerError},
    };
    start(false);
    // Host, password and port all differ from kProvisioned, and none is empty, so even a partial
    // overwrite by a bad answer would make the comparison fail.
    const framework::SIPUserData good("sip.good", "Good-Pw1", "7b", 5061);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(apptest::resetPbx());
        ASSERT_TRUE(route("POST", "/api/v1/sip/provisioning/PhoneB", c.status, c.body));
        // Stored afresh in each round, so a case that did overwrite the data cannot make the next
        // one fail as well.
        ASSERT_TRUE(keychain->setSipUserData(good).ok());
        auto result = requestB(false);
        ASSERT_TRUE(result && *result);
        EXPECT_EQ((*result)->kind(), c.expected);
        EXPECT_EQ(keychain->sipUserData(), good);
    }
    // A registration still queued on the main loop would not have reached the link yet. Running
    // the queue first gives the zero below its meaning.
    loop->runPending();
    EXPECT_EQ(link->addCount(), 0u);
}

// The provisioning route answers with good data throughout, so the failure comes from the push
// token alone, and the empty keychain shows that one failed step keeps the whole result from being
// stored.
TEST_F(SIPProvisioning, PushTokenFailureFailsTheRequestAndStoresNothing) {
    ASSERT_TRUE(route("POST", "/api/v1/sip/provisioning/PhoneB", 200, kProvisioned));
    ASSERT_TRUE(route("POST", "/api/v1/pushtokens/*", 500, "{}"));
    settings->identifierForVendorAndApp.setWrappedValue(std::string("device-1"));
    start(false);
    auto result = requestB(true);
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->kind(), app::SIPAccountSelectionError::Case::serviceManagerError);
    EXPECT_EQ(keychain->sipUserData(), std::nullopt);
    EXPECT_EQ(capture->count("Using Push. Sending Push Token to Server"), 1);
    EXPECT_EQ(capture->count("Error for Sending PushToken."), 1);

    // With the token accepted the same request goes through.
    ASSERT_TRUE(route("POST", "/api/v1/pushtokens/*", 200, R"({"pushToken":"t"})"));
    // The same service is used again, which shows that a failed attempt leaves no state behind
    // that blocks the next one. The new route takes the place of the one answering 500.
    result = requestB(true);
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_TRUE(keychain->sipUserData());
}

TEST_F(SIPProvisioning, InBackgroundPushFollowsDoNotDisturb) {
    ASSERT_TRUE(route("POST", "/api/v1/sip/provisioning/PhoneB", 200, kProvisioned));
    ASSERT_TRUE(route("POST", "/api/v1/pushtokens/*", 200, R"({"pushToken":"t"})"));
    settings->identifierForVendorAndApp.setWrappedValue(std::string("device-1"));
    start(false);
    for (bool dnd : {true, false}) {
        settings->dndMode.setWrappedValue(dnd);
        // The background request has no callback, so stored data is the sign that it is done.
        // Without clearing it, the second round would see the first round's data and stop waiting
        // at once.
        ASSERT_TRUE(keychain->setSipUserData(std::nullopt).ok());
        service->sipProvisioning().requestSIPDataInBackground(AccountSuffix::b);
        ASSERT_TRUE(loop->runUntil([&] { return keychain->sipUserData().has_value(); }));
    }
    // Both rounds ask for provisioning, but a push token is announced in just one of them: the
    // caller passes no push flag here, so the do-not-disturb setting decides.
    EXPECT_EQ(apptest::pbxRequestsTo("POST", "/api/v1/sip/provisioning/PhoneB").size(), 2u);
    EXPECT_EQ(capture->count("Using Push. Sending Push Token to Server"), 1);
}

// Without login data there is no REST manager to ask. The request still calls back, with its own
// error kind, so a caller is not left waiting.
TEST_F(SIPProvisioning, NoRestManagerGivesMissingUserData) {
    start(false, false);
    auto result = requestB(false);
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->kind(), app::SIPAccountSelectionError::Case::missingUserData);
    EXPECT_EQ(capture->count("Cannot Request SIPData. no restController (Version:"), 1);
}

TEST_F(SIPProvisioning, WithdrawalTable) {
    // The wildcard answers a DELETE for whichever slot is asked, so a wrong slot shows up as a
    // wrong path in the list below and not as a server error.
    ASSERT_TRUE(route("DELETE", "/api/v1/sip/provisioning/*", 200, "{}"));
    struct Case {
        const char* name;
        bool desktop;
        bool login;
        bool justLocal;
        std::string username;
        std::vector<std::string> deletes;
        std::optional<framework::QVServiceManagerError::Case> error;
    };
    // The last letter of the user name picks the slot regardless of case: "7B" gives PhoneB, while
    // "7x" matches no slot and counts as success without a request. Only the missing REST manager
    // is an error, and even then the local clean-up checked below takes place.
    const Case cases[] = {
        {"just local", false, true, true, "7b", {}, std::nullopt},
        {"upper-case B", false, true, false, "7B", {"/api/v1/sip/provisioning/PhoneB"}, std::nullopt},
        {"no suffix", false, true, false, "7x", {}, std::nullopt},
        {"no REST manager", false, false, false, "7c", {}, framework::QVServiceManagerError::Case::noUserData},
        {"desktop sends nothing", true, true, false, "7b", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(pbx().server->clearRequests());
        service.reset();
        if (!c.login) {
            // start() does not remove login data left by the rounds before, so it has to be
            // cleared here for the service to come up without a REST manager.
            ASSERT_TRUE(keychain->updateRestUserData(nullptr).ok());
        }
        start(c.desktop, c.login);
        // The three values are set to the opposite of what the withdrawal should leave behind, and
        // after start(), so the checks below see the effect of the withdrawal.
        ASSERT_TRUE(keychain->setSipUserData(framework::SIPUserData("sip.example", "pw", c.username, 5061)).ok());
        ASSERT_TRUE(keychain->setIpTelephonyActiveMac(true).ok());
        settings->dndMode.setWrappedValue(true);
        // The link is shared by all rounds, so the check compares with the count taken here. One
        // removal is expected in each case, also on the desktop and when the call ends in an
        // error.
        const int removals = link->removals;
        apptest::Waiter<ServiceResult> done;
        service->sipProvisioning().removeMobileSipProvisioning(c.justLocal, done.callback());
        auto result = done.get();
        ASSERT_TRUE(result);
        EXPECT_EQ(!result->ok(), c.error.has_value());
        if (!result->ok() && c.error) {
            EXPECT_EQ(result->error().kind(), *c.error);
        }
        EXPECT_EQ(link->removals, removals + 1);
        EXPECT_FALSE(settings->dndMode.wrappedValue());
        std::vector<std::string> deletes;
        if (auto all = pbx().server->requests())
            for (const auto& r : *all)
                if (r.method == "DELETE") deletes.push_back(r.path.substr(std::string(apptest::kRestPrefix).size()));
        EXPECT_EQ(deletes, c.deletes);
        if (c.desktop) {
            EXPECT_FALSE(keychain->ipTelephonyActiveMac());
            EXPECT_TRUE(keychain->sipUserData());  // the desktop never writes the handheld's item
        } else {
            EXPECT_FALSE(keychain->sipUserData());
        }
    }
}

TEST_F(SIPProvisioning, EnableSIPForMac) {
    constexpr const char* kAuthInfo =
        R"({"attachmentServer":"f","customerId":0,"displayName":"Ann","imPassword":"Chat-Pw7","imServer":"chat",)"
        R"("imUserName":"ann","sipPassword":"x","sipServer":"sip.example","sipUserName":"7d","wsUrl":"w"})";
    ASSERT_TRUE(route("GET", "/api/v1/auth-info", 200, kAuthInfo));
    start(true);
    apptest::Waiter<SIPDataResult> done;
    service->sipProvisioning().enableSIPForMac(done.callback());
    auto result = done.get();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_TRUE(keychain->ipTelephonyActiveMac());
    ASSERT_TRUE(loop->runUntil([&] { return link->addCount() == 1; }));
    auto account = service->accountForRegister();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->username, "7d");
    EXPECT_EQ(account->password, "Chat-Pw7");  // the desktop registers with the chat password

    // A failing load clears the flag again.
    ASSERT_TRUE(route("GET", "/api/v1/auth-info", 500, "{}"));
    apptest::Waiter<SIPDataResult> failed;
    service->sipProvisioning().enableSIPForMac(failed.callback());
    result = failed.get();
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->kind(), app::SIPAccountSelectionError::Case::serviceManagerError);
    EXPECT_FALSE(keychain->ipTelephonyActiveMac());
    EXPECT_FALSE(service->accountForRegister());
}

TEST_F(SIPProvisioning, ReadableNameTable) {
    struct Case {
        const char* name;
        int apiVersion;
        std::string username;
        std::string list;
        std::optional<std::string> expectedName;  // none: no PUT
    };
    const Case cases[] = {
        {"name taken", 9, "7b", kDeviceList, "ThinkStation (Calvoria)"},
        {"name free", 9, "7b", R"([{"userName":"7a","readableName":"Other"}])", "ThinkStation"},
        {"API below 4", 3, "7b", kDeviceList, std::nullopt},
        {"upper-case B skipped", 9, "7B", kDeviceList, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(apptest::resetPbx(false));
        ASSERT_TRUE(route("GET", "/api/version", 200,
                          R"({"apiVersion":)" + std::to_string(c.apiVersion) + R"(,"buildInfos":"b","serverVersion":"5"})"));
        ASSERT_TRUE(route("GET", "/api/v1/sip/accounts", 200, c.list));
        ASSERT_TRUE(route("PUT", "/api/v1/sip/provisioning/PhoneB", 200, R"({"device":"PhoneB","readableName":"n"})"));
        service.reset();
        start(false);
        // The REST manager learns the server's API version once made. The
        // server's request log changes on its own thread, which posts
        // nothing to the main loop: the wait polls it.
        ASSERT_TRUE(waitFor([&] { return apptest::pbxRequestsTo("GET", "/api/version").size() == 1; }));
        if (c.apiVersion >= 4) {
            ASSERT_TRUE(waitFor(
                [&] { return service->restControllerManager()->with(velisto::RestControllerVersion::version4) != nullptr; }));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ASSERT_TRUE(keychain->setSipUserData(framework::SIPUserData("sip.example", "pw", c.username, 5061)).ok());
        if (!c.expectedName) {
            // Both refusals are decided before any request and end the call.
            std::optional<ServiceResult> early;
            service->sipProvisioning().updateReadableName([&](ServiceResult r) { early = r; });
            EXPECT_FALSE(early);
            EXPECT_TRUE(apptest::pbxRequestsTo("GET", "/api/v1/sip/accounts").empty());
            continue;
        }
        apptest::Waiter<ServiceResult> done;
        service->sipProvisioning().updateReadableName(done.callback());
        auto result = done.get();
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->ok());
        const auto puts = apptest::pbxRequestsTo("PUT", "/api/v1/sip/provisioning/PhoneB");
        ASSERT_EQ(puts.size(), 1u);
        EXPECT_NE(puts[0].body.find("\"readableName\":\"" + *c.expectedName + "\""), std::string::npos) << puts[0].body;
    }
    EXPECT_EQ(capture->count("Will not Update RedableName. Invalid Server Version"), 1);
    EXPECT_EQ(capture->count("Will not Update Readable name for SIP Data. No SIP data available"), 1);
}

TEST_F(SIPProvisioning, DeviceListFailureLine) {
    ASSERT_TRUE(route("GET", "/api/v1/sip/accounts", 500, "{}"));
    start(false);
    apptest::Waiter<bool> done;
    service->restControllerManager()->sipControllerRestController()->getAccounts(
        [&](velisto::RestResult<std::vector<velisto::SipAccountResponseDTO>> list) {
            service->sipProvisioning().logCurrentAccounts(list);
            done.callback()(true);
        });
    ASSERT_TRUE(done.get());
    EXPECT_EQ(capture->count("Error in Loading SIP Accounts: "), 1);
}

}  // namespace
