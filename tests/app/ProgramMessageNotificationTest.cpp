// The program (app::run in a child process, offscreen, with private home
// folders and a stored chat account) on a private session bus with the
// desktop's keyring and a recording notification server: a chat message of
// a slixmpp peer becomes a desktop message notification, and a click on it
// reaches the program's tap handling with the notification's conversation.

#include "ProgramRunFixture.h"
#include "testsupport/DbusSession.h"
#include "testsupport/GnomeKeyring.h"
#include "testsupport/NotificationServer.h"

namespace {

using namespace std::chrono_literals;

class ProgramMessageNotification : public apptest::ProgramRunFixture {
protected:
    std::string programLog() { return read(home->path() / ".local/state/calvoria/logs/default.app.log"); }
    bool waitForLog(const std::string& text, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (programLog().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }
};

TEST_F(ProgramMessageNotification, APeersMessagePostsTheMessageNotificationAndItsClickOpensTheConversation) {
    auto bus = testsupport::DbusSession::start();
    ASSERT_TRUE(bus) << bus.error();
    // The desktop's keyring, unlocked, on the same bus (the program finds it there).
    auto keyring = testsupport::GnomeKeyring::start(**bus);
    ASSERT_TRUE(keyring) << keyring.error();
    auto server = testsupport::NotificationServer::start(**bus, {false, true});
    ASSERT_TRUE(server) << server.error();
    ASSERT_NO_FATAL_FAILURE(startChatServerAndPbx());
    childEnvironment["DBUS_SESSION_BUS_ADDRESS"] = (*bus)->address();
    ASSERT_TRUE(seedBobsChatAccount());

    const auto pid = startAndLetAliceSendBob(*prosody, "note-1", "Hallo Bob");
    ASSERT_FALSE(HasFailure());

    const auto posted = (*server)->waitForNotifications(1, 30s);
    ASSERT_EQ(posted.size(), 1u) << programLog();
    EXPECT_EQ(posted[0].summary, "alice@localhost") << "titled by the chat address without a contact";
    EXPECT_EQ(posted[0].body, "Hallo Bob");
    const auto category = posted[0].hints.find("x-calvoria-category");
    EXPECT_EQ(category != posted[0].hints.end() ? category->second : "", "kNotificationCategoryKeyUserChat");
    // The reply action, the server offering inline replies.
    EXPECT_NE(std::find(posted[0].actions.begin(), posted[0].actions.end(), "inline-reply"), posted[0].actions.end());

    // A click: the program's tap handling gets the notification's thread, the conversation.
    (*server)->emit("ActionInvoked", posted[0].id, "default");
    EXPECT_TRUE(waitForLog("Handle Conentent ThreadID alice@localhost category: kNotificationCategoryKeyUserChat", 10s));
    showLogTailOnFailure();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));

    // The notification's "mid" is the stored message's identifier.
    const std::string log = programLog();
    EXPECT_TRUE(storedMessageWith("alice@localhost", [&log](const framework::VelistoMessageModel& message) {
        return log.find("Generat Local Notification for Message with id " + message.eventIdentifier().uuidString()) !=
               std::string::npos;
    }));
}

}  // namespace
