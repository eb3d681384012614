// Immediate notifications, delivered to a real notification server.

#include <gtest/gtest.h>

#include <QVLogging/Destination.h>
#include <QVLogging/LoggerProvider.h>

#include <cstdlib>
#include <mutex>

#include "framework/Notifications/NotificationCategoryIdentifier.h"
#include "framework/Notifications/SimpleNotificationScheduler.h"
#include "platform/UserNotificationCenter.h"
#include "testsupport/DbusSession.h"
#include "testsupport/NotificationServer.h"

namespace {

using framework::NotificationCategoryIdentifier;
using framework::SimpleNotificationScheduler;

// Sends two identical notifications over a private session bus to a test notification server, then
// checks what arrived, which ids came back and what was logged. The bus address has to be in the
// environment before the first send, because the process's notification centre takes it from
// there. MessageCapture is a log destination that keeps each message under a lock, and it is
// registered only around the two sends. The id returned by a send leads through the centre to the
// id the server gave, which ties the two ends together.
class MessageCapture final : public qvlogging::Destination {
public:
    // The verbose level lets detailed messages through to output as well.
    MessageCapture() : Destination("notification-capture") { setOutputLevel(qvlogging::LogLevel::verbose); }
    std::vector<std::string> messages() const {
        // Returns a copy made under the lock, so the caller can search it while other threads go
        // on logging.
        std::lock_guard lock(mutex_);
        return messages_;
    }

protected:
    void output(const qvlogging::LogDetails& details, std::string_view) override {
        std::lock_guard lock(mutex_);
        messages_.emplace_back(details.message);
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
};

TEST(NotificationCategoryIdentifierTest, IdentifiersAsTheyStand) {
    // The texts are written out in full, so any change to an identifier fails here, even one of
    // spelling alone.
    EXPECT_EQ(NotificationCategoryIdentifier::missedCall, "kNotificationCategorMissedCall");
    EXPECT_EQ(NotificationCategoryIdentifier::userChat, "kNotificationCategoryKeyUserChat");
    EXPECT_EQ(NotificationCategoryIdentifier::userChatWithOutResponse, "kNotificationCategoryKeyUserChatWithoutResponse");
    EXPECT_EQ(NotificationCategoryIdentifier::acceptableCall, "kAcceptableCallNotificationCategory");
}

TEST(SimpleNotificationSchedulerTest, TwoCallsPostTwoNotifications) {
    auto session = testsupport::DbusSession::start();
    ASSERT_TRUE(session) << session.error();
    auto server = testsupport::NotificationServer::start(**session, false);
    ASSERT_TRUE(server) << server.error();
    // The process's centre uses the session bus of the environment.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", (*session)->address().c_str(), 1);
    auto capture = std::make_shared<MessageCapture>();
    qvlogging::LoggerProvider::shared()->add(capture);

    const std::string first = SimpleNotificationScheduler::sendNotification("The call failed", "Error");
    const std::string second = SimpleNotificationScheduler::sendNotification("The call failed", "Error");
    qvlogging::LoggerProvider::shared()->remove(capture);

    // Text and title are the same in both calls, so only the ids can tell the notifications apart.
    EXPECT_NE(first, second);
    for (const auto& id : {first, second}) {
        // 36 characters is the length of a UUID written with its hyphens.
        ASSERT_EQ(id.size(), 36u);
        // No lower-case hex digit may occur, so the letters of the id are capitals.
        EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos) << id;
    }
    const auto seen = (*server)->waitForNotifications(2);
    // Stops the test when fewer than two arrived, since seen[0] and seen[1] are read next; the
    // server's log explains the failure.
    ASSERT_EQ(seen.size(), 2u) << (*server)->logTail();
    EXPECT_NE(seen[0].id, seen[1].id);
    for (const auto& n : seen) {
        EXPECT_EQ(n.summary, "Error");
        EXPECT_EQ(n.body, "The call failed");
        // The calls name no category, so this is the one the scheduler sets by itself. at throws
        // when the hint is missing, which gtest reports as a failure.
        EXPECT_EQ(n.hints.at(platform::UserNotificationCenter::kCategoryHint),
                  "kNotificationCategoryKeyUserChatWithoutResponse");
    }
    auto& center = platform::UserNotificationCenter::current();
    // Relies on arrival order: the notification sent first is expected to be the first one the
    // server saw.
    EXPECT_EQ(center.serverIdentifier(first), seen[0].id);
    EXPECT_EQ(center.serverIdentifier(second), seen[1].id);

    const auto lines = capture->messages();
    for (const auto& id : {first, second}) {
        // The whole line is compared, so its wording is fixed here letter by letter.
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Generat Local Notification for Error with id " + id),
                  lines.end());
    }
}

}  // namespace
