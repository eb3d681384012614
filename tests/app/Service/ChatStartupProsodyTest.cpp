// The chat start as the program runs it, against prosody: the service
// object's start-up (cache initialisation, startIM) starts the chat service
// with the keychain's chat account; subscription requests of an independent
// client (slixmpp) are answered by the roster setting; speed-dial addresses
// end up on the roster subscribed both ways; a refused login reloads the
// authentication info; the removal of a user's chat data keeps or deletes
// the message repository and takes the device off the server's list.
#include "ChatProsodyFixture.h"

namespace {

using app::AppErrorState;
using Kind = dazererkit::RosterDataModel::SubscriptionType;

class ChatStartupProsody : public apptest::ChatProsodyFixture {};

TEST_F(ChatStartupProsody, StartsFromTheServiceObjectAndKeepsTheRosterInLine) {
    settings->rosterAckSetting.setWrappedValue(framework::RosterAckSetting::no);
    launch();
    ASSERT_TRUE(pumpUntil([&] { return engineHandler->connected() && errors->value(app::AppErrorStateStore::Key::xmpp) ==
                                                                          AppErrorState::ok; }))
        << prosody->logTail();
    // The start-up logs its success after the engine's connect report.
    EXPECT_TRUE(pumpUntil([&] { return capture->count("Chat init success") == 1; }));
    const auto repository = std::filesystem::path(framework::ChatDatabasePaths::appRepositoryDBPath(std::string("bob")));

    // With "no", dave's request stays unanswered.
    EXPECT_EQ(subscribeFrom("dave", 3), 1);
    EXPECT_EQ(capture->count("Subscription Request"), 1);
    EXPECT_FALSE(hasKinds("dave@" + prosody->domain(), {Kind::incomingSubscribed}));

    // With "colleagues", a user whose name starts with the own context at
    // the own server (compared without case) is accepted, another is not.
    ASSERT_TRUE(prosody->registerUser("carl", "pw-carl"));
    ASSERT_TRUE(prosody->registerUser("eve", "pw-eve"));
    framework::AuthInfo info;
    info.context = "car";
    info.imServer = "LOCALHOST";
    ASSERT_TRUE(keychain->setAuthInfo(info).ok());
    settings->rosterAckSetting.setWrappedValue(framework::RosterAckSetting::colleagues);
    EXPECT_EQ(subscribeFrom("eve", 3), 1);
    EXPECT_FALSE(hasKinds("eve@" + prosody->domain(), {Kind::incomingSubscribed}));
    EXPECT_EQ(subscribeFrom("carl", 20, true), 0);
    EXPECT_TRUE(pumpUntil([&] {
        return hasKinds("carl@" + prosody->domain(), {Kind::incomingSubscribed, Kind::outgoingSubscribed});
    })) << prosody->logTail();

    // With "all" it is accepted, and the user subscribes back; alice's
    // client accepts that.
    settings->rosterAckSetting.setWrappedValue(framework::RosterAckSetting::all);
    EXPECT_EQ(subscribeFrom("alice", 20, true), 0);
    EXPECT_TRUE(pumpUntil([&] { return hasKinds(alice(), {Kind::incomingSubscribed, Kind::outgoingSubscribed}); }))
        << prosody->logTail();

    // A speed-dial key with a chat address puts it on the roster.
    ASSERT_TRUE(prosody->registerUser("carol", "pw-carol"));
    const std::string carol = "carol@" + prosody->domain();
    framework::Kurzwahl::LocalSerializationModel key;
    key.name = "Carol";
    key.number = "12";
    key.imAddress = carol;
    manager->kurzwahlManager().setLastCachedKurzwahl(std::vector<framework::Kurzwahl::Ptr>{framework::Kurzwahl::make(key)});
    EXPECT_TRUE(pumpUntil([&] { return engineHandler->getRosterItem(carol).has_value(); })) << prosody->logTail();
    auto item = engineHandler->getRosterItem(carol);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->name, std::optional<std::string>("Carol"));
    // The key asked carol for her presence; her client, signing in later,
    // finds the request and grants it (and asks back, which the setting
    // "all" grants): subscribed both ways.
    EXPECT_TRUE(pumpUntil([&] { return hasKinds(carol, {Kind::outgoingRequest}); }, std::chrono::seconds(5)))
        << dazererkit::desc(engineHandler->getRosterItem(carol)->subscriptionType());
    EXPECT_EQ(subscribeFrom("carol", 20, true), 0);
    EXPECT_TRUE(pumpUntil([&] { return hasKinds(carol, {Kind::incomingSubscribed, Kind::outgoingSubscribed}); }))
        << prosody->logTail();

    // Removing the chat data without the messages keeps the repository file.
    ASSERT_TRUE(std::filesystem::exists(repository)) << repository;
    chat->shutdownImAndRemove(std::string("bob"), false);
    EXPECT_TRUE(std::filesystem::exists(repository));
    EXPECT_FALSE(engineHandler->started());
    chat->shutdownImAndRemove(std::string("bob"), true);
    EXPECT_FALSE(std::filesystem::exists(repository));
}

}  // namespace

namespace {

// The keychain still holds the chat password the server no longer takes:
// the engine's start is refused, the start-up reloads the authentication
// info, which brings the new one, and the second start signs in with it.
TEST_F(ChatStartupProsody, RefusedLoginReloadsTheAuthInfoAndStartsAgain) {
    ASSERT_TRUE(keychain->setImUserData(std::make_shared<framework::IMUserData>("localhost", "bob", "old-pw")).ok());
    ASSERT_TRUE(apptest::route("GET", "/api/v1/auth-info", 200, apptest::chatAuthInfoAnswer("pw-bob")));
    launch();
    ASSERT_TRUE(pumpUntil([&] {
        return engineHandler->connected() && errors->value(app::AppErrorStateStore::Key::xmpp) == AppErrorState::ok;
    })) << chatLines();
    EXPECT_EQ(keychain->imUserData()->password, "pw-bob");
    EXPECT_EQ(capture->count("Chat error. will load auth and retry."), 1);
    EXPECT_EQ(capture->count("Will Now Init Chat."), 2);
}

// The reload brings the same refused password: the second start fails too,
// the chat state becomes error and no further start follows.
TEST_F(ChatStartupProsody, UnchangedRefusedPasswordIsTriedTwiceThenReported) {
    ASSERT_TRUE(keychain->setImUserData(std::make_shared<framework::IMUserData>("localhost", "bob", "old-pw")).ok());
    ASSERT_TRUE(apptest::route("GET", "/api/v1/auth-info", 200, apptest::chatAuthInfoAnswer("old-pw")));
    launch();
    ASSERT_TRUE(pumpUntil([&] { return capture->count("Result for IM Regsiter with MHError Error: ") == 1; }))
        << chatLines();
    EXPECT_EQ(errors->value(app::AppErrorStateStore::Key::xmpp), AppErrorState::error);
    pumpUntil([] { return false; }, std::chrono::seconds(4));
    EXPECT_EQ(capture->count("Will Now Init Chat."), 2);
    EXPECT_FALSE(engineHandler->connected());
}

}  // namespace

namespace {

// Removing the chat data logs the engine off with this device taken out of
// the account's device list at the server; the next start of the chat
// publishes a new device.
TEST_F(ChatStartupProsody, RemovalTakesTheDeviceOffTheServerList) {
    launch();
    ASSERT_TRUE(pumpUntil([&] {
        return engineHandler->connected() && errors->value(app::AppErrorStateStore::Key::xmpp) == AppErrorState::ok;
    })) << chatLines();
    auto serverDeviceList = [&] {
        testsupport::ChildProcess::Options o;
        o.program = testsupport::python3().string();
        o.args = {testsupport::supportFile("xmpp_read_node.py").string(), "--port", std::to_string(prosody->port()),
                  "--ca", prosody->caFile().string(), "--jid", bob() + "/tool", "--password", "pw-bob", "--node",
                  "eu.siacs.conversations.axolotl.devicelist", "--timeout", "15"};
        auto finished = testsupport::ChildProcess::run(o, std::chrono::seconds(30));
        if (!finished || finished->exitStatus != 0) return std::string("(no answer)");
        return finished->process->stdoutText();
    };
    const auto device = engineHandler->ownDeviceInfo();
    ASSERT_TRUE(device && device->deviceId);
    const auto before = serverDeviceList();
    EXPECT_NE(before.find(*device->deviceId), std::string::npos) << before;

    chat->shutdownImAndRemove(std::string("bob"), false);
    EXPECT_FALSE(engineHandler->started());
    const auto after = serverDeviceList();
    EXPECT_NE(after, "(no answer)");
    EXPECT_EQ(after.find(*device->deviceId), std::string::npos) << after;
}

}  // namespace
