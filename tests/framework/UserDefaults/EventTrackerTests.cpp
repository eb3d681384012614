// The event tracker: queueing, hand-over, foreground hand-over, the queue's
// limits, and the event vocabulary.
#include <gtest/gtest.h>

#include <stdexcept>

#include "SettingsTestSupport.h"
#include "framework/EventTracker/EventTracker.h"
#include "framework/EventTracker/KnownProblem.h"
#include "framework/EventTracker/SharedDefaultsTracker.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/AppLifecycle.h"
#include "platform/NotificationCenter.h"

using namespace framework;

namespace {

// Checks how events travel from the tracker to an executor, directly or by way of the queue kept
// in the cachedEvents setting. Without an executor of its own the tracker queues; installing one
// hands the queue over, and a foreground notification triggers a further hand-over. The executor,
// the queue and the log provider are shared by the whole process, so the fixture resets them
// around each of its tests. Recording executors keep what they receive, and the tests compare that
// with what is left in the queue. The last test needs none of this and checks only names and
// metadata.
class RecordingExecutor : public EventTrackerExecuter {
public:
    void trackEvent(const CodableEvent& event) override {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
    }
    std::vector<CodableEvent> events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::vector<CodableEvent> events_;
};

// Stands for an executor whose process ends in the middle of a hand-over.
class FailingExecutor : public RecordingExecutor {
public:
    // Throws on the second call before recording it: with "one", "two" and "three" queued, "one"
    // is delivered and the hand-over breaks at "two".
    void trackEvent(const CodableEvent& event) override {
        if (++calls_ == 2) throw std::runtime_error("process ended");
        RecordingExecutor::trackEvent(event);
    }

private:
    // Counts the failing call too and is not reset, so one object throws only once.
    int calls_ = 0;
};

class EventTrackerTest : public ::testing::Test {
protected:
    // The log is attached last, so messages caused by the reset itself do not enter the counts a
    // test makes.
    void SetUp() override {
        EventTracker::setExecutor(nullptr);
        queue().setWrappedValue({});
        log_ = settingstest::LogCapture::attach();
    }
    // Takes the test's executor out of the process-wide tracker, so that later tests do not
    // deliver to it.
    void TearDown() override {
        EventTracker::setExecutor(nullptr);
        qvlogging::LoggerProvider::shared()->remove(log_);
    }
    // Fetches the setting anew on each call. Tests write through one returned object and read
    // through another, so what they compare is the stored value.
    static CodableDefault<std::vector<CodableEvent>> queue() { return SharedDefaults::shared().cachedEvents; }
    static std::vector<std::string> names(const std::vector<CodableEvent>& events) {
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e.rawValue);
        return out;
    }
    // The checks follow directly after this call, so they count on the observers having run by the
    // time post returns.
    static void foreground() {
        platform::NotificationCenter::defaultCenter().post(platform::AppLifecycle::kWillEnterForeground);
    }
    std::shared_ptr<settingstest::LogCapture> log_;
};

}  // namespace

TEST_F(EventTrackerTest, WithoutAnExecutorEventsAreQueuedInTheSharedSetting) {
    EventTracker::trackEvent(EventTracker::Event::crashInLastSession, {}, EventTracker::Flag::critical);
    EXPECT_NE(std::dynamic_pointer_cast<SharedDefaultsTracker>(EventTracker::executor()), nullptr);
    // Compares the stored text itself, which other processes read: keys in alphabetical order, the
    // flag as a number, and empty metadata written as {} instead of being left out.
    EXPECT_EQ(SharedDefaultsAccess::shared()->data("cachedEvents"),
              R"([{"flag":2,"metaData":{},"rawValue":"crashInLastSession"}])");
}

TEST_F(EventTrackerTest, InstallingAnExecutorHandsOverTheQueueThenDeliversDirectly) {
    // Uses the three ways to name an event: a listed event, free text and a context event. In the
    // queue they all become plain raw values, the last one "ReportCallError_noAudio".
    EventTracker::trackEvent(EventTracker::Event::start, {{"a", "1"}}, EventTracker::Flag::default_);
    EventTracker::trackEvent("SIP_registered", {}, EventTracker::Flag::no);
    EventTracker::trackEvent(ContextEvent::reportCallError("noAudio"), {}, EventTracker::Flag::critical);
    auto recorder = std::make_shared<RecordingExecutor>();
    EventTracker::setExecutor(recorder);
    const std::vector<CodableEvent> expected{{"start", {{"a", "1"}}, EventTracker::Flag::default_},
                                             {"SIP_registered", {}, EventTracker::Flag::no},
                                             {"ReportCallError_noAudio", {}, EventTracker::Flag::critical}};
    EXPECT_EQ(recorder->events(), expected);
    EXPECT_TRUE(queue().wrappedValue().empty());

    EventTracker::trackEvent(EventTracker::Event::multiSIMValues, {}, EventTracker::Flag::default_);
    EXPECT_EQ(recorder->events().back().rawValue, "multiSIMValues_Info");
    // An empty queue shows that the event went straight to the recorder and left no queued copy to
    // be delivered again.
    EXPECT_TRUE(queue().wrappedValue().empty());
}

TEST_F(EventTrackerTest, AnInterruptedHandOverLosesNoEvent) {
    for (const char* name : {"one", "two", "three"}) EventTracker::trackEvent(name, {}, EventTracker::Flag::default_);
    // The exception leaves setExecutor, and the queue still holds all three events, including
    // "one", which had already been delivered. The queue may therefore be emptied only after the
    // whole hand-over has succeeded.
    EXPECT_THROW(EventTracker::setExecutor(std::make_shared<FailingExecutor>()), std::runtime_error);
    EXPECT_EQ(names(queue().wrappedValue()), (std::vector<std::string>{"one", "two", "three"}));

    auto recorder = std::make_shared<RecordingExecutor>();
    EventTracker::setExecutor(recorder);
    // The retry starts again from "one", so that event reaches an executor twice in total. After
    // an interruption, repetition is accepted and loss is not.
    EXPECT_EQ(names(recorder->events()), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_TRUE(queue().wrappedValue().empty());
}

TEST_F(EventTrackerTest, OnlyTheLatestExecutorReceivesForegroundHandOvers) {
    auto first = std::make_shared<RecordingExecutor>();
    auto second = std::make_shared<RecordingExecutor>();
    EventTracker::setExecutor(first);
    EventTracker::setExecutor(second);
    // Queued meanwhile by another process.
    queue().setWrappedValue({{"fromHelper", {}, EventTracker::Flag::default_}});
    foreground();
    EXPECT_TRUE(first->events().empty());
    EXPECT_EQ(names(second->events()), std::vector<std::string>{"fromHelper"});
    // With the queue already handed over, another notification must not deliver the same event
    // again.
    foreground();
    EXPECT_EQ(second->events().size(), 1u);
}

TEST_F(EventTrackerTest, BackToQueueingTheForegroundHandOverKeepsTheQueueInOrder) {
    EventTracker::setExecutor(std::make_shared<RecordingExecutor>());
    // This executor stores into the very queue being handed over. Appending the events before the
    // old ones are gone would double them, and a partial hand-over could change their order; the
    // result has to stay a, b, c.
    EventTracker::setExecutor(std::make_shared<SharedDefaultsTracker>());
    for (const char* name : {"a", "b", "c"}) EventTracker::trackEvent(name, {}, EventTracker::Flag::default_);
    foreground();
    EXPECT_EQ(names(queue().wrappedValue()), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(EventTrackerTest, TheQueueDropsItsOldestEventsAtTheLimit) {
    // Fills the queue in a single write to exactly the limit, e0 being the oldest. One more event
    // makes it one too many, so e0 goes, e1 moves to the front and the size stays at the limit.
    std::vector<CodableEvent> full;
    for (std::size_t i = 0; i < EventTracker::kMaxCachedEvents; ++i)
        full.push_back({"e" + std::to_string(i), {}, EventTracker::Flag::default_});
    queue().setWrappedValue(full);
    EventTracker::trackEvent("newest", {}, EventTracker::Flag::default_);
    const auto now = queue().wrappedValue();
    ASSERT_EQ(now.size(), EventTracker::kMaxCachedEvents);
    EXPECT_EQ(now.front().rawValue, "e1");
    EXPECT_EQ(now.back().rawValue, "newest");
    // Exactly one warning, naming one dropped event, so filling up to the limit must not log a
    // drop.
    EXPECT_EQ(log_->countContaining("dropped 1 oldest", qvlogging::LogLevel::warning), 1u);
}

TEST(EventVocabulary, NamesProblemsAndMetadata) {
    // Lookup goes by raw value, not by case name: "watchInstalled" finds appleWatchInstalled,
    // while the case name itself finds nothing.
    EXPECT_EQ(eventTrackerEventFromRawValue("watchInstalled"), EventTracker::Event::appleWatchInstalled);
    EXPECT_EQ(eventTrackerEventFromRawValue("appleWatchInstalled"), std::nullopt);
    // Raw values are matched letter for letter, unusual spellings included. Some add "_ERROR" to
    // the case name, some change it and others equal it, so they cannot be derived from the case.
    const std::vector<std::pair<EventTracker::Event, std::string>> renamed{
        {EventTracker::Event::appleWatchUnsported, "watchUnsported"},
        {EventTracker::Event::unsupportedSceneInSceneDelegate, "unsupportedSceneInSceneDelegate_ERROR"},
        {EventTracker::Event::supressedVoIP, "supressedVoIP_ERROR"},
        {EventTracker::Event::extensionDecryptionMessageError, "extensionDecryptionMessage_ERROR"},
        {EventTracker::Event::incomingCalliOS13Mode, "incomingCalliOS13Mode"},
        {EventTracker::Event::errorCallToUnimplementedFeature, "errorCallToUnimplementedFeature"},
    };
    for (const auto& [event, raw] : renamed) EXPECT_EQ(rawValue(event), raw);
    EXPECT_EQ(ContextEvent::reportCallError("").eventName(), "ReportCallError_");

    EXPECT_EQ(knownProblemFromRawValue("unknown"), KnownProblem::unknown);
    EXPECT_EQ(knownProblemFromRawValue("Unknown"), std::nullopt);
    EXPECT_EQ(kKnownProblemAllCases.size(), 6u);
    // The order of the list matters as well, since this case is expected at index 1.
    EXPECT_EQ(rawValue(kKnownProblemAllCases[1]), "callDisapearsAfter5Seconds");

    // Without an account both metadata keys are still present, with "unknown" as the server, so
    // receivers can rely on finding them.
    EXPECT_EQ(EventTracker::sipMetaData(std::nullopt), (EventMetadata{{"sipaccount", ""}, {"server", "unknown"}}));
    EXPECT_EQ(EventTracker::sipMetaData(EventTracker::SipAccount{"100a", "pbx.example"}),
              (EventMetadata{{"sipaccount", "100a"}, {"server", "pbx.example"}}));
    EXPECT_EQ(EventTracker::serverMetaData(std::nullopt), (EventMetadata{{"server", "unknown"}}));
}
