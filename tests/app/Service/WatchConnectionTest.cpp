// The watch link over a session double: activation reports, the message
// table (every reply an error record, one background task and one reply per
// message) and the logged application context.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ServiceTestSupport.h"
#include "app/Service/WatchConnectivity/WatchConnection.h"

namespace {

using framework::EventTrackerEvent;
using nlohmann::json;

// Records what the connection does to its session and never calls back by itself, so a test must
// invoke the delegate methods directly. The delegate is held weakly, so the double does not keep
// it alive.
struct WatchSessionDouble final : app::WatchSession {
    void setDelegate(std::weak_ptr<app::WatchSessionDelegate> d) override { delegate = std::move(d); }
    void activate() override { ++activations; }
    bool isPaired() const override { return paired; }
    bool isWatchAppInstalled() const override { return installed; }
    std::weak_ptr<app::WatchSessionDelegate> delegate;
    int activations = 0;
    bool paired = false;
    bool installed = false;
};

class WatchConnectionTest : public testing::Test {
protected:
    // The capture joins the logger before the connection is made, so lines logged while making it
    // are caught too. Making also activates the session, so each test body starts with that
    // already done.
    void SetUp() override {
        logger->add(capture);
        app::WatchConnection::Environment env;
        env.track = [this](EventTrackerEvent event, const framework::EventMetadata& metadata) {
            events.emplace_back(event, metadata);
        };
        // Starts, ends and replies go into the one `tasks` list, which is what lets a test check
        // their order relative to each other.
        env.startBackgroundTask = [this](const std::string& name) { tasks.push_back("start " + name); };
        env.endBackgroundTask = [this](const std::string& name) { tasks.push_back("end " + name); };
        // Counts up from "uuid-1", so task names are predictable and no two messages in a test
        // share one.
        env.newUUID = [this] { return "uuid-" + std::to_string(++uuids); };
        env.logger = logger;
        connection = app::WatchConnection::make(session, env);
    }

    // Delivers a message through the session's delegate and returns the parsed replies. The
    // callback refers to a local vector, so it must run before `didReceiveMessage` returns. A
    // reply that is not JSON makes `json::parse` throw, which fails the test.
    std::vector<json> send(const std::string& message) {
        std::vector<json> replies;
        session->delegate.lock()->didReceiveMessage(*session, message, [&](const std::string& reply) {
            replies.push_back(json::parse(reply));
            tasks.push_back("reply");
        });
        return replies;
    }

    // googletest builds a new fixture for each test, so the session, the recorded lists and the
    // counter never carry over between tests.
    std::shared_ptr<WatchSessionDouble> session = std::make_shared<WatchSessionDouble>();
    std::shared_ptr<qvlogging::Logger> logger = qvlogging::Logger::create("watch");
    std::shared_ptr<apptest::LogCapture> capture = std::make_shared<apptest::LogCapture>();
    std::shared_ptr<app::WatchConnection> connection;
    std::vector<std::pair<EventTrackerEvent, framework::EventMetadata>> events;
    std::vector<std::string> tasks;
    int uuids = 0;
};

TEST_F(WatchConnectionTest, MakingActivatesOnceAsTheSessionsDelegate) {
    EXPECT_EQ(session->activations, 1);
    EXPECT_EQ(session->delegate.lock(), connection);
}

TEST_F(WatchConnectionTest, ActivationReportsPairingAndCompanionOnce) {
    struct Row {
        bool paired, installed;
        EventTrackerEvent event;
    };
    // The flags change after the connection was made, so a row passes only if they are read when
    // activation completes. Clearing `events` first makes the size check mean one event per
    // activation.
    for (const auto& row : {Row{false, false, EventTrackerEvent::appleWatchNotPaired},
                            Row{true, false, EventTrackerEvent::appleWatchNotInstalled},
                            Row{true, true, EventTrackerEvent::appleWatchInstalled}}) {
        events.clear();
        session->paired = row.paired;
        session->installed = row.installed;
        connection->activationDidComplete(*session, app::WatchSession::ActivationState::activated, std::nullopt);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].first, row.event);
        EXPECT_TRUE(events[0].second.empty());
    }
    connection->activationDidComplete(*session, app::WatchSession::ActivationState::notActivated, "no watch");
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "WSSesscionActivationSate notActivated"));
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::error, "WCSession activation error no watch"));
}

TEST_F(WatchConnectionTest, MessageTable) {
    struct Row {
        std::string message;
        std::string replyText;  // empty: the decoder's description, checked below
        bool tokenEvent;
    };
    // An unknown member beside a valid request changes nothing, and an error sent by the watch
    // still counts as a missing request. The last row is one byte over the size limit.
    const std::vector<Row> rows{
        {"{}", "missing request", false},
        {R"({"oauthRequest":{}})", "not logged in ", true},
        {R"({"oauthRequest":{},"future":[1,2]})", "not logged in ", true},
        {R"({"error":{"text":"watch side"}})", "missing request", false},
        {R"({"oauthRequest":"please"})", "", false},
        {"not json at all", "", false},
        {std::string(framework::kMaxWatchMessageSize + 1, ' '), "", false},
    };
    for (const auto& row : rows) {
        events.clear();
        tasks.clear();
        const auto replies = send(row.message);
        // Stops before `replies[0]` could index an empty vector. The message is cut to 40
        // characters because the oversized row would flood the output.
        ASSERT_EQ(replies.size(), 1u) << row.message.substr(0, 40);
        const auto& reply = replies[0];
        EXPECT_FALSE(reply.contains("oAuthToken"));
        ASSERT_TRUE(reply.contains("error"));
        const auto text = reply["error"]["text"].get<std::string>();
        if (!row.replyText.empty()) {
            EXPECT_EQ(text, row.replyText) << row.message;
        } else {
            EXPECT_FALSE(text.empty());
            // The value the watch sent must not be echoed back in the error text.
            EXPECT_EQ(text.find("please"), std::string::npos);
        }
        EXPECT_EQ(reply.size(), 1u);
        ASSERT_EQ(tasks.size(), 3u);
        // `rfind` with position 0 matches only at the start, making this a prefix check. The
        // number is left open because it keeps growing from row to row.
        EXPECT_EQ(tasks[0].rfind("start Watch-uuid-", 0), 0u);
        EXPECT_EQ(tasks[1], "reply");
        // Dropping the six characters of "start " leaves the task name: "start Watch-uuid-1" must
        // be closed by "end Watch-uuid-1", after the reply has gone out.
        EXPECT_EQ(tasks[2], "end " + tasks[0].substr(6));
        if (row.tokenEvent) {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].first, EventTrackerEvent::errorCallToUnimplementedFeature);
            EXPECT_EQ(events[0].second, (framework::EventMetadata{{"feature", "request watch oauth"}}));
        } else {
            EXPECT_TRUE(events.empty()) << row.message.substr(0, 40);
        }
    }
    // The type mismatch names the member.
    EXPECT_NE(send(R"({"oauthRequest":"please"})")[0]["error"]["text"].get<std::string>().find("oauthRequest"),
              std::string::npos);
}

TEST_F(WatchConnectionTest, ApplicationContextIsOnlyLogged) {
    connection->didReceiveApplicationContext(*session, R"({"a":1})");
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, R"(WCSession didReceiveApplicationContect {"a":1})"));
    // `events` is not cleared in this test, so this also shows that making the connection tracks
    // nothing.
    EXPECT_TRUE(events.empty());
}

}  // namespace
