// Hold sequences with their 5 s time-out, unhold with others, transfers,
// the three-way join and conference membership, and the holds before a new
// call or an answer, on the media engine double.

#include "MediaFixture.h"

#include <pjsipkit/SIPLayer.h>
#include <pjsipkit/calls/CallConference.h>

namespace mediatest {
namespace {

using sip::SIPError;
using Requests = std::vector<std::pair<std::int32_t, bool>>;

struct HoldTest : MediaFixture {};

TEST_F(HoldTest, HoldOfAConferenceMemberHoldsThePartnersFirstThenTheCall) {
    for (int id : {1, 2, 3}) stack->addRunningCall(id);
    auto conference = std::make_shared<sip::CallConference>();
    // Membership has two sides, the conference's list and the call's own link, and both are set
    // here. The test relies on call(id) giving the same object again, since hold must find the
    // conference through call(1).
    for (int id : {2, 3, 1}) {
        conference->addCall(call(id));
        call(id)->setConference(conference);
    }
    Outcome outcome;
    manager->hold(call(1), outcome.completion());
    ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
    EXPECT_TRUE(outcome.get());
    // The partners go in the order they were added, 2 then 3, and the call that was asked for
    // comes last.
    EXPECT_EQ(stack->copy(stack->holdRequests), (Requests{{2, true}, {3, true}, {1, true}}));
    EXPECT_TRUE(call(1)->isHold());
}

TEST_F(HoldTest, AlreadyHeldCallIsAskedAgainAndCompletesAtOnce) {
    stack->addRunningCall(1, true);
    Outcome outcome;
    manager->hold(call(1), outcome.completion());
    ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
    EXPECT_TRUE(outcome.get());
    // Being held already does not suppress the request: one still reaches the engine. The clock
    // stands still, so completion cannot come from the time-out.
    EXPECT_EQ(stack->copy(stack->holdRequests), (Requests{{1, true}}));
    EXPECT_FALSE(log->matching("Call is hold").empty());
}

// Two calls held one after another: refused or silent peers time out after
// 5 s each, the other call is still held, errors are reported one as itself
// and several as a list.
TEST_F(HoldTest, RefusedOrSilentHoldsTimeOutAndTheSequenceGoesOn) {
    // Names the calls that are refused or stay silent, and how many errors the sequence should
    // collect.
    struct Case {
        std::set<std::int32_t> refused, silent;
        std::size_t errors;
    };
    // Covers no failure, one of each kind, two refusals, and a refusal followed by a silent peer.
    const Case cases[] = {{{}, {}, 0}, {{1}, {}, 1}, {{}, {1}, 1}, {{1, 2}, {}, 2}, {{1}, {2}, 2}};
    for (const auto& c : cases) {
        stack->calls.clear();
        stack->holdRequests.clear();
        stack->refused = c.refused;
        stack->silent = c.silent;
        stack->addRunningCall(1);
        stack->addRunningCall(2);
        // A new manager for each case, so calls and hold state known to the last one do not carry
        // over.
        manager = sip::SIPCallManager::create(environment);
        Outcome outcome;
        // With nullptr no call is spared, so both are held.
        manager->holdAllCalls(nullptr, outcome.completion());
        // Step 0 deals with call 1 and step 1 with call 2, so step + 1 is both the call id and the
        // number of requests expected so far.
        for (std::size_t step = 0; step < 2 && !outcome.done(); ++step) {
            ASSERT_TRUE(pumpUntil([&] { return requestCount() > step || outcome.done(); }));
            // The worker has to finish and the main queue has to run before the clock moves. A
            // time-out armed after the advance would count its 5 s from the later time, and 4999
            // ms plus 1 ms would not reach it.
            drainWorker();
            loop->runPending();  // arms the time-out
            const bool blocked = c.refused.count(static_cast<int>(step + 1)) || c.silent.count(static_cast<int>(step + 1));
            // A call that settles at once needs no time, so the clock is left alone.
            if (!blocked) continue;
            loop->advance(4999ms);
            EXPECT_EQ(requestCount(), step + 1) << "the next hold waits for the time-out";
            loop->advance(1ms);
        }
        ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
        const auto result = outcome.get();
        EXPECT_EQ(stack->copy(stack->holdRequests), (Requests{{1, true}, {2, true}}));
        if (c.errors == 0) {
            EXPECT_TRUE(result);
        } else if (c.errors == 1) {
            ASSERT_FALSE(result);
            // A refused hold also ends as a time-out; the engine's own status 70013 is not what
            // the caller gets.
            EXPECT_EQ(result.error().code(), SIPError::Code::timeout);
            // In both one-error cases call 1 is the blocked one, so this checks that call 2 was
            // still held after the failure.
            EXPECT_TRUE(call(c.refused.count(1) || c.silent.count(1) ? 2 : 1)->isHold());
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().code(), SIPError::Code::list);
            EXPECT_EQ(result.error().errors().size(), 2u);
        }
    }
}

TEST_F(HoldTest, UnholdHoldsTheOtherCallsFirstAndStartsTheAudio) {
    stack->addRunningCall(1, true);
    stack->addRunningCall(2);
    stack->addRunningCall(3);
    // Atomic because the hook may run on another thread than the test.
    std::atomic<int> audioStarts{0};
    sip::CallMediaHooks hooks;
    hooks.startAudio = [&] { ++audioStarts; };
    manager->setMediaHooks(hooks);
    Outcome outcome;
    manager->unhold(call(1), false, outcome.completion());
    ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
    EXPECT_TRUE(outcome.get());
    // The running calls 2 and 3 are held before call 1 is released, so two calls are not active at
    // the same time.
    EXPECT_EQ(stack->copy(stack->holdRequests), (Requests{{2, true}, {3, true}, {1, false}}));
    EXPECT_EQ(audioStarts.load(), 1);
    EXPECT_FALSE(call(1)->isHold());
}

TEST_F(HoldTest, HoldAllButTheOnlyCallCompletesAtOnce) {
    stack->addRunningCall(1);
    Outcome outcome;
    // The call passed in is the one to spare. It is the only one, so the sequence is empty and
    // must still complete, without any request.
    manager->holdAllCalls(call(1), outcome.completion());
    ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
    EXPECT_TRUE(outcome.get());
    EXPECT_TRUE(stack->copy(stack->holdRequests).empty());
}

TEST_F(HoldTest, TransfersReferTheHeldCallAndRefuseBlankTargets) {
    stack->addRunningCall(1);
    stack->addRunningCall(2, true);
    Outcome attended;
    manager->attendedTransfer(call(1), call(2), attended.completion());
    ASSERT_TRUE(pumpUntil([&] { return attended.done(); }));
    EXPECT_TRUE(attended.get());
    // The held call comes first in the engine request and the running call is its target, the
    // reverse of the order in which attendedTransfer takes them.
    EXPECT_EQ(stack->copy(stack->attended), (std::vector<std::pair<std::int32_t, std::int32_t>>{{2, 1}}));
    EXPECT_TRUE(call(1)->wasTransfered());
    EXPECT_TRUE(call(2)->wasTransfered());

    Outcome blank, blind, invalid;
    // Three spaces are not empty but still count as no number. The transfers list below holds a
    // single entry, so this attempt did not reach the engine.
    manager->transfer(call(1), "   ", blank.completion());
    ASSERT_TRUE(pumpUntil([&] { return blank.done(); }));
    EXPECT_EQ(blank.get().error().code(), SIPError::Code::invalidNumberHandle);
    manager->transfer(call(1), "305", blind.completion());
    ASSERT_TRUE(pumpUntil([&] { return blind.done(); }));
    EXPECT_TRUE(blind.get());
    // The bare number becomes a full SIP address with the host and port of the fixture's account.
    EXPECT_EQ(stack->copy(stack->transfers),
              (std::vector<std::pair<std::int32_t, std::string>>{{1, "sip:305@pbx.example.com:5061;transport=TLS"}}));
    auto unknown = std::make_shared<sip::Call>(-1, std::nullopt, std::nullopt,
                                               std::make_shared<sip::CallEnvironment>(environment));
    manager->transfer(unknown, "305", invalid.completion());
    // Read without pumping, so the refusal must arrive before transfer returns. get() dereferences
    // the optional and is valid only once a result is there.
    EXPECT_EQ(invalid.get().error().code(), SIPError::Code::invalidCallId);
}

TEST_F(HoldTest, JoinTakesAHeldCallOffHoldThenBridgesBothInOneConference) {
    stack->addRunningCall(1, true);
    stack->addRunningCall(2);
    Outcome outcome;
    manager->unHoldCallsAndAddToConference(call(1), call(2), outcome.completion());
    ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
    EXPECT_TRUE(outcome.get());
    // Call 2 is running already and gets no request; only the held call is asked to resume.
    EXPECT_EQ(stack->copy(stack->holdRequests), (Requests{{1, false}}));
    auto conference = call(1)->conference();
    ASSERT_TRUE(conference);
    EXPECT_EQ(call(2)->conference(), conference);
    const auto joined = stack->copy(stack->joined);
    // Both calls join under the id of the conference they share, in the order they were passed.
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_EQ(joined[0], std::make_pair(static_cast<std::uintptr_t>(conference->id()), 1));
    EXPECT_EQ(joined[1], std::make_pair(static_cast<std::uintptr_t>(conference->id()), 2));

    // Hang-up of a member ends its partner first.
    manager->hangup(call(1), std::nullopt, [](bool) {});
    // The main queue is not pumped here, so both hang-ups must have reached the engine by the time
    // the worker is drained.
    drainWorker();
    const auto hangups = stack->copy(stack->hangups);
    ASSERT_EQ(hangups.size(), 2u);
    EXPECT_EQ(hangups[0].first, 2);
    EXPECT_EQ(hangups[1].first, 1);
}

TEST_F(HoldTest, JoinGivesUpWithATimeoutWhenACallStaysHeld) {
    stack->addRunningCall(1, true);
    stack->addRunningCall(2);
    // The refusal stays in force, so call 1 never leaves hold and each attempt has to run out its
    // 5 s.
    stack->refused = {1};
    Outcome outcome;
    manager->unHoldCallsAndAddToConference(call(1), call(2), outcome.completion());
    // Waits for the request of this attempt, lets its time-out be armed, then moves the clock past
    // it. Advancing earlier would leave the new time-out pending and stall the loop.
    for (int attempt = 1; attempt <= sip::SIPCallManager::kConferenceUnholdAttempts; ++attempt) {
        ASSERT_TRUE(pumpUntil([&] { return requestCount() >= static_cast<std::size_t>(attempt); }));
        drainWorker();
        loop->runPending();
        loop->advance(5000ms);
    }
    ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
    EXPECT_EQ(outcome.get().error().code(), SIPError::Code::timeout);
    // The exact count shows that no further attempt followed the last one. Call 2 was never held,
    // yet it is not joined alone either.
    EXPECT_EQ(requestCount(), static_cast<std::size_t>(sip::SIPCallManager::kConferenceUnholdAttempts));
    EXPECT_TRUE(stack->copy(stack->joined).empty());
}

TEST_F(HoldTest, ConferenceListsItsCallsWithoutKeepingThemAlive) {
    stack->addRunningCall(1);
    auto alone = call(1);
    std::vector<std::int32_t> seen;
    // A call without a conference visits just itself, so callers need no separate case for it.
    alone->executeOnAllCallsInConverence([&](const std::shared_ptr<sip::Call>& c) { seen.push_back(c->pjsua_call_id()); });
    EXPECT_EQ(seen, (std::vector<std::int32_t>{1}));

    auto conference = std::make_shared<sip::CallConference>();
    // The null environment is enough because these calls serve for identity and membership and do
    // not reach an engine.
    auto first = std::make_shared<sip::Call>(7, std::nullopt, std::nullopt, nullptr);
    auto second = std::make_shared<sip::Call>(8, std::nullopt, std::nullopt, nullptr);
    // The braced list holds copies of both pointers, which die with the loop. Afterwards the
    // locals are the owners again, which the reset below depends on.
    for (auto& member : {second, first}) {
        member->setConference(conference);
        conference->addCall(member);
    }
    seen.clear();
    first->executeOnAllCallsInConverence([&](const std::shared_ptr<sip::Call>& c) { seen.push_back(c->pjsua_call_id()); });
    // Calls are visited in the order they joined, 8 then 7, whichever member starts the walk.
    EXPECT_EQ(seen, (std::vector<std::int32_t>{8, 7}));
    // The group puts the given call at the end, the order that hold and hang-up use to deal with
    // partners first.
    EXPECT_EQ(sip::SIPCallManager::callGroup(first).back(), first);
    // Drops the last owner of call 8. The conference must then list one call, which shows that
    // membership does not keep a call alive.
    second.reset();
    EXPECT_EQ(conference->calls().size(), 1u);
    EXPECT_NE(std::make_shared<sip::CallConference>()->id(), conference->id());
}

TEST_F(HoldTest, NewCallAndAnswerHoldTheActiveCallFirst) {
    stack->addRunningCall(1);
    std::optional<sip::Result<sip::SIPCallManager::CallPtr>> made;
    // The completion may run on another thread, so it and the polling predicate share this lock.
    std::mutex mutex;
    manager->initiateCall("201", std::nullopt, {{"X-Test", "one"}}, false, std::nullopt,
                          [&](sip::Result<sip::SIPCallManager::CallPtr> r) {
                              std::lock_guard lock(mutex);
                              made = r;
                          });
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard lock(mutex);
        return made.has_value();
    }));
    // The wait already showed that a result came; this checks that it is a success.
    ASSERT_TRUE(*made);
    EXPECT_EQ(stack->copy(stack->holdRequests), (Requests{{1, true}}));
    EXPECT_EQ(stack->copy(stack->inviteHeaders), (std::vector<std::pair<std::string, std::string>>{{"X-Test", "one"}}));

    // A header value that would start a header of its own refuses the call.
    std::optional<sip::Result<sip::SIPCallManager::CallPtr>> refused;
    manager->initiateCall("201", std::nullopt, {{"X-Test", "a\r\nContact: <sip:evil>"}}, false, std::nullopt,
                          [&](sip::Result<sip::SIPCallManager::CallPtr> r) { refused = r; });
    // Nothing is pumped before this check, so the refusal has to be reported before initiateCall
    // returns.
    ASSERT_TRUE(refused && !*refused);

    stack->addRunningCall(2);
    // An incoming call that is not connected yet, beside the running call 2.
    stack->calls[3] = sip::StackCallInfo{3, true, 0, "<sip:203@pbx>", "cid3", 1, 180};
    Outcome answered;
    manager->answer(call(3), answered.completion());
    ASSERT_TRUE(pumpUntil([&] { return answered.done(); }));
    EXPECT_TRUE(answered.get());
    const auto requests = stack->copy(stack->holdRequests);
    // Earlier holds are still in the list, so only its end matters: the last request before the
    // answer is the hold of call 2.
    EXPECT_EQ(requests.back(), std::make_pair(2, true));
    EXPECT_EQ(stack->copy(stack->answers).back(), std::make_pair(3, 200));
}

}  // namespace
}  // namespace mediatest

namespace mediatest {
namespace {

TEST_F(HoldTest, IncomingCallBesideAConnectedOneUpdatesTheToneWithEveryCall) {
    stack->addRunningCall(1);
    stack->calls[2] = sip::StackCallInfo{2, true, 0, "<sip:209@pbx>", "c2", 1, 180};
    // Guards the list between the hook, which may run on another thread, and the polling below.
    std::mutex mutex;
    std::vector<std::int32_t> listed;
    sip::CallMediaHooks hooks;
    hooks.updateTone = [&](const std::vector<std::shared_ptr<sip::Call>>& calls) {
        std::lock_guard lock(mutex);
        for (const auto& c : calls) listed.push_back(c->pjsua_call_id());
    };
    manager->setMediaHooks(hooks);
    // Runs the handler on the worker and waits for it to return. The hook may still come later, so
    // the test pumps afterwards.
    sip::SIPDispatch::syncOnWorkerThread([&] { manager->handleIncomingCall(0, 2); });
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard lock(mutex);
        return !listed.empty();
    }));
    std::lock_guard lock(mutex);
    // The hook gets the connected call as well as the new one. Ids are appended on each run, so a
    // second run before this check would show up as repeated ids.
    EXPECT_EQ(listed, (std::vector<std::int32_t>{1, 2}));
}

TEST_F(HoldTest, TheLayerFillsEveryMediaHook) {
    const auto hooks = sip::SIPLayer::mediaHooks(manager);
    // An empty std::function converts to false, so one unfilled hook fails the whole expression.
    // The hooks are not run here, and a hook added to the struct later is covered only when it is
    // named here too.
    EXPECT_TRUE(hooks.playBusyTone && hooks.resetVolumesForCurrentRoute && hooks.startAudio &&
                hooks.deactivateAudioSessionAfterCall && hooks.stopAudio && hooks.setupAudioSession &&
                hooks.startAudioIfNeeded && hooks.activateAudioSession && hooks.updateTone);
}

}  // namespace
}  // namespace mediatest
