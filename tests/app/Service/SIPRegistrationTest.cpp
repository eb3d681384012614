// The service object's SIP registration requests on the fake clock: the
// per-reason throttle, the check after a throttled burst, the 5-second
// retries, the account prepared from the provisioned data, and the codec
// reset, against a recording stand-in of the SIP layer.

#include "ErrorStoreForTests.h"
#include "PbxServer.h"
#include "RecordingSIPLink.h"
#include "ServiceTestSupport.h"
#include "app/Models/AppErrorStateStore.h"
#include "framework/Keychain/RESTUserData.h"
#include "framework/Keychain/SIPUserData.h"
#include "framework/L10n/L10n.h"

namespace {

using app::RegisterAccountReason;
using R = RegisterAccountReason;
using namespace std::chrono_literals;
using apptest::RecordingSIPLink;

// Every test shares one fake loop: time moves only through advance, so each wait below is an exact
// offset from the first request. A test calls start itself, which leaves it free to script the
// link before or after the service exists.
class SIPRegistration : public apptest::ServiceFixture {
protected:
    // The error store is built from the base fixture's settings, logger and center, so the base
    // SetUp has to run first.
    void SetUp() override {
        ServiceFixture::SetUp();
        errors = apptest::makeErrorStore(settings, logger, center);
    }
    void TearDown() override {
        // Close every throttle window so the next test starts without one.
        loop->advance(10s);
        // The service goes before the error store because its environment held only a raw pointer
        // to that store. Work still queued on the loop runs in between, while the store is alive.
        service.reset();
        loop->runPending();
        errors.reset();
        ServiceFixture::TearDown();
    }
    // Creates the service and then puts the keychain into a state that yields an account. The
    // order matters: creation without a login resets the keychain, so values stored earlier would
    // be gone. A failing ASSERT in here leaves only this helper, not the calling test.
    void start(bool desktop = true) {
        auto env = environment();
        env.sipLink = link;
        env.errorStateStore = errors.get();
        env.desktopBuild = desktop;
        env.applicationState = [] { return platform::AppState::active; };
        env.deviceName = [] { return std::string("ThinkStation"); };
        service = app::QVServiceManager::create(env);
        // Made without a login, the service object has reset the keychain:
        // the desktop's account comes with the authentication info.
        if (!keychain->authInfo()) {
            // The values the tests look for later come from this record: user "7b", host
            // "sip.example" and the password.
            ASSERT_TRUE(
                keychain->setAuthInfo(framework::AuthInfo{"Ann", "ann", "7", "7b", "sip.example", "", "Zq9-secret", "", 0})
                    .ok());
        }
        // With this flag off accountForRegister gives no account on the desktop, and a request
        // removes the accounts instead of adding one.
        ASSERT_TRUE(keychain->setIpTelephonyActiveMac(true).ok());
    }
    // Shared rather than owned by the service, so its recorded calls stay readable when a test
    // drops the service and makes a new one.
    std::shared_ptr<RecordingSIPLink> link = std::make_shared<RecordingSIPLink>();
    std::unique_ptr<app::AppErrorStateStore> errors;
    std::shared_ptr<app::QVServiceManager> service;
};

TEST(RegisterAccountReasonTest, Intervals) {
    // The reasons fall into three groups: 3 s for activity and push, 1.5 s for retries, 0.2 s for
    // changes to the account data and for unregistering. The timings in the tests below are built
    // on these numbers, so a new interval means recalculating them.
    const std::pair<R, double> table[] = {
        {R::didBecomeActive, 3.0}, {R::willEnterForeground, 3.0}, {R::userActivityStartCall, 3.0},
        {R::userInteractionDataChange, 0.2}, {R::unregister, 0.2}, {R::loadedSIPData, 0.2},
        {R::retryCallActive, 1.5}, {R::retryError, 1.5}, {R::appStart, 3.0},
        {R::manualErrorRetry, 1.5}, {R::missingCredentialsRetry, 1.5}, {R::push, 3.0},
        {R::settingChange, 0.2},
    };
    for (const auto& [reason, interval] : table) EXPECT_EQ(app::throttleInterval(reason), interval) << app::rawValue(reason);
    EXPECT_EQ(app::rawValue(R::missingCredentialsRetry), "missingCredentialsRetry");
}

// Follows one request from the keychain record to the account handed to the link. The connection
// type is left unset and SRTP is off, which is why plain TCP is expected.
TEST_F(SIPRegistration, FirstRequestRegistersWithTheProvisionedAccount) {
    start();
    service->registerSIPAccount(R::didBecomeActive);
    loop->runPending();
    ASSERT_EQ(link->addCount(), 1u);
    const auto& config = link->added[0];
    EXPECT_EQ(config.username(), "7b");
    EXPECT_EQ(config.host(), "sip.example");
    EXPECT_EQ(config.password(), "Zq9-secret");
    EXPECT_EQ(config.realm(), "*");
    EXPECT_TRUE(config.stunRequired());
    EXPECT_EQ(config.sessionTimeout(), 90.0);
    EXPECT_EQ(config.transportType(), sip::TransportType::TCP);
    ASSERT_NE(service->account(), nullptr);
    EXPECT_TRUE(service->account()->hasRegistration());
    EXPECT_EQ(capture->count("Neuregistrieren account Account <VelistoAccountConfig username:7b serverURL:sip.example "
                             "transportType:TCP srtp:false> erfolgreich true"),
              1);
    // Searches every captured line, not just the registration line, so a password logged anywhere
    // on this path fails the test.
    for (const auto& line : capture->lines()) EXPECT_EQ(line.second.find("Zq9-secret"), std::string::npos) << line.second;
}

// Each reason's interval: a second request just inside it is held back,
// one at the interval passes.
TEST_F(SIPRegistration, EachReasonsIntervalHoldsBackAndThenPasses) {
    start();
    for (auto reason : {R::didBecomeActive, R::userInteractionDataChange, R::retryError, R::push, R::loadedSIPData}) {
        SCOPED_TRACE(app::rawValue(reason));
        // Ten seconds exceed the longest interval of 3 s, so the first request of each round
        // passes whatever the previous reason did. The jump also lets follow-up timers of the last
        // round fire before the count is read.
        loop->advance(10s);
        const auto before = link->addCount();
        service->registerSIPAccount(reason);
        // The interval is a double in seconds and is cast to the clock's own unit. For push that
        // means a request held at 2.99 s and one let through at 3.0 s, so the limit itself counts
        // as passed.
        const auto interval = std::chrono::duration_cast<platform::Clock::duration>(
            std::chrono::duration<double>(app::throttleInterval(reason)));
        loop->advance(interval - 10ms);
        service->registerSIPAccount(reason);
        loop->runPending();
        EXPECT_EQ(link->addCount(), before + 1);
        loop->advance(10ms);
        service->registerSIPAccount(reason);
        loop->runPending();
        // For the two 0.2 s reasons the request held at 190 ms falls due at this same moment as
        // the new one. Only one of them can register, so the total still rises by exactly one.
        EXPECT_EQ(link->addCount(), before + 2);
    }
    // These are lower bounds, as a reason may log more than one held request. The texts are
    // matched literally, so rewording them in the service needs the same change here.
    EXPECT_GE(capture->count("Last SIP Register less than 3 secodns. will not register."), 2);
    EXPECT_GE(capture->count("Last SIP Register less than 0.2 secodns. will not register."), 1);
    EXPECT_GE(capture->count("Last SIP Register less than 1.5 secodns. will not register."), 1);
}

// The interval belongs to the new request, not to the one before it: 300 ms is well inside the 3 s
// of didBecomeActive but beyond the 0.2 s of userInteractionDataChange.
TEST_F(SIPRegistration, SettingsChangeShortlyAfterARegistrationPasses) {
    start();
    service->registerSIPAccount(R::didBecomeActive);
    loop->advance(300ms);
    service->registerSIPAccount(R::userInteractionDataChange);
    loop->runPending();
    EXPECT_EQ(link->addCount(), 2u);
}

// A changed setting or newly loaded SIP data held back by the interval is
// not lost to the state check (which only asks whether the account is
// registered): one registration carries every change held meanwhile once
// the interval has passed.
TEST_F(SIPRegistration, AccountChangesHeldByTheIntervalRegisterOnceItHasPassed) {
    start();
    service->registerSIPAccount(R::didBecomeActive);  // t = 0: registers
    loop->runPending();
    loop->advance(100ms);
    service->registerSIPAccount(R::userInteractionDataChange);  // held until t = 0.2
    loop->advance(50ms);
    service->registerSIPAccount(R::loadedSIPData);  // held as well, adds no second registration
    loop->runPending();
    EXPECT_EQ(link->addCount(), 1u);
    // 100 + 50 + 49 ms puts the clock at 199 ms, one millisecond before the held change is due.
    loop->advance(49ms);
    EXPECT_EQ(link->addCount(), 1u);
    loop->advance(1ms);  // t = 0.2
    loop->runPending();
    EXPECT_EQ(link->addCount(), 2u);
    // A second timer left over from loadedSIPData would add a third registration during this wait.
    loop->advance(10s);
    EXPECT_EQ(link->addCount(), 2u);
    EXPECT_EQ(link->defaultQueries, 0) << "a held change registers instead of checking the state";
    EXPECT_EQ(capture->count("The held request changes the account: it registers once the interval has passed."), 1);
}

// The check is timed from the first held request, 1 s + 3 s = 4 s. If the request at 1.5 s
// restarted the wait, the check would come at 4.5 s and the query count at 4 s would still be
// zero.
TEST_F(SIPRegistration, BurstEndsInOneCheckAfterTheFirstHeldRequest) {
    start();
    service->registerSIPAccount(R::didBecomeActive);  // t = 0: registers
    loop->advance(1s);
    service->registerSIPAccount(R::didBecomeActive);  // t = 1: held, check at 4
    loop->advance(500ms);
    service->registerSIPAccount(R::didBecomeActive);  // t = 1.5: adds nothing
    loop->runPending();
    EXPECT_EQ(link->addCount(), 1u);
    loop->advance(2400ms);  // t = 3.9
    EXPECT_EQ(link->defaultQueries, 0);
    loop->advance(100ms);  // t = 4.0
    EXPECT_EQ(link->defaultQueries, 1);
    EXPECT_EQ(capture->count("Checking for Account state. Account is registered. Everything Okay."), 1);
    EXPECT_EQ(link->addCount(), 1u);
}

// An empty optional stands for a link without a default account, false for an account that exists
// but is not registered. Both lead to a new registration, but each logs its own line, hence one of
// each at the end.
TEST_F(SIPRegistration, CheckReRegistersAMissingOrUnregisteredDefaultAccount) {
    start();
    for (std::optional<bool> registered : {std::optional<bool>(), std::optional<bool>(false)}) {
        link->defaultRegistered = registered;
        loop->advance(10s);
        service->registerSIPAccount(R::didBecomeActive);
        loop->advance(1s);
        service->registerSIPAccount(R::didBecomeActive);
        // Read after the first request has registered and the second is held, so the difference
        // below counts only what the check itself causes.
        const auto before = link->addCount();
        loop->advance(3s);  // the check at t = 4 asks for retryError, which passes (4 s > 1.5 s)
        loop->runPending();
        EXPECT_EQ(link->addCount(), before + 1);
    }
    EXPECT_EQ(capture->count("Error getting Default Account "), 1);
    EXPECT_EQ(capture->count("Checking for Account state. Account is not Registered registered. Retry Registration."), 1);
}

// While a call is active nothing is added to the link. The request turns into a retry every 5 s,
// and the loop sees the log count grow by one per step.
TEST_F(SIPRegistration, ActiveCallRetriesEveryFiveSecondsUntilItEnds) {
    start();
    link->callActive = true;
    service->registerSIPAccount(R::didBecomeActive);
    loop->runPending();
    for (int i = 1; i <= 3; ++i) {
        loop->advance(5s);
        EXPECT_EQ(capture->count("Will try register. with timeinterval retryCallActive"), i);
    }
    EXPECT_EQ(link->addCount(), 0u);
    link->callActive = false;
    // At 20 s the fourth retry finds no call and registers. The count staying at 4 over the next
    // 20 s shows that the chain of retries has ended.
    loop->advance(5s);
    EXPECT_EQ(link->addCount(), 1u);
    loop->advance(20s);
    EXPECT_EQ(capture->count("Will try register. with timeinterval retryCallActive"), 4);
}

// The first failure at 0 s sets a retry for 5 s, the second at 2 s sets one for 7 s. Only the
// later timer may fire, otherwise there would be a registration at 5 s. The 2 s gap also clears
// the 1.5 s interval of manualErrorRetry.
TEST_F(SIPRegistration, FailedAdditionRetriesOnceWithOneTimerAtATime) {
    start();
    link->addFails = true;
    service->registerSIPAccount(R::didBecomeActive);
    loop->runPending();
    loop->advance(2s);
    service->registerSIPAccount(R::manualErrorRetry);  // a second failure replaces the pending retry
    loop->runPending();
    // Failed additions are counted by the link too, so this is two attempts and no success.
    EXPECT_EQ(link->addCount(), 2u);
    link->addFails = false;
    loop->advance(3s);  // the first timer (due at 5) is replaced: nothing yet
    EXPECT_EQ(link->addCount(), 2u);
    loop->advance(2s);  // the second, due at 7
    EXPECT_EQ(link->addCount(), 3u);
    loop->advance(20s);
    EXPECT_EQ(link->addCount(), 3u);
    EXPECT_EQ(capture->count("Fehler beim Registrieren der SIP Accounts. Retry in 5 Sekunden. "), 2);
}

// Here the addition succeeds but the account has no registration. No time passes between the two
// requests, so the second would be held for 3 s if the first had left its time behind.
TEST_F(SIPRegistration, AccountWithoutRegistrationResetsTheThrottle) {
    start();
    link->addedRegistered = false;
    service->registerSIPAccount(R::didBecomeActive);
    loop->runPending();
    service->registerSIPAccount(R::didBecomeActive);
    loop->runPending();
    EXPECT_EQ(link->addCount(), 2u);
    EXPECT_EQ(capture->count("Will restet last registration Time"), 2);
}

TEST_F(SIPRegistration, NoAccountRemovesAllAndMarksSIPNotEnabled) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"IP telephony off", [this] { ASSERT_TRUE(keychain->setIpTelephonyActiveMac(false).ok()); }},
        {"empty password",
         [this] { ASSERT_TRUE(keychain->setAuthInfo(framework::AuthInfo{"A", "a", "7", "7b", "sip.example", "", "", "", 0}).ok()); }},
    };
    // Has to come before the cases: start switches telephony on and stores an account, which would
    // undo what arrange sets up.
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const int removals = link->removals;
        loop->advance(10s);
        service->registerSIPAccount(R::retryError);
        loop->runPending();
        EXPECT_EQ(link->removals, removals + 1);
        EXPECT_EQ(errors->value(app::AppErrorStateStore::Key::sip), app::AppErrorState::notEnabled);
    }
    // The additions stay at zero for the whole test, which also shows that creating the service
    // registers nothing by itself.
    EXPECT_EQ(link->addCount(), 0u);
    EXPECT_EQ(capture->count("No Account for SIP. Will now remove all accounts"), 2);
}

// One row of keychain and settings input with the account expected from it. An empty
// expectedServer means no account at all, and transport is then not compared.
struct AccountCase {
    const char* name;
    bool desktop;
    std::string host;
    std::int64_t tlsPort;
    std::optional<std::string> overridePort;
    bool srtp;
    std::optional<std::string> connectionType;
    std::optional<std::string> expectedServer;
    sip::TransportType transport = sip::TransportType::TCP;
};

TEST_F(SIPRegistration, AccountForRegisterTable) {
    using T = sip::TransportType;
    // Either SRTP or a connection type of tls, in upper or lower case, selects TLS. A TLS port
    // other than 0 then wins, so 5071 beats the override 5080, while port 0 lets 5080 through.
    // Over TCP the override replaces a port already in the host: "pbx.example:5060" becomes
    // "pbx.example:5080". The desktop row takes its host from the authentication info, as its own
    // SIP data is blank.
    const AccountCase cases[] = {
        {"tcp keeps host", false, "pbx.example", 5061, std::nullopt, false, std::nullopt, "pbx.example", T::TCP},
        {"tcp with port override", false, "pbx.example:5060", 5061, "5080", false, "tcp", "pbx.example:5080", T::TCP},
        {"tls port", false, "pbx.example", 5061, std::nullopt, false, "TLS", "pbx.example:5061", T::TLS},
        {"tls port wins over override", false, "pbx.example", 5071, "5080", false, "tls", "pbx.example:5071", T::TLS},
        {"tls port 0 keeps override", false, "pbx.example", 0, "5080", true, std::nullopt, "pbx.example:5080", T::TLS},
        {"empty override ignored", false, "pbx.example", 5061, "", false, std::nullopt, "pbx.example", T::TCP},
        {"invalid data", false, "", 5061, std::nullopt, false, std::nullopt, std::nullopt},
        {"desktop record over TLS", true, "", 0, std::nullopt, false, "tls", "sip.example:5061", T::TLS},
    };
    start(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.reset();
        start(c.desktop);
        // Stored after start, because making the service without a login resets the keychain and
        // would wipe the row's data.
        ASSERT_TRUE(keychain->setSipUserData(framework::SIPUserData(c.host, "secret", "7c", c.tlsPort)).ok());
        settings->overrideSIPPort.setWrappedValue(c.overridePort);
        settings->enableSRTP.setWrappedValue(c.srtp);
        settings->sipConnectionTypeOnServer.setWrappedValue(c.connectionType);
        auto config = service->accountForRegister();
        ASSERT_EQ(config.has_value(), c.expectedServer.has_value());
        // The row without an account ends here; the lines below dereference both optionals.
        if (!config) continue;
        EXPECT_EQ(config->serverURL, *c.expectedServer);
        EXPECT_EQ(config->transportType, c.transport);
        EXPECT_EQ(config->srtp, c.srtp);
    }
    // Desktop with the flag off: none, whatever the keychain holds.
    ASSERT_TRUE(keychain->setIpTelephonyActiveMac(false).ok());
    // The service still in place is the one from the last row, which was started as a desktop
    // build.
    EXPECT_FALSE(service->accountForRegister());
}

TEST_F(SIPRegistration, TestAccountLineLeavesThePasswordOut) {
    start();
    ASSERT_TRUE(keychain->setAuthInfo(framework::AuthInfo{"T", "t", "", "test7a", "sip.example", "", "topsecret", "", 0}).ok());
    // Asking for the account is enough to produce the log line, so neither a registration request
    // nor a loop run is needed.
    ASSERT_TRUE(service->accountForRegister());
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info,
                             "[QVServiceManager+SIP] accountForRegister: using account test7a sip.example TCP * false true 90"));
    for (const auto& line : capture->lines()) EXPECT_EQ(line.second.find("topsecret"), std::string::npos);
}

TEST_F(SIPRegistration, CodecResetTable) {
    start();
    settings->preferedCodec.setWrappedValue(framework::Codec::g722);
    settings->badNetworkCodec.setWrappedValue(framework::Codec::gsm);
    struct Step {
        bool bad;
        app::CodecChangeResult expected;
        std::string applied;
    };
    // The steps depend on their order, since each result is relative to the codec left by the step
    // before. Going from good to bad network changes G722 to GSM, and a second bad step changes
    // nothing, though the link's latest codec is checked in that case as well.
    const Step steps[] = {
        {false, app::CodecChangeResult::noChangeNeeded, "G722/16000/1"},
        {true, app::CodecChangeResult::didChangeCodec, "GSM/8000/1"},
        {true, app::CodecChangeResult::noChangeNeeded, "GSM/8000/1"},
        {false, app::CodecChangeResult::didChangeCodec, "G722/16000/1"},
    };
    for (const auto& step : steps) {
        std::optional<app::CodecChangeResult> result;
        // The completion writes to a local by reference, so the loop must be drained within the
        // same pass, before result goes out of scope.
        service->resetCodecInPJSUA(step.bad, [&](app::CodecChangeResult r) { result = r; });
        EXPECT_FALSE(result);  // only from the main queue
        loop->runPending();
        EXPECT_EQ(result, step.expected);
        EXPECT_EQ(link->codecs.back(), step.applied);
    }
    // Codec::no reaches the link as an empty text instead of leaving the previous codec in place.
    settings->preferedCodec.setWrappedValue(framework::Codec::no);
    service->resetCodecInPJSUA(false, [](app::CodecChangeResult) {});
    loop->runPending();
    EXPECT_EQ(link->codecs.back(), "");
    EXPECT_EQ(capture->count("REACHLOG Neuer Codec : GSM/8000/1 with Change: didChangeCodec"), 1);
    EXPECT_EQ(app::codecText(framework::Codec::g711u), "PCMU/8000/1");
    EXPECT_EQ(app::codecText(framework::Codec::opus), "opus/48000/2");
    EXPECT_EQ(app::codecText(framework::Codec::g711a), "PCMA/8000/1");
}

// Grants every request at once, inside the call itself, and counts the requests so a test can tell
// whether the user would have been asked.
struct FakeRecordPermission final : app::RecordPermissionLink {
    Permission permission = Permission::granted;
    int requests = 0;
    Permission recordPermission() override { return permission; }
    void requestRecordPermission(std::function<void(bool)> completion) override {
        ++requests;
        completion(true);
    }
};

// Keeps the presented alerts so a test can read their texts and tap their actions without any
// window.
struct AlertScreen final : app::AlertPresenterLink {
    std::vector<app::AlertModel> shown;
    int settingsOpened = 0;
    void present(app::AlertModel alert, const std::string&, bool) override { shown.push_back(std::move(alert)); }
    void openAppSettings() override { ++settingsOpened; }
};

TEST_F(SIPRegistration, MicrophonePermissionTable) {
    using P = app::RecordPermissionLink::Permission;
    struct Case {
        const char* name;
        P permission;
        bool login;
        bool telephony;
        int alerts;
        int requests;
    };
    // Only a denied permission shows the alert, and only an undetermined one can lead to a
    // request. That request also needs both a login and telephony switched on; with either
    // missing, nothing happens.
    const Case cases[] = {
        {"granted", P::granted, true, true, 0, 0},
        {"denied", P::denied, true, true, 1, 0},
        {"undetermined, logged out", P::undetermined, false, true, 0, 0},
        {"undetermined, telephony off", P::undetermined, true, false, 0, 0},
        {"undetermined, ready", P::undetermined, true, true, 0, 1},
    };
    auto permission = std::make_shared<FakeRecordPermission>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Builds the environment by hand because start would always switch telephony on and has no
        // place for the permission link.
        auto env = environment();
        env.sipLink = link;
        env.errorStateStore = errors.get();
        env.recordPermission = permission;
        service = app::QVServiceManager::create(env);
        // The login is stored once the service exists, so the check has to read it at the time of
        // the call and not from creation.
        if (c.login) {
            ASSERT_TRUE(keychain->updateRestUserData(
                                    std::make_shared<framework::RESTUserData>("pbx.example", apptest::validStoredToken()))
                            .ok());
        }
        ASSERT_TRUE(keychain->setIpTelephonyActiveMac(c.telephony).ok());
        permission->permission = c.permission;
        // The permission object is shared by all rows, so its counter starts again for each.
        permission->requests = 0;
        auto screen = std::make_shared<AlertScreen>();
        service->checkMicrophonePermission(screen);
        EXPECT_TRUE(screen->shown.empty());  // only on the main queue
        loop->runPending();
        EXPECT_EQ(static_cast<int>(screen->shown.size()), c.alerts);
        EXPECT_EQ(permission->requests, c.requests);
        if (!screen->shown.empty()) {
            const auto& alert = screen->shown[0];
            EXPECT_EQ(alert.title, framework::L10n::microphonePermissionTitle());
            EXPECT_EQ(alert.message, framework::L10n::missingPermissionsIOS("Calvoria"));
            ASSERT_EQ(alert.actions.size(), 2u);
            EXPECT_EQ(alert.actions[0].style, app::AlertAction::Style::cancel);
            // Action 0 is the cancel button, and tapping action 1 opens the app settings right
            // away, without another loop run.
            alert.tap(1);
            EXPECT_EQ(screen->settingsOpened, 1);
        }
        // The service is dropped before the login is removed, and the next row then starts logged
        // out, as its login flag assumes.
        service.reset();
        ASSERT_TRUE(keychain->updateRestUserData(nullptr).ok());
    }
}

}  // namespace
