// Calls from outside: the link table (hostile links included), activities
// with start-call and send-message interactions, the wait for the active
// state on the fake clock and the activity indicator, which goes with the
// placed call.

#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "ServiceTestSupport.h"
#include "app/Util/Extensions/CallRequests.h"
#include "app/Util/CallHandle.h"
#include "framework/L10n/L10n.h"
#include "platform/ManualRunLoop.h"

namespace {

using app::callHandle;

// The handle type decides whether a start-call contact can be dialed, so it is left to the test.
// The display name is fixed because no test here derives a number from it.
framework::INPerson requestPerson(std::string handle, framework::INPersonHandleType type) {
    framework::INPerson person;
    person.personHandle = framework::INPersonHandle{std::move(handle), type, {}};
    person.displayName = "Max";
    return person;
}

// Without an intent the interaction key stays out of userInfo altogether, which is how an activity
// of a foreign type reaches the handler.
uikit::UserActivity requestActivity(std::string type, std::optional<framework::Intent> intent) {
    uikit::UserActivity activity;
    activity.activityType = std::move(type);
    if (intent) activity.userInfo[app::kUserActivityInteractionKey] = framework::INInteraction{*intent};
    return activity;
}

TEST(CallLinkHandleTest, LinkTable) {
    struct Row {
        std::string text;
        std::optional<std::string> number;
    };
    // Percent escapes are decoded before the number is judged, so "%20" becomes an allowed space
    // while "%0d%0a" becomes a line break and is refused. A number may have 64 characters but not
    // 65. The length limit for the whole link applies before the tail is cut: "tel:1;" with a long
    // tail would otherwise give "1". In the last row the literal is split after \xA4, since a hex
    // escape would also swallow the digits 201.
    const std::vector<Row> rows{
        {"tel:201", "201"},
        {"CALLTO://201", "201"},
        {"callto:201;x=y", "201"},
        {"tel:queue:5", "5"},
        {"TEL://+49-30-1234567;phone-context=x", "+49-30-1234567"},
        {"callto:queue:201?call=1", "201"},
        {"tel:+49%2030%201234", "+49 30 1234"},
        {"https://example.org/201", std::nullopt},
        {"sip:201@example.org", std::nullopt},
        {"tel:", std::nullopt},
        {"tel:;x", std::nullopt},
        // Hostile: anything that is not a dialable number gives none.
        {"tel:201@evil.example", std::nullopt},
        {"tel:201%0d%0aVia: x", std::nullopt},
        {"tel:201%00", std::nullopt},
        {"tel:201%", std::nullopt},
        {"tel:201%4", std::nullopt},
        {"tel:201%zz", std::nullopt},
        {"tel:20\n1", std::nullopt},
        {"tel:" + std::string(65, '1'), std::nullopt},
        {"tel:" + std::string(64, '1'), std::string(64, '1')},
        {"tel:1;" + std::string(app::kMaxCallURLLength, 'x'), std::nullopt},
        {"tel:%25%32%30", std::nullopt},  // decoded once: "%20" stays text
        {"callto:tel:201", std::nullopt},
        {"tel:\xC3\xA4" "201", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(callHandle(row.text, true), row.number) << row.text;
    // Handle texts of activities need no scheme.
    EXPECT_EQ(callHandle("+49 30 1234", false), "+49 30 1234");
    // The same rule that refuses hostile links refuses an address here, so a handle text gets no
    // easier treatment for having no scheme.
    EXPECT_EQ(callHandle("max@example.org", false), std::nullopt);
}

TEST(CallLinkHandleTest, LoggedTextHasNoLineBreaksAndIsBounded) {
    // Carriage return and line feed are replaced one by one, hence two question marks. A link can
    // therefore not start a log line of its own.
    EXPECT_EQ(app::loggableURLText("tel:1\r\n2"), "tel:1??2");
    // The limit counts the kept text without the ellipsis: 300 characters are cut to 256, and the
    // three UTF-8 bytes of the ellipsis come on top.
    EXPECT_EQ(app::loggableURLText(std::string(300, 'a'), 256), std::string(256, 'a') + "\xE2\x80\xA6");
}

// Stands in for a scene's window and counts what the requests ask of it. Clearing hasRoot makes it
// behave like a window that can present nothing.
struct RecordingWindow final : app::CallRequestWindow {
    // The running count doubles as the indicator's id, so the first one shown is 1. Without a root
    // there is no id, and the caller has nothing to dismiss later.
    std::optional<int> presentActivityIndicator() override {
        if (!hasRoot) return std::nullopt;
        ++indicatorsShown;
        return indicatorsShown;
    }
    // The id is ignored: tests learn how often an indicator was dismissed, not which one.
    void dismissActivityIndicator(int) override { ++indicatorsDismissed; }
    // False tells the caller that the alert was not shown, and nothing is recorded then.
    bool presentAlert(app::AlertModel alert) override {
        if (!hasRoot) return false;
        alerts.push_back(std::move(alert));
        return true;
    }
    std::string description() const override { return "window"; }
    bool hasRoot = true;
    int indicatorsShown = 0;
    int indicatorsDismissed = 0;
    std::vector<app::AlertModel> alerts;
};

// Main queue, background and delayed work all go to one manual loop, so a test decides when each
// step runs: runPending for work already posted, advance for work that waits on the clock. The
// order is thus the same on each run, and waits of seconds cost no real time.
class CallRequestsTest : public testing::Test {
protected:
    void SetUp() override {
        logger->add(capture);
        app::CallRequests::Environment env;
        // The state is read from the fixture at each call, so a test can change it in the middle
        // of a wait and the next check sees the new value.
        env.applicationState = [this] { return state; };
        env.mainQueue = [this](std::function<void()> work) { loop->post(std::move(work)); };
        env.background = [this](std::function<void()> work) {
            ++backgroundHops;
            loop->post(std::move(work));
        };
        // postAt wants a point in time, so the delay is added to the loop's clock. The cast turns
        // fractional seconds into the clock's own ticks, which do not take a floating-point
        // duration implicitly.
        env.mainAfter = [this](double seconds, std::function<void()> work) {
            loop->postAt(loop->clock()->now() + std::chrono::duration_cast<platform::Clock::duration>(
                                                    std::chrono::duration<double>(seconds)),
                         std::move(work));
        };
        // Number and time are stored together, so calls[i] and callTimes[i] belong to the same
        // call. Times are relative to the end of SetUp.
        env.makeCall = [this](const std::string& number) {
            calls.push_back(number);
            callTimes.push_back(loop->clock()->now() - start);
        };
        env.track = [this](framework::EventTrackerEvent event) { events.push_back(event); };
        env.logger = logger;
        requests = std::make_shared<app::CallRequests>(env);
        start = loop->clock()->now();
    }

    // The requests log "->" once per look at the application state, so counting these lines gives
    // the number of checks since the test began.
    int checks() const { return capture->count("->"); }

    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    std::shared_ptr<qvlogging::Logger> logger = qvlogging::Logger::create("calls");
    std::shared_ptr<apptest::LogCapture> capture = std::make_shared<apptest::LogCapture>();
    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
    std::shared_ptr<app::CallRequests> requests;
    platform::AppState state = platform::AppState::active;
    platform::Clock::time_point start;
    std::vector<std::string> calls;
    std::vector<platform::Clock::duration> callTimes;
    std::vector<framework::EventTrackerEvent> events;
    int backgroundHops = 0;
};

// Three links are the most that one hand-over may bring, as the next test shows, so here none is
// refused.
TEST_F(CallRequestsTest, ThreeLinksGiveThreeCallsInOrderAndOneDone) {
    requests->openURLContexts({"tel:201", "CALLTO://202", "callto:203;x=y"}, window);
    loop->runPending();
    EXPECT_EQ(calls, (std::vector<std::string>{"201", "202", "203"}));
    // The line closes the hand-over as a whole and is not repeated per link.
    EXPECT_EQ(capture->count("done"), 1);
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "URL CALLTO://202"));
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "Will now make call. app is active. make call to 203"));
    EXPECT_EQ(window->indicatorsShown, 3);
    EXPECT_TRUE(window->alerts.empty());
}

// A hand-over of thousands of links (a start with them on its command
// line) calls the first few and refuses the rest in one line.
TEST_F(CallRequestsTest, OnlyTheFirstLinksOfAHandOverAreTaken) {
    std::vector<std::string> links;
    // The numbers count up from 300, so the expected 300, 301 and 302 prove that the first links
    // were taken, in their order.
    for (int i = 0; i < 10000; ++i) links.push_back("tel:" + std::to_string(300 + i));
    requests->openURLContexts(links, window);
    loop->runPending();
    EXPECT_EQ(calls, (std::vector<std::string>{"300", "301", "302"}));
    EXPECT_EQ(window->indicatorsShown, 3);
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::warning, "10000 call links at once: the first 3 taken, 9997 refused"));
    // Refused links are not logged one by one: of 10000 links three get a line, and the other 9997
    // share the warning.
    EXPECT_EQ(capture->count("URL "), 3);
}

TEST_F(CallRequestsTest, WebLinkShowsTheCallFailedAlertAndCallsNothing) {
    // The query holds "tel:201", so a search for the scheme anywhere in the link would place a
    // call. Only the start of the text counts.
    requests->openURLContexts({"https://example.org/?tel:201"}, window);
    loop->runPending();
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(window->alerts.size(), 1u);
    EXPECT_EQ(window->alerts[0].title, framework::L10n::callFailed());
    EXPECT_EQ(window->alerts[0].message, framework::L10n::callFailedMessage());
    ASSERT_EQ(window->alerts[0].actions.size(), 1u);
    EXPECT_EQ(window->alerts[0].actions[0].style, app::AlertAction::Style::cancel);
    EXPECT_EQ(capture->count("Calling Failed"), 1);
    // Without a window the failure is only logged.
    requests->openURLContexts({"mailto:x"}, nullptr);
    loop->runPending();
    EXPECT_EQ(capture->count("Calling Failed"), 2);
}

TEST_F(CallRequestsTest, StartCallWhileActiveCallsAfterOneMainQueueHop) {
    framework::StartCallIntent intent;
    intent.contacts.push_back(requestPerson("max@example.org", framework::INPersonHandleType::emailAddress));
    intent.contacts.push_back(requestPerson("+49 201", framework::INPersonHandleType::phoneNumber));
    auto activity = requestActivity("INStartCallIntent", intent);
    requests->handleUserActivie(activity, window);
    // This is checked before the loop runs: the event is tracked inside the handler call itself,
    // while the call to the number waits for the main queue.
    EXPECT_EQ(events, std::vector{framework::EventTrackerEvent::startCallIntent});
    loop->runPending();
    EXPECT_EQ(calls, std::vector<std::string>{"+49 201"});
    EXPECT_EQ(checks(), 1);
    // The clock was never advanced, so zero shows that an active application needs no delay, just
    // the one posted step.
    EXPECT_EQ(callTimes[0], platform::Clock::duration::zero());
}

// The first check comes at once and the others follow 200 ms apart, so check n falls at (n - 1) *
// 0.2 s and the twelfth at 2.2 s. At 2100 ms eleven checks have run and nothing is called. After
// the twelfth the call goes out although the application is still inactive, with an error line in
// the log.
TEST_F(CallRequestsTest, StaysInactiveCallsAfterTwelveChecksAbout2Point2Seconds) {
    state = platform::AppState::inactive;
    requests->handleCallToWithHandle("201", window);
    loop->runPending();
    loop->advance(std::chrono::milliseconds(2100));
    EXPECT_TRUE(calls.empty());
    loop->advance(std::chrono::milliseconds(150));
    ASSERT_EQ(calls, std::vector<std::string>{"201"});
    EXPECT_EQ(checks(), 12);
    // The delays travel as floating-point seconds and are rounded to clock ticks at each step, so
    // the sum is compared with a tolerance.
    EXPECT_NEAR(std::chrono::duration<double>(callTimes[0]).count(), 2.2, 0.01);
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::error, "Trying to make call. but app is not active..."));
}

// The checks at 0, 200 and 400 ms find the background state. The change at 450 ms is noticed by
// the fourth check, at 600 ms, and not at the moment it happens.
TEST_F(CallRequestsTest, BecomingActiveDuringTheWaitCallsAtTheNextCheck) {
    state = platform::AppState::background;
    requests->handleCallToWithHandle("201", window);
    loop->runPending();
    loop->advance(std::chrono::milliseconds(450));
    state = platform::AppState::active;
    loop->advance(std::chrono::milliseconds(200));
    EXPECT_EQ(calls, std::vector<std::string>{"201"});
    EXPECT_EQ(checks(), 4);
}

// The indicator goes once the call is placed, at once or after the wait for
// an active application, also when only the request holds the window (the
// scenes hand over a temporary one).
TEST_F(CallRequestsTest, IndicatorGoesWhenTheCallIsPlaced) {
    auto temporary = std::make_shared<RecordingWindow>();
    std::weak_ptr<RecordingWindow> shown = temporary;
    // The exchange empties the local pointer while handing the window over, so from here the test
    // holds just a weak reference and cannot keep the window alive by accident.
    requests->handleCallToWithHandle("201", std::exchange(temporary, nullptr));
    loop->runPending();
    ASSERT_EQ(calls, std::vector<std::string>{"201"});
    ASSERT_TRUE(shown.lock());
    EXPECT_EQ(shown.lock()->indicatorsShown, 1);
    EXPECT_EQ(shown.lock()->indicatorsDismissed, 1);
    // The window outlives the dismissal for a while, as the lock above shows. Six seconds are
    // enough for the last reference to be dropped.
    loop->advance(std::chrono::seconds(6));
    EXPECT_TRUE(shown.expired()) << "kept no longer than the indicator";

    state = platform::AppState::inactive;
    requests->handleCallToWithHandle("202", window);
    loop->runPending();
    // Eleven checks have run by now and the twelfth is due at 2200 ms, so the call is still
    // waiting and its indicator must be visible.
    loop->advance(std::chrono::milliseconds(2100));
    EXPECT_EQ(window->indicatorsShown, 1);
    EXPECT_EQ(window->indicatorsDismissed, 0) << "shown while the call waits";
    loop->advance(std::chrono::milliseconds(150));
    EXPECT_EQ(calls, (std::vector<std::string>{"201", "202"}));
    EXPECT_EQ(window->indicatorsDismissed, 1);
    loop->advance(std::chrono::seconds(6));
    EXPECT_EQ(window->indicatorsDismissed, 1) << "dismissed once";

    // A window without root shows no indicator, and the call goes out all the same.
    window->hasRoot = false;
    // The state is still inactive, so this call also takes the 2.2-second wait, which the six
    // seconds below cover. The indicator counts keep their values from the call before.
    requests->handleCallToWithHandle("203", window);
    loop->runPending();
    loop->advance(std::chrono::seconds(6));
    EXPECT_EQ(window->indicatorsShown, 1);
    EXPECT_EQ(window->indicatorsDismissed, 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"201", "202", "203"}));
}

TEST_F(CallRequestsTest, SendMessageActivityOnlyLogsSizes) {
    framework::SendMessageIntent intent;
    intent.recipients = std::vector<framework::INPerson>{requestPerson("secret-recipient", framework::INPersonHandleType::phoneNumber)};
    intent.recipients->front().displayName = "Secret Name";
    // The text has 18 characters but 19 bytes, because the umlaut takes two. The expected log line
    // thus shows that characters are counted, not bytes.
    intent.content = "very private w\xC3\xB6rds";
    auto activity = requestActivity("INSendMessageIntent", intent);
    requests->handleUserActivie(activity, window);
    loop->runPending();
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(window->alerts.empty());
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "Intent: 1 recipients 18 characters"));
    // The handle, the display name and the message text each contain one of the three words, so a
    // leak of either of them in any line, at any level the capture records, is found.
    for (const auto& line : capture->lines()) {
        EXPECT_EQ(line.second.find("secret"), std::string::npos);
        EXPECT_EQ(line.second.find("Secret"), std::string::npos);
        EXPECT_EQ(line.second.find("private"), std::string::npos);
    }
    EXPECT_EQ(capture->count("Intent: "), 2);
}

// No interaction and no window: the handler must cope with both and stop after its opening line,
// without the "done" that ends a hand-over of links.
TEST_F(CallRequestsTest, OtherActivityLogsOneLine) {
    requests->handleUserActivie(requestActivity("com.example.other", std::nullopt), nullptr);
    loop->runPending();
    ASSERT_EQ(capture->lines().size(), 1u);
    EXPECT_EQ(capture->lines()[0].second, "Try to Handle UserActivity from window: nil type com.example.other");
}

// The interaction is present but its contact list is empty, so the search for a number fails and
// the user gets the alert instead of silence.
TEST_F(CallRequestsTest, StartCallWithoutHandleShowsTheAlert) {
    auto activity = requestActivity("INStartCallIntent", framework::StartCallIntent{});
    requests->handleUserActivie(activity, window);
    loop->runPending();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(window->alerts.size(), 1u);
    EXPECT_EQ(capture->count("No Contacts with phoneNumber Found"), 1);
}

// Lines that name the link or the number stay out of crash reports; the
// others carry the non-personal tag.
TEST_F(CallRequestsTest, OnlyLinesWithoutLinkOrNumberCarryTheNonPersonalTag) {
    struct TagRecorder final : qvlogging::Destination {
        // The level is set to verbose so that lines of low levels reach the recorder too and
        // cannot escape the comparison below.
        TagRecorder() : Destination("tags") { setOutputLevel(qvlogging::LogLevel::verbose); }
        void output(const qvlogging::LogDetails& details, std::string_view) override {
            lines.emplace_back(details.message, details.userInfo.hasTag(qvlogging::nonPersonalLogTag));
        }
        std::vector<std::pair<std::string, bool>> lines;
    };
    auto recorder = std::make_shared<TagRecorder>();
    logger->add(recorder);
    // An inactive application makes the first link go through the whole wait, which brings the
    // check lines and the error line into the log. Three seconds cover the 2.2 of the wait.
    state = platform::AppState::inactive;
    requests->openURLContexts({"tel:201", "https://example.org/max"}, window);
    loop->runPending();
    loop->advance(std::chrono::seconds(3));
    ASSERT_EQ(calls, std::vector<std::string>{"201"});
    // The map folds repeated messages into one entry, so the twelve "->" lines count once and the
    // order of lines does not matter. A new log message on this path makes the comparison fail
    // until its tag is entered here.
    std::map<std::string, bool> tagged;
    for (const auto& [message, np] : recorder->lines) tagged[message] = np;
    EXPECT_EQ(tagged, (std::map<std::string, bool>{{"URL tel:201", false},
                                                   {"Initiate Call to 201", false},
                                                   {"make Call to 201", false},
                                                   {"->", true},
                                                   {"Trying to make call. but app is not active...", true},
                                                   {"URL https://example.org/max", false},
                                                   {"Calling Failed", true},
                                                   {"done", true}}));
}

}  // namespace
