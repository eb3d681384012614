// The call provider through kamailio on the layer started as the program
// starts it: a start-call transaction of the system service (the desktop
// stand-in) places a SIP call under the provider's UUID, and the hold,
// resume, DTMF and end actions reach the SIPp callee (sendonly and sendrecv
// re-INVITEs, RFC 2833 events on its media port, BYE).

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "../pjsipkit/Eventually.h"
#include "CallProviderFakes.h"
#include "KamailioAppFixture.h"
#include "RegisteredCallee.h"
#include "app/CallProviderDelegate/CallKitManager.h"
#include "pjsipkit/accounts/SIPAccountManager.h"
#include "pjsipkit/calls/CallConference.h"
#include "pjsipkit/calls/SIPCallManager.h"
#include "testsupport/RtpReader.h"
#include "testsupport/TestPaths.h"

namespace {

using namespace std::chrono_literals;

// The fixture runs a CallKitManager on a recording audio session, an in-process call system and
// the shared SIP link. Tests send actions through perform() and check the outcome from several
// sides: the action's own state, the calls held by the shared SIPCallManager, the log lines
// counted in capture, and the exit code of the SIPp callee.
class CallProviderIntegration : public apptest::KamailioAppTest {
protected:
    void SetUp() override {
        startPeers("providerapp");
        // A fatal assertion inside startPeers returns from that function alone, so without this
        // check SetUp would go on and build the layer without its peers.
        if (HasFatalFailure()) return;
        layer = std::make_unique<callstest::ProgramLayer>(data->path());
        ASSERT_TRUE(layer->startedOk);
        // The call system and the manager get the same audio object, so what either does to the
        // session ends up in one recorder.
        system = app::CXCallSystem::create(audio);
        app::CallKitManager::Environment env;
        env.system = system;
        env.sip = app::makeSharedCallProviderSIPLink();
        env.audioSession = audio;
        // env.sip has to be set before this line, because the view model and the manager are meant
        // to share one link.
        env.callHandlingViewModel = std::make_shared<app::CallHandlingViewModel>(env.sip);
        env.isDesktop = [] { return true; };
        env.manualAudioHandling = [] { return true; };
        env.removeIncomingCallNotification = [](const sip::UUID&) {};
        env.handleCallEnded = [] {};
        env.logger = logger;
        // The view model is kept before env is moved away. After the move below, env's own pointer
        // is empty.
        model = env.callHandlingViewModel;
        manager = app::CallKitManager::create(std::move(env));
    }
    void TearDown() override {
        // The test's reference to the manager goes first, while the SIP peers are still running.
        manager.reset();
        stopPeers();
    }

    // Requests one action in a transaction of its own and polls until the action leaves the
    // pending state, for at most 15 s. True means settled, not successful: a failed action also
    // returns true, so a test that needs success checks for fulfilled itself. The transaction's
    // random UUID is unrelated to the call's UUID.
    bool perform(const std::shared_ptr<app::CXAction>& action) {
        system->request(app::CXTransaction{sip::UUID::random(), {action}}, nullptr);
        return sipcoretest::eventually([&] { return action->state() != app::CXAction::State::pending; }, 15s);
    }

    std::shared_ptr<apptest::RecordingAudioSession> audio = std::make_shared<apptest::RecordingAudioSession>();
    std::shared_ptr<app::CXCallSystem> system;
    std::shared_ptr<app::CallHandlingViewModel> model;
    std::shared_ptr<app::CallKitManager> manager;
};

TEST_F(CallProviderIntegration, AStartedCallRingsUnderTheProvidersUUIDAndTakesTheCallActions) {
    // The reader starts before the callee because its port is handed to the SIPp scenario as
    // rtp_port.
    auto rtp = testsupport::RtpReader::start();
    ASSERT_TRUE(rtp) << rtp.error();
    auto callee = callstest::startRegisteredCallee(
        testsupport::sourcePath(APP_PROVIDER_SIPP_DIR).string() + "/uas_hold_unhold.xml", kamailio->udpPort(), "201",
        {{"rtp_port", std::to_string((*rtp)->port())}});
    ASSERT_TRUE(callee) << callee.error();
    auto added = layer->addAccount(kamailio->tcpPort());
    ASSERT_TRUE(added) << added.error().description();

    const auto uuid = sip::UUID::random();
    auto start = std::make_shared<app::CXStartCallAction>(uuid, app::CXHandle{app::CXHandleType::phoneNumber, "201"});
    ASSERT_TRUE(perform(start));
    EXPECT_EQ(start->state(), app::CXAction::State::fulfilled);
    // A settled start action does not yet mean that a SIP call exists, so the test waits for the
    // log line. The line contains the UUID, so a line about another call cannot satisfy the wait.
    ASSERT_TRUE(sipcoretest::eventually([&] { return capture->count("call started. with call uuid: " + uuid.toString()) == 1; }, 20s));
    const auto calls = sip::SIPCallManager::shared()->cachedCallList();
    ASSERT_EQ(calls.size(), 1u);
    // The SIP call must carry the provider's UUID, since the later hold, DTMF and end actions name
    // their call by nothing else.
    EXPECT_EQ(calls.front()->uuid(), uuid);
    // The watch ends at the first early or confirmed state it sees.
    EXPECT_TRUE(sipcoretest::eventually([&] {
        // Which state is seen first depends on how fast the callee answers, so the two counts are
        // added: 1 + 0 and 0 + 1 both pass.
        return capture->count("Call is Early. will cancel error Timeout") + capture->count("Call is Confirmed. will cancel error Timeout") == 1;
    }, 20s));
    EXPECT_EQ(model->currentProgress.value(), app::OutgoingCallProgress{app::OutgoingCallProgress::Kind::callCreated});
    // Hold sends a re-INVITE, which needs an established dialog, so the test stops here if the
    // call is never confirmed.
    ASSERT_TRUE(sipcoretest::eventually([&] { return calls.front()->inviteState() == sip::CallInviteState::confirmed; }, 20s));

    auto hold = std::make_shared<app::CXSetHeldCallAction>(uuid, true);
    ASSERT_TRUE(perform(hold));
    EXPECT_EQ(hold->state(), app::CXAction::State::fulfilled);
    EXPECT_TRUE(sipcoretest::eventually([&] { return calls.front()->isHold(); }, 10s));
    auto resume = std::make_shared<app::CXSetHeldCallAction>(uuid, false);
    ASSERT_TRUE(perform(resume));
    // Both signs are required: the call's hold flag is cleared, and the success of the unhold is
    // logged exactly once.
    EXPECT_TRUE(sipcoretest::eventually([&] { return !calls.front()->isHold() && capture->count("did unhold with success: true") == 1; }, 10s));

    auto dtmf = std::make_shared<app::CXPlayDTMFCallAction>(uuid, "5");
    ASSERT_TRUE(perform(dtmf));
    EXPECT_EQ(dtmf->state(), app::CXAction::State::fulfilled);
    // This has to be an ASSERT, as front() on an empty list below would be undefined. RFC 2833
    // numbers the digits 0 to 9 as events 0 to 9, so the key "5" arrives as code 5.
    ASSERT_TRUE(sipcoretest::eventually([&] { return !(*rtp)->events(101).empty(); }, 5s));
    EXPECT_EQ((*rtp)->events(101).front().code, 5);

    auto end = std::make_shared<app::CXEndCallAction>(uuid);
    ASSERT_TRUE(perform(end));
    EXPECT_EQ(end->state(), app::CXAction::State::fulfilled);
    // SIPp exits with 0 when its scenario ran through, so this also proves that the callee
    // received the requests it expects. The log is printed on failure.
    EXPECT_EQ((*callee)->wait(15s), 0) << (*callee)->log();
    EXPECT_TRUE(system->calls().empty());
    EXPECT_FALSE(system->audioActive());
}

// A second started call holds the first; the group action takes the first
// off hold (sendrecv re-INVITE) and joins both legs in one conference.
TEST_F(CallProviderIntegration, TheGroupActionJoinsBothLegs) {
    auto firstRtp = testsupport::RtpReader::start();
    auto secondRtp = testsupport::RtpReader::start();
    ASSERT_TRUE(firstRtp && secondRtp);
    // Both callees run the same scenario and differ in number and RTP port, so the legs' media
    // stay apart.
    const auto scenario = testsupport::sourcePath(APP_TEST_SIPP_DIR).string() + "/uas_conference_leg.xml";
    auto first = callstest::startRegisteredCallee(scenario, kamailio->udpPort(), "201",
                                                  {{"rtp_port", std::to_string((*firstRtp)->port())}});
    auto second = callstest::startRegisteredCallee(scenario, kamailio->udpPort(), "202",
                                                   {{"rtp_port", std::to_string((*secondRtp)->port())}});
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    auto added = layer->addAccount(kamailio->tcpPort());
    ASSERT_TRUE(added) << added.error().description();

    std::vector<sip::UUID> uuids;
    // The second call is started once the first is confirmed. That order makes the second start
    // put an answered call on hold, which is checked after the loop.
    for (const char* number : {"201", "202"}) {
        const auto uuid = sip::UUID::random();
        uuids.push_back(uuid);
        ASSERT_TRUE(perform(std::make_shared<app::CXStartCallAction>(uuid, app::CXHandle{app::CXHandleType::phoneNumber, number})));
        ASSERT_TRUE(sipcoretest::eventually([&] {
            // The call is looked up by UUID because the list holds two calls in the second round.
            // A call that is not listed yet yields false and the polling goes on.
            for (const auto& call : sip::SIPCallManager::shared()->cachedCallList())
                if (call->uuid() == uuid) return call->inviteState() == sip::CallInviteState::confirmed;
            return false;
        }, 20s));
    }
    // Indexing by UUID makes the checks independent of the list's order. Both UUIDs were found in
    // the loop above, so the lookups below do not insert null entries.
    std::map<sip::UUID, std::shared_ptr<sip::Call>> calls;
    for (const auto& call : sip::SIPCallManager::shared()->cachedCallList()) calls[call->uuid()] = call;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(sipcoretest::eventually([&] { return calls[uuids[0]]->isHold(); }, 10s));

    // The active second call is named first, the held first call as the one to join it with.
    auto group = std::make_shared<app::CXSetGroupCallAction>(uuids[1], uuids[0]);
    ASSERT_TRUE(perform(group));
    EXPECT_EQ(group->state(), app::CXAction::State::fulfilled);
    // Read without polling: the first call must already be off hold when the group action is
    // fulfilled.
    EXPECT_FALSE(calls[uuids[0]]->isHold());
    auto conference = calls[uuids[1]]->conference();
    ASSERT_TRUE(conference);
    EXPECT_EQ(conference->calls().size(), 2u);
    // Both legs must point to the same conference object, not to two conferences with the same
    // members.
    EXPECT_EQ(calls[uuids[0]]->conference(), conference);

    for (const auto& uuid : uuids) ASSERT_TRUE(perform(std::make_shared<app::CXEndCallAction>(uuid)));
    EXPECT_EQ((*first)->wait(15s), 0) << (*first)->log();
    EXPECT_EQ((*second)->wait(15s), 0) << (*second)->log();
}

// Without a registration within 6 s the system is told the call failed.
TEST_F(CallProviderIntegration, WithoutARegistrationTheStartedCallIsReportedFailed) {
    // No account is added in this test, so there is nothing that could register.
    const auto uuid = sip::UUID::random();
    auto start = std::make_shared<app::CXStartCallAction>(uuid, app::CXHandle{app::CXHandleType::generic, "201"});
    ASSERT_TRUE(perform(start));
    // The action settles first and the failure follows as an end report. 15 s leaves room for the
    // 6 s registration limit, and the ASSERT protects the access to element 0.
    ASSERT_TRUE(sipcoretest::eventually([&] { return !system->endReports().empty(); }, 15s));
    EXPECT_EQ(system->endReports()[0].reason, app::CXCallEndedReason::failed);
    EXPECT_TRUE(sip::SIPCallManager::shared()->cachedCallList().empty());
    EXPECT_TRUE(sipcoretest::eventually([&] { return events->count("outgoingCallErrorNoRegistration") == 1; }, 5s));
}

// A callee that rings for a while: the start watch ends at the early state
// (it never waits for the answer), and the call is answered later.
TEST_F(CallProviderIntegration, TheStartWatchStopsAtEarly) {
    // No rtp_port is passed because this test does not look at media.
    auto callee = callstest::startRegisteredCallee(
        testsupport::sourcePath(APP_TEST_SIPP_DIR).string() + "/uas_ring_long_answer.xml", kamailio->udpPort(), "201");
    ASSERT_TRUE(callee) << callee.error();
    auto added = layer->addAccount(kamailio->tcpPort());
    ASSERT_TRUE(added) << added.error().description();

    const auto uuid = sip::UUID::random();
    ASSERT_TRUE(perform(std::make_shared<app::CXStartCallAction>(uuid, app::CXHandle{app::CXHandleType::phoneNumber, "201"})));
    ASSERT_TRUE(sipcoretest::eventually([&] { return capture->count("Call is Early. will cancel error Timeout") == 1; }, 20s));
    const auto calls = sip::SIPCallManager::shared()->cachedCallList();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.front()->uuid(), uuid);
    // This holds while the callee is still ringing, so the scenario's ring time must outlast the
    // steps since the early state was logged.
    EXPECT_NE(calls.front()->inviteState(), sip::CallInviteState::confirmed);
    ASSERT_TRUE(sipcoretest::eventually([&] { return calls.front()->inviteState() == sip::CallInviteState::confirmed; }, 20s));
    // Checked after the call is confirmed: a watch still running then would have logged this line.
    EXPECT_EQ(capture->count("Call is Confirmed. will cancel error Timeout"), 0);
    ASSERT_TRUE(perform(std::make_shared<app::CXEndCallAction>(uuid)));
    EXPECT_EQ((*callee)->wait(15s), 0) << (*callee)->log();
}

}  // namespace
