// The SIP event receiver on the fake clock with a recording call manager,
// service object, alert presenter and event tracker: do-not-disturb, end
// reasons, CTI hand-over, the SRTP error mode, the fetch after a call end,
// the call-id check and the registration results.

#include <gtest/gtest.h>

#include "CallControlFakes.h"
#include "ErrorStoreForTests.h"
#include "ServiceTestSupport.h"
#include "app/Service/SIPDelegateHandler.h"
#include "framework/Contacts/NumberFormatter.h"
#include "framework/L10n/L10n.h"
#include "platform/AppLifecycle.h"

namespace {

using namespace std::chrono_literals;
using apptest::EngineRecords;

class SIPDelegateHandlerTest : public apptest::ServiceFixture {
protected:
    // The base fixture is set up first, then the environment is filled completely before the
    // handler is made from it. Do-not-disturb is switched off and the program set active because
    // both change what happens to a call: the first hangs up incoming ones, the second decides
    // about the fetch after a call end.
    void SetUp() override {
        ServiceFixture::SetUp();
        // The executor is set for the whole process, so TearDown puts a fresh recorder in its
        // place and later events do not land in this test's list.
        framework::EventTracker::setExecutor(events);
        errors = apptest::makeErrorStore(settings, logger, center);
        settings->dndMode.setWrappedValue(false);
        platform::AppLifecycle::shared().set(platform::AppState::active);
        app::SIPDelegateHandler::Environment env;
        env.calls = calls;
        env.service = service;
        env.alerts = alerts;
        env.settings = settings.get();
        env.errors = errors.get();
        // The look-up notes each number and finds no contact, so a name the cache returns in these
        // tests does not come from the contacts.
        env.nameCache = std::make_shared<app::CallProviderNameCache>(
            [this](std::string_view number) {
                lookedUp.emplace_back(number);
                return std::shared_ptr<framework::Contact>();
            },
            logger);
        env.notificationCenter = &center;
        nameCache = env.nameCache;
        // Only the ring count and the presence of a stop signal are kept. ringStopSignal below
        // returns an empty publisher, so the second value is expected to say whether one was
        // passed on, not what it sends.
        env.startRinging = [this](int count, app::SIPDelegateHandler::StopPublisher stop) {
            rings.push_back({count, stop.has_value()});
        };
        env.ringStopSignal = [](const std::string&) { return app::SIPDelegateHandler::StopPublisher(); };
        env.filterCalls = [this] { ++filters; };
        env.reloadPhoneStates = [this] { ++reloads; };
        env.notify = [this](const std::string& body, const std::string& title) { notes.emplace_back(body, title); };
        // The handler reads the date from the field now, which stands still: advancing the loop
        // fires timers but does not move this date.
        env.now = [this] { return now; };
        env.logger = logger;
        handler = std::make_shared<app::SIPDelegateHandler>(env);
    }
    void TearDown() override {
        // Close the hourly account-log window (process-wide) before the next
        // test: its timer is armed once the action on the pool returned.
        if (service->count("updateReadableName") > 0) {
            // The condition is never true, so the loop runs until its limit and gives the pool
            // real time to return. Only then can advancing by 3700 s, more than the hour, fire the
            // timer.
            loop->runUntil([] { return false; }, 100000, std::chrono::milliseconds(300));
            loop->advance(3700s);
        }
        // The handler's environment holds plain pointers to the settings, the error store and the
        // notification center, so it is released before the base fixture takes things down.
        handler.reset();
        framework::EventTracker::setExecutor(std::make_shared<apptest::RecordingEvents>());
        ServiceFixture::TearDown();
    }

    EngineRecords records;
    std::shared_ptr<apptest::FakeCallManagerLink> calls = std::make_shared<apptest::FakeCallManagerLink>();
    std::shared_ptr<apptest::RecordingDelegateService> service = std::make_shared<apptest::RecordingDelegateService>();
    std::shared_ptr<apptest::RecordingAlerts> alerts = std::make_shared<apptest::RecordingAlerts>();
    std::shared_ptr<apptest::RecordingEvents> events = std::make_shared<apptest::RecordingEvents>();
    std::unique_ptr<app::AppErrorStateStore> errors;
    std::shared_ptr<app::CallProviderNameCache> nameCache;
    std::shared_ptr<app::SIPDelegateHandler> handler;
    std::vector<std::pair<int, bool>> rings;
    // Body first, title second, in the order the handler passes them.
    std::vector<std::pair<std::string, std::string>> notes;
    int filters = 0;
    int reloads = 0;
    std::vector<std::string> lookedUp;
    framework::Date now = framework::Date::fromTimeIntervalSince1970(1'800'000'000);
};

// The call with the header raises no event, rings with a count of -1 and is filtered once. The one
// without it is received and then updated, yet the event is counted once and the call is not hung
// up.
TEST_F(SIPDelegateHandlerTest, IncomingCallRingsIsNamedFilteredAndChecksTheCallIdHeader) {
    auto withHeader = records.make(1, true);
    withHeader->setAdditionalHeaders(sip::HeaderMap{{"X-VL-CALLID", "abc"}});
    EXPECT_TRUE(handler->didReceive(withHeader));
    EXPECT_EQ(events->count("incomingSIPCallErrorMissingVLCallID"), 0);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0].first, -1);
    // The contact look-up found nothing, so this name has to come from the call itself.
    EXPECT_EQ(nameCache->name(withHeader->uuid()), "Anna");
    EXPECT_EQ(filters, 1);

    auto without = records.make(2, true);
    EXPECT_TRUE(handler->didReceive(without));
    handler->didUpdate(without);
    EXPECT_EQ(events->count("incomingSIPCallErrorMissingVLCallID"), 1);
    EXPECT_EQ(calls->count("hangup"), 0);
}

// A call that came while the number library was still being built was
// looked up by its number as written; once the library is there the live
// calls are looked up again and the list shows what that found.
TEST_F(SIPDelegateHandlerTest, TheNumberLibrarysBuildLooksTheLiveCallsUpAgain) {
    auto call = records.make(1, true, "<sip:0301234567@pbx>");
    handler->didReceive(call);
    ASSERT_EQ(lookedUp.size(), 1u);
    // The arrival has already filtered the list, so the notification's own pass is measured from
    // here.
    const int filtered = filters;
    // The call list is filled only now, just before the notification, because the handler asks the
    // call manager for the live calls when the library reports that it was built.
    calls->callList = {call};
    center.post(framework::NumberFormatter::kDidBuildLibrary);
    EXPECT_EQ(lookedUp, (std::vector<std::string>{lookedUp.front(), lookedUp.front()}));
    EXPECT_EQ(filters, filtered + 1);
}

// With automatic answering on, the arrival reserves one piece of work 1.5 s
// later on the main queue, and that work leaves the call alone.
TEST_F(SIPDelegateHandlerTest, AutoAnswerReservesAMomentButLeavesTheCallAlone) {
    auto first = records.make(1, true);
    first->setAdditionalHeaders(sip::HeaderMap{{"X-VL-CALLID", "abc"}});
    // Clears work left from the set-up, so that the numbers advance() returns count only what the
    // arrival put on the queue.
    loop->runPending();
    handler->didReceive(first);
    // The comparison run: with automatic answering off, the same 1500 ms must bring no work at
    // all.
    const auto withoutAutoAnswer = loop->advance(1500ms);
    settings->autoAnswer.setWrappedValue(true);
    auto second = records.make(2, true);
    second->setAdditionalHeaders(sip::HeaderMap{{"X-VL-CALLID", "def"}});
    handler->didReceive(second);
    // Pins the moment from both sides: nothing up to 1499 ms, one piece at 1500 ms, and none in
    // the next 1500 ms, so the work neither comes early nor repeats.
    EXPECT_EQ(loop->advance(1499ms), 0u);
    EXPECT_EQ(loop->advance(1ms), 1u);
    EXPECT_EQ(loop->advance(1500ms), 0u);
    EXPECT_EQ(withoutAutoAnswer, 0u);
    EXPECT_EQ(calls->count("answer"), 0);
    EXPECT_EQ(calls->count("hangup"), 0);
    EXPECT_FALSE(second->accepted());
}

// The handler does not remember that it has already ended a call: one hang-up at the arrival and
// one at each of two updates make 3. The outgoing call is reported before and after it connects
// and leaves the count at 3.
TEST_F(SIPDelegateHandlerTest, DoNotDisturbEndsIncomingCallsAtEveryReportButNeverOutgoingOnes) {
    settings->dndMode.setWrappedValue(true);
    auto incoming = records.make(1, true);
    handler->didReceive(incoming);
    EXPECT_EQ(calls->count("hangup"), 1);
    handler->didUpdate(incoming);
    handler->didUpdate(incoming);
    EXPECT_EQ(calls->count("hangup"), 3);
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::warning, "Call is Incoming. But DND Active. Will End call."));

    auto outgoing = records.make(2, false);
    handler->didUpdate(outgoing);
    records.apply(*outgoing, EngineRecords::kStreamsRunning, 200, 3);
    handler->didUpdate(outgoing);
    EXPECT_EQ(calls->count("hangup"), 3);
}

TEST_F(SIPDelegateHandlerTest, EndReasonAlertsFollowOneAndAHalfSecondsLaterEachUnderItsOwnTag) {
    struct Case {
        const char* name;
        bool incoming;
        int status;
        bool transferred;
        int reports;
        std::size_t alerts;
    };
    // Only the first row may alert. The second differs from it by the transfer flag and a single
    // report, the third is incoming, and the fourth ended with 200. Each report of a failed call
    // gives its own alert, so two reports give two.
    const Case table[] = {
        {"480 twice", false, 480, false, 2, 2},
        {"transferred", false, 480, true, 1, 0},
        {"incoming busy", true, 486, false, 1, 0},
        {"normal end", false, 200, false, 1, 0},
    };
    int id = 10;
    for (const auto& c : table) {
        // The recorder keeps its alerts between rows, so they are dropped before each one.
        alerts->shown.clear();
        auto call = records.make(++id, c.incoming);
        call->setWasTransfered(c.transferred);
        records.apply(*call, EngineRecords::kEnd, c.status, 0);
        for (int i = 0; i < c.reports; ++i) handler->didUpdate(call);
        // 1400 ms stays below the delay of 1500 ms and the next 200 ms go past it, to 1600 ms.
        loop->advance(1400ms);
        EXPECT_EQ(alerts->count(), 0u) << c.name;
        loop->advance(200ms);
        ASSERT_EQ(alerts->count(), c.alerts) << c.name;
        if (c.alerts == 2) {
            // Different tags let both alerts stand side by side; with a shared tag the second
            // could take the place of the first.
            EXPECT_NE(alerts->shown[0].tag, alerts->shown[1].tag);
            EXPECT_TRUE(alerts->shown[0].allowReplace);
            // The events are not cleared between rows. The total of 2 holds because this row runs
            // first.
            EXPECT_EQ(events->count("nonNormalCallCleaning"), 2);
        }
    }
}

TEST_F(SIPDelegateHandlerTest, CTICallBackIsTransferredOnceWhenConnected) {
    auto call = records.make(1, false);
    // The number to forward to travels in the call's user info; its presence is what marks the
    // call as a call-back to hand over.
    call->setUserInfo(std::any(std::string("0301234")), app::kCtiForwardNumberKey);
    handler->didUpdate(call);
    EXPECT_EQ(calls->count("transfer"), 0);  // not connected yet
    records.apply(*call, EngineRecords::kStreamsRunning, 200, 2);
    handler->didUpdate(call);
    ASSERT_EQ(calls->count("transfer"), 1);
    EXPECT_EQ(calls->ops().back().detail, "0301234");
    // The fake only records the transfer and holds back its completion, so the test sets the flag
    // itself. The flag is what keeps the next update from transferring again.
    call->setWasTransfered(true);
    handler->didUpdate(call);
    EXPECT_EQ(calls->count("transfer"), 1);

    // Reported success, but the call is still up a second later: alert and hang-up.
    calls->pendingTransfers.front()(sip::Result<void>::success());
    loop->advance(999ms);
    EXPECT_EQ(alerts->count(), 0u);
    loop->advance(1ms);
    ASSERT_EQ(alerts->count(), 1u);
    EXPECT_EQ(alerts->shown[0].alert.title, "CTI Call Fehlgeschlagen");
    EXPECT_EQ(alerts->shown[0].alert.message, "Ruf auf 0301234 Fehlgeschlagen");
    EXPECT_EQ(calls->count("hangup"), 1);

    // A transfer whose call ended within the second: no alert.
    alerts->shown.clear();
    // The call is ended before the success is handed in, so the check a second later finds nothing
    // to complain about. The hand-over is called directly because the flag set above stops
    // didUpdate from starting one.
    records.apply(*call, EngineRecords::kEnd, 200, 0);
    handler->executeCTITransfer(sip::Result<void>::success(), call, "0301234");
    loop->advance(1s);
    EXPECT_EQ(alerts->count(), 0u);
    EXPECT_GE(capture->count("transfered to 0301234"), 1);
}

// The mode is kept in the settings and outlasts an outgoing update; only the incoming one clears
// it.
TEST_F(SIPDelegateHandlerTest, MediaError170488SetsTheSRTPModeUntilTheNextIncomingUpdate) {
    handler->on170488Error();
    EXPECT_TRUE(settings->srtpErrorMode.wrappedValue());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].first, framework::L10n::onError170488());
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::severe, "Detected 170488 Error. This might be an SRTP Missconfiguration"));
    handler->didUpdate(records.make(1, false));
    EXPECT_TRUE(settings->srtpErrorMode.wrappedValue());
    handler->didUpdate(records.make(2, true));
    EXPECT_FALSE(settings->srtpErrorMode.wrappedValue());
}

TEST_F(SIPDelegateHandlerTest, EndedCallFetchesAfterFiveSecondsOnlyWhenNotActive) {
    // Both states share one counter, so the single fetch expected after the loop means that one of
    // the two ended calls asked for none.
    for (auto state : {platform::AppState::active, platform::AppState::background}) {
        platform::AppLifecycle::shared().set(state);
        auto call = records.make(1, true);
        records.apply(*call, EngineRecords::kEnd, 200, 0);
        handler->didUpdate(call);
        loop->runPending();
    }
    // The 5 is the delay handed to the service. The clock is not advanced, so the handler asks at
    // once and leaves the waiting to the service.
    EXPECT_EQ(service->count("performFetch:5"), 1);
    // The state is shared by the whole process, so it is set back for the tests that follow.
    platform::AppLifecycle::shared().set(platform::AppState::active);
}

// The same 200 counts differently with the second argument: false means no longer logged in and
// clears the date of the last try, true means ok. A 202 is ok even with false.
TEST_F(SIPDelegateHandlerTest, RegistrationResultsSetTheSIPStateAndRetryRefusedCredentialsTwice) {
    using S = app::AppErrorState;
    const auto sip = app::AppErrorStateStore::Key::sip;
    handler->didUpdateRegistration(100, false, 0);
    EXPECT_EQ(errors->value(sip), S::inProgress);
    handler->didUpdateRegistration(200, false, 0);
    EXPECT_EQ(errors->value(sip), S::notLogedIn);
    EXPECT_EQ(service->count("clearLastSIPRegisterTryDate"), 1);
    handler->didUpdateRegistration(202, false, 0);
    EXPECT_EQ(errors->value(sip), S::ok);
    handler->didUpdateRegistration(200, true, 0);
    EXPECT_EQ(errors->value(sip), S::ok);
    // Three 2xx results came in but only two updates are expected: the one that ended in
    // notLogedIn should not bring any.
    EXPECT_EQ(service->count("updateReadableName"), 2);
    // The reload waits on the main queue, so it is counted only after the queue has run.
    loop->runPending();
    EXPECT_EQ(reloads, 1);
    handler->didUpdateRegistration(403, false, 0);
    EXPECT_EQ(errors->value(sip), S::error);

    // Three 401s: retries 3 s after the first two, the alert at the third.
    for (int i = 0; i < 3; ++i) handler->didUpdateRegistration(401, false, 0);
    loop->advance(2900ms);
    EXPECT_EQ(service->count("register:missingCredentialsRetry"), 0);
    loop->advance(100ms);
    EXPECT_EQ(service->count("register:missingCredentialsRetry"), 2);
    ASSERT_EQ(alerts->count(), 1u);
    EXPECT_EQ(alerts->shown[0].tag, "sipRegistrationFailed");
    // This alert has a fixed tag and must not replace one already shown, unlike the end-reason
    // alerts.
    EXPECT_FALSE(alerts->shown[0].allowReplace);
    ASSERT_EQ(alerts->shown[0].alert.actions.size(), 3u);

    // Ignore for an hour: a fourth 401 only logs.
    alerts->shown[0].alert.tap(0);
    handler->didUpdateRegistration(401, false, 0);
    loop->runPending();
    EXPECT_EQ(alerts->count(), 1u);
    EXPECT_EQ(capture->count("Ignoring Registration Error until "), 1);

    // A 2xx starts the count afresh: 401, 200, 401, 401 shows nothing.
    settings->ignoreSIPAuthenticationErrorsUntil.setWrappedValue(std::nullopt);
    handler->didUpdateRegistration(200, true, 0);
    handler->didUpdateRegistration(401, false, 0);
    handler->didUpdateRegistration(401, false, 0);
    loop->advance(3s);
    EXPECT_EQ(alerts->count(), 1u);
    // The 200 sets the counter to 0 and the two 401s bring it to 2, one short of the alert.
    EXPECT_EQ(handler->missingCredentialsErrorCounter(), 2);
}

TEST_F(SIPDelegateHandlerTest, RegistrationAlertActionsRequestDataByTheUserNameSuffixOrStopSIP) {
    handler->showRegistrationFailedAlert(0);
    ASSERT_EQ(alerts->count(), 1u);
    // A copy, because the next alert is appended to the same list and the actions of this one are
    // still needed; its buttons are tapped three times in all.
    const auto alert = alerts->shown[0].alert;
    // The count is a running total. 7b asks for the data of suffix b and makes it 1; 7x must add
    // nothing, so 1 is expected again.
    for (const auto& [user, expected] : {std::pair{"7b", 1}, std::pair{"7x", 1}}) {
        service->userName = user;
        alert.tap(1);
        loop->advance(1s);
        EXPECT_EQ(service->count("requestSIPData:b"), expected) << user;
    }
    // The last action does two things: it unregisters and removes the local provisioning.
    alert.tap(2);
    EXPECT_EQ(service->count("register:unregister"), 1);
    EXPECT_EQ(service->count("removeProvisioning:local"), 1);

    // The realm error ends the program through its normal termination.
    handler->showRegistrationFailedAlert(171101);
    ASSERT_EQ(alerts->count(), 2u);
    EXPECT_EQ(alerts->shown[1].alert.message, "Please Restart App.");
    // Unlike the ordinary registration alert, this one may replace an alert already on screen.
    EXPECT_TRUE(alerts->shown[1].allowReplace);
    alerts->shown[1].alert.tap(0);
    EXPECT_EQ(service->count("terminate"), 1);
    EXPECT_EQ(events->count("errorInvalidRealm"), 1);
}

TEST_F(SIPDelegateHandlerTest, AccountsAreLoggedOnceAnHour) {
    handler->didUpdateRegistration(200, true, 0);
    // The logging runs on the pool, so the test waits for it instead of checking straight after
    // the call.
    ASSERT_TRUE(loop->runUntil([&] { return service->count("logCurrentAccounts") == 1; }));
    // The window's timer is armed on the main queue once the action returned.
    loop->runUntil([] { return false; }, 100000, std::chrono::milliseconds(300));
    handler->didUpdateRegistration(200, true, 0);
    // Half an hour in, the second registration still has not logged. Another 1801 s make 3601 s in
    // all, just past the hour, so the third one may log again.
    loop->advance(1800s);
    EXPECT_EQ(service->count("logCurrentAccounts"), 1);
    loop->advance(1801s);
    // The closed window frees its key on the pool.
    loop->runUntil([] { return false; }, 100000, std::chrono::milliseconds(300));
    handler->didUpdateRegistration(200, true, 0);
    ASSERT_TRUE(loop->runUntil([&] { return service->count("logCurrentAccounts") == 2; }));
}

TEST_F(SIPDelegateHandlerTest, PushesAreOnlyLoggedAndDumpsPassedOn) {
    EXPECT_TRUE(handler->shouldHandlePush());
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::severe, "we do not expect push messages in Catalyst."));
    // The dump goes to the service as it came, without being read or changed.
    handler->receiveCallDump("dump-1");
    EXPECT_EQ(service->count("dump:dump-1"), 1);
}

}  // namespace

namespace {

// The smallest contact a timeline can be made from: its one number is also its identifier, and
// name, image, company and handle are empty. Two of them with the same number therefore look
// alike, which the test below needs for its two matching timelines.
class TimelineContact final : public framework::Contact {
public:
    explicit TimelineContact(std::string number) : number_(std::move(number)) {}
    std::string uniqueIdentifier() const override { return number_; }
    framework::PersonNameComponents nameComponents() const override { return {}; }
    std::optional<framework::ContactImage> image() const override { return std::nullopt; }
    std::vector<framework::PhoneNumber::Ptr> phoneNumbers() const override {
        return {framework::PhoneNumber::phone(number_, framework::VelistoHandleLabel::unknown())};
    }
    framework::PhoneNumber::Ptr storedIMHandle() override { return nullptr; }
    std::string sortString() const override { return ""; }
    void setSortString(std::string) override {}
    std::optional<std::string> company() const override { return std::nullopt; }

private:
    std::string number_;
};

TEST(RingStopSignalTest, FirstMatchingTimelineInListOrderGivesTheSignal) {
    auto other = std::make_shared<app::PersonalTimeline>(std::make_shared<TimelineContact>("305"));
    auto first = std::make_shared<app::PersonalTimeline>(std::make_shared<TimelineContact>("201"));
    auto second = std::make_shared<app::PersonalTimeline>(std::make_shared<TimelineContact>("201"));
    // A list without a match gives no signal at all, rather than one that stays silent.
    EXPECT_FALSE(app::SIPDelegateHandler::ringStopSignal("201", {other}));
    auto signal = app::SIPDelegateHandler::ringStopSignal("201", {other, first, second});
    ASSERT_TRUE(signal);
    std::vector<double> seen;
    auto token = signal->sink([&](const framework::Date& d) { seen.push_back(d.timeIntervalSince1970()); });
    // The second timeline has the same number but must not be heard: its date 5 is missing from
    // seen, while the first one's 7 arrives.
    second->setLastOutgingMessage(framework::Date::fromTimeIntervalSince1970(5));
    first->setLastOutgingMessage(framework::Date::fromTimeIntervalSince1970(7));
    ASSERT_EQ(seen.size(), 2u);  // the distant past, then the first timeline's date
    EXPECT_EQ(seen[1], 7);

    // A timeline nobody followed yet starts its signal from the date it has.
    other->setLastOutgingMessage(framework::Date::fromTimeIntervalSince1970(3));
    std::vector<double> late;
    auto lateToken = app::SIPDelegateHandler::ringStopSignal("305", {other})->sink(
        [&](const framework::Date& d) { late.push_back(d.timeIntervalSince1970()); });
    EXPECT_EQ(late, std::vector<double>{3});
}

}  // namespace
