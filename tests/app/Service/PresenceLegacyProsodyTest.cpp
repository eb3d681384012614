// Legacy chat clients at prosody: bob's chat service feeds its presence
// cache, which marks bob's conversation with alice while one of alice's
// signed-in clients is a legacy one. alice's clients are slixmpp peers,
// each a resource of its own: a current desktop client that stays, and a
// legacy mobile client that signs in, announces itself and signs off.
#include "ChatProsodyFixture.h"

namespace {

using namespace std::chrono_literals;
using Legacy = framework::UserConversationModel::LegacyDetectionState;

class PresenceLegacyProsody : public apptest::ChatProsodyFixture {
protected:
    std::unique_ptr<testsupport::ChildProcess> spawn(const std::string& name, std::vector<std::string> args) {
        testsupport::ChildProcess::Options o;
        o.program = testsupport::python3().string();
        o.args = std::move(args);
        o.name = name;
        auto peer = testsupport::ChildProcess::spawn(o);
        EXPECT_TRUE(peer) << (peer ? std::string() : peer.error());
        return peer ? std::move(peer).value() : nullptr;
    }
    std::vector<std::string> aliceArgs(const std::string& script, const std::string& resource) {
        return {testsupport::supportFile(script).string(), "--port", std::to_string(prosody->port()), "--ca",
                prosody->caFile().string(), "--jid", alice() + "/" + resource, "--password", "pw-alice"};
    }
    // alice's desktop client: she asks bob for his presence (bob accepts
    // every request here, and asks for hers in turn), sends him her
    // presence and stays signed in for the test.
    std::unique_ptr<testsupport::ChildProcess> aliceDesk() {
        auto args = aliceArgs("xmpp_subscriber.py", "desk");
        args.insert(args.end(), {"--target", bob(), "--pause", "120", "--timeout", "300"});
        return spawn("alice-desk", std::move(args));
    }
    // alice signed in as `resource`, announced to her subscribers (bob),
    // signing off after `stay` seconds.
    std::unique_ptr<testsupport::ChildProcess> aliceClient(const std::string& resource, int stay) {
        auto args = aliceArgs("xmpp_presence_peer.py", resource);
        args.insert(args.end(), {"--stay", std::to_string(stay), "--timeout", std::to_string(stay + 30)});
        return spawn("alice-" + resource, std::move(args));
    }
    // bob's conversation with alice, as the chat models read it.
    std::optional<Legacy> legacy() {
        auto conversation = chat->appRepository()->conversation(alice(), false);
        if (!conversation || !*conversation) return std::nullopt;
        return (*conversation)->legacyDetectionState();
    }
    bool hasResource(const std::string& resource) { return presenceCache->activeResources(alice()).count(resource) != 0; }
    // The cache's log lines, for failure messages.
    std::string cacheLines() const {
        std::string text;
        for (const auto& line : capture->lines())
            if (line.second.find("Presence") != std::string::npos || line.second.find("legacy") != std::string::npos)
                text += line.second + "\n";
        return text;
    }
};

// The legacy client's presence turns the conversation to legacy while the
// desktop client stays; its sign-off turns it back. Signed in again, it is
// legacy again until bob's chat disconnects: the reset marks it free of
// legacy clients although both resources are still listed (the reset
// keeps them for the presences that follow a reconnect).
TEST_F(PresenceLegacyProsody, ALegacyResourceMarksTheConversationUntilItSignsOffOrTheChatDisconnects) {
    settings->rosterAckSetting.setWrappedValue(framework::RosterAckSetting::all);
    launch();
    ASSERT_TRUE(pumpUntil([&] {
        return engineHandler->connected() && errors->value(app::AppErrorStateStore::Key::xmpp) == AppErrorState::ok;
    })) << chatLines();

    auto desk = aliceDesk();
    ASSERT_TRUE(desk);
    ASSERT_TRUE(pumpUntil([&] { return hasResource("/desk"); })) << cacheLines() << desk->logTail();
    EXPECT_EQ(legacy(), Legacy::noLegacyDeviceActive);
    EXPECT_FALSE(app::PresenceStateCache::isLegacyResource("/desk"));

    auto mobile = aliceClient("VelistoMobile-7", 4);
    ASSERT_TRUE(mobile);
    ASSERT_TRUE(pumpUntil([&] { return legacy() == Legacy::legacyDeviceActive; })) << cacheLines() << mobile->logTail();
    EXPECT_TRUE(hasResource("/VelistoMobile-7"));
    EXPECT_GE(capture->count("Activate legacy mode"), 1);
    // Its sign-off: the desktop client alone is left.
    ASSERT_TRUE(pumpUntil([&] { return legacy() == Legacy::noLegacyDeviceActive; })) << cacheLines() << mobile->logTail();
    EXPECT_FALSE(hasResource("/VelistoMobile-7"));
    EXPECT_TRUE(hasResource("/desk"));
    ASSERT_TRUE(pumpUntil([&] { return mobile->waitForExit(1ms).has_value(); })) << mobile->logTail();
    EXPECT_EQ(mobile->exitStatus(), 0) << mobile->logTail();

    // Signed in again.
    mobile = aliceClient("VelistoMobile-7", 120);
    ASSERT_TRUE(mobile);
    ASSERT_TRUE(pumpUntil([&] { return legacy() == Legacy::legacyDeviceActive; })) << cacheLines() << mobile->logTail();

    const auto resets = capture->count("Reset PresenceStateCache");
    chat->update(app::VelistoMessageHandler::TargetConnectionState::disconnected, false, {});
    ASSERT_TRUE(pumpUntil([&] {
        return errors->value(app::AppErrorStateStore::Key::xmpp) == AppErrorState::notLogedIn &&
               legacy() == Legacy::noLegacyDeviceActive;
    })) << chatLines();
    EXPECT_GT(capture->count("Reset PresenceStateCache"), resets);
    EXPECT_EQ(presenceCache->activeResources(alice()), (std::set<std::string>{"/VelistoMobile-7", "/desk"}));
    EXPECT_TRUE(desk->isRunning()) << desk->logTail();
}

}  // namespace
