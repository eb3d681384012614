// Two processes over one application-group folder: this test program runs
// itself as a helper (the disabled test below) with the same container.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <map>
#include <random>

#include "SettingsTestSupport.h"
#include "framework/EventTracker/EventTracker.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/OwnProcessTest.h"

using namespace framework;
using namespace std::chrono_literals;
using settingstest::Recorder;
using settingstest::waitFor;

namespace {

// Runs two real processes against one settings store to check that a write in one is published in
// the other, and that a queue filled by both at once loses nothing. The outer test starts the
// disabled CrossProcess tests in a process of their own, and these start helpers that read their
// job from an environment variable. A job is a prefix and a payload, such as "write:helper-7" or
// "events:first". Results come back only through the shared settings and the exit status.
constexpr const char* kHelperEnv = "CALVORIA_SETTINGS_HELPER";

// Starts the running binary again, with a filter that selects the helper test alone; that test is
// disabled by name, so the filter needs the extra flag to take effect. A failed spawn is recorded
// as a test failure and gives null, which callers check before waiting.
std::unique_ptr<testsupport::ChildProcess> startHelper(const std::string& job) {
    testsupport::ChildProcess::Options options;
    options.program = std::filesystem::read_symlink("/proc/self/exe").string();
    options.args = {"--gtest_also_run_disabled_tests", "--gtest_filter=SettingsHelper.DISABLED_Run"};
    options.env[kHelperEnv] = job;
    auto child = testsupport::ChildProcess::spawn(std::move(options));
    EXPECT_TRUE(child.ok());
    return child.ok() ? std::move(child.value()) : nullptr;
}

// An empty status also compares unequal to 0, so a helper without an exit status after 30 s counts
// as failed and is reported as -1.
bool finishedCleanly(testsupport::ChildProcess& child) {
    auto status = child.waitForExit(30s);
    if (status != 0) ADD_FAILURE() << "helper failed with status " << status.value_or(-1) << "\n" << child.logTail();
    return status == 0;
}

std::string unique(const std::string& prefix) {
    return prefix + std::to_string(std::random_device()());
}

}  // namespace

// The helper's side; skipped unless a test started this program as helper.
TEST(SettingsHelper, DISABLED_Run) {
    const char* job = ::getenv(kHelperEnv);
    if (job == nullptr) GTEST_SKIP() << "only run as a helper";
    const std::string text = job;
    if (text.rfind("write:", 0) == 0) {
        SharedDefaults::shared().ctiNumber.setWrappedValue(text.substr(6));
    } else if (text.rfind("events:", 0) == 0) {
        const std::string tag = text.substr(7);
        // The tag and a running number give each event its place: "events:first" queues first-0 up
        // to first-39.
        for (int i = 0; i < 40; ++i) {
            EventTracker::trackEvent(tag + "-" + std::to_string(i), {{"tag", tag}}, EventTracker::Flag::default_);
        }
    } else {
        FAIL() << "unknown helper job " << text;
    }
}

// The process's shared settings, made by the first test that asks: these
// tests run in a process of their own, whose settings are the helpers'.
TEST(CrossProcessInItsProcess, HelpersWritesArriveOnceAndInOrder) {
    auto ran = testsupport::runTestInItsOwnProcess("CrossProcess.DISABLED_*", {}, std::chrono::seconds(90));
    ASSERT_TRUE(ran) << ran.error();
}

TEST(CrossProcess, DISABLED_AHelpersWriteArrivesOnceAndTheOwnEchoPublishesNothing) {
    if (!testsupport::runsInItsOwnProcess()) GTEST_SKIP() << "runs in a process of its own";
    auto log = settingstest::LogCapture::attach();
    auto setting = SharedDefaults::shared().ctiNumber;
    ASSERT_TRUE(setting.hasSignaler());
    const std::string folderLine =
        "something changed in Folder " +
        AppGroupSignaler::folderFor(*SharedDefaultsAccess::shared()->container(), "ctiNumber").string();
    Recorder<std::string> seen;
    // Passing the recorder by reference lets the test read what the sink receives. One delivery
    // comes before the first write, which is why a single write below makes two.
    auto token = setting.publisher().sink(std::ref(seen));

    const std::string own = unique("own-");
    setting.setWrappedValue(own);
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_TRUE(waitFor([&] { return log->count(folderLine) >= 1; })) << "the own signal comes back";
    std::this_thread::sleep_for(200ms);  // room for a wrong publication of the echo
    EXPECT_EQ(seen.size(), 2u);

    const std::string theirs = unique("helper-");
    auto helper = startHelper("write:" + theirs);
    ASSERT_TRUE(helper && finishedCleanly(*helper));
    // Timed from the helper's exit, so its start-up does not count towards the second allowed for
    // publication.
    const auto written = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] { return seen.size() >= 3; }, 1s)) << "not published within 1 s";
    EXPECT_LT(std::chrono::steady_clock::now() - written, 1s);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(seen.snapshot().back(), theirs);
    EXPECT_EQ(seen.size(), 3u) << "published once";
    EXPECT_EQ(setting.wrappedValue(), theirs);
    qvlogging::LoggerProvider::shared()->remove(log);
}

TEST(CrossProcess, DISABLED_EventsQueuedByTwoHelpersAtOnceAllArriveInOrder) {
    if (!testsupport::runsInItsOwnProcess()) GTEST_SKIP() << "runs in a process of its own";
    EventTracker::setExecutor(nullptr);
    SharedDefaults::shared().cachedEvents.setWrappedValue({});
    // Both helpers are started before either is waited for, so that their writes to the queue can
    // overlap.
    auto first = startHelper("events:first");
    auto second = startHelper("events:second");
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(finishedCleanly(*first));
    ASSERT_TRUE(finishedCleanly(*second));

    class Recording : public EventTrackerExecuter {
    public:
        void trackEvent(const CodableEvent& event) override { events.push_back(event); }
        std::vector<CodableEvent> events;
    };
    auto recorder = std::make_shared<Recording>();
    // Installing the recorder hands it the queue; clearing the executor straight after ends its
    // role before its events are read.
    EventTracker::setExecutor(recorder);
    EventTracker::setExecutor(nullptr);

    // Order is checked per helper, since the two may interleave freely. If first-3 were lost,
    // first-4 would be compared with "first-3" and fail.
    std::map<std::string, int> next{{"first", 0}, {"second", 0}};
    for (const auto& event : recorder->events) {
        const std::string tag = event.metaData.at("tag");
        EXPECT_EQ(event.rawValue, tag + "-" + std::to_string(next[tag])) << "out of order";
        ++next[tag];
    }
    // The totals catch events missing from the end of a sequence, which the loop cannot notice.
    EXPECT_EQ(next["first"], 40);
    EXPECT_EQ(next["second"], 40);
    EXPECT_TRUE(SharedDefaults::shared().cachedEvents.wrappedValue().empty());
}
