// The call operations against a recording call manager: hold only when the
// state differs, answer ending the others only when asked, the conference
// queries outside and inside a conference.

#include <gtest/gtest.h>

#include "CallControlFakes.h"
#include "ServiceTestSupport.h"
#include "app/Models/Anruf/CallOperations.h"
#include "pjsipkit/calls/CallConference.h"

namespace {

using apptest::EngineRecords;

// Runs CallOperations against a call link that records what it is asked to do, then compares the
// recorded names, calls and details with the expected ones. Each test gets its own fixture, so the
// record starts empty and counts cover one test only. Where sending nothing or passing on a result
// matters, the captured log is read as well. The conference queries are static and need only call
// objects, not the link.
class CallOperationsTest : public testing::Test {
protected:
    EngineRecords records;
    std::shared_ptr<apptest::FakeCallManagerLink> calls = std::make_shared<apptest::FakeCallManagerLink>();
    std::shared_ptr<qvlogging::Logger> logger = qvlogging::Logger::create("call-ops-test");
    std::shared_ptr<apptest::LogCapture> capture = std::make_shared<apptest::LogCapture>();
    // Must stay below calls and logger: members are initialised in declaration order, and ops is
    // built from both pointers.
    app::CallOperations ops{calls, logger};
    void SetUp() override { logger->add(capture); }
};

TEST_F(CallOperationsTest, HoldSendsOnlyWhenTheStateDiffersAndResumesOnlyThisCall) {
    auto call = records.make(1, true);
    ops.setHoldInCallKit(call, false);  // not on hold: nothing to do
    EXPECT_TRUE(calls->ops().empty());
    // The request is logged even though nothing is sent for it.
    EXPECT_EQ(capture->count("Will set call " + call->uuid().toString() + " to hold: false"), 1);
    ops.toggleHoldInCallKit(call);
    ASSERT_EQ(calls->names(), std::vector<std::string>{"hold"});

    // The hold state comes from an engine snapshot for the same call id, 1, and the test goes on
    // only once isHold reports it.
    sip::StackCallInfo held;
    held.callId = 1;
    held.engineState = EngineRecords::kStreamsRunning;
    held.onHold = true;
    held.incoming = true;
    call->refreshInfos(held);
    ASSERT_TRUE(call->isHold());
    ops.setHoldInCallKit(call, true);
    // Still the one hold from the toggle above; the second request adds none.
    EXPECT_EQ(calls->count("hold"), 1);
    ops.toggleHoldInCallKit(call);
    ASSERT_EQ(calls->count("unhold"), 1);
    EXPECT_EQ(calls->ops().back().detail, "false");
}

TEST_F(CallOperationsTest, AnswerEndsTheOtherCallsFirstOnlyWhenAsked) {
    auto first = records.make(1, true);
    ops.answer(first, false);
    EXPECT_EQ(calls->names(), std::vector<std::string>{"answer"});
    auto second = records.make(2, true);
    ops.answer(second, true);
    // One entry from the first answer plus two from the second make three, so indexes 1 and 2
    // belong to the second.
    const auto all = calls->ops();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].name, "hangupAllCalls");
    EXPECT_EQ(all[1].call, second);
    EXPECT_EQ(all[2].name, "answer");
    ops.finish(first);
    EXPECT_EQ(calls->count("hangup"), 1);
    EXPECT_EQ(capture->count("finish() true"), 1);
}

TEST_F(CallOperationsTest, TransferHandsTheOutcomeOnUnchanged) {
    auto call = records.make(1, false);
    auto target = records.make(2, false);
    calls->attendedResult = sip::Result<void>::failure(sip::SIPError::Code::timeout);
    // Stays unset until the callback runs, which tells a callback that never came from one that
    // reported failure. It is checked right after transfer returns, so the callback has to run
    // before then.
    std::optional<bool> ok;
    ops.transfer(call, target, [&](sip::Result<void> r) { ok = r.ok(); });
    ASSERT_TRUE(ok);
    EXPECT_FALSE(*ok);
    EXPECT_EQ(calls->ops().back().detail, target->uuid().toString());
}

TEST_F(CallOperationsTest, ConferenceQueries) {
    auto a = records.make(1, false);
    auto b = records.make(2, false);
    EXPECT_TRUE(app::CallOperations::isFirstCallOfConference(*a));
    EXPECT_TRUE(app::CallOperations::conferenceCallUUIDs(*a).empty());
    auto conference = std::make_shared<sip::CallConference>();
    // Both directions are set up: the conference lists its calls, and each call points back to it
    // for the queries.
    conference->setCalls({a, b});
    a->setConference(conference);
    b->setConference(conference);
    EXPECT_TRUE(app::CallOperations::isFirstCallOfConference(*a));
    EXPECT_FALSE(app::CallOperations::isFirstCallOfConference(*b));
    // Asked through the second call, the list still holds both, in conference order.
    EXPECT_EQ(app::CallOperations::conferenceCallUUIDs(*b), (std::vector<sip::UUID>{a->uuid(), b->uuid()}));
    // A call without a conference counts as first, but one whose conference lists no calls does
    // not.
    auto empty = std::make_shared<sip::CallConference>();
    auto c = records.make(3, false);
    c->setConference(empty);
    EXPECT_FALSE(app::CallOperations::isFirstCallOfConference(*c));
}

}  // namespace
