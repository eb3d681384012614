// Preparing, sending, receiving and delivering secure and plain messages
// between engines over the in-memory hub.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>
#include <sqlcipher/sqlite3.h>

#include "EngineHub.h"
#include "dazerer/Constants.h"
#include "dazerer/KeyMessages.h"
#include "dazerer/interfaceApp/ReceiveReports.h"
#include "dazerer/interfaceApp/StoreTransaction.h"
#include "dazerer/interfaceApp/StructuredMessage.h"
#include "dazerer/proto/OmemoHeader.pb.h"
#include "dazerer/storage/SQLiteStoreConv.h"
#include "dazerer/util/Base64.h"

namespace messageflowtest {

using namespace duzi;
using enginehub::EngineHub;
using enginehub::HubDevice;
using nlohmann::json;

namespace {

std::string descriptorTo(const std::string& address, const std::string& text, bool secure = true,
                         const std::string& msgId = generateMsgIdTime())
{
    return json{{"address", address}, {"msg_id", msgId}, {"content", text}, {"sec", secure}}.dump();
}

// Prepares and releases one message; the transport id, or 0 on failure.
uint64_t send(HubDevice& from, const std::string& descriptor, int32_t type = MSG_NORMAL,
              const std::string& attachment = "", const std::string& attributes = "")
{
    int32_t code = 1;
    auto prepared = from.engine().prepareMessage(descriptor, attachment, attributes, type, &code);
    EXPECT_EQ(SUCCESS, code) << from.engine().getErrorInfo();
    if (code != SUCCESS || prepared->size() != 1) {
        return 0;
    }
    const uint64_t id = prepared->front()->transportId;
    EXPECT_EQ(1, from.engine().doSendMessages(AppInterfaceImpl::extractTransportIds(*prepared)));
    return id;
}

std::string b64(const std::string& bytes)
{
    std::string out(bytes.size() * 2 + 4, '\0');
    out.resize(b64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out.data(), out.size()));
    return out;
}

std::string unb64(const std::string& text)
{
    std::string out(text.size(), '\0');
    out.resize(b64Decode(text.data(), text.size(), reinterpret_cast<uint8_t*>(out.data()), out.size()));
    return out;
}

// The descriptor with a flipped byte in the encrypted key of its key data.
json withFlippedKey(const std::string& descriptor)
{
    json flipped = json::parse(descriptor);
    OmemoHeader header;
    const std::string bytes = unb64(flipped["o_keys"][0]["o_k_d"]);
    EXPECT_EQ(SUCCESS, parseOmemoHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &header));
    std::string key = header.symmetrickey();
    key[3] ^= 0x01;
    header.set_symmetrickey(key);
    std::string out;
    EXPECT_EQ(SUCCESS, serializeOmemoHeader(header, &out));
    flipped["o_keys"][0]["o_k_d"] = b64(out);
    return flipped;
}

// A send job of the own account's sync messages to the sibling devices
// listed, queued as prepare queues it once released.
void queueSyncJob(HubDevice& device, uint64_t transportId, std::list<std::string> siblings)
{
    auto job = std::make_unique<CmdQueueInfo_>();
    job->command = SendMessage;
    job->text1 = device.user();
    job->text3 = generateMsgIdTime();
    job->transportMsgId = transportId | MSG_SYNC;
    job->deviceIds = std::make_unique<std::list<std::string>>();
    job->siblingDeviceIds = std::make_unique<std::list<std::string>>(std::move(siblings));
    job->toSibling = true;
    device.engine().addMsgInfoToRunQueue(std::move(job));
}

size_t tempRows(AppInterfaceImpl& engine)
{
    SQLiteStoreConv::StoredMsgList rows;
    engine.getStore().loadTempMsg(&rows);
    return rows.size();
}

size_t rawRows(AppInterfaceImpl& engine)
{
    SQLiteStoreConv::StoredMsgList rows;
    engine.getRawStore().loadReceivedRawData(&rows);
    return rows.size();
}

class MessageFlow : public ::testing::Test {
protected:
    EngineHub hub;
    HubDevice& alice = hub.addDevice("alice@hub", "1001");
    HubDevice& bob = hub.addDevice("bob@hub", "2001");

    // Sets up alice's session with bob, then has alice send texts, which the
    // hub holds.
    void sessionThenHeld(const std::vector<std::string>& texts)
    {
        ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", "session")));
        ASSERT_TRUE(bob.waitDelivered(1));
        bob.drain();
        hub.setHold(true);
        for (const auto& text : texts) {
            ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", text)));
        }
        ASSERT_TRUE(alice.waitReports(texts.size() + 1));
    }
};

} // namespace

TEST_F(MessageFlow, SecureMessagesBothWaysWithSupplementsAndReports)
{
    const std::string msgId = generateMsgIdTime();
    const uint64_t id = send(alice, descriptorTo("bob@hub", "hello bob", true, msgId), MSG_NORMAL, "{\"att\":1}",
                             "{\"attr\":2}");
    ASSERT_NE(0u, id);
    EXPECT_EQ(0u, id >> 32);
    EXPECT_EQ(1u, (id >> 4) & 15) << "one receiving device";
    ASSERT_TRUE(bob.waitDelivered(1));
    const auto got = bob.delivered().front();
    const json d = json::parse(got.descriptor);
    EXPECT_EQ("hello bob", d["content"]);
    EXPECT_EQ("alice@hub", d["address"]);
    EXPECT_EQ("1001", d["dev_id"]);
    EXPECT_EQ(msgId, d["msg_id"]);
    EXPECT_EQ(true, d["sec"]);
    EXPECT_EQ(0, d["msg_type"]);
    EXPECT_EQ("{\"att\":1}", got.attachment);
    EXPECT_EQ("{\"attr\":2}", got.attributes);
    // The stored copy goes once delivery is confirmed, a job of its own on
    // the command thread after the callback returned.
    bob.drain();
    for (int i = 0; i < 400 && tempRows(bob.engine()) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(0u, tempRows(bob.engine()));
    EXPECT_EQ(0u, rawRows(bob.engine()));

    ASSERT_TRUE(alice.waitReports(1));
    const auto report = alice.reports().front();
    EXPECT_EQ(static_cast<int64_t>(id), report.id);
    EXPECT_EQ(0, report.code);
    EXPECT_EQ("{\"address\":\"bob@hub\",\"msg_id\":\"" + msgId + "\",\"msg_type\":0,\"status_code\":0}", report.json);

    // The wire form: one key for bob's device, a pre-key message, a 16-byte IV.
    const auto sent = json::parse(hub.sent().front().descriptor);
    EXPECT_EQ(24u, sent["o_iv"].get<std::string>().size());
    EXPECT_EQ(0u, sent["content"].get<std::string>().size() % 4);
    ASSERT_EQ(1u, sent["o_keys"].size());
    EXPECT_EQ("2001", sent["o_keys"][0]["o_rid"]);
    EXPECT_EQ(true, sent["o_keys"][0]["o_pre"]);
    EXPECT_EQ(std::string::npos, hub.sent().front().descriptor.find("hello bob"));

    // Bob set up his side from the signed pre-key only and says so.
    ASSERT_EQ(1u, bob.notices().size());
    EXPECT_NE(std::string::npos, bob.notices().front().find("alice@hub/1001"));
    EXPECT_NE(std::string::npos, bob.notices().front().find("-819"));

    ASSERT_NE(0u, send(bob, descriptorTo("alice@hub", "hi alice")));
    ASSERT_TRUE(alice.waitDelivered(1));
    EXPECT_EQ("hi alice", json::parse(alice.delivered().front().descriptor)["content"]);
    ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", "second")));
    ASSERT_TRUE(bob.waitDelivered(2));
    EXPECT_EQ("second", json::parse(bob.delivered()[1].descriptor)["content"]);
    EXPECT_EQ(false, json::parse(hub.sent().back().descriptor)["o_keys"][0]["o_pre"]);

    auto devices = alice.engine().getDeviceInfo("bob@hub");
    ASSERT_EQ(1u, devices->size());
    EXPECT_EQ("2001", *devices->front()->deviceId);
    EXPECT_EQ(44u, devices->front()->identityKey->size());
    EXPECT_FALSE(devices->front()->lastEncryptionTime->empty());
    EXPECT_FALSE(devices->front()->lastDecryptionTime->empty());
    EXPECT_EQ("{\"users\":[\"alice@hub\",\"bob@hub\"]}", *alice.engine().getKnownUsers());
}

TEST_F(MessageFlow, PreparationRefusesBadDescriptorsAndTypes)
{
    struct Case {
        std::string descriptor;
        int32_t type;
        int32_t code;
        std::string info;
    };
    const std::vector<Case> cases = {
        {"not json", MSG_NORMAL, GENERIC_ERROR, ""},
        {R"({"msg_id":"x","content":"c","sec":true})", MSG_NORMAL, JS_FIELD_MISSING, "address"},
        {R"({"address":"bob@hub","content":"c","sec":true})", MSG_NORMAL, JS_FIELD_MISSING, "msg_id"},
        {R"({"address":7,"msg_id":"x","sec":true})", MSG_NORMAL, GENERIC_ERROR, ""},
        {R"({"address":"bob@hub","msg_id":"x","sec":"yes"})", MSG_NORMAL, GENERIC_ERROR, ""},
        {R"({"address":"bob@hub","msg_id":"x","sec":true})", 3, ILLEGAL_ARGUMENT, ""},
        {R"({"address":"bob@hub","msg_id":"x","sec":true})", -1, ILLEGAL_ARGUMENT, ""},
        {R"({"address":"alice@hub","msg_id":"x","sec":true})", MSG_CMD, ILLEGAL_ARGUMENT,
         "Cannot send a MSG_CMD to own account."},
        {R"({"address":"nobody@hub","msg_id":"x","sec":true})", MSG_NORMAL, NO_DEVS_FOUND,
         "No OMEMO device in XMPP OMEMO device list for user: nobody@hub"},
    };
    for (const auto& c : cases) {
        int32_t code = 0;
        auto list = alice.engine().prepareMessage(c.descriptor, "", "", c.type, &code);
        EXPECT_EQ(c.code, code) << c.descriptor << " type " << c.type;
        EXPECT_EQ(c.code, alice.engine().getErrorCode());
        EXPECT_TRUE(list->empty());
        if (!c.info.empty()) {
            EXPECT_EQ(c.info, alice.engine().getErrorInfo());
        }
    }
    // A descriptor without content is a valid secure message.
    int32_t code = 1;
    auto list = alice.engine().prepareMessage(R"({"address":"bob@hub","msg_id":"m","sec":true})", "", "", MSG_NORMAL,
                                              &code);
    EXPECT_EQ(SUCCESS, code);
    ASSERT_EQ(1u, list->size());
    EXPECT_EQ("2001", list->front()->receiverInfo);
    EXPECT_EQ(1, alice.engine().removePreparedMessages(AppInterfaceImpl::extractTransportIds(*list)));
}

TEST_F(MessageFlow, PlainMessageGoesAtOnceWithTheFixedId)
{
    int32_t code = 1;
    auto list = alice.engine().prepareMessage(descriptorTo("bob@hub", "plain hi", false, "plain-1"), "", "", MSG_NORMAL,
                                              &code);
    ASSERT_EQ(SUCCESS, code);
    ASSERT_EQ(1u, list->size());
    EXPECT_EQ(TRANSPORT_ID_NON_SECURE, list->front()->transportId);
    EXPECT_EQ("bob@hub", list->front()->receiverInfo);
    EXPECT_EQ(0, alice.engine().doSendMessages(AppInterfaceImpl::extractTransportIds(*list)));
    ASSERT_TRUE(bob.waitDelivered(1));
    const json d = json::parse(bob.delivered().front().descriptor);
    EXPECT_EQ("plain hi", d["content"]);
    EXPECT_EQ(false, d["sec"]);
}

TEST_F(MessageFlow, ReleaseAndRemoveCountOnlyWaitingJobsAndCollisionsAreRedrawn)
{
    // The random source repeats itself: the second job must still get an id
    // of its own.
    std::vector<uint64_t> words = {0x12345600, 0x12345600, 0x77777700};
    size_t next = 0;
    alice.engine().setRandomWordSource([&] { return words[std::min(next++, words.size() - 1)]; });
    hub.setHold(true);
    int32_t code = 0;
    auto first = alice.engine().prepareMessage(descriptorTo("bob@hub", "a"), "", "", MSG_NORMAL, &code);
    auto second = alice.engine().prepareMessage(descriptorTo("bob@hub", "b"), "", "", MSG_NORMAL, &code);
    ASSERT_EQ(1u, first->size());
    ASSERT_EQ(1u, second->size());
    const uint64_t a = first->front()->transportId;
    const uint64_t b = second->front()->transportId;
    EXPECT_EQ(0x12345610u, a);
    EXPECT_NE(a, b);
    EXPECT_NE(TRANSPORT_ID_NON_SECURE, b);
    EXPECT_EQ(0x77777710u, b);

    auto ids = std::make_unique<std::vector<uint64_t>>(std::vector<uint64_t>{a, 256, 999, b});
    EXPECT_EQ(2, alice.engine().doSendMessages(std::move(ids)));
    ids = std::make_unique<std::vector<uint64_t>>(std::vector<uint64_t>{a, 256, 999, b});
    EXPECT_EQ(0, alice.engine().doSendMessages(std::move(ids)));
    EXPECT_EQ(0, alice.engine().removePreparedMessages(std::make_unique<std::vector<uint64_t>>(1, a)));
    ASSERT_TRUE(alice.waitReports(2));
    EXPECT_EQ(static_cast<int64_t>(a), alice.reports()[0].id);
    EXPECT_EQ(static_cast<int64_t>(b), alice.reports()[1].id);
}

TEST_F(MessageFlow, OwnUserMessagesReachTheSiblingsAndAnEmptyJobFails)
{
    HubDevice& alice2 = hub.addDevice("alice@hub", "1002");
    // Without a session with the sibling there is no one to send to.
    int32_t code = 1;
    auto none = alice.engine().prepareMessage(descriptorTo("alice@hub", "sync"), "", "", MSG_SYNC, &code);
    EXPECT_EQ(SUCCESS, code);
    EXPECT_TRUE(none->empty());

    // A job that reaches no device reports a failure, never success.
    queueSyncJob(alice, 0x500, {});
    ASSERT_TRUE(alice.waitReports(1));
    EXPECT_EQ(NO_VALID_OMEMO_DEVICE, alice.reports()[0].code);

    // A sync job with the sibling listed sets up the session.
    queueSyncJob(alice, 0x600, {"1002"});
    ASSERT_TRUE(alice2.waitDelivered(1));
    EXPECT_EQ(2, json::parse(alice2.delivered()[0].descriptor)["msg_type"]);

    // Now a normal message to the own user goes to the sibling.
    const uint64_t id = send(alice, descriptorTo("alice@hub", "note to self"));
    ASSERT_NE(0u, id);
    EXPECT_EQ(1u, (id >> 4) & 15);
    ASSERT_TRUE(alice2.waitDelivered(2));
    EXPECT_EQ("note to self", json::parse(alice2.delivered()[1].descriptor)["content"]);
    ASSERT_TRUE(alice.waitReports(3));
    EXPECT_EQ(0, alice.reports()[2].code);

    // A message to bob carries a key for the sibling too; it arrives there as
    // a carbon.
    ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", "to bob")));
    ASSERT_TRUE(bob.waitDelivered(1));
    ASSERT_TRUE(alice2.waitDelivered(3));
    const json carbon = json::parse(alice2.delivered()[2].descriptor);
    EXPECT_EQ("to bob", carbon["content"]);
    EXPECT_EQ(true, carbon["sibling"]);
    EXPECT_EQ("bob@hub", carbon["address_cc"]);
}

TEST_F(MessageFlow, TamperedKeyDataAndPayloadAreRefusedAndTheGenuineCopyStillDecrypts)
{
    hub.setHold(true);
    ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", "first")));
    ASSERT_TRUE(alice.waitReports(1));
    ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", "tampered")));
    ASSERT_TRUE(alice.waitReports(2));
    const auto held = hub.held();
    ASSERT_EQ(2u, held.size());
    EXPECT_EQ(0, bob.engine().receiveMessage(held[0].descriptor));
    ASSERT_TRUE(bob.waitDelivered(1));

    const json flipped = withFlippedKey(held[1].descriptor);
    // A payload whose last block is cut off no longer decrypts.
    json cut = json::parse(held[1].descriptor);
    {
        std::string payload = unb64(cut["content"]);
        payload.resize(payload.size() - 1);
        cut["content"] = b64(payload);
    }
    EXPECT_EQ(0, bob.engine().receiveMessage(flipped.dump()));
    ASSERT_TRUE(bob.waitReports(1));
    EXPECT_EQ(MAC_CHECK_FAILED, bob.reports()[0].code);
    const json report = json::parse(bob.reports()[0].json);
    EXPECT_EQ("1001", report["dev_id"]);
    EXPECT_EQ(0, bob.reports()[0].id);

    EXPECT_EQ(0, bob.engine().receiveMessage(cut.dump()));
    ASSERT_TRUE(bob.waitReports(2));
    EXPECT_LT(bob.reports()[1].code, 0);
    EXPECT_NE(SUCCESS, bob.reports()[1].code);

    EXPECT_EQ(0, bob.engine().receiveMessage(held[1].descriptor));
    ASSERT_TRUE(bob.waitDelivered(2));
    EXPECT_EQ("tampered", json::parse(bob.delivered()[1].descriptor)["content"]);

    // The same message again is a duplicate and leaves the ratchet alone.
    EXPECT_EQ(0, bob.engine().receiveMessage(held[1].descriptor));
    ASSERT_TRUE(bob.waitReports(3));
    EXPECT_EQ(DUPLICATE_MESSAGE_RECEIVED, bob.reports()[2].code);
    EXPECT_EQ("Unknown", json::parse(bob.reports()[2].json)["dev_id"]);
    bob.drain();
    EXPECT_EQ(2u, bob.delivered().size());
    EXPECT_EQ(0u, rawRows(bob.engine()));
}

TEST_F(MessageFlow, RefusedSecureMessageStaysQueuedUntilTheRetryTakesIt)
{
    bob.setReceiveStatus(5);
    ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", "later")));
    ASSERT_TRUE(bob.waitReports(1));
    EXPECT_EQ(5, bob.reports()[0].code);
    const json report = json::parse(bob.reports()[0].json);
    EXPECT_EQ("Error processing plain text message.", report["status_msg"]);
    EXPECT_EQ("alice@hub", report["address"]);
    EXPECT_EQ("1001", report["dev_id"]);
    // The decrypted message waits in the temporary table; its raw row goes
    // once the job ends, refused or not, so the retry cannot decrypt it again.
    bob.drain();
    EXPECT_EQ(1u, tempRows(bob.engine()));
    EXPECT_EQ(0u, rawRows(bob.engine()));

    bob.setReceiveStatus(0);
    bob.engine().retryReceivedMessages();
    ASSERT_TRUE(bob.waitDelivered(1));
    EXPECT_EQ("later", json::parse(bob.delivered()[0].descriptor)["content"]);
    bob.drain();
    EXPECT_EQ(0u, tempRows(bob.engine()));
}

TEST_F(MessageFlow, PlainDuplicatesAndARefusedPlainMessageReturns)
{
    const std::string fixed =
        json{{"msg_id", generateMsgIdTime()}, {"address", "carol@hub"}, {"content", "plain text"}, {"sec", false}}
            .dump();
    const std::string other =
        json{{"msg_id", generateMsgIdTime()}, {"address", "carol@hub"}, {"content", "plain text"}, {"sec", false}}
            .dump();
    EXPECT_EQ(0, bob.engine().receiveMessage(fixed));
    ASSERT_TRUE(bob.waitDelivered(1));
    // Without xmpp_id and subject both use the fixed parts: a duplicate.
    EXPECT_EQ(0, bob.engine().receiveMessage(other));
    ASSERT_TRUE(bob.waitReports(1));
    EXPECT_EQ(DUPLICATE_MESSAGE_RECEIVED, bob.reports()[0].code);
    EXPECT_EQ("Unknown", json::parse(bob.reports()[0].json)["dev_id"]);
    EXPECT_EQ(fixed, bob.delivered()[0].descriptor);

    bob.setReceiveStatus(7);
    const std::string refused = json{{"msg_id", generateMsgIdTime()}, {"address", "carol@hub"},
                                     {"content", "again please"}, {"xmpp_id", "x-9"}, {"sec", false}}
                                    .dump();
    EXPECT_EQ(0, bob.engine().receiveMessage(refused));
    ASSERT_TRUE(bob.waitReports(2));
    EXPECT_EQ(7, bob.reports()[1].code);
    bob.drain();
    EXPECT_EQ(1u, rawRows(bob.engine()));
    bob.setReceiveStatus(0);
    bob.engine().retryReceivedMessages();
    ASSERT_TRUE(bob.waitDelivered(2));
    EXPECT_EQ(refused, bob.delivered()[1].descriptor);
    bob.drain();
    EXPECT_EQ(0u, rawRows(bob.engine()));
}

TEST_F(MessageFlow, TheRetryDeliversDecryptedMessagesBeforeItProcessesRawOnes)
{
    bob.setReceiveStatus(7);
    // The older message waits raw (a refused plain one), the newer one
    // decrypted (a refused secure one).
    const std::string olderRaw = json{{"msg_id", generateMsgIdTime()}, {"address", "carol@hub"},
                                      {"content", "older, raw"}, {"xmpp_id", "x-1"}, {"sec", false}}
                                     .dump();
    EXPECT_EQ(0, bob.engine().receiveMessage(olderRaw));
    ASSERT_TRUE(bob.waitReports(1));
    ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", "newer, decrypted")));
    ASSERT_TRUE(bob.waitReports(2));
    bob.drain();
    ASSERT_EQ(1u, rawRows(bob.engine()));
    ASSERT_EQ(1u, tempRows(bob.engine()));

    bob.setReceiveStatus(0);
    bob.engine().retryReceivedMessages();
    ASSERT_TRUE(bob.waitDelivered(2));
    EXPECT_EQ("newer, decrypted", json::parse(bob.delivered()[0].descriptor)["content"]);
    EXPECT_EQ(olderRaw, bob.delivered()[1].descriptor);
    bob.drain();
    EXPECT_EQ(0u, rawRows(bob.engine()));
    EXPECT_EQ(0u, tempRows(bob.engine()));
    EXPECT_EQ(2u, bob.delivered().size());
}

TEST_F(MessageFlow, ReceiveEdgeCases)
{
    hub.setHold(true);
    ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", "x")));
    ASSERT_TRUE(alice.waitReports(1));
    const json genuine = json::parse(hub.held().at(0).descriptor);

    struct Case {
        std::string name;
        std::function<void(json&)> change;
        int32_t code;  // 0: dropped without a report
    };
    const std::vector<Case> cases = {
        {"G entry first", [](json& d) { d["o_keys"].insert(d["o_keys"].begin(), json{{"o_rid", "G1"}, {"o_k_d", "AA=="}}); }, 0},
        {"command without own key", [](json& d) { d["xmpp_content"] = "Encrypted command"; d["o_keys"][0]["o_rid"] = "9"; }, 0},
        {"own device", [](json& d) { d["o_src_id"] = "2001"; }, 0},
        {"message without own key", [](json& d) { d["o_keys"][0]["o_rid"] = "9"; }, NO_KEY_DATA_FOR_DEV},
        {"no keys", [](json& d) { d.erase("o_keys"); }, CORRUPT_DATA},
        {"keys not objects", [](json& d) { d["o_keys"] = json::array({1, 2}); }, CORRUPT_DATA},
        {"msg id a number", [](json& d) { d["msg_id"] = 5; }, CORRUPT_DATA},
        {"no iv", [](json& d) { d["o_iv"] = ""; }, CORRUPT_DATA},
        {"missing content", [](json& d) { d["content"] = " "; }, CORRUPT_DATA},
        {"key entry too long", [](json& d) { d["o_keys"][0]["o_k_d"] = std::string(501, 'A'); }, CORRUPT_DATA},
        {"msg id not a uuid", [](json& d) { d["msg_id"] = "not-a-uuid"; }, CORRUPT_DATA},
    };
    size_t reports = 0;
    for (const auto& c : cases) {
        json d = genuine;
        c.change(d);
        EXPECT_EQ(0, bob.engine().receiveMessage(d.dump())) << c.name;
        bob.drain();
        if (c.code != 0) {
            ASSERT_TRUE(bob.waitReports(++reports)) << c.name;
            EXPECT_EQ(c.code, bob.reports().back().code) << c.name;
        } else {
            EXPECT_EQ(reports, bob.reports().size()) << c.name;
        }
        EXPECT_EQ(0u, rawRows(bob.engine())) << c.name;
    }
    const json notUuid = json::parse(bob.reports()[reports - 1].json);
    EXPECT_EQ("Message processing failed, msg created at: 1970-01-01T00:00:00.000Z", notUuid["status_msg"]);
    EXPECT_EQ(0, bob.engine().receiveMessage("not json"));
    bob.drain();
    EXPECT_EQ(reports, bob.reports().size());

    // 31 days after the message was made it is too old.
    const int64_t now = ::time(nullptr);
    bob.engine().setClock([now] { return now + 2678400 + 5; });
    EXPECT_EQ(0, bob.engine().receiveMessage(genuine.dump()));
    ASSERT_TRUE(bob.waitReports(++reports));
    EXPECT_EQ(OLD_MESSAGE, bob.reports().back().code);
    bob.drain();
    bob.engine().setClock([now] { return now + 2678400 - 60; });

    // After all that, the genuine message still decrypts.
    EXPECT_EQ(0, bob.engine().receiveMessage(genuine.dump()));
    ASSERT_TRUE(bob.waitDelivered(1));
}

TEST_F(MessageFlow, PreKeysAreToppedUpAfterAMessageAndTheBundleRepublished)
{
    auto& store = bob.engine().getStore();
    ASSERT_EQ(100, bob.engine().getNumPreKeys());
    // Leave 70 one-time pre-keys.
    auto published = hub.bundle("bob@hub", "2001");
    int removed = 0;
    for (const auto& key : *published->preKeys) {
        if (removed++ < 30) {
            store.removePreKey(key->keyId);
        }
    }
    ASSERT_EQ(70, bob.engine().getNumPreKeys());
    const int before = hub.bundlePublications("bob@hub", "2001");
    ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", "top up")));
    ASSERT_TRUE(bob.waitDelivered(1));
    EXPECT_EQ(100, bob.engine().getNumPreKeys());
    EXPECT_GT(hub.bundlePublications("bob@hub", "2001"), before);

    EXPECT_EQ(SUCCESS, bob.engine().newPreKeys(5));
    EXPECT_EQ(105, bob.engine().getNumPreKeys());
}

TEST_F(MessageFlow, ASupplyThatShrankWithoutAPreKeyMessageIsToppedUpAMinuteLater)
{
    const int64_t now = ::time(nullptr);
    bob.engine().setClock([now] { return now; });
    ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", "first")));
    ASSERT_TRUE(bob.waitDelivered(1));
    ASSERT_EQ(100, bob.engine().getNumPreKeys());
    auto published = hub.bundle("bob@hub", "2001");
    int removed = 0;
    for (const auto& key : *published->preKeys) {
        if (removed++ < 30) {
            bob.engine().getStore().removePreKey(key->keyId);
        }
    }
    // Messages that spend no pre-key count the supply at most once a minute.
    bob.engine().setClock([now] { return now + 30; });
    ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", "second")));
    ASSERT_TRUE(bob.waitDelivered(2));
    EXPECT_EQ(70, bob.engine().getNumPreKeys());
    bob.engine().setClock([now] { return now + 61; });
    ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", "third")));
    ASSERT_TRUE(bob.waitDelivered(3));
    EXPECT_EQ(100, bob.engine().getNumPreKeys());
}

TEST_F(MessageFlow, PrepareRenewsATwoWeekOldSignedPreKeyEvenRightAfterACheck)
{
    const int64_t now = ::time(nullptr);
    alice.engine().setClock([now] { return now; });
    ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", "first")));
    ASSERT_TRUE(bob.waitDelivered(1));
    const int32_t firstKey = hub.bundle("alice@hub", "1001")->signedPreKey->keyId;
    const int before = hub.bundlePublications("alice@hub", "1001");

    // Within the minute after a check prepare does not look again.
    alice.engine().setClock([now] { return now + 30; });
    ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", "second")));
    ASSERT_TRUE(bob.waitDelivered(2));
    EXPECT_EQ(before, hub.bundlePublications("alice@hub", "1001"));

    // Two weeks on, the next prepare makes and publishes a new signed key.
    alice.engine().setClock([now] { return now + 1209600 + 120; });
    ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", "third")));
    ASSERT_TRUE(bob.waitDelivered(3));
    EXPECT_GT(hub.bundlePublications("alice@hub", "1001"), before);
    EXPECT_NE(firstKey, hub.bundle("alice@hub", "1001")->signedPreKey->keyId);
}

TEST_F(MessageFlow, DevicesWithoutBundleAreSkippedAndReceiveErrorReportsAreCompact)
{
    HubDevice& bob2 = hub.addDevice("bob@hub", "2002");
    hub.forgetBundle("bob@hub", "2002");
    int32_t code = 1;
    auto list = alice.engine().prepareMessage(descriptorTo("bob@hub", "one"), "", "", MSG_NORMAL, &code);
    ASSERT_EQ(SUCCESS, code);
    ASSERT_EQ(1u, list->size());
    EXPECT_EQ("2001", list->front()->receiverInfo) << "bob2 has no bundle node";
    alice.engine().doSendMessages(AppInterfaceImpl::extractTransportIds(*list));
    ASSERT_TRUE(bob.waitDelivered(1));
    bob2.drain();
    EXPECT_TRUE(bob2.delivered().empty());

    EXPECT_EQ("{\"address\":\"a\",\"dev_id\":\"d\",\"msg_id\":\"m\",\"msg_type\":1,\"sqlErrorCode\":0,"
              "\"status_code\":-21,\"status_msg\":\"f\"}",
              *receiveErrorJson("a", "d", "m", "f", CORRUPT_DATA, 19, 1));
    EXPECT_EQ(19, json::parse(*receiveErrorJson("a", "d", "m", "f", DATABASE_ERROR, 19, 0))["sqlErrorCode"]);
    EXPECT_EQ(computeDupHash("ab", "c", "d", "e"), computeDupHash("a", "bc", "d", "e"));
    EXPECT_EQ(32u, computeDupHash("a", "b", "c", "d").size());
}

// Prepare reads the partner's sessions and the own devices together: every
// sibling with a session and every partner device with one (its bundle gone
// or not) gets a key, siblings first, in the same order as before.
TEST_F(MessageFlow, EverySiblingAndPartnerDeviceWithASessionGetsAKeyInOrder)
{
    HubDevice& alice3 = hub.addDevice("alice@hub", "1003");
    HubDevice& alice2 = hub.addDevice("alice@hub", "1002");
    HubDevice& bob2 = hub.addDevice("bob@hub", "2002");
    queueSyncJob(alice, 0x600, {"1003", "1002"});
    ASSERT_TRUE(alice2.waitDelivered(1));
    ASSERT_TRUE(alice3.waitDelivered(1));
    ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", "first")));
    ASSERT_TRUE(bob2.waitDelivered(1));

    // 2002 has a session now: without its bundle it still gets a key.
    hub.forgetBundle("bob@hub", "2002");
    const size_t sentBefore = hub.sent().size();
    const uint64_t id = send(alice, descriptorTo("bob@hub", "second"));
    ASSERT_NE(0u, id);
    EXPECT_EQ(4u, (id >> 4) & 15);
    ASSERT_TRUE(bob2.waitDelivered(2));
    ASSERT_TRUE(alice2.waitDelivered(3));
    ASSERT_TRUE(alice3.waitDelivered(3));
    ASSERT_GT(hub.sent().size(), sentBefore);
    const json last = json::parse(hub.sent().back().descriptor);
    std::vector<std::string> rids;
    for (const auto& key : last["o_keys"]) {
        rids.push_back(key["o_rid"]);
    }
    EXPECT_EQ((std::vector<std::string>{"1002", "1003", "2001", "2002"}), rids);
}

namespace {

// Runs SQL on the store file of an engine through a second connection
// (`keyed`: the conversation store; the raw store has no key here).
bool runOnStore(const std::string& file, const std::string& sql, bool keyed = true)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    const std::string key(32, 'k');
    if (keyed) {
        sqlite3_key(db, key.data(), static_cast<int>(key.size()));
    }
    const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

} // namespace

TEST_F(MessageFlow, AStorageFailureKeepsTheRawRowAndTheRetryDeliversOnce)
{
    const std::string file = hub.folder() + "/conv-bob@hub-2001.db";
    ASSERT_TRUE(runOnStore(file, "CREATE TRIGGER failTemp BEFORE INSERT ON TempMsg BEGIN SELECT RAISE(ABORT, 'full'); END;"));
    ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", "kept")));
    ASSERT_TRUE(bob.waitReports(1));
    EXPECT_EQ(DATABASE_ERROR, bob.reports()[0].code);
    EXPECT_EQ("Error while storing state data", json::parse(bob.reports()[0].json)["status_msg"]);
    EXPECT_TRUE(bob.delivered().empty());
    EXPECT_EQ(1u, rawRows(bob.engine()));

    ASSERT_TRUE(runOnStore(file, "DROP TRIGGER failTemp;"));
    bob.engine().retryReceivedMessages();
    ASSERT_TRUE(bob.waitDelivered(1));
    EXPECT_EQ("kept", json::parse(bob.delivered()[0].descriptor)["content"]);
    bob.drain();
    EXPECT_EQ(0u, rawRows(bob.engine()));
    bob.engine().retryReceivedMessages();
    bob.drain();
    EXPECT_EQ(1u, bob.delivered().size());
    EXPECT_EQ(1u, bob.reports().size());
}

// A received message the raw store cannot take (a full disk) is not lost, as
// the server's copy is gone: it is offered at once and at every retry until
// the application takes it, and then never again.
TEST_F(MessageFlow, AMessageTheRawStoreRefusesIsOfferedUntilTakenAndThenNoMore)
{
    const std::string raw = hub.folder() + "/raw-bob@hub-2001.db";
    ASSERT_TRUE(runOnStore(raw, "CREATE TRIGGER failRaw BEFORE INSERT ON receivedRaw BEGIN SELECT RAISE(ABORT, 'full'); END;",
                           false));
    ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", "secret")));
    ASSERT_TRUE(bob.waitDelivered(1));
    EXPECT_EQ("secret", json::parse(bob.delivered()[0].descriptor)["content"]);

    bob.setReceiveStatus(7);
    const std::string plain = json{{"msg_id", generateMsgIdTime()}, {"address", "carol@hub"}, {"content", "not lost"},
                                   {"xmpp_id", "x-full"}, {"sec", false}}
                                  .dump();
    EXPECT_EQ(0, bob.engine().receiveMessage(plain));
    ASSERT_TRUE(bob.waitReports(1));
    EXPECT_EQ(7, bob.reports()[0].code);
    bob.drain();
    EXPECT_EQ(0u, rawRows(bob.engine()));
    bob.engine().retryReceivedMessages();
    ASSERT_TRUE(bob.waitReports(2)) << "refused again, still kept";

    bob.setReceiveStatus(0);
    bob.engine().retryReceivedMessages();
    ASSERT_TRUE(bob.waitDelivered(2));
    EXPECT_EQ(plain, bob.delivered()[1].descriptor);
    bob.drain();
    bob.engine().retryReceivedMessages();
    bob.drain();
    EXPECT_EQ(2u, bob.delivered().size());
    EXPECT_EQ(2u, bob.reports().size());
}

// Messages that arrive together have their raw rows deleted as one batch;
// none is left once the queue ran empty, so a retry finds nothing to report.
TEST_F(MessageFlow, RawRowsOfABurstAreGoneOnceTheQueueIsEmpty)
{
    hub.setHold(true);
    constexpr size_t kBurst = 6;
    for (size_t i = 0; i < kBurst; ++i) {
        ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", "burst " + std::to_string(i))));
    }
    ASSERT_TRUE(alice.waitReports(kBurst));
    const auto held = hub.held();
    ASSERT_EQ(kBurst, held.size());
    for (const auto& stanza : held) {
        EXPECT_EQ(0, bob.engine().receiveMessage(stanza.descriptor));
    }
    ASSERT_TRUE(bob.waitDelivered(kBurst));
    bob.drain();
    EXPECT_EQ(0u, rawRows(bob.engine()));
    bob.engine().retryReceivedMessages();
    bob.drain();
    EXPECT_EQ(kBurst, bob.delivered().size());
    EXPECT_TRUE(bob.reports().empty());
}

// A message that arrives after a later one decrypts with a staged key. When
// its state cannot be stored, the staged key must stay with it: the retry
// decrypts it again and delivers it once.
namespace {

// Holds the stanzas alice sends to bob, then puts them into bob's raw store
// and queues them all at once, as the retry after a start does: bob's
// command thread finds them queued one behind the other.
void queueHeldAtOnce(EngineHub& hub, HubDevice& bob, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> descriptors;
    for (const auto& stanza : hub.held()) {
        descriptors.push_back(stanza.descriptor);
    }
    descriptors.insert(descriptors.end(), extra.begin(), extra.end());
    for (const auto& descriptor : descriptors) {
        int64_t sequence = 0;
        EXPECT_EQ(101, bob.engine().getRawStore().insertReceivedRawData(descriptor, "", "", &sequence));
    }
    hub.clearHeld();
    bob.engine().retryReceivedMessages();
}

} // namespace

// Messages queued behind each other are stored in one commit before the
// first is delivered; a duplicate among them and one whose storing fails
// are refused alone, the others arrive once and in order, and the failed
// one arrives once at the retry. The messages before the failed one still
// share their commit; the failed one and those behind it commit apart.
TEST_F(MessageFlow, QueuedMessagesShareOneCommitAndARefusedOneLeavesTheOthersDelivered)
{
    ASSERT_NO_FATAL_FAILURE(sessionThenHeld({"queued 0", "queued 1", "queued 2", "fails once", "queued 4"}));
    const std::string duplicate = hub.held()[1].descriptor;
    const std::string file = hub.folder() + "/conv-bob@hub-2001.db";
    ASSERT_TRUE(runOnStore(file, "CREATE TRIGGER failOne BEFORE INSERT ON TempMsg WHEN NEW.messageData LIKE "
                                 "'%fails once%' BEGIN SELECT RAISE(ABORT, 'full'); END;"));
    std::vector<size_t> pendingAtDelivery;
    bob.setOnDelivery([&] { pendingAtDelivery.push_back(tempRows(bob.engine())); });
    queueHeldAtOnce(hub, bob, {duplicate});
    bob.drain();

    const auto delivered = bob.delivered();
    std::vector<std::string> texts;
    for (size_t i = 1; i < delivered.size(); ++i) {
        texts.push_back(json::parse(delivered[i].descriptor)["content"]);
    }
    EXPECT_EQ((std::vector<std::string>{"queued 0", "queued 1", "queued 2", "queued 4"}), texts);
    // One commit stored the three before the failed one before the first was
    // handed over.
    EXPECT_EQ((std::vector<size_t>{3, 2, 1, 1}), pendingAtDelivery);
    std::vector<int32_t> codes;
    for (const auto& report : bob.reports()) {
        codes.push_back(report.code);
    }
    EXPECT_EQ((std::vector<int32_t>{DATABASE_ERROR, DUPLICATE_MESSAGE_RECEIVED}), codes);
    EXPECT_EQ(1u, rawRows(bob.engine())) << "the failed one stays for its retry";

    ASSERT_TRUE(runOnStore(file, "DROP TRIGGER failOne;"));
    bob.engine().retryReceivedMessages();
    ASSERT_TRUE(bob.waitDelivered(6));
    EXPECT_EQ("fails once", json::parse(bob.delivered()[5].descriptor)["content"]);
    bob.drain();
    bob.engine().retryReceivedMessages();
    bob.drain();
    EXPECT_EQ(6u, bob.delivered().size());
    EXPECT_EQ(0u, rawRows(bob.engine()));
    EXPECT_EQ(0u, tempRows(bob.engine()));
}

// Queues descriptors as raw rows in this order and has the retry take them
// as one group: the pending rows at each delivery, and the texts delivered
// after the session's first message.
struct Retried {
    std::vector<size_t> pendingAtDelivery;
    std::vector<std::string> texts;
};

Retried retryInOrder(HubDevice& bob, const std::vector<std::string>& order, size_t delivered)
{
    Retried out;
    for (const auto& descriptor : order) {
        int64_t sequence = 0;
        EXPECT_EQ(101, bob.engine().getRawStore().insertReceivedRawData(descriptor, "", "", &sequence));
    }
    bob.setOnDelivery([&] { out.pendingAtDelivery.push_back(tempRows(bob.engine())); });
    bob.engine().retryReceivedMessages();
    EXPECT_TRUE(bob.waitDelivered(delivered));
    bob.drain();
    bob.setOnDelivery(nullptr);
    for (size_t i = 1; i < bob.delivered().size(); ++i) {
        out.texts.push_back(json::parse(bob.delivered()[i].descriptor)["content"]);
    }
    return out;
}

// A message of a group whose key data fails its check, after the group has
// written for the messages before it, is reported once; the messages around
// it, the genuine copy among them, arrive once and in order.
TEST_F(MessageFlow, AQueuedMessageThatFailsToDecryptIsReportedOnceAndTheOthersArriveInOrder)
{
    ASSERT_NO_FATAL_FAILURE(sessionThenHeld({"queued 0", "queued 1", "queued 2", "queued 3"}));
    auto held = hub.held();
    ASSERT_EQ(4u, held.size());
    const json flipped = withFlippedKey(held[2].descriptor);
    // Queued in the order held[0], held[1], the flipped copy, held[2], held[3].
    std::vector<std::string> order{held[0].descriptor, held[1].descriptor, flipped.dump(), held[2].descriptor,
                                   held[3].descriptor};
    hub.clearHeld();
    const Retried retried = retryInOrder(bob, order, 5);
    EXPECT_EQ((std::vector<std::string>{"queued 0", "queued 1", "queued 2", "queued 3"}), retried.texts);
    ASSERT_FALSE(retried.pendingAtDelivery.empty());
    EXPECT_EQ(2u, retried.pendingAtDelivery.front()) << "the two before the failed one share their commit";
    ASSERT_EQ(1u, bob.reports().size());
    EXPECT_EQ(MAC_CHECK_FAILED, bob.reports()[0].code);
    EXPECT_EQ(0u, rawRows(bob.engine()));
    EXPECT_EQ(0u, tempRows(bob.engine()));
}

// The message id of a version 1 UUID with its time set to the start of 2020.
std::string madeIn2020(const std::string& id)
{
    // 100 ns ticks since the Gregorian calendar began.
    const uint64_t ticks = 0x01B21DD213814000ULL + 1577836800ULL * 10000000ULL;
    char head[19];
    std::snprintf(head, sizeof(head), "%08x-%04x-1%03x", static_cast<unsigned>(ticks & 0xFFFFFFFFU),
                  static_cast<unsigned>((ticks >> 32) & 0xFFFFU), static_cast<unsigned>((ticks >> 48) & 0xFFFU));
    return head + id.substr(18);
}

// Messages of a group refused for their identifier (no UUID, made too long
// ago) are refused before they write: the messages around them share one
// commit, and none is decrypted a second time.
TEST_F(MessageFlow, QueuedMessagesRefusedForTheirIdentifierLeaveTheirGroupWhole)
{
    ASSERT_NO_FATAL_FAILURE(sessionThenHeld({"queued 0", "queued 1", "queued 2"}));
    const auto held = hub.held();
    ASSERT_EQ(3u, held.size());
    json notUuid = json::parse(held[1].descriptor);
    notUuid["msg_id"] = "not-a-uuid";
    json old = json::parse(held[1].descriptor);
    old["msg_id"] = madeIn2020(old["msg_id"]);
    hub.clearHeld();
    const Retried retried =
        retryInOrder(bob, {held[0].descriptor, notUuid.dump(), held[1].descriptor, old.dump(), held[2].descriptor}, 4);
    EXPECT_EQ((std::vector<std::string>{"queued 0", "queued 1", "queued 2"}), retried.texts);
    EXPECT_EQ((std::vector<size_t>{3, 2, 1}), retried.pendingAtDelivery) << "one commit for the three";
    std::vector<int32_t> codes;
    for (const auto& report : bob.reports()) {
        codes.push_back(report.code);
    }
    EXPECT_EQ((std::vector<int32_t>{CORRUPT_DATA, OLD_MESSAGE}), codes);
    EXPECT_EQ("Message processing failed, msg created at: 2020-01-01T00:00:00.000Z",
              json::parse(bob.reports().back().json)["status_msg"]);
    EXPECT_EQ(0u, rawRows(bob.engine()));
    EXPECT_EQ(0u, tempRows(bob.engine()));
}

// The first message of a queued group sets up the session from the signed
// pre-key; the later ones take that session from it, and the set-up is
// reported once.
TEST_F(MessageFlow, AQueuedGroupThatSetsUpASessionReportsItsSignedKeyOnce)
{
    hub.setHold(true);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", "new " + std::to_string(i))));
    }
    ASSERT_TRUE(alice.waitReports(3));
    queueHeldAtOnce(hub, bob);
    ASSERT_TRUE(bob.waitDelivered(3));
    bob.drain();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ("new " + std::to_string(i), json::parse(bob.delivered()[i].descriptor)["content"]);
    }
    ASSERT_EQ(1u, bob.notices().size());
    EXPECT_NE(std::string::npos, bob.notices().front().find("-819"));
    EXPECT_TRUE(bob.reports().empty());
}

// Stored in one commit and then not taken (the state a crash right after
// the commit leaves), each message is offered again from its pending row
// and arrives once; the raw rows' retry meets the stored hashes.
TEST_F(MessageFlow, QueuedMessagesNotTakenAfterTheirCommitArriveOnceAtTheRetry)
{
    hub.setHold(true);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", "later " + std::to_string(i))));
    }
    ASSERT_TRUE(alice.waitReports(3));
    const auto held = hub.held();
    bob.setReceiveStatus(-1);
    queueHeldAtOnce(hub, bob);
    bob.drain();
    EXPECT_TRUE(bob.delivered().empty());
    EXPECT_EQ(3u, tempRows(bob.engine()));
    // The raw rows come back once more, as after a crash before their delete.
    for (const auto& stanza : held) {
        int64_t sequence = 0;
        EXPECT_EQ(101, bob.engine().getRawStore().insertReceivedRawData(stanza.descriptor, "", "", &sequence));
    }
    bob.setReceiveStatus(0);
    const size_t reportsBefore = bob.reports().size();
    bob.engine().retryReceivedMessages();
    ASSERT_TRUE(bob.waitDelivered(3));
    bob.drain();
    ASSERT_EQ(3u, bob.delivered().size());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ("later " + std::to_string(i), json::parse(bob.delivered()[i].descriptor)["content"]);
    }
    const auto reports = bob.reports();
    ASSERT_EQ(reportsBefore + 3, reports.size());
    for (size_t i = reportsBefore; i < reports.size(); ++i) {
        EXPECT_EQ(DUPLICATE_MESSAGE_RECEIVED, reports[i].code);
    }
    EXPECT_EQ(0u, tempRows(bob.engine()));
    EXPECT_EQ(0u, rawRows(bob.engine()));
}

TEST_F(MessageFlow, AStagedKeyStaysWhenTheMessageStateIsNotStored)
{
    hub.setHold(true);
    for (const char* text : {"one", "two", "three"}) {
        ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", text)));
    }
    ASSERT_TRUE(alice.waitReports(3));
    const auto held = hub.held();
    ASSERT_EQ(3u, held.size());
    EXPECT_EQ(0, bob.engine().receiveMessage(held[0].descriptor));
    EXPECT_EQ(0, bob.engine().receiveMessage(held[2].descriptor));
    ASSERT_TRUE(bob.waitDelivered(2));
    bob.drain();

    const std::string file = hub.folder() + "/conv-bob@hub-2001.db";
    ASSERT_TRUE(runOnStore(file, "CREATE TRIGGER failTemp BEFORE INSERT ON TempMsg BEGIN SELECT RAISE(ABORT, 'full'); END;"));
    EXPECT_EQ(0, bob.engine().receiveMessage(held[1].descriptor));
    ASSERT_TRUE(bob.waitReports(1));
    EXPECT_EQ(DATABASE_ERROR, bob.reports()[0].code);
    EXPECT_EQ(1u, rawRows(bob.engine()));

    ASSERT_TRUE(runOnStore(file, "DROP TRIGGER failTemp;"));
    bob.engine().retryReceivedMessages();
    ASSERT_TRUE(bob.waitDelivered(3));
    EXPECT_EQ("two", json::parse(bob.delivered()[2].descriptor)["content"]);
    bob.drain();
    EXPECT_EQ(0u, rawRows(bob.engine()));
    EXPECT_EQ(1u, bob.reports().size());
}

// The sender's ratchet state cannot be stored: the job ends before
// anything goes out (a key whose step is not stored would be used again),
// and once the store works the next message reaches bob.
TEST_F(MessageFlow, AnUnstoredRatchetStepSendsNothing)
{
    ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", "first")));
    ASSERT_TRUE(bob.waitDelivered(1));
    const std::string file = hub.folder() + "/conv-alice@hub-1001.db";
    ASSERT_TRUE(runOnStore(file, "CREATE TRIGGER failConv BEFORE UPDATE ON Conversations BEGIN SELECT RAISE(ABORT, 'full'); END;"));
    const size_t sentBefore = hub.sent().size();
    const size_t reportsBefore = alice.reports().size();
    ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", "not stored")));
    ASSERT_TRUE(alice.waitReports(reportsBefore + 1));
    EXPECT_EQ(DATABASE_ERROR, alice.reports().back().code);
    EXPECT_EQ("2001", alice.engine().getErrorInfo());
    EXPECT_EQ(sentBefore, hub.sent().size());

    ASSERT_TRUE(runOnStore(file, "DROP TRIGGER failConv;"));
    ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", "stored")));
    ASSERT_TRUE(bob.waitDelivered(2));
    EXPECT_EQ("stored", json::parse(bob.delivered()[1].descriptor)["content"]);
}

TEST_F(MessageFlow, SendSkipsADeviceWithoutBundleAndStopsAtAFailedSessionSetup)
{
    HubDevice& bob2 = hub.addDevice("bob@hub", "2002");
    HubDevice& bob3 = hub.addDevice("bob@hub", "2003");
    // The bundle of bob2 goes between preparation and sending.
    int32_t code = 1;
    auto list = alice.engine().prepareMessage(descriptorTo("bob@hub", "skip one"), "", "", MSG_NORMAL, &code);
    ASSERT_EQ(SUCCESS, code);
    EXPECT_EQ("2001|2002|2003", list->front()->receiverInfo);
    hub.forgetBundle("bob@hub", "2002");
    alice.engine().doSendMessages(AppInterfaceImpl::extractTransportIds(*list));
    ASSERT_TRUE(alice.waitReports(1));
    EXPECT_EQ(0, alice.reports()[0].code);
    EXPECT_EQ("2002", alice.engine().getErrorInfo());
    ASSERT_TRUE(bob.waitDelivered(1));
    ASSERT_TRUE(bob3.waitDelivered(1));
    bob2.drain();
    EXPECT_TRUE(bob2.delivered().empty());

    // A session set-up that fails on a device ends the job: nothing is sent.
    HubDevice& bob4 = hub.addDevice("bob@hub", "2004");
    hub.corruptSignature("bob@hub", "2004");
    const size_t sentBefore = hub.sent().size();
    list = alice.engine().prepareMessage(descriptorTo("bob@hub", "stop"), "", "", MSG_NORMAL, &code);
    ASSERT_EQ(SUCCESS, code);
    alice.engine().doSendMessages(AppInterfaceImpl::extractTransportIds(*list));
    ASSERT_TRUE(alice.waitReports(2));
    EXPECT_LT(alice.reports()[1].code, 0);
    EXPECT_EQ("2004", alice.engine().getErrorInfo());
    EXPECT_EQ(sentBefore, hub.sent().size());
    bob4.drain();
    EXPECT_TRUE(bob4.delivered().empty());
}

} // namespace messageflowtest

namespace messageflowtest {

namespace {

// Prepares the messages and releases them in one call: the command thread
// finds their send jobs queued one behind the other.
std::vector<uint64_t> releaseTogether(HubDevice& from, const std::vector<std::pair<std::string, std::string>>& messages)
{
    auto ids = std::make_unique<std::vector<uint64_t>>();
    for (const auto& [address, text] : messages) {
        int32_t code = 1;
        auto prepared = from.engine().prepareMessage(descriptorTo(address, text), "", "", MSG_NORMAL, &code);
        EXPECT_EQ(SUCCESS, code);
        if (code == SUCCESS && prepared->size() == 1) {
            ids->push_back(prepared->front()->transportId);
        }
    }
    std::vector<uint64_t> released = *ids;
    EXPECT_EQ(static_cast<int32_t>(released.size()), from.engine().doSendMessages(std::move(ids)));
    return released;
}

std::vector<int32_t> reportCodesAfter(HubDevice& device, size_t before)
{
    std::vector<int32_t> codes;
    const auto reports = device.reports();
    for (size_t i = before; i < reports.size(); ++i) {
        codes.push_back(reports[i].code);
    }
    return codes;
}

std::vector<std::string> deliveredTexts(const HubDevice& device)
{
    std::vector<std::string> texts;
    for (const auto& delivered : device.delivered()) {
        texts.push_back(json::parse(delivered.descriptor)["content"]);
    }
    return texts;
}

// While alive, every write of this process past the files' current ends
// fails (as on a full disk) instead of raising its signal.
class NoFileGrowth {
public:
    NoFileGrowth()
    {
        previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit none = previous_;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~NoFileGrowth()
    {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousSignal_);
    }
    NoFileGrowth(const NoFileGrowth&) = delete;
    NoFileGrowth& operator=(const NoFileGrowth&) = delete;

private:
    rlimit previous_{};
    void (*previousSignal_)(int) = SIG_DFL;
};

} // namespace

// Sends queued behind each other share one commit. A job whose state cannot
// be stored is reported failed alone and sends nothing; the jobs around it
// go out once each and in order, and the failed partner's session still
// works afterwards.
TEST_F(MessageFlow, QueuedSendsShareOneCommitAndAFailedJobLeavesTheOthersSent)
{
    HubDevice& carol = hub.addDevice("carol@hub", "3001");
    ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", "bob's session")));
    ASSERT_NE(0u, send(alice, descriptorTo("carol@hub", "carol's session")));
    ASSERT_TRUE(bob.waitDelivered(1));
    ASSERT_TRUE(carol.waitDelivered(1));
    alice.drain();
    const std::string file = hub.folder() + "/conv-alice@hub-1001.db";
    ASSERT_TRUE(runOnStore(file, "CREATE TRIGGER failCarol BEFORE UPDATE ON Conversations WHEN "
                                 "NEW.name = 'carol@hub' BEGIN SELECT RAISE(ABORT, 'full'); END;"));
    const size_t reportsBefore = alice.reports().size();
    const size_t sentBefore = hub.sent().size();
    releaseTogether(alice, {{"bob@hub", "one"}, {"carol@hub", "lost"}, {"bob@hub", "two"}, {"bob@hub", "three"}});
    ASSERT_TRUE(alice.waitReports(reportsBefore + 4));
    EXPECT_EQ((std::vector<int32_t>{SUCCESS, DATABASE_ERROR, SUCCESS, SUCCESS}), reportCodesAfter(alice, reportsBefore));
    ASSERT_TRUE(bob.waitDelivered(4));
    EXPECT_EQ((std::vector<std::string>{"bob's session", "one", "two", "three"}), deliveredTexts(bob));
    EXPECT_EQ(sentBefore + 3, hub.sent().size());
    bob.drain();
    EXPECT_EQ(4u, bob.delivered().size());
    EXPECT_TRUE(bob.reports().empty()) << "no message was refused or came twice";

    ASSERT_TRUE(runOnStore(file, "DROP TRIGGER failCarol;"));
    ASSERT_NE(0u, send(alice, descriptorTo("carol@hub", "after")));
    ASSERT_TRUE(carol.waitDelivered(2));
    carol.drain();
    EXPECT_EQ((std::vector<std::string>{"carol's session", "after"}), deliveredTexts(carol));
    EXPECT_TRUE(carol.reports().empty());
}

// The group's commit fails: no job of it is reported sent and nothing goes
// out (a ratchet step that is not stored would give a later message the
// same key); the next message, sent once the store works, arrives.
TEST_F(MessageFlow, AFailedGroupCommitReportsEveryQueuedSendFailedAndSendsNothing)
{
    ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", "session")));
    ASSERT_TRUE(bob.waitDelivered(1));
    alice.drain();
    bob.drain();
    const std::string file = hub.folder() + "/conv-alice@hub-1001.db";
    const size_t reportsBefore = alice.reports().size();
    const size_t sentBefore = hub.sent().size();
    {
        // An empty write-ahead log: the commit is the first write that has
        // to grow it.
        ASSERT_TRUE(runOnStore(file, "PRAGMA wal_checkpoint(TRUNCATE);"));
        NoFileGrowth full;
        releaseTogether(alice, {{"bob@hub", "a"}, {"bob@hub", "b"}, {"bob@hub", "c"}});
        ASSERT_TRUE(alice.waitReports(reportsBefore + 3));
        alice.drain();
    }
    EXPECT_EQ((std::vector<int32_t>{DATABASE_ERROR, DATABASE_ERROR, DATABASE_ERROR}),
              reportCodesAfter(alice, reportsBefore));
    EXPECT_EQ(sentBefore, hub.sent().size());

    ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", "stored")));
    ASSERT_TRUE(bob.waitDelivered(2));
    bob.drain();
    EXPECT_EQ((std::vector<std::string>{"session", "stored"}), deliveredTexts(bob));
    EXPECT_TRUE(bob.reports().empty());
}

} // namespace messageflowtest

namespace messageflowtest {

namespace {

// Holds a transaction of the ratchet store open on a thread of its own (as
// the command thread holds one over a group of jobs) until `done` is set or
// `hold` has passed, then rolls it back.
class ForeignTransaction {
public:
    ForeignTransaction(SQLiteStoreConv& store, std::chrono::milliseconds hold)
    {
        std::promise<void> opened;
        auto isOpen = opened.get_future();
        thread_ = std::thread([this, &store, hold, &opened] {
            StoreTransaction transaction(store);
            transaction.begin();
            opened.set_value();
            const auto until = std::chrono::steady_clock::now() + hold;
            while (!done_ && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            transaction.rollback();
        });
        isOpen.wait();
    }
    ~ForeignTransaction() { end(); }
    ForeignTransaction(const ForeignTransaction&) = delete;
    ForeignTransaction& operator=(const ForeignTransaction&) = delete;

    void end()
    {
        done_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

} // namespace

// A signed pre-key that prepare makes while another thread's transaction is
// open is written after it ends: the rollback leaves it, and a new device
// that sets up its session with the published key reaches the owner.
TEST_F(MessageFlow, ASignedPreKeyMadeWhileAnotherThreadsTransactionIsOpenSurvivesItsRollback)
{
    const int64_t now = ::time(nullptr);
    alice.engine().setClock([now] { return now; });
    ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", "first")));
    ASSERT_TRUE(bob.waitDelivered(1));
    alice.drain();
    const int32_t firstKey = hub.bundle("alice@hub", "1001")->signedPreKey->keyId;

    alice.engine().setClock([now] { return now + 1209600 + 120; });
    {
        ForeignTransaction open(alice.engine().getStore(), std::chrono::milliseconds(300));
        int32_t code = 1;
        auto prepared =
            alice.engine().prepareMessage(descriptorTo("bob@hub", "second"), "", "", MSG_NORMAL, &code);
        ASSERT_EQ(SUCCESS, code) << alice.engine().getErrorInfo();
        open.end();
        EXPECT_EQ(1, alice.engine().doSendMessages(AppInterfaceImpl::extractTransportIds(*prepared)));
    }
    ASSERT_TRUE(bob.waitDelivered(2));
    const int32_t newKey = hub.bundle("alice@hub", "1001")->signedPreKey->keyId;
    ASSERT_NE(firstKey, newKey);
    EXPECT_TRUE(alice.engine().getStore().containsPreKey(newKey)) << "the published key was rolled back";

    HubDevice& carol = hub.addDevice("carol@hub", "3001");
    ASSERT_NE(0u, send(carol, descriptorTo("alice@hub", "to the new key")));
    ASSERT_TRUE(alice.waitDelivered(1));
    alice.drain();
    EXPECT_EQ((std::vector<std::string>{"to the new key"}), deliveredTexts(alice));
    for (const auto code : reportCodesAfter(alice, 0)) {
        EXPECT_EQ(SUCCESS, code) << "a report of a refused message";
    }
}

// A transaction that stays open past the wait: prepare writes and publishes
// no key and fails, and the next prepare after the transaction makes it.
TEST_F(MessageFlow, PrepareWaitsBoundedForAnotherThreadsTransactionBeforeWritingAKey)
{
    const int64_t now = ::time(nullptr);
    alice.engine().setClock([now] { return now; });
    ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", "first")));
    ASSERT_TRUE(bob.waitDelivered(1));
    const int before = hub.bundlePublications("alice@hub", "1001");

    alice.engine().setClock([now] { return now + 1209600 + 120; });
    {
        ForeignTransaction open(alice.engine().getStore(), std::chrono::seconds(30));
        const auto start = std::chrono::steady_clock::now();
        int32_t code = SUCCESS;
        alice.engine().prepareMessage(descriptorTo("bob@hub", "waits"), "", "", MSG_NORMAL, &code);
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(DATABASE_ERROR, code);
        EXPECT_GE(waited, std::chrono::milliseconds(1000));
        EXPECT_LT(waited, std::chrono::seconds(10)) << "prepare waited for the whole transaction";
        EXPECT_EQ(before, hub.bundlePublications("alice@hub", "1001"));
    }
    ASSERT_NE(0u, send(alice, descriptorTo("bob@hub", "after")));
    ASSERT_TRUE(bob.waitDelivered(2));
    EXPECT_GT(hub.bundlePublications("alice@hub", "1001"), before);
}

} // namespace messageflowtest
