// The program (app::run in a child process, offscreen, with private home
// folders and a stored chat account) on a private session bus with the
// desktop's keyring and a recording notification server: a chat message of
// a slixmpp peer becomes a desktop message notification, and a click on it
// reaches the program's tap handling with the notification's conversation;
// a start's notification click, shortcut, call link and launcher reach the
// main window's connection.

#include "ChatDesktopFixture.h"

// Named: the program test sources are built together.
namespace notificationprogram {

using namespace std::chrono_literals;

class ProgramMessageNotification : public apptest::ChatDesktopFixture {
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
    // The desktop's keyring is on the same bus (the program finds it there).
    ASSERT_NO_FATAL_FAILURE(startChatDesktop());

    const auto pid = startAndLetAliceSendBob(*prosody, "note-1", "Hallo Bob");
    ASSERT_FALSE(HasFailure());

    const auto posted = notifications->waitForNotifications(1, 30s);
    ASSERT_EQ(posted.size(), 1u) << programLog();
    EXPECT_EQ(posted[0].summary, "alice@localhost") << "titled by the chat address without a contact";
    EXPECT_EQ(posted[0].body, "Hallo Bob");
    const auto category = posted[0].hints.find("x-calvoria-category");
    EXPECT_EQ(category != posted[0].hints.end() ? category->second : "", "kNotificationCategoryKeyUserChat");
    // The reply action, the server offering inline replies.
    EXPECT_NE(std::find(posted[0].actions.begin(), posted[0].actions.end(), "inline-reply"), posted[0].actions.end());

    // A click: the program's tap handling gets the notification's thread, the conversation.
    notifications->emit("ActionInvoked", posted[0].id, "default");
    EXPECT_TRUE(waitForLog("Handle Conentent ThreadID alice@localhost category: kNotificationCategoryKeyUserChat", 10s));
    // Alice is in no phone book: her conversation's own timeline in the history is shown.
    EXPECT_TRUE(waitForLog("Post show Timeline Notification", 10s)) << "the click opened no conversation";
    showLogTailOnFailure();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));

    // The notification's "mid" is the stored message's identifier.
    const std::string log = programLog();
    EXPECT_TRUE(storedMessageWith("alice@localhost", [&log](const framework::VelistoMessageModel& message) {
        return log.find("Generat Local Notification for Message with id " + message.eventIdentifier().uuidString()) !=
               std::string::npos;
    }));
}

// A start with what a start can bring: a click on a notification an earlier
// run left on screen (it comes while the program starts), a desktop-entry
// action's shortcut, a call link and the launcher's startup identifier; the
// main window's connection takes each with its line.
TEST_F(ProgramMessageNotification, WhatAStartBringsReachesTheMainWindowsConnection) {
    auto bus = testsupport::DbusSession::start();
    ASSERT_TRUE(bus) << bus.error();
    constexpr std::uint32_t kShown = 41;
    auto server = testsupport::NotificationServer::start(**bus, {.invokeOnContact = std::pair{kShown, std::string("default")}});
    ASSERT_TRUE(server) << server.error();
    // The notification the earlier run left: its kept record in the runtime folder.
    const auto kept = home->path() / "run" / "calvoria";
    std::filesystem::create_directories(kept);
    std::ofstream(kept / "delivered-notifications.json")
        << R"({"server":")" << (*server)->uniqueName() << R"(","notifications":[{"request":"missed-1","server":41,)"
        << R"("category":"kNotificationCategorMissedCall","thread":"call_Ben","userInfo":{"displayname":"Ben","callernum":"202"}}]})";
    childEnvironment["DBUS_SESSION_BUS_ADDRESS"] = (*bus)->address();
    childEnvironment["DESKTOP_STARTUP_ID"] = "xdg-launcher/Calvoria/1234-0-host_TIME99";
    const auto pid = start(true, {"--shortcut=gotoVerlauf", "tel:202"});
    ASSERT_TRUE(waitStarted(pid));
    for (const char* line : {"handle shortcutItem gotoVerlauf", "handle urlContexts",
                             "handle urlCosourceApplicationntexts xdg-launcher"})
        EXPECT_TRUE(waitForLog(line, 20s)) << line;
    // The click is handled once: with the window when it came before it,
    // as it does when the program reaches the notification server first.
    // The start does not wait for that server, so on a slow start the click
    // can come after the window and is handled as a click on the running
    // program.
    const auto withTheWindow = [this] { return programLog().find("handle notificationResponse") != std::string::npos; };
    const auto asAClick = [this] {
        return programLog().find("Handle Default Action for Notification Response") != std::string::npos;
    };
    EXPECT_TRUE(waitFor([&] { return withTheWindow() || asAClick(); }, 20s)) << "the click was not handled";
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(withTheWindow() && asAClick()) << "the click was handled twice";
    showLogTailOnFailure();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
}

// A notification server the bus has to start first answers late: the start
// goes on to its first window meanwhile (the start-up date is stored after
// the notification check), and the server's answer still comes.
TEST_F(ProgramMessageNotification, ASlowNotificationServerHoldsNoStart) {
    auto bus = testsupport::DbusSession::start();
    ASSERT_TRUE(bus) << bus.error();
    auto server = testsupport::NotificationServer::start(**bus, {.firstAnswerDelay = 2500ms});
    ASSERT_TRUE(server) << server.error();
    const auto answered = (*server)->folder() / "capabilities-answered";
    childEnvironment["DBUS_SESSION_BUS_ADDRESS"] = (*bus)->address();
    const auto pid = start(true, {});
    ASSERT_TRUE(waitStarted(pid));
    EXPECT_FALSE(std::filesystem::exists(answered)) << "the start waited for the notification server";
    EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(answered); }, 10s)) << "the server was never asked";
    showLogTailOnFailure();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
}

}  // namespace notificationprogram
