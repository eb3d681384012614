// An incoming call end to end: the SIP layer started as the program starts
// it, with the application's SIP event receiver as call and account
// delegate, registered at kamailio; SIPp calls the account and checks on
// the wire what the user's answer, decline or do-not-disturb sends back.

#include <gtest/gtest.h>

#include <map>

#include "../pjsipkit/Eventually.h"
#include "CallControlFakes.h"
#include "ErrorStoreForTests.h"
#include "KamailioAppFixture.h"
#include "../pjsipkit/ProgramLayer.h"
#include "ServiceTestSupport.h"
#include "app/Models/Anruf/CallOperations.h"
#include "app/Service/SIPDelegateHandler.h"
#include "pjsipkit/SIPLogfileManager.h"
#include "RegisteredCallee.h"
#include "framework/L10n/L10n.h"
#include "platform/AppLifecycle.h"
#include "testsupport/KamailioServer.h"
#include "testsupport/Sipp.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestCa.h"
#include "testsupport/TestPaths.h"

namespace {

using namespace std::chrono_literals;
using sipcoretest::eventually;
using testsupport::Sipp;

std::string incomingScenario(const std::string& name) {
    return testsupport::sourcePath(APP_INCOMING_SIPP_DIR).string() + "/" + name;
}

// The service object's registration request, reduced to registering the
// layer's account again.
struct ReRegisteringService : apptest::RecordingDelegateService {
    void registerSIPAccount(app::RegisterAccountReason reason) override {
        RecordingDelegateService::registerSIPAccount(reason);
        if (auto target = account.lock()) sip::SIPAccountManager::shared()->registerAccount(target, 0, [](sip::Result<void>) {});
    }
    std::weak_ptr<sip::Account> account;
};

class IncomingCallIntegration : public apptest::KamailioAppTest {
protected:
    void SetUp() override {
        startPeers("incomingapp");
        if (HasFatalFailure()) return;
        settings = std::make_shared<framework::SharedDefaults>(std::make_shared<framework::SharedDefaultsAccess>(
            platform::DefaultsSuite::atPath(data->path() / "shared.json"), std::nullopt));
        settings->dndMode.setWrappedValue(dnd);
        errors = apptest::makeErrorStore(settings, logger, center);

        app::SIPDelegateHandler::Environment env;
        env.calls = app::makeSharedCallManagerLink();
        env.service = service;
        env.alerts = alerts;
        env.settings = settings.get();
        env.errors = errors.get();
        env.nameCache = nameCache;
        env.startRinging = [this](int count, app::SIPDelegateHandler::StopPublisher) {
            std::lock_guard lock(mutex);
            rings.push_back(count);
        };
        env.notify = [this](const std::string& body, const std::string&) {
            std::lock_guard lock(mutex);
            notes.push_back(body);
        };
        env.logger = logger;
        handler = std::make_shared<app::SIPDelegateHandler>(env);

        layer = std::make_unique<callstest::ProgramLayer>(data->path(), [this](sip::SIPLayerDelegates& delegates) {
            app::SIPDelegateHandler::connect(handler, delegates);
        });
        ASSERT_TRUE(layer->startedOk);
        if (wrongPassword) return;
        auto added = layer->addAccount(kamailio->tcpPort());
        ASSERT_TRUE(added) << added.error().description() << "\n" << kamailio->logTail();
        ASSERT_TRUE(eventually([&] { return sip::SIPAccountManager::shared()->connected(); }));
        ASSERT_TRUE(eventually([&] { return errors->value(app::AppErrorStateStore::Key::sip) == app::AppErrorState::ok; }));
    }
    void TearDown() override {
        stopPeers();
        sip::SIPLogfileManager::shared().setOnMediaError170488Detected(nullptr);
    }

    std::unique_ptr<Sipp> call(const std::string& scenario, const std::map<std::string, std::string>& keys) {
        Sipp::Options uac;
        uac.scenario = scenario;
        uac.service = callstest::kUser;
        uac.target = "127.0.0.1:" + std::to_string(kamailio->udpPort());
        uac.keys = keys;
        uac.timeout = 20s;
        auto caller = Sipp::start(uac);
        EXPECT_TRUE(caller) << caller.error();
        return caller ? std::move(*caller) : nullptr;
    }
    // The call the layer offered, once the receiver has rung for it.
    std::shared_ptr<sip::Call> offeredCall() {
        EXPECT_TRUE(eventually([&] {
            std::lock_guard lock(mutex);
            return !rings.empty();
        })) << kamailio->logTail();
        const auto calls = sip::SIPCallManager::shared()->cachedCallList();
        return calls.empty() ? nullptr : calls.front();
    }

    bool dnd = false;
    bool wrongPassword = false;
    std::shared_ptr<framework::SharedDefaults> settings;
    platform::NotificationCenter center;
    std::unique_ptr<app::AppErrorStateStore> errors;
    std::shared_ptr<ReRegisteringService> service = std::make_shared<ReRegisteringService>();
    std::shared_ptr<apptest::RecordingAlerts> alerts = std::make_shared<apptest::RecordingAlerts>();
    std::shared_ptr<app::CallProviderNameCache> nameCache = std::make_shared<app::CallProviderNameCache>(
        [](std::string_view) { return std::shared_ptr<framework::Contact>(); });
    std::shared_ptr<app::SIPDelegateHandler> handler;
    std::mutex mutex;
    std::vector<int> rings;
    std::vector<std::string> notes;
};

// SIPp requires the 180 before the 200 and ACKs the 200.
TEST_F(IncomingCallIntegration, CallWithCallIdRingsIsNamedAndAnsweredThroughTheCallOperations) {
    auto caller = call(incomingScenario("uac_invite_callid.xml"), {{"push_id", "app-answer-1"}});
    ASSERT_TRUE(caller);
    auto incoming = offeredCall();
    ASSERT_TRUE(incoming);
    EXPECT_EQ(rings.front(), -1);
    // The name is refreshed on its own queue after the ring starts.
    EXPECT_TRUE(eventually([&] { return !nameCache->name(incoming->uuid()).empty(); }));
    app::CallOperations(app::makeSharedCallManagerLink(), logger).answer(incoming, false);
    EXPECT_EQ(caller->wait(20s), 0) << caller->log();
    EXPECT_TRUE(eventually([&] { return capture->count("answer(declineOther:) success") == 1; }));
    EXPECT_EQ(events->count("incomingSIPCallErrorMissingVLCallID"), 0);
}

// A decline sends 486 (SIPp requires 180 first); a call without the call-id
// header raises the event once.
TEST_F(IncomingCallIntegration, DeclinedCallWithoutCallIdGets486AndRaisesTheEventOnce) {
    auto caller = call(incomingScenario("uac_invite_header_declined.xml"), {{"invite_header", "X-Calltype: direct"}});
    ASSERT_TRUE(caller);
    auto incoming = offeredCall();
    ASSERT_TRUE(incoming);
    sip::SIPCallManager::shared()->decline(incoming, std::nullopt, [](bool) {});
    EXPECT_EQ(caller->wait(20s), 0) << caller->log();
    EXPECT_TRUE(eventually([&] { return incoming->callEnded(); }));
    EXPECT_EQ(events->count("incomingSIPCallErrorMissingVLCallID"), 1);
}

class IncomingCallWithDoNotDisturb : public IncomingCallIntegration {
protected:
    void SetUp() override {
        dnd = true;
        IncomingCallIntegration::SetUp();
    }
};

// The receiver hangs the call up at its first report: the caller hears the
// 180 and then 487 without anyone answering.
TEST_F(IncomingCallWithDoNotDisturb, CallEndsAtOnce) {
    // The refusal template: 180 first, then the final 487 of a call that never connected.
    std::string scenario = testsupport::readTextFile(incomingScenario("uac_invite_refused.xml"));
    for (const auto& [mark, fill] : {std::pair<std::string, std::string>{"@RING@", R"(<recv response="180" />)"},
                                     std::pair<std::string, std::string>{"@FINAL@", "487"}}) {
        const auto at = scenario.find(mark, scenario.find("<scenario"));
        ASSERT_NE(at, std::string::npos) << mark;
        scenario.replace(at, mark.size(), fill);
    }
    const auto file = data->file("dnd_refused.xml");
    ASSERT_TRUE(testsupport::writeTextFile(file, scenario));
    auto caller = call(file.string(), {{"push_id", "app-dnd-1"}});
    ASSERT_TRUE(caller);
    EXPECT_EQ(caller->wait(20s), 0) << caller->log();
    EXPECT_GE(capture->count("Did Hangup Call because DND Mode is Active. with success : true"), 1);
}

// The far end refuses our offer with 488 before any media ran: the SIP log
// router reports the media error, the user gets the notification and the
// SRTP error mode is set.
TEST_F(IncomingCallIntegration, OfferRefusedWith488SetsTheSRTPErrorModeAndNotifies) {
    auto callee = callstest::startRegisteredCallee(
        testsupport::sourcePath(APP_TEST_SIPP_DIR).string() + "/uas_refuse_488.xml", kamailio->udpPort(), "201");
    ASSERT_TRUE(callee) << callee.error();
    std::promise<sip::Result<std::shared_ptr<sip::Call>>> made;
    sip::SIPCallManager::shared()->initiateCall("201", std::nullopt, {}, false, std::nullopt,
                                               [&](auto r) { made.set_value(r); });
    auto call = made.get_future().get();
    ASSERT_TRUE(call) << call.error().description();
    ASSERT_TRUE(eventually([&] { return settings->srtpErrorMode.wrappedValue(); }, 10s)) << (*callee)->log();
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0], framework::L10n::onError170488());
    }
    EXPECT_EQ((*callee)->wait(15s), 0) << (*callee)->log();
}

// The registrar refuses the password: the receiver asks for a new
// registration 3 s after the first and the second 401, and shows the alert
// under its fixed tag at the third.
class RegistrationWithWrongPassword : public IncomingCallIntegration {
protected:
    void SetUp() override {
        wrongPassword = true;
        IncomingCallIntegration::SetUp();
    }
};

TEST_F(RegistrationWithWrongPassword, TwoSilentRetriesThreeSecondsApartThenTheAlert) {
    auto config = sip::SIPAccountConfig::make(callstest::kUser, "localhost:" + std::to_string(kamailio->tcpPort()),
                                              "not-the-password", sip::TransportType::TCP, "*", false, false, 600);
    ASSERT_TRUE(config);
    std::promise<sip::Result<sip::SIPAccountManager::AccountPtr>> added;
    sip::SIPAccountManager::shared()->addAcccountWithConfigation(*config, false, std::nullopt,
                                                                [&](auto r) { added.set_value(r); });
    (void)added.get_future().get();  // the first registration is refused
    std::promise<sip::Result<sip::SIPAccountManager::AccountPtr>> found;
    sip::SIPAccountManager::shared()->defaultAccount([&](auto r) { found.set_value(r); });
    auto account = found.get_future().get();
    ASSERT_TRUE(account && account.value());
    service->account = account.value();

    ASSERT_TRUE(eventually([&] { return alerts->count() == 1; }, 20s)) << kamailio->logTail();
    EXPECT_EQ(service->count("register:missingCredentialsRetry"), 2);
    EXPECT_EQ(alerts->shown[0].tag, "sipRegistrationFailed");
    EXPECT_EQ(errors->value(app::AppErrorStateStore::Key::sip), app::AppErrorState::error);
    const auto lines = capture->lines();
    std::vector<std::size_t> refusals;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].second.find("Error in Register account with error 401") != std::string::npos) refusals.push_back(i);
    EXPECT_EQ(refusals.size(), 3u);
}

}  // namespace
