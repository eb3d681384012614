// The running chat's connection against prosody: a lost, a paused and a
// password-changed server are reconnected, and the target state takes the
// connection down and up at the server. Apart from the start-up cases, so
// that the two halves run side by side.
#include <csignal>

#include "ChatProsodyFixture.h"

namespace {

using app::AppErrorState;
using Kind = dazererkit::RosterDataModel::SubscriptionType;

class ChatReconnectProsody : public apptest::ChatProsodyFixture {};

}  // namespace

namespace {

// The server goes away under a running chat: its report takes the chat
// state to error and arms the reconnect timer; the reconnect it fires fails
// against the closed port and the retry chain follows; once the server is
// back, an attempt of the chain signs in again and the state is ok.
TEST_F(ChatReconnectProsody, LostServerIsReconnectedByTheTimerAndTheRetryChain) {
    launch();
    ASSERT_TRUE(pumpUntil([&] {
        return engineHandler->connected() && errors->value(app::AppErrorStateStore::Key::xmpp) == AppErrorState::ok;
    })) << chatLines();

    prosody->stopServing();
    // The report's log line comes just before the state is set: wait for both.
    ASSERT_TRUE(pumpUntil([&] {
        return capture->count("Heal Notification xmppDisconnected") == 1 &&
               errors->value(app::AppErrorStateStore::Key::xmpp) == AppErrorState::error;
    })) << chatLines();
    // The reconnect timer's reconnect meets the closed port, and the chain
    // starts and fails its first attempt.
    ASSERT_TRUE(pumpUntil([&] {
        return capture->count("Error in Connecting. ") >= 1 && chat->rereconnectInProgress();
    })) << chatLines();
    EXPECT_EQ(capture->count("Will No try to rerconnet MessageHandler"), 1);

    ASSERT_TRUE(prosody->serveAgain());
    ASSERT_TRUE(pumpUntil([&] {
        return capture->count("Successfully Connect.") == 1 &&
               errors->value(app::AppErrorStateStore::Key::xmpp) == AppErrorState::ok;
    })) << chatLines() << prosody->logTail();
    EXPECT_FALSE(chat->rereconnectInProgress());
    EXPECT_TRUE(engineHandler->connected());
    // One chain did it: no second one was started.
    EXPECT_EQ(capture->count("Will No try to rerconnet MessageHandler"), 1);
}

// The password is changed at the server while the chat is connected: the
// next connect is refused, the service reloads the authentication info
// (which brings the new password) and starts the chat again with it.
TEST_F(ChatReconnectProsody, PasswordChangedAtTheServerIsReloadedOnTheRefusedReconnect) {
    ASSERT_TRUE(apptest::route("GET", "/api/v1/auth-info", 200, apptest::chatAuthInfoAnswer("pw-bob-new")));
    launch();
    ASSERT_TRUE(pumpUntil([&] {
        return engineHandler->connected() && errors->value(app::AppErrorStateStore::Key::xmpp) == AppErrorState::ok;
    })) << chatLines();
    ASSERT_TRUE(prosody->registerUser("bob", "pw-bob-new"));

    chat->update(app::VelistoMessageHandler::TargetConnectionState::disconnected, false, {});
    ASSERT_TRUE(pumpUntil([&] {
        return errors->value(app::AppErrorStateStore::Key::xmpp) == AppErrorState::notLogedIn;
    })) << chatLines();
    chat->update(app::VelistoMessageHandler::TargetConnectionState::connected, false, {});
    // The engine's own retry of the refused login may meet the old password
    // once more before the reload has brought the new one.
    ASSERT_TRUE(pumpUntil([&] { return capture->count("XMPP Auth Failed.") >= 1; })) << chatLines();
    ASSERT_TRUE(pumpUntil([&] {
        // A reconnect meeting the stopped engine may ask for a start of its
        // own meanwhile; the running start refuses it.
        return capture->count("Will Now Init Chat.") >= 2 && engineHandler->connected() &&
               errors->value(app::AppErrorStateStore::Key::xmpp) == AppErrorState::ok;
    })) << chatLines();
    EXPECT_EQ(keychain->imUserData()->password, "pw-bob-new");
    // The new password is taken: the login is not refused again.
    const auto refusedBefore = capture->count("XMPP Auth Failed.");
    EXPECT_LE(refusedBefore, 2) << chatLines();
    pumpUntil([] { return false; }, std::chrono::seconds(2));
    EXPECT_EQ(capture->count("XMPP Auth Failed."), refusedBefore) << chatLines();
    EXPECT_EQ(errors->value(app::AppErrorStateStore::Key::xmpp), AppErrorState::ok) << chatLines();
}

// A stopped (not closed) server is found by the engine's heartbeat: the
// chat state becomes error and the reconnect timer is armed; once the
// server runs again, the timer's reconnect (or, after its time-out, the
// retry chain) signs in again.
TEST_F(ChatReconnectProsody, PausedServerIsFoundByTheHeartbeatAndReconnectedWhenResumed) {
    launch();
    ASSERT_TRUE(pumpUntil([&] {
        return engineHandler->connected() && errors->value(app::AppErrorStateStore::Key::xmpp) == AppErrorState::ok;
    })) << chatLines();
    // Pings every second, two missed ones declare the server gone; the
    // process-wide setting goes back to the engine's default afterwards.
    struct HeartbeatDefaults {
        ~HeartbeatDefaults() { dazererkit::AppInterfaceBridge::configureHeartbeatMonitor(1, 60, 3); }
    } restoreHeartbeat;
    ASSERT_TRUE(dazererkit::AppInterfaceBridge::configureHeartbeatMonitor(0.5, 1, 2));

    const int pid = prosody->process().pid();
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const bool reported = pumpUntil([&] { return capture->count("Did Receive XMPP Hartbeat") >= 1; });
    const auto stateWhilePaused = errors->value(app::AppErrorStateStore::Key::xmpp);
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    ASSERT_TRUE(reported) << chatLines();
    EXPECT_EQ(stateWhilePaused, AppErrorState::error);

    EXPECT_TRUE(pumpUntil([&] {
        return capture->count("XMPP Connect Done.") == 2 &&
               errors->value(app::AppErrorStateStore::Key::xmpp) == AppErrorState::ok;
    })) << chatLines();
    EXPECT_EQ(chat->targetConnectionState(), app::VelistoMessageHandler::TargetConnectionState::connected);
    // At the server: the new connection only, the one given up is gone.
    EXPECT_TRUE(pumpUntil([&] { return bobAtTheServer() == "c"; }, std::chrono::seconds(10)))
        << bobAtTheServer().value_or("(no answer)");
}

}  // namespace

namespace {

// The target state as the server sees it: "disconnected" closes the chat
// connection (prosody holds no session of the user, not even one kept for a
// resumption), "connected" opens one again; a connection that is completed
// while the target is "disconnected" (a reconnect already past its check of
// the target) is closed again at once.
TEST_F(ChatReconnectProsody, TargetStateTakesTheConnectionDownAndUpAtTheServer) {
    using Target = app::VelistoMessageHandler::TargetConnectionState;
    launch();
    ASSERT_TRUE(pumpUntil([&] {
        return engineHandler->connected() && errors->value(app::AppErrorStateStore::Key::xmpp) == AppErrorState::ok;
    })) << chatLines();
    EXPECT_TRUE(pumpUntil([&] { return bobAtTheServer() == "c"; })) << bobAtTheServer().value_or("(no answer)");

    // The target set, prosody's sessions of bob and the chat state follow.
    const auto follows = [&](Target target, const std::string& sessions, AppErrorState state) {
        chat->update(target, false, {});
        EXPECT_TRUE(pumpUntil([&] { return bobAtTheServer() == sessions; }, std::chrono::seconds(10)))
            << bobAtTheServer().value_or("(no answer)") << "\n" << chatLines();
        EXPECT_TRUE(pumpUntil([&] { return errors->value(app::AppErrorStateStore::Key::xmpp) == state; },
                              std::chrono::seconds(10)));
    };
    follows(Target::disconnected, "", AppErrorState::notLogedIn);
    follows(Target::connected, "c", AppErrorState::ok);

    chat->update(Target::disconnected, false, {});
    ASSERT_TRUE(pumpUntil([&] { return bobAtTheServer() == ""; }, std::chrono::seconds(10))) << chatLines();
    // The engine completes a connection the service no longer wants.
    engineHandler->reConnectClient(5.8, [](const dazererkit::HandlerResult<std::monostate>&) {});
    ASSERT_TRUE(pumpUntil([&] {
        return capture->count("New XMPP Connection is Established, but Target Connection State is Disconnected") == 1;
    }, std::chrono::seconds(10))) << chatLines();
    EXPECT_TRUE(pumpUntil([&] { return bobAtTheServer() == "" && !engineHandler->connected(); },
                          std::chrono::seconds(10)))
        << bobAtTheServer().value_or("(no answer)") << "\n" << chatLines();
    // And it stays closed: nothing reconnects behind the target's back.
    pumpUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(bobAtTheServer(), "");
    EXPECT_EQ(chat->targetConnectionState(), Target::disconnected);
}

}  // namespace

