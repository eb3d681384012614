// The message path against a real prosody, with slixmpp clients as the
// partner and as a second device of the same user: plain and OMEMO messages
// both ways, carbons, the paged archive query, device-list events and what
// is dropped as spoofed. One process-wide client: the cases run in order.
#include <algorithm>
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "XmppTestSupport.h"
#include "dazerer/ChatMainImpl.h"
#include "dazerer/Utilities.h"
#include "dazerer/XmppConstants.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/SupportFiles.h"
#include "testsupport/TestCa.h"

using namespace duzi;
using namespace std::chrono_literals;

namespace {

using xmpptest::peers;

// The initialiser runs before main, so the environment is registered in time for RUN_ALL_TESTS,
// which calls its SetUp ahead of the first case. googletest takes ownership of the object, so it
// must not be deleted here. The passwords follow from the names: "anna" signs in with "pw-anna".
const auto* const environment = ::testing::AddGlobalTestEnvironment(
    new xmpptest::ProsodyEnvironment({"anna", "peer"}, testsupport::ProsodyServer::Options{}));

// Dereferences the running server, so it may be called from a test body but not from a
// namespace-scope initialiser. Several expectations below spell out "@localhost", so they hold
// only while domain() gives "localhost".
std::string jidOf(const std::string& user)
{
    return user + "@" + peers().server->domain();
}

// Written out in full because this constant is initialised before the environment has started the
// server, when jidOf has nothing to ask.
const std::string ANNA_DESK = "anna@localhost/desk";

std::unique_ptr<testsupport::ChildProcess> startPeer(const std::string& jid, const std::string& password,
                                                     const std::vector<std::string>& stanzas, int expect = 0,
                                                     const std::string& expectFrom = {}, bool carbons = false)
{
    return xmpptest::startChatPeer(jid, password, stanzas, expect, expectFrom, carbons);
}

// The JSON lines the peer printed.
std::vector<nlohmann::json> printed(testsupport::ChildProcess& peer)
{
    std::vector<nlohmann::json> out;
    std::istringstream lines(peer.stdoutText());
    for (std::string line; std::getline(lines, line);) {
        // With exceptions switched off, a line that is no JSON yields a discarded value instead of
        // throwing, so other output of the script between its records is skipped. A bare number or
        // string parses but is no object and is skipped too.
        auto json = nlohmann::json::parse(line, nullptr, false);
        if (!json.is_discarded() && json.is_object()) {
            out.push_back(json);
        }
    }
    return out;
}

// Nothing is escaped: inner is raw XML and may hold several elements side by side, while to and id
// must be free of quotes and markup. chat("a@b", "1", "<body>x</body>") gives <message to='a@b'
// type='chat' id='1'><body>x</body></message>.
std::string chat(const std::string& to, const std::string& id, const std::string& inner)
{
    return "<message to='" + to + "' type='chat' id='" + id + "'>" + inner + "</message>";
}

// A new transport and client per case, so recorded notifications start empty. The server's
// archive, the published nodes and the captured log live on from case to case, which is why many
// checks compare a count with one taken earlier. The transport is declared first, as the client is
// given its address: members are destroyed in reverse order, so the client goes before it.
struct Messages : ::testing::Test {
    xmpptest::RecordingTransport transport;
    std::unique_ptr<ChatMainImpl> client = std::make_unique<ChatMainImpl>(&transport);

    void SetUp() override
    {
        // A fatal failure here skips the test body, but googletest still calls TearDown, so
        // stopClient also has to cope with a client that was never started.
        ASSERT_TRUE(peers().server) << "prosody did not start";
        client->setJidName(ANNA_DESK, "pw-anna");
        client->setServerName(peers().server->host());
        client->setPortNumber(peers().server->port());
        client->setTrustedCaFile(peers().server->caFile().string());
        ASSERT_EQ(SUCCESS, client->startClient());
    }
    // Also runs after a case that has already stopped the client itself, as the first one does, so
    // a second stop must do no harm.
    void TearDown() override { client->stopClient(true); }

    // Compares both ids because the one the sender chose does not land in the same field for each
    // kind of message: a plain message keeps it in XMPP_ID and may get a new MESSAGE_ID, an OMEMO
    // message has it in MESSAGE_ID with XMPP_ID empty. Returns the inner descriptor, or null after
    // the time-out, which the caller must check before it reads fields.
    nlohmann::json waitDescriptor(const std::string& xmppOrMsgId, std::chrono::milliseconds timeout = 15s)
    {
        auto note = transport.waitFor(
            [&](const nlohmann::json& j) {
                return j.contains("descriptor") && (j["descriptor"].value(XMPP_ID, "") == xmppOrMsgId ||
                                                    j["descriptor"].value(MESSAGE_ID, "") == xmppOrMsgId);
            },
            timeout);
        return note.is_null() ? note : note["descriptor"];
    }
    // Does not wait: it counts what has been recorded up to now. A zero therefore proves a drop
    // only once something sent later on the same path has arrived, or after a call that handles
    // its stanza before it returns. A descriptor that matches in both fields counts once. The
    // whole id is compared, so "arch-1" does not count "arch-10".
    int countDescriptors(const std::string& xmppOrMsgId)
    {
        int n = 0;
        for (const auto& d : transport.descriptors()) {
            n += (d.value(XMPP_ID, "") == xmppOrMsgId || d.value(MESSAGE_ID, "") == xmppOrMsgId) ? 1 : 0;
        }
        return n;
    }
};

// A complete message that passes the input checks as long as receiver and id do; cases spoil one
// part of it to reach one check. The two keys differ in their pre-key flag, so that both forms can
// be told apart at the partner. The send takes ownership, hence a new object for each call.
std::unique_ptr<OmemoMsgData_> omemoData(const std::string& receiver, const std::string& id)
{
    auto data = std::make_unique<OmemoMsgData_>();
    data->receiver = receiver;
    data->sourceDeviceId = "4711";
    data->iv = "aXZpdml2aXY=";
    data->payload = std::make_unique<std::string>("cGF5bG9hZA==");
    data->messageId = id;
    data->keys = std::make_unique<std::list<std::unique_ptr<EncryptedKey>>>();
    data->keys->push_back(std::make_unique<EncryptedKey>(EncryptedKey{"11", "a2V5MQ==", true}));
    data->keys->push_back(std::make_unique<EncryptedKey>(EncryptedKey{"12", "a2V5Mg==", false}));
    return data;
}

} // namespace

TEST_F(Messages, SendChecksItsInputBeforeAnythingIsSent)
{
    EXPECT_EQ(XMPP_CANNOT_SEND, client->sendMessage("", "x", "", "id"));
    EXPECT_EQ(XMPP_CANNOT_SEND, client->sendMessage(jidOf("peer"), "", "", "id"));
    EXPECT_EQ(XMPP_CANNOT_SEND, client->sendMessage(jidOf("peer"), "x", "", ""));
    // The address has a user and a resource but nothing between '@' and '/', so it is not empty
    // and yet names no server: a different code from that for an empty receiver.
    EXPECT_EQ(XMPP_NO_JID_NAME, client->sendMessage("anna@/x", "x", "", "id"));
    EXPECT_EQ(XMPP_CANNOT_SEND, client->sendOmemoMessage(nullptr, MSG_NORMAL));
    auto noKeys = omemoData(jidOf("peer"), "id");
    // The list object stays and only its entries go, so this reaches the check for an empty list
    // and not one for a null pointer.
    noKeys->keys->clear();
    EXPECT_EQ(XMPP_CANNOT_SEND, client->sendOmemoMessage(std::move(noKeys), MSG_NORMAL));
    EXPECT_EQ(XMPP_CANNOT_SEND, client->sendOmemoMessage(omemoData("", "id"), MSG_NORMAL));
    EXPECT_EQ(XMPP_NO_JID_NAME, client->sendOmemoMessage(omemoData("anna@/x", "id"), MSG_NORMAL));

    // Without a connection the two sends differ: sendMessage answers with the same code as for bad
    // input, sendOmemoMessage with XMPP_CONNECTION_FAILED. The last call has both faults, an empty
    // receiver and no connection, and its result shows which check runs first.
    client->stopClient(true);
    EXPECT_EQ(XMPP_CANNOT_SEND, client->sendMessage(jidOf("peer"), "x", "", "id"));
    EXPECT_EQ(XMPP_CONNECTION_FAILED, client->sendOmemoMessage(omemoData(jidOf("peer"), "id"), MSG_NORMAL));
    EXPECT_EQ(XMPP_CANNOT_SEND, client->sendOmemoMessage(omemoData("", "id"), MSG_NORMAL))
        << "the data checks come first";
}

TEST_F(Messages, PlainAndOmemoMessagesBothWays)
{
    // Three kinds of id decide what becomes of msg_id. v1 is a time-based UUID and is kept; v4 is
    // a UUID too, but its third group starts with 4, the random kind, so a new one is made;
    // "short-id" is no UUID and is replaced as well. In each case xmpp_id keeps what the sender
    // wrote.
    const std::string v1 = Utilities::generateUuidTime();
    const std::string v4 = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    const std::string omemo =
        "<encrypted xmlns='eu.siacs.conversations.axolotl'><header sid='99'><key rid='1' prekey='true'>a2V5</key>"
        "<key rid='2'>a2V5Mg==</key><iv>aXY=</iv></header><payload>cGF5</payload></encrypted>";
    // The resource ends in "_lim0", and the descriptors below must show "phone" without that
    // suffix. The peer stays until it has received three messages from anna, which are the three
    // answers sent further down, so it ends only after those sends.
    auto peer = startPeer(jidOf("peer") + "/phone_lim0", "pw-peer",
                          {chat(ANNA_DESK, v1, "<body>first words</body><subject>topic</subject>"),
                           chat(ANNA_DESK, v4, "<body>second words</body>"),
                           chat(ANNA_DESK, "short-id", "<body>third words</body>"),
                           chat(ANNA_DESK, "state-only",
                                "<composing xmlns='http://jabber.org/protocol/chatstates'/>"),
                           chat(ANNA_DESK, "omemo-1", omemo + "<body>Encrypted message</body>"),
                           chat(ANNA_DESK, "omemo-empty", omemo)},
                          3, jidOf("anna"));
    ASSERT_TRUE(peer);

    auto first = waitDescriptor(v1);
    ASSERT_FALSE(first.is_null()) << peer->logTail();
    // The whole object is compared, so an additional or missing field fails as well as a wrong
    // value.
    EXPECT_EQ(first, nlohmann::json::parse(R"({"address":"peer@localhost","address_full":"peer@localhost/phone",
        "address_cc":"","address_full_cc":"","msg_id":")" + v1 + R"(","xmpp_id":")" + v1 + R"(",
        "sibling":false,"sec":false,"content":"first words","subject":"topic"})"));
    for (const auto& id : {v4, std::string("short-id")}) {
        auto d = waitDescriptor(id);
        ASSERT_FALSE(d.is_null()) << id;
        EXPECT_NE(id, d[MESSAGE_ID]) << "not a time-based UUID: a new id";
        EXPECT_TRUE(Utilities::isUuid(d[MESSAGE_ID].get<std::string>()));
        EXPECT_EQ(id, d[XMPP_ID]);
        EXPECT_EQ("", d[SUBJECT]);
    }
    auto secure = waitDescriptor("omemo-1");
    ASSERT_FALSE(secure.is_null());
    // The id of an OMEMO message is taken over as msg_id although "omemo-1" is no UUID, and
    // xmpp_id stays empty. The payload goes unchanged into content and the readable body into
    // xmpp_content. A key without a prekey attribute comes out with o_pre false.
    EXPECT_EQ(secure, nlohmann::json::parse(R"({"address":"peer@localhost","address_full":"peer@localhost/phone",
        "address_cc":"","address_full_cc":"","msg_id":"omemo-1","xmpp_id":"","sibling":false,"sec":true,
        "content":"cGF5","xmpp_content":"Encrypted message","o_src_id":"99","o_iv":"aXY=",
        "o_keys":[{"o_pre":true,"o_rid":"1","o_k_d":"a2V5"},{"o_pre":false,"o_rid":"2","o_k_d":"a2V5Mg=="}]})"));
    auto emptyBody = waitDescriptor("omemo-empty");
    ASSERT_FALSE(emptyBody.is_null()) << "an OMEMO message is passed on without a body";
    EXPECT_EQ("", emptyBody[XMPP_CONTENT]);
    // The chat state was sent before both OMEMO messages, and one stream keeps its order, so a
    // zero at this point means it was passed over and not that it is still on its way.
    EXPECT_EQ(0, countDescriptors("state-only"));

    // Answers: plain with and without subject, OMEMO message and command.
    ASSERT_EQ(SUCCESS, client->sendMessage(jidOf("peer"), "plain answer", "re", "answer-1"));
    ASSERT_EQ(SUCCESS, client->sendOmemoMessage(omemoData(jidOf("peer"), "answer-2"), MSG_NORMAL));
    ASSERT_EQ(SUCCESS, client->sendOmemoMessage(omemoData(jidOf("peer"), "answer-3"), MSG_SYNC));
    // Waiting for the exit comes before reading the output, so that the peer's lines are complete.
    // An empty result of the wait turns into -1 and fails like a bad exit code.
    ASSERT_EQ(0, peer->waitForExit(30s).value_or(-1)) << peer->logTail();
    std::map<std::string, nlohmann::json> got;
    for (auto& m : printed(*peer)) {
        // Keyed by id so that the checks do not depend on the order of arrival. A repeated id
        // would overwrite its predecessor, so three entries mean three different ids. The size is
        // asserted first because looking up an absent id would quietly insert a null value.
        got[m["id"]] = m;
    }
    ASSERT_EQ(3u, got.size()) << peer->stdoutText();
    EXPECT_EQ("plain answer", got["answer-1"]["body"]);
    EXPECT_EQ("re", got["answer-1"]["subject"]);
    EXPECT_EQ("chat", got["answer-1"]["type"]);
    EXPECT_FALSE(got["answer-1"]["store"]);
    EXPECT_FALSE(got["answer-1"].contains("encrypted"));
    EXPECT_EQ("Encrypted message", got["answer-2"]["body"]);
    EXPECT_TRUE(got["answer-2"]["store"]);
    EXPECT_EQ(got["answer-2"]["encrypted"], nlohmann::json::parse(R"({"sid":"4711","iv":"aXZpdml2aXY=",
        "payload":"cGF5bG9hZA==","keys":[{"rid":"11","prekey":"true","data":"a2V5MQ=="},
        {"rid":"12","prekey":null,"data":"a2V5Mg=="}]})"));
    // The send type shows in the readable body: MSG_NORMAL gave "Encrypted message" for answer-2,
    // MSG_SYNC gives "Encrypted command" here.
    EXPECT_EQ("Encrypted command", got["answer-3"]["body"]);
}

// A plain and an encrypted message to an address the server has no user
// for come back as errors: each is reported as a refused send under the id
// the send gave it; a partner's own message goes on as before.
TEST_F(Messages, AMessageTheServerRefusesIsReportedUnderItsId)
{
    // The domain is the server's own and only the user is unknown, so the refusal comes from this
    // server and needs no connection to another one.
    const std::string nobody = "nobody@" + peers().server->domain();
    const std::string plainId = Utilities::generateUuidTime();
    const std::string omemoId = Utilities::generateUuidTime();
    // SUCCESS says that the stanza was handed over, not that it was accepted: the refusal comes
    // back later as a stanza of its own and is met in the loop below through messageReport.
    ASSERT_EQ(SUCCESS, client->sendMessage(nobody, "into the void", "", plainId));
    ASSERT_EQ(SUCCESS, client->sendOmemoMessage(omemoData(nobody, omemoId), MSG_NORMAL));
    for (const auto& id : {plainId, omemoId}) {
        const auto note = transport.waitFor(
            [&](const nlohmann::json& j) { return j.contains("report") && j["report"].value("msg_id", "") == id; });
        ASSERT_FALSE(note.is_null()) << id;
        EXPECT_EQ(note["code"], XMPP_CANNOT_SEND);
        EXPECT_EQ(note["report"], nlohmann::json::parse(R"({"address":")" + nobody + R"(","msg_id":")" + id +
                                                        R"(","msg_type":0,"status_code":)" +
                                                        std::to_string(XMPP_CANNOT_SEND) + "}"));
        EXPECT_EQ(countDescriptors(id), 0) << "an error is no received message";
    }
}

TEST_F(Messages, CarbonsOfTheUsersOtherDevice)
{
    // Signs in as a second resource of anna with carbons on and waits for one message from the
    // peer. That message is sent only in the second half of this case, so the phone stays online
    // until then, which the carbon of a received message needs.
    auto phone = startPeer(jidOf("anna") + "/phone", "pw-anna",
                           {chat(jidOf("peer"), "from-phone", "<body>sent on the phone</body>")}, 1, jidOf("peer"),
                           true);
    ASSERT_TRUE(phone);
    auto sent = waitDescriptor("from-phone");
    ASSERT_FALSE(sent.is_null()) << phone->logTail();
    EXPECT_TRUE(sent[SIBLING_DEVICE]);
    // For a message the user sent from another device, the address fields name that device, and
    // the partner it went to stands in the _CC fields. Without the _CC pair the message could not
    // be put into the right conversation.
    EXPECT_EQ(jidOf("anna"), sent[ADDRESS]);
    EXPECT_EQ(jidOf("anna") + "/phone", sent[ADDRESS_FULL]);
    EXPECT_EQ(jidOf("peer"), sent[ADDRESS_CC]);
    EXPECT_EQ(jidOf("peer"), sent[ADDRESS_FULL_CC]);

    auto peer = startPeer(jidOf("peer") + "/tab", "pw-peer",
                          {chat(jidOf("anna") + "/phone", "to-phone", "<body>for the phone</body>")});
    ASSERT_TRUE(peer);
    // The message is addressed to the phone's full JID, so this client sees it only as a carbon.
    // It still counts as the partner's message: no sibling flag, the peer as address and empty _CC
    // fields, the same as if it had come here directly.
    auto received = waitDescriptor("to-phone");
    ASSERT_FALSE(received.is_null()) << peer->logTail();
    EXPECT_FALSE(received[SIBLING_DEVICE]);
    EXPECT_EQ(jidOf("peer"), received[ADDRESS]);
    EXPECT_EQ("", received[ADDRESS_CC]);
    EXPECT_EQ("", received[ADDRESS_FULL_CC]);
    EXPECT_EQ(0, phone->waitForExit(30s).value_or(-1)) << phone->logTail();
    EXPECT_EQ(0, peer->waitForExit(30s).value_or(-1)) << peer->logTail();
}

TEST_F(Messages, SpoofedCarbonsAndArchiveResultsAreDropped)
{
    // A template whose id is replaced for each use, so that every forged message can be counted by
    // itself. The search below includes the quotes, which makes it hit the four characters 'ID'
    // and nothing else in the text.
    const std::string forwarded = "<forwarded xmlns='urn:xmpp:forward:0'><message from='anna@localhost/phone' "
                                  "to='peer@localhost' type='chat' id='ID'><body>never said</body></message>"
                                  "</forwarded>";
    auto with = [&](const std::string& id) {
        std::string f = forwarded;
        f.replace(f.find("'ID'"), 4, "'" + id + "'");
        return f;
    };
    // Through the network: prosody passes the peer's fake carbon on.
    auto peer = startPeer(jidOf("peer") + "/x", "pw-peer",
                          {"<message to='" + ANNA_DESK + "' type='chat'><sent xmlns='urn:xmpp:carbons:2'>" +
                               with("net-spoof") + "</sent></message>",
                           chat(ANNA_DESK, "net-after", "<body>marker</body>")});
    ASSERT_TRUE(peer);
    ASSERT_FALSE(waitDescriptor("net-after").is_null()) << peer->logTail();
    EXPECT_EQ(0, countDescriptors("net-spoof"));

    const std::string to = " to='" + ANNA_DESK + "'";
    // Three ways to be refused: a carbon from a contact, an archive result from a contact, and an
    // archive result without a sender, which passes as the own server's but names a query that is
    // not open. SUCCESS is returned for a dropped stanza too, so the counts below are what shows
    // the drop.
    for (const auto& xml : {
             "<message from='peer@localhost/x'" + to + " type='chat'><sent xmlns='urn:xmpp:carbons:2'>" +
                 with("raw-carbon") + "</sent></message>",
             "<message from='peer@localhost'" + to + "><result xmlns='urn:xmpp:mam:2' queryid='q' id='1'>" +
                 with("raw-archive-foreign") + "</result></message>",
             "<message" + to + "><result xmlns='urn:xmpp:mam:2' queryid='unknown' id='2'>" +
                 with("raw-archive-unknown") + "</result></message>",
         }) {
        ASSERT_EQ(SUCCESS, client->processReceivedRawXml(xml));
    }
    // The own server's carbon is taken.
    ASSERT_EQ(SUCCESS, client->processReceivedRawXml("<message from='anna@localhost'" + to +
                                                     " type='chat'><sent xmlns='urn:xmpp:carbons:2'>" +
                                                     with("raw-own") + "</sent></message>"));
    EXPECT_EQ(1, countDescriptors("raw-own"));
    for (const char* id : {"raw-carbon", "raw-archive-foreign", "raw-archive-unknown"}) {
        EXPECT_EQ(0, countDescriptors(id)) << id;
    }
    // The lines add up from this case: net-spoof and raw-carbon make the two foreign carbons,
    // raw-archive-unknown the one without an open query, raw-archive-foreign the one foreign
    // archive result. They are lower limits because the log covers the whole run.
    EXPECT_GE(xmpptest::LogCapture::count("carbon copy from a foreign sender dropped"), 2);
    EXPECT_GE(xmpptest::LogCapture::count("archive result of no open query dropped"), 1);
    EXPECT_GE(xmpptest::LogCapture::count("archive result from a foreign sender dropped"), 1);
    EXPECT_EQ(0, peer->waitForExit(30s).value_or(-1)) << peer->logTail();
}

// A roster push counts from the own account only: one from a contact,
// through the server or handed in, neither adds nor removes anybody.
TEST_F(Messages, RosterPushesFromOthersThanTheOwnAccountAreDropped)
{
    // from is a complete attribute with its leading space, or empty. The push sent through the
    // network leaves it out, and the server puts the peer's real address there, so the client sees
    // the contact as the sender.
    auto push = [](const std::string& from, const std::string& id, const std::string& item) {
        return "<iq type='set' id='" + id + "'" + from + " to='" + ANNA_DESK +
               "'><query xmlns='jabber:iq:roster'><item jid='" + item + "' subscription='both'/></query></iq>";
    };
    auto inRoster = [&](const std::string& jid) {
        const auto names = client->getRosterListNames();
        return std::any_of(names->begin(), names->end(), [&](const auto& name) { return *name == jid; });
    };
    auto peer = startPeer(jidOf("peer") + "/x", "pw-peer",
                          {push("", "net-push", "net-evil@localhost"), chat(ANNA_DESK, "push-after", "<body>marker</body>")});
    ASSERT_TRUE(peer);
    ASSERT_FALSE(waitDescriptor("push-after").is_null()) << peer->logTail();
    ASSERT_EQ(SUCCESS, client->processReceivedRawXml(push(" from='peer@localhost/x'", "raw-push", "raw-evil@localhost")));
    ASSERT_EQ(SUCCESS, client->processReceivedRawXml(push(" from='anna@localhost'", "own-push", "own-added@localhost")));
    EXPECT_FALSE(inRoster("net-evil@localhost"));
    EXPECT_FALSE(inRoster("raw-evil@localhost"));
    EXPECT_TRUE(inRoster("own-added@localhost")) << "the own account's push was not taken";
    // An exact count over the whole run: one for net-push and one for raw-push. An earlier case
    // that causes the same line would have to be added to this number.
    EXPECT_EQ(xmpptest::LogCapture::count("a roster push from a sender other than the own account dropped"), 2);
    EXPECT_EQ(0, peer->waitForExit(30s).value_or(-1)) << peer->logTail();
}

// A message of another type than chat that holds a text is not taken, and
// its drop is logged (without its text); one without a text is no drop.
TEST_F(Messages, MessagesOfOtherTypesWithATextAreDroppedWithALine)
{
    for (const char* type : {"normal", "headline", "groupchat", "unknown"}) {
        ASSERT_EQ(SUCCESS, client->processReceivedRawXml("<message type='" + std::string(type) + "' id='typed-" + type +
                                                         "' from='peer@localhost/x' to='" + ANNA_DESK +
                                                         "'><body>typed marker</body></message>"));
        EXPECT_EQ(0, countDescriptors(std::string("typed-") + type)) << type;
    }
    ASSERT_EQ(SUCCESS, client->processReceivedRawXml("<message type='normal' id='typed-empty' from='peer@localhost/x' to='" +
                                                     ANNA_DESK + "'><x xmlns='urn:other'/></message>"));
    // One line for each of the four types above and none for the message without a body. The count
    // covers the run so far, so it also requires that no earlier case has logged such a drop.
    EXPECT_EQ(xmpptest::LogCapture::count("with a text dropped: only chat messages are taken"), 4);
    EXPECT_EQ(xmpptest::LogCapture::count("typed marker"), 0);
}

// A stanza nested past the bounds, sent by anybody and kept in the archive,
// costs that stanza alone: live and again from the archive, the connection
// stays and the message after it arrives.
TEST_F(Messages, AStanzaNestedTooDeepIsDroppedAndTheConnectionStays)
{
    // The archive is asked from one second before the case begins, so that a small difference in
    // how times are rounded cannot cut off its own messages.
    const int64_t since = Utilities::currentTimeMillis() - 1000;
    std::string nested;
    // A hundred elements inside x inside message make a stanza 102 levels deep. Each is closed
    // again, so the XML is well formed and the server passes it on; only the client's bound on the
    // depth objects.
    for (int i = 0; i < 100; ++i) nested += "<a>";
    for (int i = 0; i < 100; ++i) nested += "</a>";
    const int dropsBefore = xmpptest::LogCapture::count("past the bounds");
    auto peer = startPeer(jidOf("peer") + "/deep", "pw-peer",
                          {chat(ANNA_DESK, "deep", "<body>deep</body><x xmlns='urn:other'>" + nested + "</x>"),
                           chat(ANNA_DESK, "deep-after", "<body>marker</body>")});
    ASSERT_TRUE(peer);
    ASSERT_FALSE(waitDescriptor("deep-after").is_null()) << peer->logTail();
    EXPECT_EQ(0, peer->waitForExit(30s).value_or(-1)) << peer->logTail();
    EXPECT_EQ(xmpptest::LogCapture::count("past the bounds") - dropsBefore, 1);
    std::this_thread::sleep_for(300ms);

    // Forgets the live copies, so that the counts after the query show what came out of the
    // archive alone. They are read without a wait, which relies on queryMessages returning only
    // after its results were handed on.
    transport.clear();
    ASSERT_TRUE(client->queryMessages(since));
    EXPECT_EQ(1, countDescriptors("deep-after"));
    EXPECT_EQ(0, countDescriptors("deep"));
    // The same stanza is dropped twice, once live and once from the archive, so the difference
    // grows from 1 to 2.
    EXPECT_EQ(xmpptest::LogCapture::count("past the bounds") - dropsBefore, 2);
    EXPECT_EQ(xmpptest::LogCapture::count("dropping the connection"), 0);
    EXPECT_EQ(ChatMain::CONNECTED, client->getServerConnectionState());
}

TEST_F(Messages, DeviceListEventsOfContacts)
{
    // Three device entries test the reading: a bare id, an id with a name, and one with neither.
    // The name does not appear in the status, and the entry without an id is still passed on, with
    // an empty dev_id.
    auto event = [](const std::string& node, const std::string& root) {
        return "<message from='peer@localhost/x_lim0' to='" + ANNA_DESK +
               "' type='headline'><event xmlns='http://jabber.org/protocol/pubsub#event'><items node='" + node +
               "'><item id='omemo-devices'><" + root + "><device id='1'/><device id='2' name='n'/><device/></" +
               root + "></item></items></event></message>";
    };
    ASSERT_EQ(SUCCESS, client->processReceivedRawXml(event(OMEMO_DEVICE_LIST_NS, "List")));
    auto status = transport.waitFor([](const nlohmann::json& j) { return j.contains(ST_DEV_LIST); }, 2s);
    ASSERT_FALSE(status.is_null());
    EXPECT_EQ(status, nlohmann::json::parse(R"({"st_d_l":{"address":"peer@localhost",
        "address_full":"peer@localhost/x","devices":[{"dev_add":true,"dev_id":"1"},{"dev_add":true,"dev_id":"2"},
        {"dev_add":true,"dev_id":""}]}})"));
    EXPECT_TRUE(transport.deviceCheckOf(ST_DEV_LIST));

    transport.clear();
    // The same event with the root element in lower case: the notification still comes, but with
    // an empty device array, so the element name is matched with its case.
    ASSERT_EQ(SUCCESS, client->processReceivedRawXml(event(OMEMO_DEVICE_LIST_NS, "list")));
    status = transport.waitFor([](const nlohmann::json& j) { return j.contains(ST_DEV_LIST); }, 2s);
    ASSERT_FALSE(status.is_null());
    EXPECT_EQ(nlohmann::json::array(), status[ST_DEV_LIST][DEVICE_LIST]);
    transport.clear();
    ASSERT_EQ(SUCCESS, client->processReceivedRawXml(event("duzi.global.status", "List")));
    // Checks that nothing comes, so a passing run uses up the whole 300 ms.
    EXPECT_TRUE(transport.waitFor([](const nlohmann::json& j) { return j.contains(ST_DEV_LIST); }, 300ms).is_null());
}

TEST_F(Messages, ArchiveComesPageByPageWithoutTheOwnCopies)
{
    const int64_t since = Utilities::currentTimeMillis() - 1000;
    // Sent by this very client: its archived copy is not handed on again.
    ASSERT_EQ(SUCCESS, client->sendMessage(jidOf("peer"), "from the desk", "", "arch-desk"));
    auto phone = startPeer(jidOf("anna") + "/phone", "pw-anna",
                           {chat(jidOf("peer"), "arch-phone", "<body>from the phone</body>")});
    ASSERT_TRUE(phone);
    EXPECT_EQ(0, phone->waitForExit(30s).value_or(-1)) << phone->logTail();

    std::vector<std::string> stanzas;
    for (int i = 0; i < 45; ++i) {
        stanzas.push_back(chat(jidOf("anna"), "arch-" + std::to_string(i), "<body>number " + std::to_string(i) +
                                                                               "</body>"));
    }
    auto peer = startPeer(jidOf("peer") + "/bulk", "pw-peer", stanzas);
    ASSERT_TRUE(peer);
    // The last of the 45 is awaited, and as one stream keeps its order, the other 44 have arrived
    // by then.
    ASSERT_FALSE(waitDescriptor("arch-44").is_null()) << peer->logTail();
    EXPECT_EQ(0, peer->waitForExit(30s).value_or(-1)) << peer->logTail();
    std::this_thread::sleep_for(300ms);

    transport.clear();
    const int queriesBefore = xmpptest::LogCapture::count("prepareMessageQuery -->");
    ASSERT_TRUE(client->queryMessages(since));
    // Three queries or more show that the result was fetched in several pages. The loop after it
    // checks the seams: each of the 45 ids exactly once means that no page repeats or leaves out a
    // message.
    EXPECT_GE(xmpptest::LogCapture::count("prepareMessageQuery -->") - queriesBefore, 3);
    for (int i = 0; i < 45; ++i) {
        EXPECT_EQ(1, countDescriptors("arch-" + std::to_string(i))) << i;
    }
    EXPECT_EQ(0, countDescriptors("arch-desk")) << "this client's own copy";
    auto other = waitDescriptor("arch-phone", 1s);
    ASSERT_FALSE(other.is_null());
    EXPECT_TRUE(other[SIBLING_DEVICE]);
    EXPECT_EQ(jidOf("peer"), other[ADDRESS_CC]);
    EXPECT_EQ(jidOf("anna") + "/phone", other[ADDRESS_FULL]);

    // Closed queries take no more results.
    ASSERT_EQ(SUCCESS, client->processReceivedRawXml(
                           "<message to='" + ANNA_DESK + "'><result xmlns='urn:xmpp:mam:2' queryid='x' id='9'>"
                           "<forwarded xmlns='urn:xmpp:forward:0'><message from='peer@localhost/a' to='" +
                           ANNA_DESK + "' type='chat' id='late'><body>late</body></message></forwarded>"
                                       "</result></message>"));
    EXPECT_EQ(0, countDescriptors("late"));
}

// Looks at the log of the cases that ran before it, so its worth depends on their having run:
// started alone through a filter, it has next to nothing to search. The cases of the Pep suite
// below come later and are not covered. A text added to an earlier case needs its own entry here.
TEST(MessagesLog, HoldsNoMessageText)
{
    const std::string log = xmpptest::LogCapture::text();
    ASSERT_FALSE(log.empty());
    for (const char* text : {"first words", "second words", "plain answer", "sent on the phone", "never said",
                             "number 1", "from the desk", "cGF5bG9hZA==", "pw-anna"}) {
        EXPECT_EQ(std::string::npos, log.find(text)) << text;
    }
}

// ---- The device list and key bundles on the own PEP service ----

#include "dazerer/DhKeyPair.h"
#include "dazerer/EcCurve.h"
#include "dazerer/keymanagment/KeyProvisioning.h"
#include "dazerer/keymanagment/KeyProvisioningHost.h"
#include "dazerer/storage/SQLiteStoreConv.h"

namespace {

using Pep = Messages;

std::vector<std::string> ids(const DeviceInfoList& list)
{
    std::vector<std::string> out;
    for (const auto& d : list) {
        out.push_back(*d->devId);
    }
    return out;
}

// Own pre-key provisioning on an in-memory store, publishing through the
// real client.
class Host : public KeyProvisioningHost {
public:
    // Keeps a reference to the chat client, so a Host must not outlive it; the cases create it as
    // a local next to the fixture's client. The key is set before the store is opened. The check
    // is an EXPECT because googletest's ASSERT macros return from the function and cannot be used
    // in a constructor.
    explicit Host(ChatMain& chat) : chat_(chat)
    {
        store.setKey(std::string(32, 'k'));
        EXPECT_EQ(0, store.openStore(std::string()));
    }
    SQLiteStoreConv& getStore() override { return store; }
    bool hasXmppClient() const override { return true; }
    ChatMain& xmppClient() override { return chat_; }
    bool hasRestServer() const override { return false; }
    // hasRestServer answers false, so there is no object to return a reference to; a caller that
    // skips that question ends the program at once.
    RestKeyServer& restServer() override { std::abort(); }
    int64_t currentTimeSeconds() const override { return 1700000000; }
    SQLiteStoreConv store;

private:
    ChatMain& chat_;
};

} // namespace

// Pep is another name for the Messages fixture, which gives these cases a suite of their own with
// the same set-up. The steps build on each other: the list grows, is rewritten and is emptied at
// the end, and the first check needs an account without a list.
TEST_F(Pep, OwnDeviceListIsReadBeforeEveryWriteAndKeepsTheOtherDevices)
{
    const std::string own = jidOf("anna");
    auto [start, startError] = client->readDeviceList(own);
    ASSERT_FALSE(startError) << "no list yet is an empty list";
    ASSERT_TRUE(start->empty());

    for (const auto& [id, name, hw] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"1001", "desk", "hw-a"}, {"1002", "phone", "hw-b"}, {"1003", "", "hw-c"}}) {
        auto [requestId, error] = client->addDeviceToList(id, name, hw);
        ASSERT_FALSE(error) << id << ": " << getStanzaErrorName(error->error());
        EXPECT_FALSE(requestId.empty());
    }
    auto [list, error] = client->readDeviceList(own + "/desk");
    ASSERT_FALSE(error);
    EXPECT_EQ((std::vector<std::string>{"1001", "1002", "1003"}), ids(*list));
    EXPECT_EQ("desk", *list->front()->devName);
    EXPECT_EQ(20u, list->front()->created->size()) << *list->front()->created;
    EXPECT_EQ("hw-a", *list->front()->hwIdentifier);

    // The user's devices that ask for device-list events get the change.
    auto event = transport.waitFor(
        [&](const nlohmann::json& j) {
            // Each of the three writes can cause an event, so the size is part of the condition:
            // events with one or two devices are passed over until the complete list comes.
            return j.contains(ST_DEV_LIST) && j[ST_DEV_LIST][ADDRESS] == own && j[ST_DEV_LIST][DEVICE_LIST].size() == 3;
        },
        5s);
    ASSERT_FALSE(event.is_null());
    EXPECT_EQ("1003", event[ST_DEV_LIST][DEVICE_LIST][2][DEVICE_ID]);

    auto [again, againError] = client->addDeviceToList("1002", "phone", "hw-x");
    ASSERT_TRUE(againError);
    EXPECT_EQ(gloox::StanzaErrorTypeModify, againError->type());
    EXPECT_EQ(gloox::StanzaErrorNotAcceptable, againError->error());

    // A new device on the same hardware replaces the old one and its bundle.
    Host host(*client);
    auto identity = EcCurve::generateKeyPair(Curve25519);
    ASSERT_EQ(SUCCESS, KeyProvisioning::createInitialSet("1002", *identity, host));
    EXPECT_EQ(SUCCESS, std::get<1>(client->readKeyBundle(own, "1002")));
    // "hw-b" belongs to 1002, so 1004 takes its place: the list goes from 1001, 1002, 1003 to
    // 1001, 1003, 1004. The bundle of 1002 was readable just before, so the error afterwards shows
    // that it was removed and not that it was missing from the start.
    ASSERT_FALSE(std::get<1>(client->addDeviceToList("1004", "phone 2", "hw-b")));
    std::tie(list, error) = client->readDeviceList(own);
    EXPECT_EQ((std::vector<std::string>{"1001", "1003", "1004"}), ids(*list));
    EXPECT_EQ(NO_KEY_BUNDLE_XMPP_ERROR, std::get<1>(client->readKeyBundle(own, "1002")));

    ASSERT_FALSE(std::get<1>(client->updateDeviceList("1001", "desk renamed")));
    std::tie(list, error) = client->readDeviceList(own);
    // An update takes the entry out and appends it, so 1001 moves from the front to the end.
    // Nothing else may rely on a device's position in the list.
    EXPECT_EQ((std::vector<std::string>{"1003", "1004", "1001"}), ids(*list));
    EXPECT_EQ("desk renamed", *list->back()->devName);

    // Writes from several threads are serialised: none is lost.
    std::vector<std::thread> writers;
    // Every write reads the list, changes it and stores it whole, so two that overlap could
    // overwrite each other. Three present devices and three new ones must give six. The new ones
    // all have an empty hardware identifier, so this also shows that an empty one does not count
    // as the same hardware.
    for (const char* id : {"2001", "2002", "2003"}) {
        writers.emplace_back([this, id] { EXPECT_FALSE(std::get<1>(client->addDeviceToList(id, "w", ""))); });
    }
    for (auto& w : writers) {
        w.join();
    }
    std::tie(list, error) = client->readDeviceList(own);
    EXPECT_EQ(6u, list->size());

    for (const auto& id : ids(*list)) {
        ASSERT_FALSE(client->removeDeviceIdFromServer(id)) << id;
    }
    std::tie(list, error) = client->readDeviceList(own);
    EXPECT_FALSE(error);
    EXPECT_TRUE(list->empty());
}

TEST_F(Pep, KeyBundlesPublishedAndRead)
{
    Host host(*client);
    auto identity = EcCurve::generateKeyPair(Curve25519);
    // The first set: 100 one-time keys and a signed one, published.
    ASSERT_EQ(SUCCESS, KeyProvisioning::createInitialSet("3001", *identity, host));
    auto [bundle, code] = client->readKeyBundle(jidOf("anna"), "3001");
    ASSERT_EQ(SUCCESS, code);
    ASSERT_TRUE(bundle);
    ASSERT_TRUE(bundle->identityKey);
    EXPECT_TRUE(*bundle->identityKey == identity->getPublicKey());
    ASSERT_TRUE(bundle->signedPreKey && bundle->signedPreKey->key && bundle->signature);
    EXPECT_EQ(SUCCESS, PreKeys::verifySignedPreKey(*bundle->identityKey, *bundle->signedPreKey->key,
                                                   *bundle->signature));
    EXPECT_EQ(100u, bundle->preKeys->size());
    for (const auto& key : *bundle->preKeys) {
        EXPECT_TRUE(key->key);
    }

    EXPECT_EQ(NO_KEY_BUNDLE_XMPP_ERROR, std::get<1>(client->readKeyBundle(jidOf("anna"), "never")));
    // A null signed key and an empty list of one-time keys are accepted: the result is an error
    // object, and none is expected here.
    std::unique_ptr<PreKeys::PreKeyData> noSigned;
    auto keys = std::make_unique<PreKeys::PreKeyList>();
    EXPECT_FALSE(client->updateKeyBundle("3002", identity->getPublicKey(), noSigned, keys));
    EXPECT_TRUE(client->removeKeyBundleFromServer("never")) << "the server's error for a missing node";
    EXPECT_FALSE(client->removeKeyBundleFromServer("3001"));
}

TEST_F(Pep, ContactListsNeedASubscriptionToTheContact)
{
    auto rosterPush = [&](const std::string& user, const std::string& subscription) {
        // The push has no from attribute and is taken as coming from the own account, unlike the
        // ones with a contact's address. The ASSERT leaves only this lambda, not the test around
        // it.
        ASSERT_EQ(SUCCESS, client->processReceivedRawXml(
                               "<iq type='set' id='push-" + user + "'><query xmlns='jabber:iq:roster'><item jid='" +
                               jidOf(user) + "' subscription='" + subscription + "'/></query></iq>"));
    };
    rosterPush("fromonly", "from");
    rosterPush("toonly", "to");
    const int authBefore = transport.countHealth(HEALTH_CODE_DEVICE_LIST_READ,
                                                 "Missing authorization to read user's PEP data: ");

    auto [fromList, fromError] = client->readDeviceList(jidOf("fromonly"));
    ASSERT_TRUE(fromError) << "a contact who only sees our presence does not show us theirs";
    EXPECT_EQ(gloox::StanzaErrorForbidden, fromError->error());
    EXPECT_TRUE(fromList->empty());
    // Exactly one more health notification, for the refusal by the roster check. The same count is
    // tested again after the "to" contact, where it must not have moved: that failure comes from a
    // later step.
    EXPECT_EQ(authBefore + 1, transport.countHealth(HEALTH_CODE_DEVICE_LIST_READ,
                                                    "Missing authorization to read user's PEP data: "));

    // "to" passes the roster check; this server never granted it, so the
    // disco step fails, with an error and never as an empty list.
    auto [toList, toError] = client->readDeviceList(jidOf("toonly"));
    ASSERT_TRUE(toError);
    EXPECT_NE(gloox::StanzaErrorForbidden, toError->error());
    EXPECT_EQ(authBefore + 1, transport.countHealth(HEALTH_CODE_DEVICE_LIST_READ,
                                                    "Missing authorization to read user's PEP data: "));

    auto [unknownList, unknownError] = client->readDeviceList(jidOf("stranger"));
    ASSERT_TRUE(unknownError);
    // The transport is new for this case, so the number is absolute: one notification, for the
    // address that is not in the roster at all.
    EXPECT_EQ(1, transport.countHealth(HEALTH_CODE_DEVICE_LIST_READ, "User not in my roster: "));
}

TEST_F(Pep, GlobalStatusStoredLoadedAndSentAsPresence)
{
    const std::string own = jidOf("anna");
    // The status must lie between 1 and 3: 0 and 4 are the nearest values outside and are refused
    // before anything is stored, as the load after them still finds no item. That load reports its
    // failure in the status field, so a caller has to tell error codes from a real status.
    EXPECT_EQ(CORRUPT_DATA, client->storeGlobalStatusPep(ChatMain::CHOSEN_STATUS, 0, "x", 0));
    EXPECT_EQ(CORRUPT_DATA, client->storeGlobalStatusPep(ChatMain::CHOSEN_STATUS, 4, "x", 0));
    EXPECT_EQ(PEP_STATUS_ITEM_NOT_FOUND, client->loadGlobalStatusPep(own, false)->status);

    // An automatic status first: the chosen one becomes online.
    ASSERT_EQ(SUCCESS, client->storeGlobalStatusPep(ChatMain::AUTO_STATUS, 2, "idle", 1700000000123));
    auto loaded = client->loadGlobalStatusPep(own, false);
    EXPECT_EQ(1, loaded->status);
    EXPECT_EQ(2, loaded->autoStatus);
    EXPECT_EQ("idle", *loaded->autoMessage);
    EXPECT_EQ(1700000000123, loaded->autoValidUntil);
    EXPECT_EQ(own, *loaded->owner);

    ASSERT_EQ(SUCCESS, client->storeGlobalStatusPep(ChatMain::CHOSEN_STATUS, 3, std::string(600, 'b'), 0));
    ASSERT_EQ(SUCCESS, client->storeGlobalStatusPep(ChatMain::PHONE_STATUS, 2, "", 1700000009999));
    // The three kinds of status share one record, and a store replaces its own part alone: the
    // chosen status is now 3, the automatic one is still 2 and the phone's is added. A text of 600
    // characters is cut to 512. The resource in the address makes no difference.
    loaded = client->loadGlobalStatusPep(own + "/desk", false);
    EXPECT_EQ(3, loaded->status);
    EXPECT_EQ(std::string(512, 'b'), *loaded->statusMessage);
    EXPECT_EQ(2, loaded->autoStatus) << "kept from the earlier store";
    EXPECT_EQ(2, loaded->phoneStatus);
    EXPECT_EQ(1700000009999, loaded->phoneValidUntil);

    // The own load sends the presence once per change.
    const int before = xmpptest::LogCapture::count("PEP status changed, trigger presence change");
    client->loadGlobalStatusPep(own, true);
    client->loadGlobalStatusPep(own, true);
    EXPECT_EQ(before + 1, xmpptest::LogCapture::count("PEP status changed, trigger presence change"));
    // The status stays 3 and only the text differs, which is enough to count as a change. So four
    // loads with the flag set would still give one line for each distinct content; the three here
    // give two.
    ASSERT_EQ(SUCCESS, client->storeGlobalStatusPep(ChatMain::CHOSEN_STATUS, 3, "other text", 0));
    client->loadGlobalStatusPep(own, true);
    EXPECT_EQ(before + 2, xmpptest::LogCapture::count("PEP status changed, trigger presence change"));

    // Another user's item naming a third owner is refused.
    ASSERT_EQ(SUCCESS, client->processReceivedRawXml("<iq type='set' id='push-gs'><query xmlns='jabber:iq:roster'>"
                                                     "<item jid='" + jidOf("fromonly") +
                                                     "' subscription='from'/></query></iq>"));
    // The contact is in the roster, but with "from" as its subscription, so it sees this user and
    // not the other way round. The load returns an object all the same, with the error code as
    // status and the reason as its message.
    auto refused = client->loadGlobalStatusPep(jidOf("fromonly"), false);
    EXPECT_EQ(NOT_IN_ROSTER, refused->status);
    EXPECT_EQ(PEP_NOT_IN_ROSTER, *refused->statusMessage);
}
