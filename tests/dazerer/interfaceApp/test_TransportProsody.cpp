// The engine's transport under the real XMPP client on prosody: a contact
// (slixmpp) with whom no session exists publishes a device list, which
// reaches the application as a type 1 notification with the contact's name,
// on the client's receive thread; the contact's presence arrives as type 0.
#include <gtest/gtest.h>

#include <thread>

#include "EngineFixture.h"
#include "XmppTestSupport.h"
#include "dazerer/ChatMainImpl.h"
#include "dazerer/XmppConstants.h"
#include "dazerer/interfaceApp/XmppTransport.h"

using namespace duzi;
using namespace std::chrono_literals;

namespace {

using xmpptest::peers;

// Registered while globals are initialised, hence before the tests run; the variable exists so
// that the call can be an initialiser. GoogleTest owns the environment and deletes it.
const auto* const transportEnvironment = ::testing::AddGlobalTestEnvironment(
    new xmpptest::ProsodyEnvironment({"anna", "peer"}, testsupport::ProsodyServer::Options{}));

// Takes the domain from the running server, so it may be called only once the environment is up,
// as in SetUp and the test body, not in a global initialiser.
std::string accountJid(const std::string& user)
{
    return user + "@" + peers().server->domain();
}

class TransportProsodyTest : public enginetest::EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // A fatal failure here ends SetUp and GoogleTest then skips the test body; TearDown still
        // runs, with client_ null.
        ASSERT_TRUE(peers().server) << "prosody did not start";
        engine_ = makeEngine(true, accountJid("anna"));
        engine_->ownDeviceId_ = "101";
        // The transport has to exist before the client, which is constructed with a plain pointer
        // to it.
        engine_->transport_ = std::make_unique<XmppTransport>(engine_.get());
        auto client = std::make_unique<ChatMainImpl>(engine_->transport_.get());
        client->setJidName(accountJid("anna") + "/desk", "pw-anna");
        client->setServerName(peers().server->host());
        client->setPortNumber(peers().server->port());
        client->setTrustedCaFile(peers().server->caFile().string());
        // Kept before the move, because the local pointer is null afterwards. The engine owns the
        // client from then on.
        client_ = client.get();
        engine_->xmppClient_ = std::move(client);
        // Started last, when name, server, port and CA file are set and the engine already holds
        // both transport and client.
        ASSERT_EQ(SUCCESS, client_->startClient());
    }
    void TearDown() override
    {
        // Null when SetUp ended before the client was made. The client is stopped while engine and
        // transport still exist, since its receive thread delivers into them; only then is the
        // engine destroyed. After that client_ points to nothing valid.
        if (client_ != nullptr) {
            client_->stopClient(true);
        }
        engine_.reset();
    }

    // The first notification that satisfies match, waiting up to timeout.
    std::optional<enginetest::Notification> waitNotification(
        const std::function<bool(const enginetest::Notification&)>& match, std::chrono::milliseconds timeout = 15s)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            // Each round scans all notifications recorded so far, so one that came in before the
            // call matches too. Filters must therefore be specific enough not to accept an earlier
            // event.
            for (const auto& n : recorder_.notifications()) {
                if (match(n)) {
                    return n;
                }
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    std::unique_ptr<AppInterfaceImpl> engine_;
    ChatMainImpl* client_ = nullptr;
};

TEST_F(TransportProsodyTest, ContactsDeviceListWithoutSessionsIsTypeOneOnTheReceiveThread)
{
    const std::string peer = accountJid("peer");
    const std::string anna = accountJid("anna");
    client_->subscribeToRoster(peer, "Peer", nullptr, "hello");
    // Gives the subscription request time to reach the server before the peer signs in and answers
    // it.
    std::this_thread::sleep_for(300ms);
    // The peer approves anna's request and sends one of its own, so that the subscription can go
    // both ways once anna accepts below.
    auto friends = xmpptest::startChatPeer(peer + "/phone", "pw-peer",
                                           {"<presence to='" + anna + "' type='subscribed'/>",
                                            "<presence to='" + anna + "' type='subscribe'/>"});
    ASSERT_TRUE(friends);
    auto request = waitNotification([&](const enginetest::Notification& n) {
        return n.json.find(ST_SUBS_REQUEST) != std::string::npos && n.json.find(peer) != std::string::npos;
    });
    ASSERT_TRUE(request) << friends->logTail();
    client_->ackSubscriptionRequest(peer, true);
    // A peer that does not exit in time yields no value; -1 stands in for it and fails the
    // comparison with 0.
    EXPECT_EQ(0, friends->waitForExit(30s).value_or(-1)) << friends->logTail();

    auto presence = waitNotification([&](const enginetest::Notification& n) {
        // With exceptions off, text that is not JSON gives a discarded value, which is_object()
        // rejects, so other notifications are passed over without a throw.
        const auto json = nlohmann::json::parse(n.json, nullptr, false);
        return json.is_object() && json.contains(ST_PRESENCE) && json[ST_PRESENCE].value(ADDRESS, "") == peer;
    });
    ASSERT_TRUE(presence);
    EXPECT_EQ(0, presence->type);
    EXPECT_EQ("", presence->name);
    EXPECT_NE(std::this_thread::get_id(), presence->thread);

    // Publishes two device ids, 501 and 502, on the contact's device list node. The session before
    // has ended, so the same resource can be used again.
    auto publisher = xmpptest::startChatPeer(
        peer + "/phone", "pw-peer",
        {"<iq type='set' id='dl'><pubsub xmlns='http://jabber.org/protocol/pubsub'><publish node='" +
         OMEMO_DEVICE_LIST_NS + "'><item id='omemo-devices'><List xmlns='" + OMEMO_BASIC_NS +
         "'><device id='501'/><device id='502'/></List></item></publish></pubsub></iq>"});
    ASSERT_TRUE(publisher);
    auto list = waitNotification([&](const enginetest::Notification& n) {
        const auto json = nlohmann::json::parse(n.json, nullptr, false);
        // Asking for exactly two devices skips a list for the same contact with another count,
        // such as an empty one.
        return json.is_object() && json.contains(ST_DEV_LIST) && json[ST_DEV_LIST].value(ADDRESS, "") == peer &&
               json[ST_DEV_LIST][DEVICE_LIST].size() == 2;
    });
    ASSERT_TRUE(list) << publisher->logTail();
    // The store holds no session for 501 or 502, so the check against stored sessions reports type
    // 1.
    EXPECT_EQ(1, list->type) << "no session with either device";
    EXPECT_EQ(peer, list->name);
    // The test body runs on the main thread; a different thread id shows that the notification was
    // not delivered from there.
    EXPECT_NE(std::this_thread::get_id(), list->thread) << "the client's receive thread";
    EXPECT_EQ(0, publisher->waitForExit(30s).value_or(-1)) << publisher->logTail();
}

} // namespace
