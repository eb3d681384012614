// Another user's PEP data as a foreign client (slixmpp) publishes it, read by
// this client over real subscriptions on prosody: odd items (two bundle
// items, a lower-case "list" root, a bundle without its signature, a status
// naming another owner), a node never published, which subscription
// direction may read, and the own list that another device of the user left
// with two items. One process-wide client: the cases run in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <thread>

#include "XmppTestSupport.h"
#include "dazerer/ChatMainImpl.h"
#include "dazerer/DhKeyPair.h"
#include "dazerer/EcCurve.h"
#include "dazerer/XmppConstants.h"
#include "dazerer/util/Base64.h"
#include "testsupport/ChildProcess.h"

using namespace duzi;
using namespace std::chrono_literals;

namespace {

using xmpptest::peers;

// Initialising this constant registers the environment before the tests start, and gtest then owns
// the object, so nothing here deletes it. The names are the accounts the cases sign in with, each
// with the password "pw-" plus its name; a case that needs another user has to add it here.
const auto* const pepEnvironment = ::testing::AddGlobalTestEnvironment(
    new xmpptest::ProsodyEnvironment({"anna", "peer", "fan"}, testsupport::ProsodyServer::Options{}));

// Gives the bare address; callers append a resource such as "/pub" themselves. It dereferences the
// shared server, so call it only after SetUp has checked that prosody is running.
std::string userJid(const std::string& user)
{
    return user + "@" + peers().server->domain();
}

// gloox roster subscription states as getRosterItem reports them.
constexpr int S10N_TO = 4;
// The same right to read as S10N_TO, with a request from the contact still waiting for an answer.
// A wait for "to" therefore accepts both values.
constexpr int S10N_TO_IN = 5;
constexpr int S10N_FROM = 6;

// Joins the arguments into the stanza without escaping, so the payload must be well-formed XML and
// the names must hold no quotes. With maxItems at 0 no options are sent and the node keeps
// whatever limit it already has.
std::string publish(const std::string& id, const std::string& node, const std::string& itemId,
                    const std::string& payload, int maxItems = 0)
{
    std::string xml = "<iq type='set' id='" + id + "'><pubsub xmlns='http://jabber.org/protocol/pubsub'><publish node='" +
                      node + "'><item id='" + itemId + "'>" + payload + "</item></publish>";
    // The hidden FORM_TYPE field tells the server which form this is; without it the max_items
    // field would have no defined meaning.
    if (maxItems > 0) {
        xml += "<publish-options><x xmlns='jabber:x:data' type='submit'><field var='FORM_TYPE' type='hidden'>"
               "<value>http://jabber.org/protocol/pubsub#publish-options</value></field>"
               "<field var='pubsub#max_items'><value>" +
               std::to_string(maxItems) + "</value></field></x></publish-options>";
    }
    return xml + "</pubsub></iq>";
}

// Each call makes a new key pair and drops the private half, so the keys in a bundle are well
// formed but unrelated to one another. Base64 turns 3 bytes into 4 characters, so a 33-byte key
// takes 44 of the 128 in the buffer. The string is built from the returned length, not from a
// terminator.
std::string publicKeyText()
{
    auto pair = EcCurve::generateKeyPair(Curve25519);
    const std::string bytes = pair->getPublicKey().serialize();
    char out[128] = {};
    const size_t n = b64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, sizeof(out));
    return std::string(out, n);
}

// Leaving out the signature drops that one element and keeps the rest, so a refused read of such a
// bundle can be put down to the missing signature alone.
std::string bundle(bool withSignature)
{
    std::string xml = "<bundle xmlns='" + OMEMO_BASIC_NS + "'><signedPreKeyPublic signedPreKeyId='5'>" +
                      publicKeyText() + "</signedPreKeyPublic>";
    if (withSignature) {
        // A filler with the right length, not computed from the key: 86 characters plus two of
        // padding make 88, which is base64 for 64 bytes.
        xml += "<signedPreKeySignature>" + std::string(86, 'A') + "==</signedPreKeySignature>";
    }
    return xml + "<identityKey>" + publicKeyText() + "</identityKey><prekeys><preKeyPublic preKeyId='1'>" +
           publicKeyText() + "</preKeyPublic></prekeys></bundle>";
}

// A slixmpp client that signs in as jid, sends the stanzas in order and
// leaves once the server had a moment to handle them.
std::unique_ptr<testsupport::ChildProcess> runPeer(const std::string& jid, const std::string& password,
                                                   const std::vector<std::string>& stanzas)
{
    return xmpptest::startChatPeer(jid, password, stanzas);
}

// Signs in as anna before each case. The client holds the address of transport, so transport must
// stay declared first: members are destroyed in reverse order, and the client has to go before the
// object it reports to.
struct PeerPep : ::testing::Test {
    xmpptest::RecordingTransport transport;
    std::unique_ptr<ChatMainImpl> client = std::make_unique<ChatMainImpl>(&transport);

    void SetUp() override
    {
        // A fatal failure here makes gtest skip the body of the case, but TearDown still runs.
        ASSERT_TRUE(peers().server) << "prosody did not start";
        client->setJidName(userJid("anna") + "/desk", "pw-anna");
        client->setServerName(peers().server->host());
        client->setPortNumber(peers().server->port());
        client->setTrustedCaFile(peers().server->caFile().string());
        ASSERT_EQ(SUCCESS, client->startClient());
    }
    void TearDown() override { client->stopClient(true); }

    // Waits until the roster item of user has one of the subscriptions.
    bool waitForSubscription(const std::string& user, std::initializer_list<int> wanted)
    {
        // Up to 200 tries with 50 ms between them, so about 10 seconds before it gives up. The
        // roster changes when the server's push arrives, which no call in the test can wait for
        // directly.
        for (int i = 0; i < 200; ++i) {
            auto text = client->getRosterItem(user);
            if (text) {
                // An item without the field counts as -1, which matches none of the wanted states,
                // so the loop goes on.
                const int s10n = nlohmann::json::parse(*text, nullptr, false).value(SUBS_TYPE, -1);
                for (int w : wanted) {
                    if (s10n == w) {
                        return true;
                    }
                }
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
};

} // namespace

TEST_F(PeerPep, ToSubscriptionReadsTheContactsOddItems)
{
    const std::string peer = userJid("peer");
    // The request has to reach the server before the peer's "subscribed" does, because that stanza
    // is the answer to it. The pause below gives the server time to record it.
    client->subscribeToRoster(peer, "Peer", nullptr, "let me see");
    std::this_thread::sleep_for(300ms);
    const std::string status = "<List xmlns='" + GLOBAL_STATUS_PEP_NS + "'><Owner name='" + userJid("fan") +
                               "'/><GlobalStatus status='2'>YXdheQ==</GlobalStatus></List>";
    // The order matters for node 77: the first publish raises its limit to two items, so the
    // second item joins the first instead of replacing it. Node 78 lacks the signature, node 80 is
    // complete, and 79 is left out on purpose for the read of a missing node further down.
    auto publisher =
        runPeer(peer + "/pub", "pw-peer",
                {"<presence to='" + userJid("anna") + "' type='subscribed'/>",
                 publish("b1", OMEMO_BUNDLE_NS + ":77", "one", bundle(true), 2),
                 publish("b2", OMEMO_BUNDLE_NS + ":77", "two", bundle(true)),
                 publish("b3", OMEMO_BUNDLE_NS + ":78", "omemo-key-bundle", bundle(false)),
                 publish("b4", OMEMO_BUNDLE_NS + ":80", "omemo-key-bundle", bundle(true)),
                 publish("d1", OMEMO_DEVICE_LIST_NS, "omemo-devices",
                         "<list xmlns='" + OMEMO_BASIC_NS + "'><device id='80'/></list>"),
                 publish("s1", GLOBAL_STATUS_PEP_NS, "Global Status", status)});
    ASSERT_TRUE(publisher);
    // waitForExit yields no value when the time runs out; -1 stands in for that, so a hanging peer
    // fails here just like one that ends with an error.
    EXPECT_EQ(0, publisher->waitForExit(30s).value_or(-1)) << publisher->logTail();
    ASSERT_TRUE(waitForSubscription(peer, {S10N_TO, S10N_TO_IN})) << "peer never approved";

    // "to" lets this user read; a read takes the devices of any root element
    // (only the event path insists on "List").
    auto [list, listError] = client->readDeviceList(peer);
    ASSERT_FALSE(listError) << getStanzaErrorName(listError->error());
    ASSERT_EQ(1u, list->size());
    EXPECT_EQ("80", *list->front()->devId);

    // The contact in other spellings reads the same list, and a broken
    // address is refused; twice each, the second time from the addresses
    // the client kept parsed.
    std::string upper = peer;
    // The lambda takes unsigned char because std::toupper is undefined for negative char values.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    const struct {
        std::string address;
        bool readable;
    } spellings[] = {{upper, true}, {peer + "/phone", true}, {upper + "/Phone", true}, {"peer@", false}};
    for (int round = 0; round < 2; ++round) {
        for (const auto& spelling : spellings) {
            auto [again, againError] = client->readDeviceList(spelling.address);
            EXPECT_EQ(spelling.readable, !againError) << spelling.address << ", round " << round;
            // A refused read still returns a list, an empty one, so its size can be checked in
            // both outcomes.
            ASSERT_EQ(spelling.readable ? 1u : 0u, again->size()) << spelling.address;
            if (spelling.readable) {
                EXPECT_EQ("80", *again->front()->devId) << spelling.address;
            }
        }
    }

    // The control for the three failures below: the same peer and the same subscription, but a
    // complete bundle that arrived as a single item.
    auto [good, goodCode] = client->readKeyBundle(peer, "80");
    EXPECT_EQ(SUCCESS, goodCode);
    ASSERT_TRUE(good && good->signature && good->identityKey);
    EXPECT_EQ(1u, good->preKeys->size());

    // Two items count as damaged data, while an incomplete bundle and a node that does not exist
    // share one code. A caller cannot tell the last two apart from the result.
    EXPECT_EQ(CORRUPT_DATA, std::get<1>(client->readKeyBundle(peer, "77"))) << "two items in one bundle node";
    EXPECT_EQ(NO_KEY_BUNDLE_XMPP_ERROR, std::get<1>(client->readKeyBundle(peer, "78"))) << "no signature";
    EXPECT_EQ(NO_KEY_BUNDLE_XMPP_ERROR, std::get<1>(client->readKeyBundle(peer, "79"))) << "never published";

    // The item was published by peer but its Owner element says fan. The read compares the two and
    // reports the mismatch in the status field of the object it returns.
    auto loaded = client->loadGlobalStatusPep(peer, true);
    EXPECT_EQ(PEP_JID_MISSMATCH, loaded->status) << "the item names another owner";
}

// The reverse direction: the fan may see anna, but anna never asked to see the fan. The fan does
// publish a device list, so the failed read comes from the missing right and not from a missing
// node.
TEST_F(PeerPep, FromSubscriptionCannotReadTheContact)
{
    const std::string fan = userJid("fan");
    auto subscriber = runPeer(fan + "/pub", "pw-fan",
                              {"<presence to='" + userJid("anna") + "' type='subscribe'/>",
                               publish("d1", OMEMO_DEVICE_LIST_NS, "omemo-devices",
                                       "<List xmlns='" + OMEMO_BASIC_NS + "'><device id='90'/></List>")});
    ASSERT_TRUE(subscriber);
    // The contains test must come first, since indexing a const json object with a key it lacks is
    // undefined.
    auto request = transport.waitFor(
        [&](const nlohmann::json& j) { return j.contains(ST_SUBS_REQUEST) && j[ST_SUBS_REQUEST][ADDRESS] == fan; });
    ASSERT_FALSE(request.is_null()) << subscriber->logTail();
    client->ackSubscriptionRequest(fan, true);
    EXPECT_EQ(0, subscriber->waitForExit(30s).value_or(-1)) << subscriber->logTail();
    ASSERT_TRUE(waitForSubscription(fan, {S10N_FROM}));

    auto [list, error] = client->readDeviceList(fan);
    ASSERT_TRUE(error) << "the fan sees us, we do not see the fan";
    EXPECT_EQ(gloox::StanzaErrorForbidden, error->error());
    EXPECT_TRUE(list->empty());
    // The fan does have a roster item, as the wait above has just shown, so this code also covers
    // a contact whose subscription gives no right to read.
    EXPECT_EQ(NOT_IN_ROSTER, client->loadGlobalStatusPep(fan, false)->status);
}

TEST_F(PeerPep, OwnListWithTwoItemsFailsToReadAndAnAddThenWritesNothing)
{
    const std::string anna = userJid("anna");
    // The second element of the result is the error, and an empty one means the device was
    // written. These three entries are what a careless later write could destroy.
    for (const char* id : {"601", "602", "603"}) {
        ASSERT_FALSE(std::get<1>(client->addDeviceToList(id, "dev", std::string("hw-") + id))) << id;
    }
    // Another device of the user lets the node keep two items and adds one.
    const std::string twoItems =
        "<iq type='set' id='c1'><pubsub xmlns='http://jabber.org/protocol/pubsub#owner'><configure node='" +
        OMEMO_DEVICE_LIST_NS +
        "'><x xmlns='jabber:x:data' type='submit'><field var='FORM_TYPE' type='hidden'>"
        "<value>http://jabber.org/protocol/pubsub#node_config</value></field><field var='pubsub#max_items'>"
        "<value>2</value></field></x></configure></pubsub></iq>";
    // The phone signs in to the same account, because configuring a node is reserved for its
    // owner. The configure stanza goes first; with a limit of one, publishing "other" would push
    // out the item that holds the three devices.
    auto phone = runPeer(anna + "/phone", "pw-anna",
                         {twoItems, publish("p2", OMEMO_DEVICE_LIST_NS, "other",
                                            "<List xmlns='" + OMEMO_BASIC_NS + "'><device id='699'/></List>")});
    ASSERT_TRUE(phone);
    EXPECT_EQ(0, phone->waitForExit(30s).value_or(-1)) << phone->logTail();

    // The transport counts health reports from the start of the case, so the check below compares
    // with this value instead of expecting a fixed number.
    const int healthBefore = transport.countHealth(HEALTH_CODE_DEVICE_LIST_READ);
    auto [list, error] = client->readDeviceList(anna);
    ASSERT_TRUE(error) << "two items are no list";
    EXPECT_EQ(gloox::StanzaErrorConflict, error->error());
    EXPECT_GT(transport.countHealth(HEALTH_CODE_DEVICE_LIST_READ), healthBefore);
    // Adding a device means reading the list, extending it and writing it back. If a failed read
    // were taken for an empty list, the write would leave 604 alone and lose 601 to 603.
    EXPECT_TRUE(std::get<1>(client->addDeviceToList("604", "dev", "hw-604"))) << "no write after a failed read";
    EXPECT_TRUE(client->removeDeviceIdFromServer("601")) << "no write after a failed read";

    // Once the stray item is gone the three devices are all still there.
    auto cleaner = runPeer(anna + "/phone", "pw-anna",
                           {"<iq type='set' id='r1'><pubsub xmlns='http://jabber.org/protocol/pubsub'><retract node='" +
                            OMEMO_DEVICE_LIST_NS + "'><item id='other'/></retract></pubsub></iq>"});
    ASSERT_TRUE(cleaner);
    EXPECT_EQ(0, cleaner->waitForExit(30s).value_or(-1)) << cleaner->logTail();
    // The same call that was refused above now succeeds, because the node is back to a single item
    // and the read before the write works again.
    ASSERT_FALSE(std::get<1>(client->addDeviceToList("604", "dev", "hw-604")));
    std::tie(list, error) = client->readDeviceList(anna);
    ASSERT_FALSE(error);
    std::vector<std::string> ids;
    for (const auto& d : *list) {
        ids.push_back(*d->devId);
    }
    // The order is part of the check: a new device goes to the end. A single 604 and no 699 also
    // show that the refused calls wrote nothing and that the stray item was not merged in.
    EXPECT_EQ((std::vector<std::string>{"601", "602", "603", "604"}), ids);
}
