// Outgoing calls by type against recording stand-ins: the call-type tables,
// cleaning and emergency numbers, the dialler (its result, never this
// program), the throttled SIP road with its registration wait, the desktop
// CTI attempts and the handheld rows through the injectable desktop check.

#include <gtest/gtest.h>

#include <any>
#include <deque>
#include <future>
#include <thread>

#include "CallControlFakes.h"
#include "ServiceTestSupport.h"
#include "app/Models/Anruf/CallProviderNameCache.h"
#include "app/Models/Anruf/OutgoingCallManager.h"
#include "app/Util/DesktopSchemeHandler.h"
#include "app/Util/OutgingCallUIHelper.h"
#include "testsupport/TempDir.h"

#include <fstream>
#include "framework/L10n/L10n.h"

namespace {

using namespace std::chrono_literals;

using app::OutgoingCallType;

struct RecordingDialer final : app::SystemDialerLink {
    bool handlerIsThisProgram() override { return isThisProgram; }
    bool open(const std::string& url) override {
        // Recorded before the answer is given, so a refused URL is in the list too. The alert test
        // counts on this: with opens false, "tel:112" is still found in opened.
        opened.push_back(url);
        return opens;
    }
    bool isThisProgram = false;
    bool opens = true;
    std::vector<std::string> opened;
};

// Records each request to the SIP layer and answers it at once on the caller's thread, unless
// holdCompletions keeps the answer back. Because the answer arrives inside initiateCall, tests can
// check the outcome directly after makeCall without waiting.
struct FakeOutgoingSIP final : app::OutgoingCallSIPLink {
    void registerIfNotRegistered() override { ++registerRequests; }
    bool waitForRegistration(double seconds) override {
        waits.push_back(seconds);
        return registered;
    }
    void ensureDefaultAccountHasRegistration(double seconds) override { ensureWaits.push_back(seconds); }
    void initiateCall(const std::string& number, std::optional<sip::UUID> uuid,
                      std::function<void(sip::Result<CallPtr>)> completion) override {
        // Each attempt is noted before its outcome is chosen, so placed.size() counts failed and
        // held requests as well as calls that started. The retry test depends on that count.
        placed.push_back({number, uuid});
        // Holding comes first: a held request uses up none of failuresLeft and adds nothing to
        // calls. The returned expression is void and serves only to leave the function here.
        if (holdCompletions) return held.push_back(std::move(completion));
        // Counts down one failure per attempt. With failuresLeft at 1 the next request fails with
        // 503 and the one after it succeeds.
        if (failuresLeft > 0) {
            --failuresLeft;
            return completion(sip::Result<CallPtr>::failure(sip::SIPError::pjError(503)));
        }
        // The number of attempts so far goes in as the first argument, so each call made here gets
        // a different one. After one failed attempt, the first call that succeeds gets 2.
        auto call = records.make(static_cast<std::int32_t>(placed.size()), false);
        // Holds successful calls only, so its indexes drift away from those of placed after a
        // failure. Stored before the completion runs, so the call is already listed while the
        // completion works on it.
        calls.push_back(call);
        completion(sip::Result<CallPtr>::success(call));
        // Where the layer goes on to the callee's answer, on the same thread.
        forwardAtAnswer.push_back(app::ctiForwardNumber(*call));
    }
    std::optional<std::string> internalNumber() override { return internal; }
    void initiateCTICallToNumber(const std::string& number, bool showMessage) override {
        // Number and flag are joined into one string so that a test can compare both at once, as
        // in "0301234|show".
        restCTI.push_back(number + (showMessage ? "|show" : "|quiet"));
    }

    struct Placed {
        std::string number;
        std::optional<sip::UUID> uuid;
    };
    apptest::EngineRecords records;
    // The answer waitForRegistration gives; false plays the case where registration does not come
    // within the wait.
    bool registered = true;
    bool holdCompletions = false;  // the request stays open until the test completes it
    std::vector<std::function<void(sip::Result<CallPtr>)>> held;
    // How many of the next requests fail. A value above the retry limit, such as 100, makes each
    // attempt of one CTI call fail.
    int failuresLeft = 0;
    int registerRequests = 0;
    // The own internal number, from which the CTI device number "201b" is formed. Resetting it
    // stands for an account without authentication info.
    std::optional<std::string> internal = "201";
    // Seconds asked for, kept apart by road: waits comes from waitForRegistration on SIP calls,
    // ensureWaits from ensureDefaultAccountHasRegistration on desktop CTI calls.
    std::vector<double> waits, ensureWaits;
    std::vector<Placed> placed;
    std::vector<CallPtr> calls;
    std::vector<std::optional<std::string>> forwardAtAnswer;  // each call's CTI target once its completion returned
    std::vector<std::string> restCTI;
};

// Builds a manager whose whole environment is made of plain members. The lambdas capture the
// fixture and read those members when called, so a test can change desktop, telephony or now
// between two calls and the same manager sees the new value.
class OutgoingCallManagerTest : public testing::Test {
protected:
    bool desktop = true;
    bool telephony = true;
    // Decides whether SIP is offered on a handheld, while the desktop goes by telephony. Tests
    // that switch between the two must set the one that counts there.
    bool accountConfig = false;
    // Empty by default, and then handheld call types leave out CTI; the desktop offers CTI even
    // so.
    std::string ctiNumber;
    std::string model = "Linux";
    double now = 0;  // the throttle's clock
    // For each throttle key, the time on the fake clock from which the next action may run.
    std::map<std::string, double> throttleUntil;
    std::vector<double> slept;
    std::vector<std::pair<framework::EventTrackerEvent, framework::EventTrackerFlag>> tracked;
    // What the lookup of a participant's external number returns. Empty means no participant was
    // found, and a direct call to a short number such as "22" then does nothing.
    std::optional<std::string> participantExternal;
    int uuidCounter = 0;
    std::vector<std::optional<std::string>> namedCTITargets;  // what the name cache saw

    std::shared_ptr<RecordingDialer> dialer = std::make_shared<RecordingDialer>();
    std::shared_ptr<FakeOutgoingSIP> sip = std::make_shared<FakeOutgoingSIP>();
    std::shared_ptr<apptest::RecordingAlerts> alerts = std::make_shared<apptest::RecordingAlerts>();
    std::shared_ptr<qvlogging::Logger> logger = qvlogging::Logger::create("outgoing-test");
    std::shared_ptr<apptest::LogCapture> capture = std::make_shared<apptest::LogCapture>();
    std::shared_ptr<app::OutgoingCallManager> manager;

    void SetUp() override {
        logger->add(capture);
        app::OutgoingCallManager::Environment env;
        env.isDesktop = [this] { return desktop; };
        env.dialer = dialer;
        env.sip = sip;
        env.alerts = alerts;
        env.ipTelephonyActive = [this] { return telephony; };
        env.accountForRegister = [this] { return accountConfig; };
        env.ctiNumber = [this] { return ctiNumber; };
        env.deviceModelName = [this] { return model; };
        env.macCTIDevice = [] { return 1; };
        env.participantExternalNumber = [this](const std::string&) { return participantExternal; };
        // The first action runs at once and later ones inside the window are dropped, not
        // postponed; a dropped one does not lengthen the window. With 3 seconds from time 0, a
        // call at 2.9 is dropped, while one at 3.0 runs because 3.0 < 3.0 is false.
        env.throttle = [this](const std::string& key, double seconds, std::function<void()> action) {
            auto it = throttleUntil.find(key);
            if (it != throttleUntil.end() && now < it->second) return;
            throttleUntil[key] = now + seconds;
            action();
        };
        // Both queues run their work inline, so makeCall has done it by the time it returns and
        // the checks need no synchronisation.
        env.mainQueue = [](std::function<void()> work) { work(); };
        env.background = [](std::function<void()> work) { work(); };
        // Only notes the pause and returns, so thirty retries take no real time and can still be
        // counted.
        env.sleep = [this](double seconds) { slept.push_back(seconds); };
        env.track = [this](framework::EventTrackerEvent e, framework::EventTrackerFlag f) { tracked.emplace_back(e, f); };
        // The remainder keeps the counter to one digit, so the last group stays twelve characters
        // long and the text stays a well-formed UUID. Values repeat after ten: the 11th call ends
        // in 1 again.
        env.newUUID = [this] {
            return "00000000-0000-4000-8000-00000000000" + std::to_string(++uuidCounter % 10);
        };
        // Reads the CTI target at the moment of recording. If the manager recorded the name before
        // it set the target, an empty entry would show up here.
        env.recordCallerName = [this](const sip::Call& call) { namedCTITargets.push_back(app::ctiForwardNumber(call)); };
        env.logger = logger;
        // Runs after the defaults are in place and before the environment is moved away, the one
        // point where a derived fixture can replace or wrap an entry. SetUp is no constructor, so
        // the derived override is reached.
        adaptEnvironment(env);
        manager = std::make_shared<app::OutgoingCallManager>(std::move(env));
    }
    virtual void adaptEnvironment(app::OutgoingCallManager::Environment&) {}
};

TEST(OutgoingCallTypeTest, RawValuesStoredValuesSelectableAndAvailable) {
    // Round trip: each raw value from 1 to 5 must convert to a type and back to itself. Stored
    // settings use these numbers, so renumbering the types would change what a saved setting
    // means.
    for (int raw = 1; raw <= 5; ++raw) EXPECT_EQ(app::rawValue(*app::outgoingCallTypeFromRawValue(raw)), raw);
    EXPECT_FALSE(app::outgoingCallTypeFromRawValue(0));
    EXPECT_FALSE(app::outgoingCallTypeFromRawValue(6));

    EXPECT_EQ(app::selectableOutgoingCallTypes(true), (std::vector{OutgoingCallType::sip, OutgoingCallType::cti}));
    EXPECT_EQ(app::selectableOutgoingCallTypes(false), (std::vector{OutgoingCallType::ask, OutgoingCallType::cti,
                                                                    OutgoingCallType::direct, OutgoingCallType::sip}));
    struct Row {
        long long stored;
        bool desktop;
        OutgoingCallType expected;
    };
    // A stored value that is unknown or not selectable falls back to sip on the desktop and to ask
    // on a handheld. 5 is a legal raw value, yet on the handheld it ends up as ask, just as the
    // unknown 99 does.
    for (const auto& row : std::vector<Row>{{1, true, OutgoingCallType::cti},
                                            {2, true, OutgoingCallType::sip},  // direct is not selectable here
                                            {4, true, OutgoingCallType::sip},
                                            {0, true, OutgoingCallType::sip},
                                            {0, false, OutgoingCallType::ask},
                                            {2, false, OutgoingCallType::direct},
                                            {5, false, OutgoingCallType::ask},
                                            {99, false, OutgoingCallType::ask}})
        EXPECT_EQ(app::outgoingCallTypeFromStoredValue(row.stored, row.desktop), row.expected) << row.stored;

    app::OutgoingCallTypeConditions desk{true, true, "Linux", true, false};
    EXPECT_TRUE(app::isAvailable(OutgoingCallType::cti, desk));
    EXPECT_FALSE(app::isAvailable(OutgoingCallType::direct, desk));
    EXPECT_TRUE(app::isAvailable(OutgoingCallType::sip, desk));
    EXPECT_TRUE(app::isAvailable(OutgoingCallType::ask, desk));
    EXPECT_FALSE(app::isAvailable(OutgoingCallType::default_, desk));
    // Only this flag changes, so the next check shows that SIP on the desktop hangs on active IP
    // telephony.
    desk.ipTelephonyActive = false;
    EXPECT_FALSE(app::isAvailable(OutgoingCallType::sip, desk));
    app::OutgoingCallTypeConditions hand{false, false, "iPhone", false, true};
    EXPECT_FALSE(app::isAvailable(OutgoingCallType::cti, hand));
    EXPECT_TRUE(app::isAvailable(OutgoingCallType::direct, hand));
    EXPECT_TRUE(app::isAvailable(OutgoingCallType::sip, hand));
    EXPECT_EQ(app::localizedTitle(OutgoingCallType::sip), framework::L10n::outgoingCallTypeSip());
}

TEST_F(OutgoingCallManagerTest, CleaningAndEmergencyNumbersAreExact) {
    // Blanks, brackets of each kind, dash, slash, dot and question mark go, while the leading plus
    // and the digits stay. The next line shows that star, hash and letters stay as well.
    EXPECT_EQ(app::OutgoingCallManager::cleanedNumber("+49 (30) 123-45/6.7<8>?{9}"), "+4930123456789");
    EXPECT_EQ(app::OutgoingCallManager::cleanedNumber("*12#ab"), "*12#ab");
    EXPECT_TRUE(app::OutgoingCallManager::isEmergencyNumber("112"));
    EXPECT_TRUE(app::OutgoingCallManager::isEmergencyNumber("110"));
    // The comparison is exact and does no cleaning of its own: one leading blank is enough for no
    // match. Whoever asks must therefore pass a cleaned number.
    EXPECT_FALSE(app::OutgoingCallManager::isEmergencyNumber(" 112"));
    EXPECT_FALSE(app::OutgoingCallManager::isEmergencyNumber("+49112"));
    EXPECT_FALSE(app::OutgoingCallManager::isEmergencyNumber("1120"));
}

TEST_F(OutgoingCallManagerTest, PossibleCallTypesPerPlatform) {
    EXPECT_EQ(manager->possibleCallTypes("12 345"), (std::vector{OutgoingCallType::cti, OutgoingCallType::sip}));
    telephony = false;
    EXPECT_EQ(manager->possibleCallTypes("12345"), std::vector{OutgoingCallType::cti});
    // The same manager now answers as a handheld. With no CTI number and no account to register,
    // only the phone's own dialling is left.
    desktop = false;
    model = "iPhone";
    EXPECT_EQ(manager->possibleCallTypes("1 2 3 4 5"), std::vector{OutgoingCallType::direct});
    ctiNumber = "0301234";
    accountConfig = true;
    // Both numbers have three digits, but only the emergency number keeps direct: 112 is offered
    // all three types, while 201 is left with CTI and SIP.
    EXPECT_EQ(manager->possibleCallTypes("112"),
              (std::vector{OutgoingCallType::cti, OutgoingCallType::direct, OutgoingCallType::sip}));
    EXPECT_EQ(manager->possibleCallTypes("201"), (std::vector{OutgoingCallType::cti, OutgoingCallType::sip}));
}

TEST_F(OutgoingCallManagerTest, EmergencyNumbersGoToTheDiallerAndAreNeverPlaced) {
    manager->makeCall("112", "112", OutgoingCallType::sip);
    // The second argument decides. It is "110" and so an emergency number, although the first one,
    // "+49 30 110", is not, and the URL is built from the second as well.
    manager->makeCall("+49 30 110", "110", OutgoingCallType::cti);
    EXPECT_EQ(dialer->opened, (std::vector<std::string>{"tel:112", "tel:110"}));
    EXPECT_TRUE(sip->placed.empty());
    EXPECT_EQ(capture->count("Notrufnummer erkannt. Open URL für nummer"), 2);
    EXPECT_EQ(alerts->count(), 0u);
}

TEST_F(OutgoingCallManagerTest, AnEmergencyNumberTheDiallerCannotTakeShowsTheAlertAndNeverLoops) {
    dialer->opens = false;
    manager->makeCall("112", "112", OutgoingCallType::sip);
    ASSERT_EQ(alerts->count(), 1u);
    EXPECT_EQ(alerts->shown[0].alert.title, framework::L10n::callNotStartedError());
    // rfind with start position 0 can match only at the beginning, so this is a prefix check; the
    // error text after it is left open.
    EXPECT_EQ(alerts->shown[0].alert.message.rfind("Handle: 112\nError Code: ", 0), 0u);

    dialer->opens = true;
    dialer->isThisProgram = true;  // the handler would hand the number back to us
    manager->makeCall("110", "110", OutgoingCallType::sip);
    // Still the one entry from the refused attempt above: for 110 the dialler was not even asked,
    // since opening the URL would have brought the number back here. The user gets the alert
    // instead of a loop.
    EXPECT_EQ(dialer->opened, std::vector<std::string>{"tel:112"});
    EXPECT_EQ(alerts->count(), 2u);
    EXPECT_TRUE(sip->placed.empty());
}

TEST_F(OutgoingCallManagerTest, SipCallWaitsForRegistrationAndIsThrottled) {
    manager->makeCall("+49 (30) 123", "030 123-4", OutgoingCallType::sip);
    ASSERT_EQ(sip->placed.size(), 1u);
    // The number placed is the second argument after cleaning: "030 123-4" becomes "0301234".
    // Nothing of the first argument, "+49 (30) 123", reaches the SIP layer.
    EXPECT_EQ(sip->placed[0].number, "0301234");
    ASSERT_TRUE(sip->placed[0].uuid);
    EXPECT_EQ(sip->registerRequests, 1);
    EXPECT_EQ(sip->waits, std::vector<double>{6.0});
    ASSERT_EQ(tracked.size(), 1u);
    EXPECT_EQ(tracked[0].first, framework::EventTrackerEvent::outgoingSIPCallCreated);
    const auto uuid = sip->placed[0].uuid->toString();
    // Call and action carry the same UUID, the one handed to the SIP layer, so the log line can be
    // matched to the placed call.
    EXPECT_EQ(capture->count("call started. with call uuid: " + uuid + " actionUUID: " + uuid), 1);

    // The first call at time 0 closed the road until 3.0. The number here is a different one and
    // is dropped all the same, so the throttle covers SIP calls as a whole and not repeats of one
    // number.
    now = 2.9;
    manager->makeCall("201", "201", OutgoingCallType::sip);
    EXPECT_EQ(sip->placed.size(), 1u);  // within 3 s: dropped
    now = 3.0;
    manager->makeCall("201", "201", OutgoingCallType::sip);
    EXPECT_EQ(sip->placed.size(), 2u);
}

TEST_F(OutgoingCallManagerTest, NoRegistrationAndRefusedCallsShowTheirAlerts) {
    sip->registered = false;
    manager->makeCall("201", "201", OutgoingCallType::sip);
    EXPECT_TRUE(sip->placed.empty());
    ASSERT_EQ(alerts->count(), 1u);
    EXPECT_EQ(alerts->shown[0].alert.message, "");
    // This alert may be replaced by another one, and its tag differs from that of the refused call
    // checked below, so the two kinds can be told apart.
    EXPECT_TRUE(alerts->shown[0].allowReplace);
    EXPECT_EQ(tracked.back().first, framework::EventTrackerEvent::outgoingCallErrorNoRegistration);
    EXPECT_EQ(tracked.back().second, framework::EventTrackerFlag::critical);

    sip->registered = true;
    sip->failuresLeft = 1;
    // Moves past the 3 second window opened at time 0. Without it the second call might be dropped
    // silently and no second alert would appear.
    now = 10;
    manager->makeCall("202", "202", OutgoingCallType::sip);
    ASSERT_EQ(alerts->count(), 2u);
    EXPECT_EQ(alerts->shown[1].alert.message,
              "Handle: 202\nError Code: " + sip::SIPError::pjError(503).localizedDescription());
    EXPECT_NE(alerts->shown[0].tag, alerts->shown[1].tag);
    EXPECT_EQ(tracked.back().first, framework::EventTrackerEvent::outgoingCallErrorNoSIPCall);
}

TEST_F(OutgoingCallManagerTest, AskAndDefaultUseSipOrShowTheMissingCallModeAlert) {
    manager->makeCall("201", "201", OutgoingCallType::default_);
    EXPECT_EQ(sip->placed.size(), 1u);
    // On the desktop this takes SIP away, and ask does not fall back to CTI: the call ends in the
    // alert that names the missing mode.
    telephony = false;
    now = 5;
    manager->makeCall("202", "202", OutgoingCallType::ask);
    EXPECT_EQ(sip->placed.size(), 1u);
    ASSERT_EQ(alerts->count(), 1u);
    EXPECT_EQ(alerts->shown[0].alert.message, "Handle: 202\nError Code: Missing Call Mode");
    desktop = false;
    accountConfig = true;
    // The clock still stands at 5 and the call goes out, so the attempt that ended in the alert
    // has not started a throttle window that blocks this one. SIP is possible again through
    // accountConfig, although telephony is still false.
    manager->makeCall("203", "203", OutgoingCallType::ask);
    EXPECT_EQ(sip->placed.size(), 2u);
}

TEST_F(OutgoingCallManagerTest, DesktopCtiCallsTheOwnDeviceAndRetriesThirtyTimes) {
    manager->makeCall("030 1234", "030 1234", OutgoingCallType::cti);
    ASSERT_EQ(sip->placed.size(), 1u);
    // A desktop CTI call rings the user's own device, internal number 201 plus "b". The number
    // really wanted is not dialled here but travels on the call as its forward target.
    EXPECT_EQ(sip->placed[0].number, "201b");
    EXPECT_FALSE(sip->placed[0].uuid);
    EXPECT_EQ(sip->ensureWaits, std::vector<double>{3.0});
    EXPECT_EQ(app::ctiForwardNumber(*sip->calls[0]), std::optional<std::string>("0301234"));
    // A device that answers at once finds the target on the call already.
    EXPECT_EQ(sip->forwardAtAnswer, (std::vector<std::optional<std::string>>{"0301234"}));
    EXPECT_EQ(capture->count("did initiate cti call to 0301234 via 201b"), 1);
    // The name cache records the call once its target is set.
    EXPECT_EQ(namedCTITargets, (std::vector<std::optional<std::string>>{"0301234"}));

    // More failures than the manager has attempts, so it is the manager's own limit that ends the
    // loop.
    sip->failuresLeft = 100;
    manager->makeCall("0301234", "0301234", OutgoingCallType::cti);
    // One call from the first part plus thirty failed attempts makes 31. There are thirty pauses
    // too, so the last failure is also followed by one. The clock has not moved since the first
    // call, so the CTI road is not subject to the 3 second throttle.
    EXPECT_EQ(sip->placed.size(), 31u);
    EXPECT_EQ(slept.size(), 30u);
    EXPECT_EQ(capture->count("Coult not start call via cti to 0301234 via 201b"), 1);
    // Giving up on CTI is only logged, and a call that never started leaves no entry with the name
    // cache.
    EXPECT_EQ(alerts->count(), 0u);
    EXPECT_EQ(namedCTITargets.size(), 1u);

    sip->internal.reset();  // no authentication info: nothing
    manager->makeCall("0301234", "0301234", OutgoingCallType::cti);
    // 70 of the 100 failures are still left, so a further attempt would have raised the count to
    // at least 32. An unchanged 31 shows that the SIP layer was not asked at all.
    EXPECT_EQ(sip->placed.size(), 31u);
}

// A SIP layer that never answers the call request: the CTI attempt gives
// up after its wait, reports it, and tries no further.
class OutgoingCallManagerStuckTest : public OutgoingCallManagerTest {
protected:
    // Given in seconds; the log line checked below shows the same span as 200 ms. It is short so
    // that giving up falls well inside the 5 second limit of the test.
    void adaptEnvironment(app::OutgoingCallManager::Environment& env) override { env.ctiCallWait = 0.2; }
};

TEST_F(OutgoingCallManagerStuckTest, DesktopCtiGivesUpWhenTheCallDoesNotStart) {
    sip->holdCompletions = true;
    // In a thread of its own: a wait without end fails the test, not hangs it.
    auto finished = std::make_shared<std::promise<void>>();
    // The thread gets its own shared pointers, which keep manager and promise alive however long
    // it runs. The init capture is needed because manager is a member and cannot be captured by
    // its plain name.
    std::thread([manager = manager, finished] {
        manager->makeCall("0301234", "0301234", OutgoingCallType::cti);
        finished->set_value();
    }).detach();
    // Besides limiting the wait, the ready future orders the two threads: what makeCall wrote
    // before set_value is visible to the checks that follow.
    ASSERT_EQ(finished->get_future().wait_for(5s), std::future_status::ready);
    // One attempt only: a request that stays open ends the CTI call, unlike a refused one, which
    // is tried again up to the limit.
    EXPECT_EQ(sip->placed.size(), 1u);
    EXPECT_EQ(capture->count("cti call to 0301234 via 201b did not start within 200 ms: given up"), 1);
    // The late answer finds nobody waiting and changes nothing.
    ASSERT_EQ(sip->held.size(), 1u);
    sip->held[0](sip::Result<FakeOutgoingSIP::CallPtr>::failure(sip::SIPError::pjError(503)));
    EXPECT_EQ(sip->placed.size(), 1u);
}

TEST_F(OutgoingCallManagerTest, HandheldCtiAndDirectRows) {
    desktop = false;
    manager->makeCall("030 1234", "030 1234", OutgoingCallType::cti);
    // A handheld has the CTI call started by request, with a message to the user, and places no
    // SIP call to a device of its own as the desktop does.
    EXPECT_EQ(sip->restCTI, std::vector<std::string>{"0301234|show"});

    manager->makeCall("0301234", "0301234", OutgoingCallType::direct);
    EXPECT_EQ(dialer->opened, std::vector<std::string>{"tel:0301234"});
    manager->makeCall("22", "22", OutgoingCallType::direct);  // no participant: nothing
    EXPECT_EQ(dialer->opened.size(), 1u);
    participantExternal = "+49 30 1234";
    manager->makeCall("22", "22", OutgoingCallType::direct);
    // The external number replaces the short one and goes into the URL with its blanks encoded as
    // %20, not removed: "+49 30 1234" becomes "+49%2030%201234".
    EXPECT_EQ(dialer->opened.back(), "tel:+49%2030%201234");
    EXPECT_TRUE(sip->placed.empty());
}


// The dial requests on top of the manager: options, automatic placement,
// the options alert and the execution of each item.
class OutgingCallUIHelperTest : public OutgoingCallManagerTest {
protected:
    using Item = app::OutgingCallUIHelper::CallDialRequestItem;
    using Result = app::OutgingCallUIHelper::Result;
    // The stored default call type as a raw value: 3 is sip, which the automatic placement tests
    // rely on, and 4 is ask.
    long long stored = 3;
    // With this set, dialling means transferring the primary call to the number instead of
    // starting a new call, unless the options are asked for.
    bool forwardPending = false;
    std::shared_ptr<sip::Call> primary;
    int waitingScreens = 0;  // presented
    int waitingShown = 0;    // still up
    std::vector<std::pair<double, std::function<void()>>> timers;  // the fake clock's pending timers
    std::shared_ptr<app::DialWaitingScreen> waiting;
    // The requesting screen: only handed through to the presentation hook, never used here.
    char screenStandIn = 0;
    uikit::ViewController* screen = reinterpret_cast<uikit::ViewController*>(&screenStandIn);
    // The screen that dial passes on. Set to null, it plays a request without a screen, for which
    // no waiting screen may appear.
    uikit::ViewController* from = screen;
    int settingsOpened = 0;
    std::shared_ptr<apptest::FakeCallManagerLink> calls = std::make_shared<apptest::FakeCallManagerLink>();
    std::shared_ptr<app::OutgingCallUIHelper> helper;

    // Called from the base SetUp before the manager exists. The waiting screen has to see the
    // environment here, because right afterwards it is moved into the manager and would be out of
    // reach.
    void adaptEnvironment(app::OutgoingCallManager::Environment& outgoing) override {
        app::DialWaitingScreen::Environment waitingEnv;
        waitingEnv.present = [this](uikit::ViewController& presenter) -> std::function<void()> {
            EXPECT_EQ(&presenter, screen);
            ++waitingScreens;
            ++waitingShown;
            // Several events may take the same screen down, an outcome and later the safety timer.
            // The flag is shared by all copies of the closure, so only the first call lowers
            // waitingShown and it cannot slip below zero.
            auto alive = std::make_shared<bool>(true);
            return [this, alive] {
                if (*alive) --waitingShown;
                *alive = false;
            };
        };
        // Timers are only collected. A test fires one by calling its stored function, which lets
        // it choose whether the safety timer comes before or after the outcome.
        waitingEnv.after = [this](double seconds, std::function<void()> work) { timers.emplace_back(seconds, std::move(work)); };
        waitingEnv.mainQueue = [](std::function<void()> work) { work(); };
        waitingEnv.logger = logger;
        waiting = std::make_shared<app::DialWaitingScreen>(std::move(waitingEnv));
        waiting->watch(outgoing);
    }
    void SetUp() override {
        // Must come first: it creates the manager and, through adaptEnvironment, the waiting
        // screen, and the helper's environment takes both.
        OutgoingCallManagerTest::SetUp();
        app::OutgingCallUIHelper::Environment env;
        env.isDesktop = [this] { return desktop; };
        env.calls = calls;
        env.outgoing = manager;
        env.alerts = alerts;
        env.storedDefaultCallType = [this] { return stored; };
        env.forwardAttemptInProgress = [this] { return forwardPending; };
        env.primaryCall = [this] { return primary; };
        env.waitingScreen = waiting;
        env.openTelephonySettings = [this] { ++settingsOpened; };
        env.mainQueue = [](std::function<void()> work) { work(); };
        env.newUUID = [this] { return std::to_string(++uuidCounter); };
        env.logger = logger;
        helper = std::make_shared<app::OutgingCallUIHelper>(std::move(env));
    }
    std::vector<Result> dial(const std::string& number, std::optional<std::string> internal, bool forceAsk, bool ringing) {
        std::vector<Result> results;
        // The callback writes into a local vector, so only results reported before dial returns
        // are collected. An empty return means that an options alert is still waiting for a
        // choice. The test that taps actions builds its alert with a vector of its own.
        helper->dial(number, internal, forceAsk, ringing, from, [&results](Result r) { results.push_back(r); });
        return results;
    }
};

TEST_F(OutgingCallUIHelperTest, OptionListsPerSituation) {
    auto running = sip->records.make(7, true);
    struct Row {
        const char* name;
        bool desktop;
        long long stored;
        bool forceAsk, ringing, telephony;
        std::vector<std::shared_ptr<sip::Call>> existing;
        bool automatic;
        std::vector<Item> items;
    };
    // The internal number wins over the first argument "ignored" and is cleaned: each row passes
    // "030 1234" and expects "0301234".
    const std::string n = "0301234";
    // Only the first row is automatic: the stored type is possible and nothing else needs asking.
    // A ringing target adds a pickup, and a running call on a handheld adds a transfer. The error
    // item stands in only when there is nothing else, which is why the last row has a pickup but
    // no error. In the handheld rows ctiNumber stays empty and model stays "Linux", and neither
    // cti nor direct is offered.
    const std::vector<Row> rows{
        {"desktop sip with a running call", true, 3, false, false, true, {running}, true, {Item::outgoingCall(n, OutgoingCallType::sip)}},
        {"forceAsk", true, 3, true, false, true, {}, false,
         {Item::outgoingCall(n, OutgoingCallType::cti), Item::outgoingCall(n, OutgoingCallType::sip), Item::cancel()}},
        {"ringing target", true, 3, false, true, true, {}, false,
         {Item::outgoingCall(n, OutgoingCallType::cti), Item::outgoingCall(n, OutgoingCallType::sip), Item::pickup(n), Item::cancel()}},
        {"preferred not possible", true, 3, false, false, false, {}, false,
         {Item::outgoingCall(n, OutgoingCallType::cti), Item::cancel()}},
        {"handheld running call offers a transfer", false, 3, false, false, true, {running}, false,
         {Item::outgoingCall(n, OutgoingCallType::sip), Item::transfer(n, running, running->name() + " " + framework::L10n::holdAndAnswerCall()),
          Item::cancel()}},
        {"handheld ask", false, 4, false, false, true, {}, false, {Item::outgoingCall(n, OutgoingCallType::sip), Item::cancel()}},
        {"handheld nothing possible", false, 3, false, false, false, {}, false, {Item::error(), Item::cancel()}},
        {"handheld ringing without any type", false, 3, false, true, false, {}, false, {Item::pickup(n), Item::cancel()}},
    };
    for (const auto& row : rows) {
        desktop = row.desktop;
        stored = row.stored;
        telephony = row.telephony;
        // Set together with telephony because the desktop reads one and the handheld the other;
        // this way the row's single flag switches SIP in both.
        accountConfig = row.telephony;
        auto options = helper->outgoingCallOptions("ignored", "030 1234", row.forceAsk, row.ringing, row.existing);
        EXPECT_EQ(options.automatic, row.automatic) << row.name;
        EXPECT_EQ(options.items, row.items) << row.name;
        EXPECT_EQ(options.number, n) << row.name;
    }
}

TEST_F(OutgingCallUIHelperTest, PendingForwardTransfersAtOnceUnlessAsked) {
    forwardPending = true;
    primary = sip->records.make(3, true);
    auto results = dial("222", std::nullopt, false, false);
    ASSERT_EQ(results, (std::vector<Result>{Result{Result::Case::transfer, std::nullopt}}));
    EXPECT_EQ(calls->names(), std::vector<std::string>{"transfer"});
    EXPECT_EQ(calls->ops()[0].detail, "222");
    // The transfer acts on a call that already exists, so there is no call start to wait for and
    // no screen for it.
    EXPECT_EQ(waitingScreens, 0);
    EXPECT_EQ(alerts->count(), 0u);

    // The same state with forceAsk: the pending forward is not carried out, and no result is
    // reported until the user picks from the alert.
    results = dial("222", std::nullopt, true, false);
    EXPECT_TRUE(results.empty());
    ASSERT_EQ(alerts->count(), 1u);  // the options alert instead
    EXPECT_EQ(alerts->shown[0].alert.title, framework::L10n::anrufen());
}

TEST_F(OutgingCallUIHelperTest, AutomaticPlacementShowsTheWaitingScreenAndPlacesTheCall) {
    auto results = dial("0301234", std::nullopt, false, false);
    ASSERT_EQ(results, (std::vector<Result>{Result{Result::Case::initCall, OutgoingCallType::sip}}));
    EXPECT_EQ(waitingScreens, 1);
    ASSERT_EQ(sip->placed.size(), 1u);
    EXPECT_EQ(sip->placed[0].number, "0301234");
}

TEST_F(OutgingCallUIHelperTest, WaitingScreenStaysWhileTheRequestRunsAndGoesOnEveryOutcome) {
    sip->holdCompletions = true;
    dial("0301234", std::nullopt, false, false);
    EXPECT_EQ(waitingShown, 1);  // the SIP request is still open
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].first, 14.0);
    sip->held[0](sip::Result<std::shared_ptr<sip::Call>>::success(sip->records.make(1, false)));
    EXPECT_EQ(waitingShown, 0);
    // The timer is not cancelled by the outcome, so it must do no harm when it fires late: the
    // count stays 0 instead of dropping to -1.
    timers[0].second();  // the safety timer finds nothing left to take down
    EXPECT_EQ(waitingShown, 0);

    now = 10;  // past the repeated-request window
    dial("0301234", std::nullopt, false, false);
    EXPECT_EQ(waitingShown, 1);
    const auto alertsBefore = alerts->count();
    sip->held[1](sip::Result<std::shared_ptr<sip::Call>>::failure(sip::SIPError::pjError(503)));
    EXPECT_EQ(waitingShown, 0);
    EXPECT_GT(alerts->count(), alertsBefore);  // the call-not-started alert, not hidden behind the screen

    // No outcome at all (a repeated request is dropped): the safety timer takes it down.
    dial("0301234", std::nullopt, false, false);
    EXPECT_EQ(waitingShown, 1);
    // The last timer belongs to the dropped request; the earlier ones are those of screens already
    // taken down.
    timers.back().second();
    EXPECT_EQ(waitingShown, 0);

    // No registration within the wait: the alert takes the screen down.
    now = 20;
    sip->registered = false;
    dial("0301234", std::nullopt, false, false);
    EXPECT_EQ(waitingShown, 0);
    // One screen for each of the four requests so far, the dropped one and the one without
    // registration included.
    EXPECT_EQ(waitingScreens, 4);

    // Without a requesting screen there is no waiting screen.
    now = 30;
    sip->registered = true;
    from = nullptr;
    dial("0301234", std::nullopt, false, false);
    EXPECT_EQ(waitingScreens, 4);
}

// A "number" pasted from anywhere: longer than 64 characters it is refused on
// every road to a call (also a transfer), with a message and one log line
// that does not quote it; 64 characters (blanks and dashes aside) still dial.
TEST_F(OutgingCallUIHelperTest, NumbersTooLongToDialAreRefusedWithAMessageOnEveryRoad) {
    // 1008 + 11 + 81 makes 1100 digits, far past the limit.
    const std::string octalHost = std::string(1008, '0') + "17700000003" + std::string(81, '9');
    // The lengths lie on both sides of extreme: 65 is one above the limit, 32767 far beyond it.
    // The last one has 64 digits plus a letter of two bytes, so it is too long whether bytes (66)
    // or characters (65) are counted.
    const std::vector<std::string> refused{std::string(65, '5'), octalHost, std::string(32767, '7'),
                                           std::string(64, '1') + "\xC3\xA4"};
    std::size_t alertsBefore = 0;
    int refusalsBefore = 0;
    // Checks one refusal against the counts from the one before, so it must run once after each
    // attempt. ASSERT_EQ leaves only this lambda, and the old counts then stay, which makes the
    // following checks fail too.
    auto refusedWithMessage = [&](const std::string& number, const std::string& road) {
        EXPECT_TRUE(sip->placed.empty()) << road << " " << number.size();
        EXPECT_TRUE(calls->ops().empty()) << road << " " << number.size();
        ASSERT_EQ(alerts->count(), alertsBefore + 1) << road << " " << number.size();
        EXPECT_EQ(alerts->shown.back().alert.title, framework::L10n::callNotStartedError());
        EXPECT_EQ(alerts->shown.back().alert.message, framework::L10n::callNumberTooLong());
        const int refusals = capture->count("Dial refused: the number has ");
        EXPECT_EQ(refusals, refusalsBefore + 1) << road;
        // The first 20 characters are enough to spot a quoted number. For the one with leading
        // zeros that means 20 zeros in a row, more than the fake UUIDs contain.
        EXPECT_EQ(capture->count(number.substr(0, 20)), 0) << road << ": the number is not logged";
        alertsBefore = alerts->count();
        refusalsBefore = refusals;
    };
    for (const auto& number : refused) {
        EXPECT_EQ(dial(number, std::nullopt, false, false), (std::vector<Result>{Result{Result::Case::error, std::nullopt}}));
        refusedWithMessage(number, "dial");
        // Here the first number is short and only the internal one is too long; the refusal shows
        // that the limit applies to the number that would be dialled.
        dial("201", number, false, false);
        refusedWithMessage(number, "dial by internal number");
        // Goes past the helper, so the manager has to refuse on its own as well.
        manager->makeCall(number, number, OutgoingCallType::sip);
        refusedWithMessage(number, "makeCall");
        forwardPending = true;
        primary = sip->records.make(3, true);
        dial(number, std::nullopt, false, false);
        refusedWithMessage(number, "transfer");
        // Without this the next number's plain dial would take the transfer road and the first two
        // checks would no longer test their own.
        forwardPending = false;
    }
    // 66 characters as typed, 1 + 30 + 1 + 33 + 1. Without the blank and the dash 64 remain,
    // exactly the limit, so the length is judged after cleaning.
    const std::string fits = "+" + std::string(30, '4') + " " + std::string(33, '6') + "-";
    dial(fits, std::nullopt, false, false);
    ASSERT_EQ(sip->placed.size(), 1u);
    EXPECT_EQ(sip->placed[0].number, "+" + std::string(30, '4') + std::string(33, '6'));
    EXPECT_EQ(alerts->count(), alertsBefore);
}

TEST_F(OutgingCallUIHelperTest, AlertActionsPickUpCancelAndTheNoCallPossibleAlert) {
    dial("123", std::nullopt, false, true);
    ASSERT_EQ(alerts->count(), 1u);
    const auto alert = alerts->shown[0].alert;
    EXPECT_EQ(alert.message, "123");
    // In order: CTI, SIP, pickup, cancel. The taps below address them by these indexes, so a
    // change in the order of the options must be followed there.
    ASSERT_EQ(alert.actions.size(), 4u);
    EXPECT_EQ(alert.actions[2].title, framework::L10n::pickupAndAnswerCall());
    EXPECT_EQ(alert.actions[3].style, app::AlertAction::Style::cancel);
    EXPECT_EQ(alert.actions[0].style, app::AlertAction::Style::defaultStyle);

    std::vector<Result> chosen;
    auto options = helper->outgoingCallOptions("123", std::nullopt, false, true, {});
    // Built directly and not through dial, so that the choices land in a vector which is still
    // alive when the actions are tapped.
    auto model = helper->optionsAlert(options.items, options.number, from, [&chosen](Result r) { chosen.push_back(r); });
    model.tap(3);
    EXPECT_TRUE(sip->placed.empty());
    model.tap(2);
    ASSERT_EQ(sip->placed.size(), 1u);
    // A pickup is an ordinary SIP call to the ringing number with "**" in front.
    EXPECT_EQ(sip->placed[0].number, "**123");
    EXPECT_EQ(chosen, (std::vector<Result>{Result{Result::Case::canceled, std::nullopt}, Result{Result::Case::pickup, std::nullopt}}));
    // Only the pickup brought up the waiting screen; showing the options and cancelling did not.
    EXPECT_EQ(waitingScreens, 1);

    desktop = false;
    // With accountConfig false and ctiNumber empty from the start, this leaves a handheld no way
    // to call, so the error is reported at once.
    telephony = false;
    auto results = dial("123", std::nullopt, false, false);
    ASSERT_EQ(results, (std::vector<Result>{Result{Result::Case::error, std::nullopt}}));
    const auto noCall = alerts->shown.back().alert;
    EXPECT_EQ(noCall.title, framework::L10n::noCallPossibleAlertTitle());
    noCall.tap(0);
    EXPECT_EQ(settingsOpened, 1);
}


TEST(DesktopSystemDialerTest, TheDefaultTelHandlerDecidesWhetherTheNumberWouldComeBack) {
    auto dir = testsupport::TempDir::create("mimeapps");
    ASSERT_TRUE(dir);
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir->path() / name) << text;
        return dir->path() / name;
    };
    // The tel entry stands under Added Associations and must not count as the default. The Default
    // Applications part has only a comment and another type, so the search has to go on to the
    // next file.
    const auto user = write("user.list", "[Added Associations]\nx-scheme-handler/tel=other.desktop;\n"
                                         "[Default Applications]\n# comment\ntext/plain=edit.desktop\n");
    // Blanks around key and value are ignored, and of several entries the first one counts, here
    // phone.desktop.
    const auto system = write("system.list", "[Default Applications]\n x-scheme-handler/tel = phone.desktop;calvoria.desktop;\n");
    const auto own = write("own.list", "[Default Applications]\nx-scheme-handler/tel=calvoria.desktop\n");
    const auto missing = dir->path() / "missing.list";

    // A file that does not exist is passed over like one without an entry. The next check shows
    // that the first file with an entry wins and later ones are not looked at.
    EXPECT_EQ(app::defaultSchemeHandler("tel", {missing, user, system}), std::optional<std::string>("phone.desktop"));
    EXPECT_EQ(app::defaultSchemeHandler("tel", {own, system}), std::optional<std::string>("calvoria.desktop"));
    EXPECT_EQ(app::defaultSchemeHandler("callto", {user, system}), std::nullopt);

    std::vector<std::string> opened;
    auto opener = [&opened](const std::string& url) {
        opened.push_back(url);
        return true;
    };
    // This program stands second in the system list, which is not enough: only the first entry is
    // the default, so the number would go to another program.
    EXPECT_FALSE(app::DesktopSystemDialer("calvoria.desktop", opener, {system}).handlerIsThisProgram());
    EXPECT_TRUE(app::DesktopSystemDialer("calvoria.desktop", opener, {own, system}).handlerIsThisProgram());
    // No default at all: the desktop may choose this program, so it counts as ours.
    EXPECT_TRUE(app::DesktopSystemDialer("calvoria.desktop", opener, {user}).handlerIsThisProgram());
    EXPECT_TRUE(app::DesktopSystemDialer("calvoria.desktop", opener, {system}).open("tel:112"));
    // One URL for one open: asking who the handler is did not call the opener.
    EXPECT_EQ(opened, std::vector<std::string>{"tel:112"});
}

}  // namespace
