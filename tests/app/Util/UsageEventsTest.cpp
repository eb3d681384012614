// SIP diagnostic events become usage events, and the program's executor
// keeps them as JSON lines in the application-group container.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <mutex>

#include "ServiceTestSupport.h"
#include "app/Service/EventTrackerSIPProxy.h"
#include "app/Service/LocationHandler.h"
#include "app/Util/DeviceSafeName.h"
#include "platform/DeviceIdentification.h"
#include "app/Service/UsageEventTracker.h"
#include "framework/EventTracker/EventTracker.h"
#include "pjsipkit/SIPEventHelper.h"
#include "testsupport/TempDir.h"

namespace {

using framework::CodableEvent;
using Flag = framework::EventTrackerFlag;

class RecordingExecutor final : public framework::EventTrackerExecuter {
public:
    void trackEvent(const CodableEvent& event) override {
        std::lock_guard lock(mutex);
        events.push_back(event);
    }
    std::mutex mutex;
    std::vector<CodableEvent> events;
};

std::vector<nlohmann::json> jsonLines(const std::filesystem::path& file) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

class SIPEventTracking : public ::testing::Test {
protected:
    void SetUp() override {
        framework::EventTracker::setExecutor(recorder);
        // Taking an executor hands it the events queued in the shared
        // defaults, which other tests of this home may have left there.
        std::lock_guard lock(recorder->mutex);
        recorder->events.clear();
        helper.setDelegate(app::EventTrackerSIPProxy::shared());
    }
    void TearDown() override { framework::EventTracker::setExecutor(nullptr); }

    std::shared_ptr<RecordingExecutor> recorder = std::make_shared<RecordingExecutor>();
    sip::SIPEventHelper helper;
};

TEST_F(SIPEventTracking, EventsAreTrackedUnderTheirCaseNameWithFlagNo) {
    helper.report(sip::SIPEventHelperEvent::apiCallAddAccount);
    app::EventTrackerSIPProxy::shared()->eventHelper(helper, sip::SIPEventHelperEvent::apiCallUnregstierAccount,
                                                     sip::SIPEventMetadata{{"account", "7"}});
    ASSERT_EQ(recorder->events.size(), 2u);
    EXPECT_EQ(recorder->events[0], (CodableEvent{"SIP_apiCallAddAccount", {}, Flag::no}));
    EXPECT_EQ(recorder->events[1], (CodableEvent{"SIP_apiCallUnregstierAccount", {{"account", "7"}}, Flag::no}));
    EXPECT_EQ(app::EventTrackerSIPProxy::shared(), app::EventTrackerSIPProxy::shared());
}

TEST(UsageEventTracker, AppendsOneJSONLinePerEventWithItsPersistence) {
    auto dir = testsupport::TempDir::create("usage");
    ASSERT_TRUE(dir);
    const auto file = dir->path() / app::UsageEventTracker::kFileName;
    auto capture = std::make_shared<apptest::LogCapture>();
    auto logger = qvlogging::Logger::create("usage-test");
    logger->add(capture);
    app::UsageEventTracker tracker({file, logger});

    struct Row {
        CodableEvent event;
        const char* persistence;
    };
    const std::vector<Row> rows{
        {{"SIP_apiCallAddAccount", {}, Flag::no}, "normal"},
        {{"login", {{"server", "pbx.example"}}, Flag::default_}, "normal"},
        {{"crash", {{"a", "1"}, {"b", "line\nbreak"}}, Flag::critical}, "critical"},
    };
    for (const auto& row : rows) tracker.trackEvent(row.event);

    const auto lines = jsonLines(file);
    ASSERT_EQ(lines.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].event.rawValue);
        EXPECT_EQ(lines[i].size(), 3u);
        EXPECT_EQ(lines[i]["name"], rows[i].event.rawValue);
        EXPECT_EQ(lines[i]["properties"].get<framework::EventMetadata>(), rows[i].event.metaData);
        EXPECT_EQ(lines[i]["persistence"], rows[i].persistence);
    }
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "SIP_apiCallAddAccount [:]"));
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, R"(login ["server": "pbx.example"])"));
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, R"(crash ["a": "1", "b": "line\nbreak"])"));

    // Installed as the tracker's executor, it takes the SIP events too.
    framework::EventTracker::setExecutor(std::make_shared<app::UsageEventTracker>(app::UsageEventTracker::Options{file, logger}));
    sip::SIPEventHelper helper;
    helper.setDelegate(app::EventTrackerSIPProxy::shared());
    helper.report(sip::SIPEventHelperEvent::resetAndFreeTCPTransport);
    framework::EventTracker::setExecutor(nullptr);
    const auto after = jsonLines(file);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back()["name"], "SIP_resetAndFreeTCPTransport");
    EXPECT_EQ(after.back()["persistence"], "normal");
}

TEST(UsageEventTracker, AnUnwritableFileCostsTheEventOneErrorLine) {
    auto capture = std::make_shared<apptest::LogCapture>();
    auto logger = qvlogging::Logger::create("usage-test");
    logger->add(capture);
    app::UsageEventTracker tracker({std::filesystem::path("/nonexistent-folder/usage.jsonl"), logger});
    tracker.trackEvent({"e", {}, Flag::default_});
    EXPECT_EQ(capture->count("Usage event not stored"), 1);
}

// The inert pieces: a location switch that starts off with nothing behind
// it, and the device name as the device identification gives it.
TEST(InertServices, LocationSwitchStartsOffAndSafeNameIsTheDeviceName) {
    app::LocationHandler handler;
    EXPECT_FALSE(handler.locationTriggerEnabled);
    handler.didEnterRegion("office");
    handler.didExitRegion("office");
    EXPECT_FALSE(handler.locationTriggerEnabled);
    EXPECT_FALSE(app::safeName().empty());
    EXPECT_EQ(app::safeName(), platform::DeviceIdentification::deviceName());
}

}  // namespace
