// Incoming calls on the real engine: SIPp calls "bob" through kamailio and
// its scenarios check what our side answers on the wire (180 only for a
// taken call, 200 then ACK, 486/603/487/480 finals); the tests check what
// the call manager makes of it (UUID from the push call-id header, end
// flags and reason, one dump per call).

#include "CallsFixture.h"

#include <pjsipkit/SIPIdentifier.h>
#include <pjsipkit/SIPSettings.h>

#include <testsupport/TempDir.h>

#include <future>
#include <map>
#include <testsupport/TestPaths.h>

namespace callstest {
namespace {

using testsupport::Sipp;

constexpr const char* kRingRequired = R"(<recv response="180" />)";
constexpr const char* kRingForbidden = R"(<recv response="180" optional="true" next="rang" />)";

std::string scenarioPath(const std::string& name) { return testsupport::sourcePath(PJSIPKIT_CALLS_TEST_DIR).string() + "/sipp/" + name; }

class IncomingCallsIntegrationTest : public CallsFixture {
protected:
    void SetUp() override {
        auto dir = testsupport::TempDir::create("incoming");
        ASSERT_TRUE(dir) << dir.error();
        scenarios_.emplace(std::move(*dir));
        // Dumps are off by default; every scenario here counts them.
        sip::SIPSettings::shared().setDisableCallDumpCreation(false);
        startRuntime();
    }
    void TearDown() override {
        CallsFixture::TearDown();
        sip::SIPSettings::shared().setDisableCallDumpCreation(true);
        sip::SIPSettings::shared().setIgnoreDuplicateIncomingCalls(true);
    }

    // The refusal template with its provisional rule and final code filled in.
    std::string refusedScenario(bool ring, int finalCode) {
        std::string text = testsupport::readTextFile(scenarioPath("uac_invite_refused.xml"));
        const std::map<std::string, std::string> fills{{"@RING@", ring ? kRingRequired : kRingForbidden},
                                                       {"@FINAL@", std::to_string(finalCode)}};
        for (const auto& [mark, fill] : fills) {
            const auto at = text.find(mark, text.find("<scenario"));
            EXPECT_NE(at, std::string::npos) << mark;
            if (at != std::string::npos) text.replace(at, mark.size(), fill);
        }
        const auto file = scenarios_->file("refused_" + std::to_string(++written_) + ".xml");
        EXPECT_TRUE(testsupport::writeTextFile(file, text));
        return file.string();
    }

    // SIPp calling "bob" with the push call id, started in the background.
    std::unique_ptr<Sipp> call(const std::string& scenario, const std::string& pushId,
                               const std::map<std::string, std::string>& keys = {}) {
        Sipp::Options uac;
        uac.keys = keys;
        uac.scenario = scenario;
        uac.service = "bob";
        uac.target = "127.0.0.1:" + std::to_string(kamailio->udpPort());
        uac.keys["push_id"] = pushId;
        uac.timeout = 30s;
        auto caller = Sipp::start(uac);
        EXPECT_TRUE(caller) << caller.error();
        return caller ? std::move(*caller) : nullptr;
    }

    // The index-th call offered to the delegate, once it is there.
    std::shared_ptr<sip::Call> offered(std::size_t index) {
        EXPECT_TRUE(eventually([&] { return delegate->receivedCount() > index; })) << kamailio->logTail();
        return delegate->receivedAt(index);
    }

    // Exactly one dump for the call, also a while after its end (later
    // engine events of the same call must not dump it again).
    void expectOneDump(const std::shared_ptr<sip::Call>& call) {
        EXPECT_TRUE(eventually([&] { return !delegate->dumpsOf(call->uuid()).empty(); }));
        std::this_thread::sleep_for(1500ms);
        const auto dumps = delegate->dumpsOf(call->uuid());
        ASSERT_EQ(dumps.size(), 1u);
        EXPECT_NE(dumps.front().find("incoming"), std::string::npos) << dumps.front();
    }

    std::optional<testsupport::TempDir> scenarios_;
    int written_ = 0;
};

TEST_F(IncomingCallsIntegrationTest, TakenCallRingsIsAnsweredConfirmedByAckEndedByByeAndDumpedOnce) {
    auto caller = call(scenarioPath("uac_invite_callid.xml"), "push-call-answer-1");
    ASSERT_TRUE(caller);
    auto incoming = offered(0);
    ASSERT_TRUE(incoming);
    EXPECT_EQ(incoming->uuid(), *sip::SIPIdentifier::callIdentifier("push-call-answer-1"));
    EXPECT_TRUE(incoming->incoming());
    ASSERT_TRUE(incoming->additionalHeaders());
    EXPECT_EQ(incoming->additionalHeaders()->at("X-VL-CALLID"), "push-call-answer-1");
    EXPECT_EQ(incoming->additionalHeaders()->at("X-Calltype"), "direct");
    EXPECT_FALSE(delegate->saw(sip::CallInviteState::confirmed));

    std::promise<sip::Result<void>> answered;
    manager->answer(incoming, [&](sip::Result<void> r) { answered.set_value(r); });
    auto result = answered.get_future().get();
    EXPECT_TRUE(result) << result.error().description();
    // SIPp ACKs the 200 only after a 180 came first; the ACK confirms the call.
    EXPECT_TRUE(eventually([&] { return delegate->saw(sip::CallInviteState::confirmed); }));
    EXPECT_TRUE(incoming->accepted());

    EXPECT_EQ(caller->wait(20s), 0) << caller->log();
    EXPECT_TRUE(eventually([&] { return incoming->didReceiveBye() && incoming->callEnded(); }))
        << incoming->description() << " bye " << incoming->didReceiveBye() << " ended " << incoming->callEnded();
    EXPECT_TRUE(delegate->saw(sip::CallInviteState::disconnected));
    expectOneDump(incoming);
}

// The delegate answers from inside the offer: the answer is queued behind
// the offer, so the 180 of the taken call still goes out before the 200.
TEST_F(IncomingCallsIntegrationTest, AnswerFromInsideTheOfferRunsAfterItAndDoesNotBlockTheWorker) {
    std::promise<sip::Result<void>> answered;
    delegate->onReceive = [&](sip::SIPCallManager& callManager, const std::shared_ptr<sip::Call>& incoming) {
        callManager.answer(incoming, [&](sip::Result<void> r) { answered.set_value(r); });
    };
    auto caller = call(scenarioPath("uac_invite_callid.xml"), "push-call-auto-1");
    ASSERT_TRUE(caller);
    auto incoming = offered(0);
    ASSERT_TRUE(incoming);
    auto outcome = answered.get_future();
    ASSERT_EQ(outcome.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(outcome.get());
    EXPECT_EQ(caller->wait(20s), 0) << caller->log();
    EXPECT_TRUE(eventually([&] { return incoming->callEnded(); }));
}

// What the caller hears when our side refuses: a taken call rings first, a
// call the delegate does not take never does.
TEST_F(IncomingCallsIntegrationTest, RefusedCallsGetTheirFinalCodeAndRingOnlyWhenTaken) {
    enum class Refusal { decline, hangup };
    struct Case {
        const char* name;
        bool take;
        Refusal refusal;
        std::optional<std::uint32_t> code;
        int wireCode;
    };
    const Case cases[] = {
        {"taken, declined without a code", true, Refusal::decline, std::nullopt, 486},
        {"not taken, declined with 603", false, Refusal::decline, 603u, 603},
        {"taken, hung up before answering", true, Refusal::hangup, std::nullopt, 487},
    };
    std::size_t index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->take = c.take;
        auto caller = call(refusedScenario(c.take, c.wireCode), "push-call-refused-" + std::to_string(index));
        ASSERT_TRUE(caller);
        auto incoming = offered(index++);
        ASSERT_TRUE(incoming);
        // A call that is not taken stays unanswered: long enough for a stray 180 to show.
        if (!c.take) std::this_thread::sleep_for(1s);
        std::promise<bool> done;
        if (c.refusal == Refusal::decline) {
            manager->decline(incoming, c.code, [&](bool ok) { done.set_value(ok); });
        } else {
            manager->hangup(incoming, c.code, [&](bool ok) { done.set_value(ok); });
        }
        EXPECT_TRUE(done.get_future().get());
        EXPECT_EQ(caller->wait(20s), 0) << caller->log();
        EXPECT_TRUE(eventually([&] { return incoming->callEnded(); }));
        expectOneDump(incoming);
    }
}

TEST_F(IncomingCallsIntegrationTest, SecondInviteWithTheSamePushIdIsAnswered487AndNotOffered) {
    auto first = call(refusedScenario(true, 486), "push-call-twice");
    ASSERT_TRUE(first);
    auto incoming = offered(0);
    ASSERT_TRUE(incoming);

    auto second = call(refusedScenario(false, 487), "push-call-twice");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->wait(20s), 0) << second->log();
    EXPECT_EQ(delegate->receivedCount(), 1u);
    EXPECT_FALSE(incoming->callEnded());

    std::promise<bool> declined;
    manager->decline(incoming, std::nullopt, [&](bool ok) { declined.set_value(ok); });
    EXPECT_TRUE(declined.get_future().get());
    EXPECT_EQ(first->wait(20s), 0) << first->log();
    expectOneDump(incoming);
}

// A second caller with the same number while the first still rings: the
// layer's rule decides (the engine is told not to refuse it on its own).
TEST_F(IncomingCallsIntegrationTest, SecondInviteFromTheSameNumberFollowsTheDuplicateSetting) {
    struct Case {
        const char* name;
        bool ignoreDuplicates;
        bool secondOffered;
        int secondWireCode;
    };
    const Case cases[] = {
        {"duplicates ignored: ended with 487, not offered", true, false, 487},
        {"duplicates allowed: offered, rings, declined 486", false, true, 486},
    };
    std::size_t offeredSoFar = 0;
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sip::SIPSettings::shared().setIgnoreDuplicateIncomingCalls(c.ignoreDuplicates);
        ++round;
        auto first = call(refusedScenario(true, 486), "push-call-first-" + std::to_string(round));
        ASSERT_TRUE(first);
        auto ringing = offered(offeredSoFar++);
        ASSERT_TRUE(ringing);

        auto second = call(refusedScenario(c.secondOffered, c.secondWireCode), "push-call-second-" + std::to_string(round));
        ASSERT_TRUE(second);
        if (c.secondOffered) {
            auto other = offered(offeredSoFar++);
            ASSERT_TRUE(other);
            EXPECT_NE(other->uuid(), ringing->uuid());
            manager->decline(other, std::nullopt, nullptr);
        }
        EXPECT_EQ(second->wait(20s), 0) << second->log();
        EXPECT_EQ(delegate->receivedCount(), offeredSoFar);
        EXPECT_FALSE(ringing->callEnded());

        manager->decline(ringing, std::nullopt, nullptr);
        EXPECT_EQ(first->wait(20s), 0) << first->log();
        EXPECT_TRUE(eventually([&] { return ringing->callEnded(); }));
    }
}

// A CANCEL whose Reason says another device took the call ends it as
// completed elsewhere; a plain CANCEL (the caller gave up) is a missed call.
TEST_F(IncomingCallsIntegrationTest, CancelEndsTheCallAsCompletedElsewhereOnlyWithThatReason) {
    struct Case {
        const char* name;
        const char* header;
        bool elsewhere;
    };
    const Case cases[] = {
        {"Reason cause 200", R"(Reason: SIP;cause=200;text="Call completed elsewhere")", true},
        {"no Reason", "Subject: caller gave up", false},
    };
    std::size_t index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto caller = call(scenarioPath("uac_invite_cancelled.xml"), "push-call-cancel-" + std::to_string(index),
                           {{"cancel_header", c.header}});
        ASSERT_TRUE(caller);
        auto incoming = offered(index++);
        ASSERT_TRUE(incoming);
        EXPECT_EQ(caller->wait(20s), 0) << caller->log();

        EXPECT_TRUE(eventually([&] { return incoming->callEnded(); }));
        EXPECT_TRUE(incoming->didReceiveCancel());
        EXPECT_FALSE(incoming->didReceiveBye());
        EXPECT_EQ(incoming->completedElseWhere(), c.elsewhere);
        const auto headers = incoming->callStateHeaders();
        if (c.elsewhere) {
            ASSERT_TRUE(headers.count("Reason"));
            EXPECT_NE(headers.at("Reason").find("Call completed elsewhere"), std::string::npos) << headers.at("Reason");
        }
        expectOneDump(incoming);
    }
}

TEST_F(IncomingCallsIntegrationTest, InviteForNoKnownAccountIsRejected480WithoutAnOffer) {
    accounts->listed = false;
    auto caller = call(refusedScenario(false, 480), "push-call-nobody");
    ASSERT_TRUE(caller);
    EXPECT_EQ(caller->wait(20s), 0) << caller->log();
    EXPECT_EQ(delegate->receivedCount(), 0u);
}

}  // namespace
}  // namespace callstest
