// The call model, its parser and invite states, header reading, and the
// call manager's registry and event logic on an engine double.

#include "FakeCallStack.h"
#include "../LogCollector.h"

#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPIdentifier.h>
#include <pjsipkit/SIPRuntimeManager.h>
#include <pjsipkit/SIPSettings.h>
#include <pjsipkit/calls/Call.h>
#include <pjsipkit/calls/CallParser.h>
#include <pjsipkit/calls/SIPCallManager.h>
#include <pjsipkit/calls/SIPHeaderReader.h>

#include <platform/MainQueue.h>
#include <platform/ManualRunLoop.h>
#include <platform/NotificationCenter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>

namespace callstest {
namespace {

using sip::CallInviteState;

// Each row pairs a raw remote-party text with the name and number expected from it. The checks do
// not stop the loop, and they print the text, so one run shows every row that fails.
TEST(CallParserTest, NameAndNumberFromRemotePartyTexts) {
    struct Case {
        const char* info;
        const char* name;
        const char* number;
    };
    const Case cases[] = {
        {"", "", ""},
        {"\"Anna Berg\" <sip:201@pbx.example.com>", "Anna Berg", "201"},
        {"<sip:201@pbx.example.com>", "201", "201"},
        {"sip:201@pbx.example.com", "201", "201"},
        {"\"Desk\" <SIP:305@pbx.example.com>", "Desk", "305"},
        {"<sip:%2321%23@pbx>", "#21#", "#21#"},
        {"\"\" <sip:100@pbx>", "", "100"},
        {"\"Anna\"<sip:201@pbx>", "Anna", "201"},
        {"\"Zoë 🎧\" <sip:42@pbx>", "Zoë 🎧", "42"},
        {"no address at all", "", ""},
        // With more after the closing quote, the name runs to two before the blank.
        {"\"Anna\"x <sip:201@pbx>", "Anna\"", "201"},
        // No part reaches over a line break.
        {"\"Anna\r\n\" <sip:201@pbx>", "201", "201"},
        {"sip:201\n@pbx", "", ""},
        // An empty quoted part or user part counts as none.
        {"\"\"<sip:@pbx>", "", ""},
    };
    for (const auto& c : cases) {
        const auto parsed = sip::CallParser::parse(c.info);
        EXPECT_EQ(parsed.name, c.name) << c.info;
        EXPECT_EQ(parsed.number, c.number) << c.info;
    }
}

TEST(CallParserTest, HostileTextsAreReadOnlyUpToTheCap) {
    // Texts a caller controls: quote marks by the megabyte read in one pass.
    EXPECT_EQ(sip::CallParser::parse(std::string(1 << 20, '"')), sip::ParsedRemoteParty{});
    // Alternates quote and blank up to a megabyte. The name is the one blank between the first two
    // quotes; a match that ran on to the last quote would return nearly the whole text.
    std::string spaced;
    while (spaced.size() < (1u << 20)) spaced += "\" ";
    EXPECT_EQ(sip::CallParser::parse(spaced).name, " ");
    // What stands beyond the cap is not read.
    std::string padded = "\"Anna\" <sip:201@pbx>";
    // The filler is exactly as long as the cap, so the address starts at the first character that
    // is no longer read. Alone this text gives nothing, and behind a complete address it does not
    // disturb the result.
    const std::string late = std::string(sip::CallParser::kMaximumInfoLength, 'x') + "\"Late\" <sip:999@pbx>";
    EXPECT_EQ(sip::CallParser::parse(padded + late), (sip::ParsedRemoteParty{"Anna", "201"}));
    EXPECT_EQ(sip::CallParser::parse(late), sip::ParsedRemoteParty{});
    // A cut inside a character drops the whole character.
    const std::string multiByte = "\"" + std::string(sip::CallParser::kMaximumInfoLength - 2, 'a') + "\xC3\xA9\" x";
    // The opening quote and the letters fill all but one byte below the cap, so the cut falls
    // between the two bytes of the last character. The closing quote lies beyond the cut, which
    // leaves neither a name nor an address.
    EXPECT_EQ(sip::CallParser::parse(multiByte), sip::ParsedRemoteParty{});
}

// Several engine states share one invite state: 8, 10, 15 and 18 all count as confirmed, so a held
// call is still a connected one. A number without a mapping, here 99, gives null rather than an
// error.
TEST(CallInviteStateTest, EngineStatesMapOntoInviteStates) {
    // liblinphone's call states by number.
    const std::pair<int, CallInviteState> cases[] = {
        {0, CallInviteState::null},          {1, CallInviteState::incoming},      {3, CallInviteState::calling},
        {4, CallInviteState::calling},       {5, CallInviteState::early},         {6, CallInviteState::early},
        {17, CallInviteState::early},        {7, CallInviteState::connecting},    {8, CallInviteState::confirmed},
        {10, CallInviteState::confirmed},    {15, CallInviteState::confirmed},    {18, CallInviteState::confirmed},
        {13, CallInviteState::disconnected}, {14, CallInviteState::disconnected}, {19, CallInviteState::disconnected},
        {99, CallInviteState::null},
    };
    for (const auto& [engine, expected] : cases) {
        EXPECT_EQ(sip::callInviteStateForEngineState(engine), expected) << engine;
    }
    // Raw values run from 0 to 6, and anything outside gives no value at all. The stack-number
    // variant below differs: 9 falls back to the null state, so its callers get a state in any
    // case.
    EXPECT_FALSE(sip::callInviteStateFromRawValue(7));
    EXPECT_FALSE(sip::callInviteStateFromRawValue(-1));
    EXPECT_EQ(sip::callInviteStateFromRawValue(6), CallInviteState::disconnected);
    EXPECT_EQ(sip::callInviteStateFromStackNumber(0), CallInviteState::null);
    EXPECT_EQ(sip::callInviteStateFromStackNumber(6), CallInviteState::disconnected);
    EXPECT_EQ(sip::callInviteStateFromStackNumber(9), CallInviteState::null);
}

// A call on a settable clock and an engine double.
struct CallFixture : testing::Test {
    void SetUp() override {
        sip::SIPRuntimeManager::resetForTesting();
        sip::SIPRuntimeManager::setAppRunning(true);
        // The lambdas own copies of these shared pointers, so the engine double and the clock live
        // as long as any call or queued work that still holds the environment.
        auto engine = stack;
        auto time = clock;
        environment = std::make_shared<sip::CallEnvironment>(
            sip::CallEnvironment{[engine] { return engine.get(); }, nullptr, [time] { return time->load(); }});
    }
    void TearDown() override { sip::SIPRuntimeManager::resetForTesting(); }

    // Builds a call directly, without a manager, so nothing registers it and it changes just when
    // the test refreshes it.
    std::shared_ptr<sip::Call> makeCall(std::int32_t id, std::optional<std::string> number = std::nullopt) {
        return std::make_shared<sip::Call>(id, std::nullopt, std::move(number), environment);
    }
    // Pending hold and unhold completions that count their successes (a
    // failure counts 100).
    static void awaitHoldAndUnhold(sip::Call& call, int& holds, int& unholds) {
        call.setHoldCompletion(sip::SIPTimeoutableCompletion<void>::make([&](sip::Result<void> r) { holds += r ? 1 : 100; }, std::nullopt));
        call.setUnholdCompletion(sip::SIPTimeoutableCompletion<void>::make([&](sip::Result<void> r) { unholds += r ? 1 : 100; }, std::nullopt));
    }
    // Sets what the tests need most and leaves the other fields at their defaults; a test adds
    // hold flags, status or duration to the returned copy. `engineState` is the engine's number,
    // not an invite state.
    static sip::StackCallInfo info(std::int32_t id, int engineState, std::string remote, bool incoming = true) {
        sip::StackCallInfo i;
        i.callId = id;
        i.engineState = engineState;
        i.remoteInfo = std::move(remote);
        i.incoming = incoming;
        return i;
    }

    std::shared_ptr<FakeCallStack> stack = std::make_shared<FakeCallStack>();
    // Counts in seconds and moves only when a test stores a new value, so durations can be checked
    // exactly and without sleeping.
    std::shared_ptr<std::atomic<double>> clock = std::make_shared<std::atomic<double>>(1'700'000'000.0);
    std::shared_ptr<sip::CallEnvironment> environment;
};

TEST_F(CallFixture, NewCallKeepsStartNumberUntilTheFirstParse) {
    auto call = makeCall(3, "0301234");
    EXPECT_EQ(call->number(), "0301234");
    EXPECT_EQ(call->name(), "");
    // Two objects made for engine id 3 have different UUIDs and still compare equal on the next
    // line, so equality must not rest on the UUID or on object identity.
    EXPECT_NE(call->uuid(), makeCall(3)->uuid());
    EXPECT_TRUE(*call == *makeCall(3));
    // The first parsed remote text replaces the number given at creation: 0301234 becomes 201.
    call->refreshInfos(info(3, 1, "\"Anna\" <sip:201@pbx>"));
    EXPECT_EQ(call->number(), "201");
    EXPECT_EQ(call->inviteState(), CallInviteState::incoming);
    // The odd spelling `inviteSTate` is part of the expected text. The check stops before the UUID
    // because that differs from call to call.
    EXPECT_TRUE(call->description().starts_with("<Call id=3 number=201 inviteSTate=incoming internalUUID: "));
}

TEST_F(CallFixture, AssertedIdentityTakesPrecedenceUntilCleared) {
    auto call = makeCall(1);
    call->refreshInfos(info(1, 1, "\"Front Desk\" <sip:100@pbx>"));
    call->setPAssertedIdentity("\"Anna Berg\" <sip:201@pbx>");
    EXPECT_EQ(call->name(), "Anna Berg");
    EXPECT_EQ(call->number(), "201");
    // A later engine refresh with the original remote text must not overwrite the asserted
    // identity, so the number stays 201.
    call->refreshInfos(info(1, 5, "\"Front Desk\" <sip:100@pbx>"));
    EXPECT_EQ(call->number(), "201");
    // An empty text clears the asserted identity instead of being parsed into an empty name. The
    // remote text from the last refresh was kept underneath and shows again.
    call->setPAssertedIdentity(std::string());
    EXPECT_EQ(call->number(), "100");
    EXPECT_EQ(call->name(), "Front Desk");
}

// Follows one call from ringing through connected to held. Activity needs more than the confirmed
// state: the duration must have passed zero and the call must not be on hold.
TEST_F(CallFixture, ConnectTimeDrivesDurationActivityAndRinging) {
    auto call = makeCall(1);
    call->refreshInfos(info(1, 5, "<sip:201@pbx>"));  // ringing
    EXPECT_TRUE(call->shouldRing());
    EXPECT_EQ(call->connectDuration(), 0.0);
    EXPECT_FALSE(call->isCallAktiv());

    // The engine reports no duration yet, so the call goes by the clock from the moment it was
    // confirmed. Four seconds later the clock stands at 1,700,000,004 and the duration is 4.0.
    call->refreshInfos(info(1, 8, "<sip:201@pbx>"));  // confirmed, engine duration still 0
    EXPECT_EQ(call->connectDuration(), 0.0);
    EXPECT_FALSE(call->isCallAktiv());
    clock->store(clock->load() + 4);
    EXPECT_DOUBLE_EQ(call->connectDuration(), 4.0);
    EXPECT_TRUE(call->isCallAktiv());
    EXPECT_FALSE(call->shouldRing());

    // State 15 still maps to confirmed and the duration is 4, so it is the hold flag that makes
    // the call inactive here.
    auto held = info(1, 15, "<sip:201@pbx>");
    held.onHold = true;
    held.connectDuration = 4;
    call->refreshInfos(held);
    EXPECT_TRUE(call->isHold());
    EXPECT_FALSE(call->isCallAktiv());

    // Has the same engine state 5 as the ringing call above, but it is outgoing, and this side
    // does not ring for a call it placed itself.
    auto outgoing = makeCall(2);
    outgoing->refreshInfos(info(2, 5, "<sip:201@pbx>", false));
    EXPECT_FALSE(outgoing->shouldRing());
}

TEST_F(CallFixture, CompletedElsewhereReadsTheReasonHeader) {
    // Either cause 200 or the phrase in the text is enough, and both match regardless of case: the
    // Q.850 row has cause 16 and counts for its text alone. The header name is matched exactly, so
    // `reason` in lower case is ignored.
    const std::pair<sip::HeaderMap, bool> cases[] = {
        {{}, false},
        {{{"Reason", "SIP;cause=200;text=\"Call completed elsewhere\""}}, true},
        {{{"Reason", "sip;CAUSE=200"}}, true},
        {{{"Reason", "Q.850;cause=16;text=\"CALL COMPLETED ELSEWHERE\""}}, true},
        {{{"Reason", "SIP;cause=487"}}, false},
        {{{"reason", "SIP;cause=200"}}, false},
    };
    for (const auto& [headers, expected] : cases) {
        auto call = makeCall(1);
        call->mergeCallStateHeaders(headers);
        EXPECT_EQ(call->completedElseWhere(), expected) << (headers.empty() ? "" : headers.begin()->second);
    }
}

TEST_F(CallFixture, EndingIsSticky) {
    auto call = makeCall(1);
    // Set beforehand so that the false below proves something: the ended call overrides the flag.
    call->setNeedSpeedClose(true);
    call->refreshInfos(info(1, 14, "<sip:201@pbx>"));
    EXPECT_TRUE(call->callEnded());
    EXPECT_FALSE(call->needSpeedClose());
    // A marked call is not refreshed any more.
    call->refreshInfos();
    EXPECT_TRUE(call->callEnded());

    // The engine still has calls but not this one: marked ended.
    stack->edit([&](FakeCallStack& s) { s.calls[7] = info(7, 8, "<sip:300@pbx>"); });
    // The call's own id is missing while the engine can still list call 7, and that is what marks
    // it as ended.
    auto gone = makeCall(1);
    gone->refreshInfos();
    EXPECT_TRUE(gone->callMarkedAsEnded());
    // The engine has no call at all: nothing changes.
    stack->edit([&](FakeCallStack& s) { s.calls.clear(); });
    // A new object is needed here, because `gone` is already marked and the mark does not go away.
    auto untouched = makeCall(2);
    untouched->refreshInfos();
    EXPECT_FALSE(untouched->callMarkedAsEnded());
}

TEST_F(CallFixture, PendingHoldCompletesWhenTheCallIsHeld) {
    auto call = makeCall(1);
    int holds = 0, unholds = 0;
    awaitHoldAndUnhold(*call, holds, unholds);
    auto held = info(1, 10, "<sip:201@pbx>");
    held.onHold = true;
    call->refreshInfos(held);
    // Resolved twice on purpose: a completion that was not removed when it fired would bring
    // `holds` to 2.
    call->resolvePendingCompletions();
    call->resolvePendingCompletions();
    EXPECT_EQ(holds, 1);
    EXPECT_EQ(unholds, 0);
    // The settled hold is gone from the call, while the unhold stays pending because the call is
    // still held.
    EXPECT_FALSE(call->holdCompletion());
    EXPECT_TRUE(call->unholdCompletion());
}

// Held by the peer alone, the call is on hold but not held by us: our hold
// still waits, our unhold is done. A media update under way keeps our hold.
TEST_F(CallFixture, OnlyOurOwnHoldSettlesHoldAndUnhold) {
    auto call = makeCall(1);
    int holds = 0, unholds = 0;
    awaitHoldAndUnhold(*call, holds, unholds);
    // Both flags are set: the call is on hold, but the peer is the one holding it. As this side
    // holds nothing, the pending unhold is already fulfilled and the pending hold is not.
    auto byPeer = info(1, 10, "<sip:201@pbx>");
    byPeer.onHold = true;
    byPeer.heldByRemote = true;
    call->refreshInfos(byPeer);
    call->resolvePendingCompletions();
    EXPECT_TRUE(call->isHold());
    EXPECT_FALSE(call->isHeldLocally());
    EXPECT_EQ(holds, 0);
    EXPECT_EQ(unholds, 1);

    // This info no longer carries `heldByRemote`, so the same `onHold` now means a hold of ours
    // and the waiting completion fires.
    auto byUs = info(1, 10, "<sip:201@pbx>");
    byUs.onHold = true;
    call->refreshInfos(byUs);
    call->resolvePendingCompletions();
    EXPECT_TRUE(call->isHeldLocally());
    EXPECT_EQ(holds, 1);
    // This info does not report a hold, but its media is not settled. The local hold is therefore
    // kept rather than read from a state that is still changing.
    auto updating = info(1, 10, "<sip:201@pbx>");
    updating.mediaSettled = false;
    call->refreshInfos(updating);
    EXPECT_TRUE(call->isHeldLocally());
}

TEST(SIPHeaderReaderTest, ReadsObservedHeadersWhereverTheyStandAtFullLength) {
    // Long enough to show that a value comes back whole.
    const std::string longValue(300, 'v');
    // `Subject` is present in the message but absent from the expected result: it is not among the
    // observed headers, so the reader leaves it out.
    std::map<std::string, std::string> message{{"X-VL-CALLID", "4711-abcdef-0815"}, {"X-Calltype", "queue"},
                                               {"X-Media", longValue}, {"Subject", "ignored"}};
    // Tells an absent header from an empty one by returning no value.
    const auto lookup = [&](const std::string& name) -> std::optional<std::string> {
        auto found = message.find(name);
        return found == message.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    auto log = std::make_shared<sipcoretest::LogCollector>();
    // The logger is shared by the whole process, so the collector is taken out again below, before
    // its lines are examined.
    sip::SIPLogger::shared().setExternalLogger(log);
    const auto headers = sip::SIPHeaderReader::headerFrom(sip::SIPSettings().observedHeaders(), lookup);
    EXPECT_EQ(headers, (std::map<std::string, std::string>{
                           {"X-VL-CALLID", "4711-abcdef-0815"}, {"X-Calltype", "queue"}, {"X-Media", longValue}}));
    (void)sip::SIPHeaderReader::headerFrom(sip::SIPSettings().observedHeaders(), lookup);
    EXPECT_TRUE(sip::SIPHeaderReader::headerFrom({}, lookup).empty());
    sip::SIPLogger::shared().setExternalLogger(nullptr);
    // The lines of one reading carry one id, another reading's another.
    std::vector<std::string> ids;
    // Keeps what stands in front of `: Found` in each line, which is the id of the reading that
    // wrote it.
    for (const auto& line : log->matching(": Found Header with Name ")) ids.push_back(line.substr(0, line.find(": Found")));
    // Three observed headers in two readings make six lines; the reading with no names adds none.
    // The first and last line must then carry different ids, each found three times.
    ASSERT_EQ(ids.size(), 6u);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), ids.front()), 3);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), ids.back()), 3);
    EXPECT_NE(ids.front(), ids.back());
}

// The manager on the engine double.
struct ManagerFixture : CallFixture {
    // Read by the manager on the SIP worker while the test changes it.
    struct Accounts : sip::CallAccountDirectory {
        // Replaces the list and the default under one lock. The getters return copies, so the
        // worker keeps no reference into a list that the test is replacing.
        void set(std::vector<sip::CallAccount> accounts, std::optional<sip::CallAccount> defaultOne) {
            std::lock_guard lock(mutex);
            all = std::move(accounts);
            fallback = std::move(defaultOne);
        }
        std::vector<sip::CallAccount> allAccounts() const override {
            std::lock_guard lock(mutex);
            return all;
        }
        std::optional<sip::CallAccount> defaultAccount() const override {
            std::lock_guard lock(mutex);
            return fallback;
        }

    private:
        mutable std::mutex mutex;
        std::vector<sip::CallAccount> all;
        std::optional<sip::CallAccount> fallback;
    };
    // `take` is the answer to an offered call, and the counters show which callbacks came. They
    // are atomic because callbacks may arrive on the worker while the test reads them.
    struct Delegate : sip::SIPCallManagerDelegate {
        std::atomic<bool> take{true};
        std::atomic<int> received{0}, updates{0};
        bool callManagerDidReceive(sip::SIPCallManager&, const std::shared_ptr<sip::Call>&,
                                   const sip::CallAccount&) override {
            ++received;
            return take;
        }
        void callManagerDidUpdate(sip::SIPCallManager&, const std::shared_ptr<sip::Call>&) override { ++updates; }
        void callManagerReceiveCallDump(sip::SIPCallManager&, const std::string&, const std::shared_ptr<sip::Call>&) override {}
    };

    void SetUp() override {
        // Must run first: it creates the environment that is dereferenced below.
        CallFixture::SetUp();
        // The host and port given here reappear in the URIs that the dialling test expects. This
        // account is both the whole list and the default.
        const sip::CallAccount account{0, "pbx.example.com:5061", true, "acc 0", true, 200};
        accounts->set({account}, account);
        manager = sip::SIPCallManager::create(*environment);
        manager->setAccountDirectory(accounts);
        manager->setDelegate(delegate);
    }
    // Waits for work queued on the worker before now.
    static void drainWorker() { sip::SIPDispatch::syncOnWorkerThread([] {}); }

    std::shared_ptr<Accounts> accounts = std::make_shared<Accounts>();
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::shared_ptr<sip::SIPCallManager> manager;
};

TEST_F(ManagerFixture, ListingSkipsAnUnreadableCallInsteadOfDroppingAll) {
    stack->edit([&](FakeCallStack& s) { s.calls[1] = info(1, 8, "<sip:201@pbx>"); });
    stack->edit([&](FakeCallStack& s) { s.calls[2] = info(2, 8, "<sip:202@pbx>"); });
    stack->edit([&](FakeCallStack& s) { s.calls[3] = info(3, 8, "<sip:203@pbx>"); });
    // Call 2 is still listed by the engine but its details cannot be read, so it has to be skipped
    // without losing call 3 behind it.
    stack->edit([&](FakeCallStack& s) { s.unreadable = {2}; });
    auto listed = manager->internal_listAllCalls();
    // Stops the test on a wrong size, since the next lines index into the list.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]->pjsua_call_id(), 1);
    EXPECT_EQ(listed[1]->pjsua_call_id(), 3);
    // Listing again gives the registered objects, not new ones.
    EXPECT_EQ(manager->internal_listAllCalls()[0], listed[0]);
    // When the listing itself fails the result is empty, even though calls 1 and 3 are already
    // registered with the manager.
    stack->edit([&](FakeCallStack& s) { s.enumerationFails = true; });
    EXPECT_TRUE(manager->internal_listAllCalls().empty());
}

TEST_F(ManagerFixture, StoredHeadersDoNotReplaceACallsOwn) {
    stack->edit([&](FakeCallStack& s) { s.calls[1] = info(1, 8, "<sip:201@pbx>"); });
    auto call = manager->createCall(1, std::nullopt, false);
    ASSERT_TRUE(call);
    // Stores the headers with the manager; they reach the call when `fillCallHeaders` runs. That
    // works the first time because the call has none of its own yet, while the later value 10 no
    // longer replaces 9.
    manager->setCallHeaders({{"X-UID", "9"}}, *call);
    manager->fillCallHeaders(*call);
    EXPECT_EQ(call->additionalHeaders(), (sip::HeaderMap{{"X-UID", "9"}}));
    manager->setCallHeaders({{"X-UID", "10"}}, *call);
    manager->fillCallHeaders(*call);
    EXPECT_EQ(call->additionalHeaders(), (sip::HeaderMap{{"X-UID", "9"}}));
    // The engine knows no call 42, so no object is made for it.
    EXPECT_FALSE(manager->createCall(42, std::nullopt, false));
}

TEST_F(ManagerFixture, DialledNumbersBecomeUrisOfDialableCharactersOnly) {
    std::promise<void> done;
    // Runs on the worker, with the test waiting on the promise. The checks inside must not be
    // fatal ones: an ASSERT would leave the lambda before `set_value` and the wait would never
    // end.
    sip::SIPDispatch::async([&] {
        struct Case {
            const char* number;
            const char* uri;  // null: refused
            sip::SIPError::Code error = sip::SIPError::Code::invalidNumberHandle;
        };
        // Blanks and line breaks are dropped, inside the number too, so `  030 1234` with a
        // trailing newline becomes 0301234. Digits, `+`, `*` and `#` pass. A semicolon, an at sign
        // or an angle bracket refuses the number, which keeps dialled text from adding URI
        // parameters or changing the host.
        const Case cases[] = {
            {"201", "sip:201@pbx.example.com:5061;transport=TLS"},
            {"  030 1234\n", "sip:0301234@pbx.example.com:5061;transport=TLS"},
            {"+49*21#", "sip:+49*21#@pbx.example.com:5061;transport=TLS"},
            {"   ", nullptr},
            {"201;transport=udp", nullptr},
            {"201@evil.example.com", nullptr},
            {"<sip:201>", nullptr},
        };
        for (const auto& c : cases) {
            auto uri = manager->generateUri(std::nullopt, c.number);
            if (c.uri) {
                EXPECT_TRUE(uri) << c.number;
                if (uri) {
                    EXPECT_EQ(uri.value(), c.uri);
                }
            } else {
                EXPECT_FALSE(uri) << c.number;
                if (!uri) {
                    EXPECT_EQ(uri.error().code(), c.error) << c.number;
                }
            }
        }
        // Keeps the account list but takes away the default. With a number that was accepted
        // above, the error can come only from the account, and the manager does not pick one from
        // the list by itself.
        accounts->set(accounts->allAccounts(), std::nullopt);
        auto missing = manager->generateUri(std::nullopt, "201");
        EXPECT_FALSE(missing);
        if (!missing) {
            EXPECT_EQ(missing.error().code(), sip::SIPError::Code::missingAccount);
        }
        done.set_value();
    });
    done.get_future().wait();
}

TEST_F(ManagerFixture, OutgoingCallIsRegisteredReportedAndAnOrphanIsEnded) {
    std::promise<sip::Result<std::shared_ptr<sip::Call>>> made;
    manager->initiateCall("201", std::nullopt, {}, true, std::nullopt, [&](auto r) { made.set_value(r); });
    // Waits for the completion, after which the engine double and the delegate counters can be
    // checked.
    auto result = made.get_future().get();
    ASSERT_TRUE(result);
    EXPECT_EQ(result.value()->number(), "201");
    EXPECT_TRUE(result.value()->supressRingback());
    ASSERT_EQ(stack->made.size(), 1u);
    EXPECT_FALSE(stack->made[0].audio);
    // The new call is reported to the delegate once and is found in the cached list afterwards.
    EXPECT_EQ(delegate->updates.load(), 1);
    EXPECT_EQ(manager->cachedCallList().size(), 1u);

    // The engine takes the call but the layer cannot read it: it is ended.
    stack->edit([&](FakeCallStack& s) { s.forgetMadeCalls = true; });
    std::promise<sip::Result<std::shared_ptr<sip::Call>>> orphan;
    manager->initiateCall("202", std::nullopt, {}, false, std::nullopt, [&](auto r) { orphan.set_value(r); });
    auto failed = orphan.get_future().get();
    ASSERT_FALSE(failed);
    // The caller learns that the call object could not be made, not that dialling failed, since
    // the engine had accepted the call.
    EXPECT_EQ(failed.error().code(), sip::SIPError::Code::errorCreatingCallObject);
    ASSERT_EQ(stack->hangups.size(), 1u);
    // There is no call object to hang up through, so the engine's own id is used for it.
    EXPECT_EQ(stack->hangups[0].first, 101);
}

TEST_F(ManagerFixture, IncomingCallsAreOfferedRungRefusedAsDuplicatesOrRejectedWithoutAccount) {
    // Changes a process-wide setting; the last line of the test turns it on again for the tests
    // that follow.
    sip::SIPSettings::shared().setIgnoreDuplicateIncomingCalls(false);
    stack->edit([&](FakeCallStack& s) { s.calls[1] = info(1, 1, "\"Anna\" <sip:201@pbx>"); });
    stack->edit([&](FakeCallStack& s) { s.headers[1] = {{"X-VL-CALLID", "push-call-0001"}, {"X-Calltype", "direct"}}; });
    // A result of 1 means the call was kept, 0 that it was refused. The arguments are the account
    // id and the engine's call id.
    EXPECT_EQ(manager->handleIncomingCall(0, 1), 1);
    auto call = manager->cachedCallList().at(0);
    // The UUID is derived from the push call id in the header, so the same push id leads to the
    // same UUID.
    EXPECT_EQ(call->uuid(), *sip::SIPIdentifier::callIdentifier("push-call-0001"));
    EXPECT_EQ(call->additionalHeaders(), (sip::HeaderMap{{"X-VL-CALLID", "push-call-0001"}, {"X-Calltype", "direct"}}));
    EXPECT_EQ(delegate->received.load(), 1);
    EXPECT_EQ(stack->rung, std::vector<std::int32_t>{1});

    // The same push call id again: 487, not offered.
    stack->edit([&](FakeCallStack& s) { s.calls[2] = info(2, 1, "\"Anna\" <sip:201@pbx>"); });
    // Gives call 2 the push id of call 1. Everything else about it would be acceptable, so the
    // refusal rests on that id.
    stack->edit([&](FakeCallStack& s) { s.headers[2] = s.headers[1]; });
    EXPECT_EQ(manager->handleIncomingCall(0, 2), 0);
    EXPECT_EQ(stack->hangups, (std::vector<std::pair<std::int32_t, int>>{{2, 487}}));
    EXPECT_EQ(delegate->received.load(), 1);

    // Not taken by the delegate: no 180.
    delegate->take = false;
    stack->edit([&](FakeCallStack& s) { s.calls[3] = info(3, 1, "<sip:300@pbx>"); });
    // Still 1, although the delegate declined the offer: the call is kept and simply does not
    // ring, so the list of rung calls is unchanged.
    EXPECT_EQ(manager->handleIncomingCall(0, 3), 1);
    EXPECT_EQ(stack->rung, std::vector<std::int32_t>{1});

    // No account at all: rejected with 480 instead of left unanswered.
    accounts->set({}, std::nullopt);
    stack->edit([&](FakeCallStack& s) { s.calls[4] = info(4, 1, "<sip:400@pbx>"); });
    // Account 7 is unknown and there is no default to fall back on, so the call is answered with
    // 480 and not offered to the delegate.
    EXPECT_EQ(manager->handleIncomingCall(7, 4), 0);
    EXPECT_EQ(stack->answers, (std::vector<std::pair<std::int32_t, int>>{{4, 480}}));
    // Lets queued work finish before the shared setting changes, as that work could still read it.
    drainWorker();
    sip::SIPSettings::shared().setIgnoreDuplicateIncomingCalls(true);
}

TEST_F(ManagerFixture, DelegateMayAnswerFromInsideTheOfferWithoutReentering) {
    // A delegate that answers while the offer is still being made. It then looks at the engine
    // double to see whether the answer was carried out at once or queued.
    struct Answering : Delegate {
        std::shared_ptr<sip::SIPCallManager> manager;
        std::atomic<bool> answeredInside{false};
        std::shared_ptr<FakeCallStack> stack;
        bool callManagerDidReceive(sip::SIPCallManager&, const std::shared_ptr<sip::Call>& call,
                                   const sip::CallAccount&) override {
            manager->answer(call, [](sip::Result<void>) {});
            // The engine double is shared between threads, so its list of answers is read under
            // its own lock.
            std::lock_guard lock(stack->mutex);
            answeredInside = !stack->answers.empty();
            return true;
        }
    };
    auto answering = std::make_shared<Answering>();
    answering->manager = manager;
    answering->stack = stack;
    manager->setDelegate(answering);
    stack->edit([&](FakeCallStack& s) { s.calls[1] = info(1, 1, "<sip:201@pbx>"); });
    std::promise<int> handled;
    // Runs on the worker itself, where an answer executed in place would reach the engine in the
    // middle of handling the call. Called from the test thread, the case would prove less.
    sip::SIPDispatch::async([&] { handled.set_value(manager->handleIncomingCall(0, 1)); });
    EXPECT_EQ(handled.get_future().get(), 1);
    // The answer was queued behind the handler, so the worker has to be drained before the 200 can
    // be expected.
    drainWorker();
    EXPECT_FALSE(answering->answeredInside.load());
    // The 180 went out before the queued answer ran.
    EXPECT_EQ(stack->rung, std::vector<std::int32_t>{1});
    EXPECT_EQ(stack->answers, (std::vector<std::pair<std::int32_t, int>>{{1, 200}}));
}

TEST_F(ManagerFixture, DeclineAndHangupCodes) {
    stack->edit([&](FakeCallStack& s) { s.calls[1] = info(1, 1, "<sip:201@pbx>"); });
    stack->edit([&](FakeCallStack& s) { s.calls[2] = info(2, 5, "<sip:202@pbx>", false); });
    auto incoming = manager->createCall(1, std::nullopt, true);
    auto ringing = manager->createCall(2, std::nullopt, true);
    std::promise<bool> declined, declined603, hungUp;
    // Without a code an incoming call is declined with 486. An explicit code is passed on as
    // given, which the 603 below shows.
    manager->decline(incoming, std::nullopt, [&](bool ok) { declined.set_value(ok); });
    // Waiting here before the next request fixes the order in which the engine sees the two
    // answers.
    EXPECT_TRUE(declined.get_future().get());
    manager->decline(incoming, 603u, [&](bool ok) { declined603.set_value(ok); });
    EXPECT_TRUE(declined603.get_future().get());
    manager->hangup(ringing, std::nullopt, [&](bool ok) { hungUp.set_value(ok); });
    EXPECT_TRUE(hungUp.get_future().get());
    EXPECT_EQ(stack->answers, (std::vector<std::pair<std::int32_t, int>>{{1, 486}, {1, 603}}));
    // Hanging up the outgoing call before it is connected, again without a code, uses 487 and goes
    // through the hang-up list, not through the answers.
    EXPECT_EQ(stack->hangups, (std::vector<std::pair<std::int32_t, int>>{{2, 487}}));
    EXPECT_TRUE(incoming->callEndedByUser());
    EXPECT_TRUE(ringing->callMarkedAsEnded());
}

// Call-state events: the busy tone for a refused outgoing call, the update
// notification with the call.
TEST_F(ManagerFixture, BusyToneOnlyForAnOutgoingCallRefusedBeforeItConnected) {
    // Atomic because the hook may run on the worker while the test resets and reads the count.
    std::atomic<int> busyTones{0};
    sip::CallMediaHooks hooks;
    hooks.playBusyTone = [&] { ++busyTones; };
    manager->setMediaHooks(hooks);
    struct Case {
        int status;
        bool incoming;
        double connectDuration;
        int tones;
    };
    // A tone needs all of these at once: an outgoing call, no connected time, and a status such as
    // 486 or 404. Each other row breaks one condition: incoming, 503, 2.5 seconds of talk, or
    // status 200.
    const Case cases[] = {{486, false, 0, 1}, {404, false, 0, 1}, {486, true, 0, 0}, {503, false, 0, 0},
                          {486, false, 2.5, 0}, {200, false, 0, 0}};
    // Each row gets its own id, since a call that has ended stays ended and would silence the rows
    // after it.
    std::int32_t id = 10;
    for (const auto& c : cases) {
        busyTones = 0;
        auto engineCall = info(id, 13, "<sip:201@pbx>", c.incoming);
        engineCall.lastStatus = c.status;
        engineCall.connectDuration = c.connectDuration;
        stack->edit([&](FakeCallStack& s) { s.calls[id] = engineCall; });
        manager->handleCallState(id, true);
        // The tone is decided in work that may still be queued, so the worker is drained before
        // the count is read.
        drainWorker();
        // The first event hung the call up locally: later events play nothing.
        manager->handleCallState(id, true);
        drainWorker();
        EXPECT_EQ(busyTones.load(), c.tones) << c.status << (c.incoming ? " incoming" : " outgoing");
        ++id;
    }
}

TEST_F(ManagerFixture, EveryStateEventPostsTheUpdatedCall) {
    std::vector<std::shared_ptr<sip::Call>> posted;
    // The token is kept in a variable for the whole test, so that the observer stays registered
    // while the events are posted.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        "SIPUSERAGENTDIDUPDATECALLNOTIFICATION", [&](const platform::Notification& n) {
            // The cast needs the exact payload type, a shared pointer to the call; any other
            // payload type would throw here.
            posted.push_back(std::any_cast<std::shared_ptr<sip::Call>>(n.payload));
        });
    stack->edit([&](FakeCallStack& s) { s.calls[3] = info(3, 8, "<sip:201@pbx>", false); });
    manager->handleCallState(3, true);
    manager->handleCallState(3, false);
    // Checked without draining the worker: the notification must have been posted by the time
    // `handleCallState` returns, whatever its flag.
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0]->pjsua_call_id(), 3);
    // Both events carry the same registered object, so an observer can hold on to it between
    // updates.
    EXPECT_EQ(posted[0], posted[1]);
}

// Re-INVITE after a network change, with its result on the main queue.
struct ReinviteFixture : ManagerFixture {
    void SetUp() override {
        ManagerFixture::SetUp();
        // Installed after the base set-up. Results sent to the main queue then wait until a test
        // advances this loop, which makes the delay exact and needs no real time.
        platform::MainQueue::install(loop);
    }
    void TearDown() override { platform::MainQueue::uninstall(); }

    std::optional<sip::Result<int>> reinvite() {
        std::optional<sip::Result<int>> outcome;
        manager->reinviteActiveCalls([&](sip::Result<int> r) { outcome = r; });
        drainWorker();
        return outcome;
    }
    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
};

TEST_F(ReinviteFixture, EveryActiveCallIsReinvitedAndConnectedCallsNotOnHoldAreCounted) {
    // Connected and not on hold, so this is the call that counts. The held one below is re-invited
    // too but left out of the number, and the ended one is not touched.
    auto talking = info(1, 8, "<sip:201@pbx>", false);
    talking.connectDuration = 12;
    auto held = info(2, 10, "<sip:202@pbx>");
    held.onHold = true;
    held.connectDuration = 30;
    auto ended = info(3, 14, "<sip:203@pbx>");
    stack->edit([&](FakeCallStack& s) { s.calls = {{1, talking}, {2, held}, {3, ended}}; });

    std::optional<sip::Result<int>> outcome;
    manager->reinviteActiveCalls([&](sip::Result<int> r) { outcome = r; });
    drainWorker();
    // The re-invites have already gone out once the worker is drained; only the result waits for
    // the main queue.
    EXPECT_EQ(stack->reinvited, (std::vector<std::int32_t>{1, 2}));
    // Steps to one millisecond before the result is due and then over it, which pins the delay at
    // 1500 milliseconds.
    loop->advance(std::chrono::milliseconds(1499));
    EXPECT_FALSE(outcome);
    loop->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(*outcome);
    EXPECT_EQ(outcome->value(), 1);
}

TEST_F(ReinviteFixture, NoActiveCallGivesZeroAndARefusalIsReported) {
    std::optional<sip::Result<int>> none;
    manager->reinviteActiveCalls([&](sip::Result<int> r) { none = r; });
    drainWorker();
    loop->advance(std::chrono::milliseconds(1500));
    // Two checks in one: that a result has arrived at all, and that it is a success. Having
    // nothing to re-invite is not an error.
    ASSERT_TRUE(none && *none);
    EXPECT_EQ(none->value(), 0);

    stack->edit([&](FakeCallStack& s) { s.calls = {{1, info(1, 8, "<sip:201@pbx>", false)}, {2, info(2, 8, "<sip:202@pbx>", false)}}; });
    // An arbitrary engine status that has to come back unchanged in the error, so that the caller
    // can see why the engine refused.
    stack->edit([&](FakeCallStack& s) { s.refuseReinvite = 70010; });
    std::optional<sip::Result<int>> refused;
    manager->reinviteActiveCalls([&](sip::Result<int> r) { refused = r; });
    drainWorker();
    loop->advance(std::chrono::milliseconds(1500));
    ASSERT_TRUE(refused);
    ASSERT_FALSE(*refused);
    EXPECT_EQ(refused->error().status(), 70010);
    // The refusal of one call does not end the round: both calls were tried before the failure was
    // reported.
    EXPECT_EQ(stack->reinvited.size(), 2u);
}

}  // namespace
}  // namespace callstest
