// Desktop notifications reach a real notification server on a private
// session bus.

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/RuntimeLog.h"
#include "platform/UserNotificationCenter.h"
#include "testsupport/DbusSession.h"
#include "testsupport/NotificationServer.h"

namespace {

using platform::UserNotificationCenter;
using platform::UserNotificationContent;

struct Peers {
    std::unique_ptr<testsupport::DbusSession> session;
    std::unique_ptr<testsupport::NotificationServer> server;
};

Peers startPeers(bool offerMarkup) {
    Peers peers;
    auto session = testsupport::DbusSession::start();
    if (!session) ADD_FAILURE() << session.error();
    else peers.session = std::move(session).value();
    if (!peers.session) return peers;
    auto server = testsupport::NotificationServer::start(*peers.session, offerMarkup);
    if (!server) ADD_FAILURE() << server.error();
    else peers.server = std::move(server).value();
    return peers;
}

TEST(UserNotificationCenterTest, EachRequestIsOneNotify) {
    auto peers = startPeers(false);
    ASSERT_TRUE(peers.server);
    UserNotificationCenter center(UserNotificationCenter::Options{.busAddress = peers.session->address()});
    const UserNotificationContent content{"Error", "Call <failed> & ended", "kCategory"};
    center.add("A-1", content);
    center.add("A-2", content);
    const auto seen = peers.server->waitForNotifications(2);
    ASSERT_EQ(seen.size(), 2u) << peers.server->logTail();
    EXPECT_NE(seen[0].id, seen[1].id);
    for (const auto& n : seen) {
        EXPECT_EQ(n.summary, "Error");
        // Without markup the body is shown as it stands.
        EXPECT_EQ(n.body, "Call <failed> & ended");
        EXPECT_EQ(n.hints.at(UserNotificationCenter::kCategoryHint), "kCategory");
        EXPECT_EQ(n.appName, "Calvoria");
    }
    EXPECT_EQ(center.serverIdentifier("A-1"), seen[0].id);
    EXPECT_EQ(center.serverIdentifier("A-2"), seen[1].id);
    EXPECT_EQ(center.serverIdentifier("A-3"), std::nullopt);
}

TEST(UserNotificationCenterTest, BodyIsEscapedWhenTheServerRendersMarkup) {
    auto peers = startPeers(true);
    ASSERT_TRUE(peers.server);
    UserNotificationCenter center(UserNotificationCenter::Options{.busAddress = peers.session->address()});
    center.add("B-1", {"<b>Title</b>", "Tom & <i>Jerry</i>", "c"});
    const auto seen = peers.server->waitForNotifications(1);
    ASSERT_EQ(seen.size(), 1u) << peers.server->logTail();
    EXPECT_EQ(seen[0].body, "Tom &amp; &lt;i&gt;Jerry&lt;/i&gt;");
    EXPECT_EQ(seen[0].summary, "<b>Title</b>");
}

TEST(UserNotificationCenterTest, NoServerCostsOneLogLine) {
    auto session = testsupport::DbusSession::start();
    ASSERT_TRUE(session) << session.error();
    std::mutex mutex;
    std::vector<std::string> lines;
    platform::RuntimeLog::setHandler([&](platform::LogLevel, std::string_view text) {
        std::lock_guard lock(mutex);
        lines.emplace_back(text);
    });
    UserNotificationCenter center(UserNotificationCenter::Options{.busAddress = (*session)->address()});
    center.add("C-1", {"t", "secret body", "c"});
    UserNotificationCenter noBus(UserNotificationCenter::Options{.busAddress = "unix:path=/nonexistent/bus"});
    noBus.add("C-2", {"t", "secret body", "c"});
    platform::RuntimeLog::setHandler({});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("C-1"), std::string::npos);
    EXPECT_NE(lines[1].find("C-2"), std::string::npos);
    for (const auto& line : lines) EXPECT_EQ(line.find("secret"), std::string::npos);
    EXPECT_EQ(center.serverIdentifier("C-1"), std::nullopt);
}

}  // namespace
