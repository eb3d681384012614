// Outgoing SIP calls through kamailio with the layer started as the program
// starts it: the request waits for the registration and reaches the SIPp
// callee; without a registration the no-registration alert and event come
// after the 6 s wait. Desktop CTI reaches the own device and is handed on,
// or, when the layer can make no call, gives up after 30 attempts.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <numeric>
#include <vector>
#include <optional>
#include <thread>

#include "../pjsipkit/Eventually.h"
#include "CallControlFakes.h"
#include "CallControlForTests.h"
#include "KamailioAppFixture.h"
#include "OutgoingCallLinks.h"
#include "../pjsipkit/ProgramLayer.h"
#include "RegisteredCallee.h"
#include "ServiceTestSupport.h"
#include "app/Models/Anruf/CallProviderNameCache.h"
#include "app/Models/Anruf/OutgoingCallManager.h"
#include "app/Models/Anruf/OutgoingCallSIPLink.h"
#include "app/Util/Extensions/ProgramOutgoingCalls.h"
#include "app/Util/Extensions/CallRequests.h"
#include "app/Util/OutgingCallUIHelper.h"
#include "app/ViewModels/CallHandlingViewModel.h"
#include "platform/DefaultsSuite.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"
#include "framework/EventTracker/EventTracker.h"
#include "framework/Contacts/NumberFormatter.h"
#include "framework/Contacts/Participant.h"
#include "framework/L10n/L10n.h"
#include "platform/AppLifecycle.h"
#include "testsupport/KamailioServer.h"
#include "testsupport/TestCa.h"
#include "testsupport/TestPaths.h"

namespace {

using namespace std::chrono_literals;

using apptest::LoggedInLink;
using apptest::NoDialer;

class OutgoingCallIntegration : public apptest::KamailioAppTest {
protected:
    void SetUp() override {
        startPeers("outgoingapp");
        if (HasFatalFailure()) return;
        // The program's wiring, with a logged-in user and no desktop dialler.
        auto env = app::makeProgramOutgoingCallEnvironment({}, alerts, logger);
        env.dialer = std::make_shared<NoDialer>();
        env.sip = std::make_shared<LoggedInLink>();
        env.ipTelephonyActive = [] { return true; };
        env.macCTIDevice = [] { return 1; };  // suffix b
        // The CTI retry's pauses are recorded, not slept.
        env.sleep = [this](double seconds) {
            std::lock_guard lock(sleptMutex);
            slept.push_back(seconds);
        };
        manager = std::make_shared<app::OutgoingCallManager>(std::move(env));
        if (withReceiver) {
            callControl.emplace(data->path(), logger);
            callControl->options.outgoing = manager;
            callControl->options.preferences = preferences = platform::DefaultsSuite::atPath(data->path() / "standard.json");
            control = callControl->make();
            // As the launch does: the process's call control (its name cache) is the one the calls reach.
            app::ProgramCallControl::setShared(control);
        }
        layer = std::make_unique<callstest::ProgramLayer>(data->path(), [this](sip::SIPLayerDelegates& delegates) {
            if (control) control->connect(delegates);
        });
        ASSERT_TRUE(layer->startedOk);
    }
    void TearDown() override {
        stopPeers();
        if (control) app::ProgramCallControl::setShared(nullptr);
        control.reset();
    }

    std::shared_ptr<apptest::RecordingAlerts> alerts = std::make_shared<apptest::RecordingAlerts>();
    std::shared_ptr<app::OutgoingCallManager> manager;
    std::mutex sleptMutex;
    std::vector<double> slept;
    // The program's call control as the layer's SIP event receiver.
    bool withReceiver = false;
    std::optional<apptest::CallControlForTests> callControl;
    std::shared_ptr<app::ProgramCallControl> control;
    std::shared_ptr<platform::DefaultsSuite> preferences;
};

class OutgoingCtiIntegration : public OutgoingCallIntegration {
protected:
    OutgoingCtiIntegration() { withReceiver = true; }
};

TEST_F(OutgoingCallIntegration, ASipCallWaitsForTheRegistrationAndReachesTheCallee) {
    auto callee = callstest::startRegisteredCallee(
        testsupport::sourcePath(APP_OUTGOING_SIPP_DIR).string() + "/uas_answer_to_201.xml", kamailio->udpPort(), "201");
    ASSERT_TRUE(callee) << callee.error();
    // The request comes first; the account registers while it waits.
    manager->makeCall("2 01", "2 01", app::OutgoingCallType::sip);
    auto added = layer->addAccount(kamailio->tcpPort());
    ASSERT_TRUE(added) << added.error().description();
    ASSERT_TRUE(sipcoretest::eventually([&] { return capture->count("call started. with call uuid: ") > 0; }, 20s));
    const auto calls = sip::SIPCallManager::shared()->cachedCallList();
    ASSERT_EQ(calls.size(), 1u);
    const auto call = calls.front();
    // The callee answered (its scenario checks the request URI).
    ASSERT_TRUE(sipcoretest::eventually([&] { return call->inviteState() == sip::CallInviteState::confirmed; }, 20s));
    EXPECT_EQ(call->number(), "201");
    EXPECT_NE(capture->count("Starting Call to 201  " + call->uuid().toString()), 0);
    EXPECT_EQ(alerts->count(), 0u);
    EXPECT_TRUE(sipcoretest::eventually([&] { return events->count("outgoingSIPCallCreated") == 1; }, 5s));
    std::promise<bool> hungUp;
    sip::SIPCallManager::shared()->hangup(call, std::nullopt, [&](bool ok) { hungUp.set_value(ok); });
    EXPECT_TRUE(hungUp.get_future().get());
    EXPECT_EQ((*callee)->wait(15s), 0) << (*callee)->log();
}

TEST_F(OutgoingCallIntegration, WithoutARegistrationTheAlertComesAfterSixSeconds) {
    const auto start = std::chrono::steady_clock::now();
    manager->makeCall("201", "201", app::OutgoingCallType::sip);
    ASSERT_TRUE(sipcoretest::eventually([&] { return alerts->count() > 0; }, 15s));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 5900ms);
    EXPECT_EQ(alerts->shown[0].alert.message, "");
    EXPECT_TRUE(sip::SIPCallManager::shared()->cachedCallList().empty());
    EXPECT_EQ(capture->count("Starting Call to"), 0);
    EXPECT_TRUE(sipcoretest::eventually([&] { return events->count("outgoingCallErrorNoRegistration") == 1; }, 5s));
}

// A "tel:" link opened with the program becomes a call of the default type
// once the program is active, and reaches the callee through kamailio.
TEST_F(OutgoingCallIntegration, ACallLinkBecomesACallAtTheCallee) {
    auto callee = callstest::startRegisteredCallee(
        testsupport::sourcePath(APP_OUTGOING_SIPP_DIR).string() + "/uas_answer_to_201.xml", kamailio->udpPort(), "201");
    ASSERT_TRUE(callee) << callee.error();
    auto added = layer->addAccount(kamailio->tcpPort());
    ASSERT_TRUE(added) << added.error().description();
    app::CallRequests::Environment env;
    env.applicationState = [] { return platform::AppLifecycle::shared().current(); };
    env.mainQueue = [](std::function<void()> work) { platform::MainQueue::async(std::move(work)); };
    env.background = [](std::function<void()> work) { platform::GlobalQueue::async(std::move(work)); };
    env.mainAfter = [](double seconds, std::function<void()> work) {
        platform::MainQueue::asyncAfter(
            std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(seconds)), std::move(work));
    };
    env.makeCall = [this](const std::string& number) { manager->makeCall(number, number, app::OutgoingCallType::default_); };
    env.track = [](framework::EventTrackerEvent) {};
    env.logger = logger;
    auto requests = std::make_shared<app::CallRequests>(env);
    platform::MainQueue::async([requests] { requests->openURLContexts({"CALLTO://201;x=y"}, nullptr); });
    ASSERT_TRUE(sipcoretest::eventually([&] { return capture->count("call started. with call uuid: ") > 0; }, 20s));
    EXPECT_EQ(capture->count("Will now make call. app is active. make call to 201"), 1);
    const auto calls = sip::SIPCallManager::shared()->cachedCallList();
    ASSERT_EQ(calls.size(), 1u);
    const auto call = calls.front();
    ASSERT_TRUE(sipcoretest::eventually([&] { return call->inviteState() == sip::CallInviteState::confirmed; }, 20s));
    EXPECT_EQ(call->number(), "201");
    std::promise<bool> hungUp;
    sip::SIPCallManager::shared()->hangup(call, std::nullopt, [&](bool ok) { hungUp.set_value(ok); });
    EXPECT_TRUE(hungUp.get_future().get());
    EXPECT_EQ((*callee)->wait(15s), 0) << (*callee)->log();
}

// Once the own device answers, the program's SIP event receiver hands the
// call on with a REFER naming the target; the device's NOTIFY with 200 ends
// the call.
TEST_F(OutgoingCtiIntegration, DesktopCtiCallsTheOwnDeviceWhichIsReferredToTheTarget) {
    auto device = callstest::startRegisteredCallee(testsupport::sourcePath(APP_TEST_SIPP_DIR).string() + "/uas_cti_device_refer.xml",
                                                   kamailio->udpPort(), "201b");
    ASSERT_TRUE(device) << device.error();
    auto added = layer->addAccount(kamailio->tcpPort());
    ASSERT_TRUE(added) << added.error().description();
    manager->makeCall("030 1234", "030 1234", app::OutgoingCallType::cti);
    ASSERT_TRUE(sipcoretest::eventually([&] { return capture->count("did initiate cti call to 0301234 via 201b") == 1; }, 20s));
    const auto calls = sip::SIPCallManager::shared()->cachedCallList();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(app::ctiForwardNumber(*calls.front()), std::optional<std::string>("0301234"));
    EXPECT_EQ(calls.front()->number(), "201b");
    // The caller-name cache recorded the call with its target.
    EXPECT_EQ(control->nameCache()->name(calls.front()->uuid()), framework::L10n::ctiDisplayNameFormat("201b", "0301234"));
    // The device's scenario fails unless the Refer-To names 0301234.
    EXPECT_EQ((*device)->wait(20s), 0) << (*device)->log();
    EXPECT_TRUE(sipcoretest::eventually([&] { return capture->count("Successfully Transfered CTI.") == 1; }, 5s));
    EXPECT_TRUE(sipcoretest::eventually([&] { return capture->count("transfered to 0301234") == 1; }, 5s));
    EXPECT_EQ(capture->count("Error in Transfering to 0301234"), 0);
}

// The user's account registered at kamailio and was then removed (as when
// telephony is switched off): the registration wait gives up after 3 s and
// every attempt the layer refuses (no account to call from). After the
// 30th failure the request stops with its log line, 30 pauses of 0.2 s
// and no alert. A call the device refuses is no such failure: the layer
// made it, and the retry never sees its end.
TEST_F(OutgoingCtiIntegration, ThirtyFailedAttemptsStopWithTheLogLine) {
    auto added = layer->addAccount(kamailio->tcpPort());
    ASSERT_TRUE(added) << added.error().description();
    ASSERT_TRUE(sipcoretest::eventually([&] { return added.value()->hasRegistration(); }, 20s));
    std::promise<sip::Result<void>> removed;
    sip::SIPAccountManager::shared()->removeAllAccounts([&](sip::Result<void> r) { removed.set_value(r); });
    auto gone = removed.get_future();
    ASSERT_EQ(gone.wait_for(20s), std::future_status::ready);
    ASSERT_TRUE(gone.get());

    manager->makeCall("030 1234", "030 1234", app::OutgoingCallType::cti);
    ASSERT_TRUE(sipcoretest::eventually(
        [&] { return capture->count("Coult not start call via cti to 0301234 via 201b") == 1; }, 30s));
    EXPECT_EQ(capture->count("Error starting call for cti: "), 30);
    EXPECT_EQ(capture->count("did initiate cti call"), 0);
    {
        std::lock_guard lock(sleptMutex);
        EXPECT_EQ(slept.size(), 30u);
        EXPECT_DOUBLE_EQ(std::accumulate(slept.begin(), slept.end(), 0.0), 6.0);
    }
    EXPECT_TRUE(sip::SIPCallManager::shared()->cachedCallList().empty());
    EXPECT_EQ(alerts->count(), 0u);
    // Nothing more comes after the last attempt.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(capture->count("Error starting call for cti: "), 30);
}

// The dial requests of the program's call control place a call of the
// stored type through kamailio; once the SIP event receiver made it the
// call-handling model's primary call, a pending keypad forward turns the
// next request into a transfer of exactly that call.
TEST_F(OutgoingCtiIntegration, TheProgramsDialRequestsSeeThePrimaryCall) {
    auto helper = control->outgingCallUIHelper();
    ASSERT_TRUE(helper);
    ASSERT_TRUE(preferences->set("defaultCallType", platform::DefaultsValue(std::int64_t{3})));
    auto callee = callstest::startRegisteredCallee(
        testsupport::sourcePath(APP_OUTGOING_SIPP_DIR).string() + "/uas_answer_to_201.xml", kamailio->udpPort(), "201");
    ASSERT_TRUE(callee) << callee.error();
    auto added = layer->addAccount(kamailio->tcpPort());
    ASSERT_TRUE(added) << added.error().description();

    std::promise<app::OutgingCallUIHelper::Result> dialled;
    helper->dial("2 01", std::nullopt, false, false, nullptr, [&](app::OutgingCallUIHelper::Result r) { dialled.set_value(r); });
    auto result = dialled.get_future();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(result.get(), (app::OutgingCallUIHelper::Result{app::OutgingCallUIHelper::Result::Case::initCall,
                                                              app::OutgoingCallType::sip}));
    ASSERT_TRUE(sipcoretest::eventually([&] { return sip::SIPCallManager::shared()->cachedCallList().size() == 1; }, 20s));
    const auto call = sip::SIPCallManager::shared()->cachedCallList().front();
    ASSERT_TRUE(sipcoretest::eventually([&] { return call->inviteState() == sip::CallInviteState::confirmed; }, 20s));
    ASSERT_TRUE(sipcoretest::eventually([&] { return app::CallHandlingViewModel::shared()->primaryCall() == call; }, 10s));

    app::KeyPadViewModel::shared().setForwardAttemptInProgress(true);
    auto forward = helper->outgoingCallOptions("030 1234", std::nullopt, false, false, {call});
    app::KeyPadViewModel::shared().setForwardAttemptInProgress(false);
    EXPECT_TRUE(forward.automatic);
    ASSERT_EQ(forward.items.size(), 1u);
    EXPECT_EQ(forward.items[0], app::OutgingCallUIHelper::CallDialRequestItem::transfer("0301234", call, ""));
    // Without the forward the stored type decides again.
    ASSERT_TRUE(preferences->set("defaultCallType", platform::DefaultsValue(std::int64_t{1})));
    auto byType = helper->outgoingCallOptions("0301234", std::nullopt, false, false, {call});
    EXPECT_TRUE(byType.automatic);
    ASSERT_EQ(byType.items.size(), 1u);
    EXPECT_EQ(byType.items[0], app::OutgingCallUIHelper::CallDialRequestItem::outgoingCall("0301234", app::OutgoingCallType::cti));

    std::promise<bool> hungUp;
    sip::SIPCallManager::shared()->hangup(call, std::nullopt, [&](bool ok) { hungUp.set_value(ok); });
    EXPECT_TRUE(hungUp.get_future().get());
    EXPECT_EQ((*callee)->wait(15s), 0) << (*callee)->log();
}

// A direct call to a short number goes to the participant's first number
// labelled `external`, pretty-printed; other labels never count.
TEST(ParticipantExternalNumber, FirstExternalNumberPrettyPrinted) {
    using framework::PhoneNumber;
    using framework::RawLabel;
    using framework::VelistoHandleLabel;
    auto participant = framework::Participant::make(
        7,
        {PhoneNumber::phone("22", VelistoHandleLabel::simple(RawLabel::intern)),
         PhoneNumber::phone("+4930555", VelistoHandleLabel::simple(RawLabel::work)),
         PhoneNumber::phone("+49301234", VelistoHandleLabel::simple(RawLabel::external)),
         PhoneNumber::phone("+49309999", VelistoHandleLabel::simple(RawLabel::external))},
        "");
    EXPECT_EQ(app::participantExternalNumber(participant.get()),
              framework::NumberFormatter::prettyPrintedNumber("+49301234"));
    auto internalOnly = framework::Participant::make(
        8, {PhoneNumber::phone("22", VelistoHandleLabel::simple(RawLabel::intern)),
            PhoneNumber::phone("+4930555", VelistoHandleLabel::unknown("external"))}, "");
    EXPECT_EQ(app::participantExternalNumber(internalOnly.get()), std::nullopt);
    EXPECT_EQ(app::participantExternalNumber(nullptr), std::nullopt);
}

}  // namespace
