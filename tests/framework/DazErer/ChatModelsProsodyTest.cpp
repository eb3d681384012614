// Chat models on the real message path: a prosody server, partners and a
// second device of the own account as slixmpp clients in their own
// processes, the messaging client of this process receiving, and the
// repository on a SQLCipher file that is closed and opened again.

#include <gtest/gtest.h>

#include "XmppTestSupport.h"
#include "DazErerKit/JsonModel.h"
#include "DazErerKit/Models.h"
#include "dazerer/ChatMainImpl.h"
#include "dazerer/Utilities.h"
#include "framework/DazErer/AppRepostoryExtensions.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/SupportFiles.h"
#include "testsupport/TempDir.h"

using namespace std::chrono_literals;

namespace {

using xmpptest::peers;

// The initializer runs before main(), so the environment is registered before the tests start.
// GoogleTest takes ownership of the object; the variable exists only to make the call happen at
// that point.
const auto* const kChatPeersEnvironment = ::testing::AddGlobalTestEnvironment(
    new xmpptest::ProsodyEnvironment({"alice", "bob"}, testsupport::ProsodyServer::Options{}));

std::string chatJid(const std::string& user) { return user + "@" + peers().server->domain(); }

// Runs one chat client in a process of its own, which sends a single message and expects none
// back. The password follows from the address: the part before the @ with "pw-" in front, so
// alice's is "pw-alice", matching what signIn() is given for the same accounts.
std::unique_ptr<testsupport::ChildProcess> startChatPeer(const std::string& jid, const std::string& to,
                                                         const std::string& id, const std::string& body, bool carbons)
{
    testsupport::ChildProcess::Options o;
    o.program = testsupport::python3().string();
    o.args = {testsupport::supportFile("xmpp_chat_peer.py").string(), "--port", std::to_string(peers().server->port()),
              "--ca", peers().server->caFile().string(), "--jid", jid, "--password", "pw-" + jid.substr(0, jid.find('@')),
              "--expect", "0", "--expect-from", "", "--timeout", "30",
              "--stanza", "<message to='" + to + "' type='chat' id='" + id + "'><body>" + body + "</body></message>"};
    if (carbons) o.args.push_back("--carbons");
    auto child = testsupport::ChildProcess::spawn(o);
    EXPECT_TRUE(child) << child.error();
    // The function returns a value, so it cannot use a fatal assertion. It records the failure and
    // returns null, which the tests check before going on.
    return child ? std::move(child).value() : nullptr;
}

class ChatModelsOnProsody : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion in SetUp() keeps the test body from running, so the tests may use the
        // server without checking it again.
        ASSERT_TRUE(peers().server) << "prosody did not start";
        auto dir = testsupport::TempDir::create("chatmodels-prosody");
        ASSERT_TRUE(dir.ok());
        dir_ = std::make_unique<testsupport::TempDir>(std::move(dir.value()));
    }
    void TearDown() override {
        // The client is missing if the test ended before signIn(), so it is checked before being
        // stopped.
        if (client_) client_->stopClient(true);
    }

    void signIn(const std::string& fullJid, const std::string& password) {
        client_ = std::make_unique<duzi::ChatMainImpl>(&transport_);
        // Address, server, port and certificate file are all set before startClient(), which
        // connects with them.
        client_->setJidName(fullJid, password);
        client_->setServerName(peers().server->host());
        client_->setPortNumber(peers().server->port());
        client_->setTrustedCaFile(peers().server->caFile().string());
        ASSERT_EQ(duzi::SUCCESS, client_->startClient());
    }

    dazererkit::ReceiveMessageModel waitReceived(const std::string& id) {
        // Notifications without a descriptor or with another id are passed over. If the wait ends
        // without a match the result is null; the failure is recorded and an empty model returned,
        // so nothing is read from a null value.
        auto note = transport_.waitFor([&](const nlohmann::json& j) {
            return j.contains("descriptor") && j["descriptor"].value("xmpp_id", "") == id;
        });
        EXPECT_FALSE(note.is_null());
        return note.is_null() ? dazererkit::ReceiveMessageModel{}
                              : dazererkit::modelFromDict<dazererkit::ReceiveMessageModel>(note["descriptor"]);
    }

    // The message saved in a repository file, read back after closing it.
    std::shared_ptr<framework::VelistoMessageModel> saveAndReload(const std::shared_ptr<framework::VelistoMessageModel>& m,
                                                                  const std::string& conversation) {
        const std::string path = (dir_->path() / "repository.db").string();
        {
            framework::ChatRepository repository;
            EXPECT_TRUE(repository.openStore(path, key_).ok());
            EXPECT_TRUE(repository.save(m).ok());
            repository.closeStore();
        }
        framework::ChatRepository restarted;
        EXPECT_TRUE(restarted.openStore(path, key_).ok());
        auto loaded = restarted.loadMessages(conversation, dazererkit::StartingIndex::first(), 10,
                                             dazererkit::MessageConversationDirection::newestFirst);
        restarted.closeStore();
        // Exactly one message is expected in the conversation. One saved twice, or filed under
        // another partner, gives null and fails the caller's assertion.
        if (!loaded || loaded->messages.size() != 1) return nullptr;
        return loaded->messages.front();
    }

    // The client holds a pointer to the transport. Members are destroyed in reverse order, so the
    // transport has to be declared first to outlive it.
    xmpptest::RecordingTransport transport_;
    std::unique_ptr<duzi::ChatMainImpl> client_;
    std::unique_ptr<testsupport::TempDir> dir_;
    // Parentheses give 32 bytes of value 3, where braces would give the two bytes 32 and 3. Both
    // openings of the file must use the same key, or the encrypted store cannot be read again.
    std::vector<std::uint8_t> key_ = std::vector<std::uint8_t>(32, 3);
};

TEST_F(ChatModelsOnProsody, ReceivedMessageIsSavedAndLoadsAfterARestart) {
    signIn(chatJid("bob") + "/desk", "pw-bob");
    // The test makes the id itself, so it can pick out this message among the notifications. It is
    // a time-based UUID because the creation date is checked against the time inside it.
    const std::string id = duzi::Utilities::generateUuidTime();
    auto alice = startChatPeer(chatJid("alice") + "/phone", chatJid("bob") + "/desk", id, "hello bob", false);
    ASSERT_TRUE(alice);
    const auto received = waitReceived(id);

    framework::ChatRepository repository;
    const auto message = framework::createMessage(repository, received, std::nullopt);
    ASSERT_TRUE(message) << "descriptor without id or address";
    // A conversation is named after the partner: alice for this incoming message, bob for the
    // outgoing one in the next test.
    const auto loaded = saveAndReload(message, chatJid("alice"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->senderName(), chatJid("alice"));
    EXPECT_FALSE(loaded->outgoing());
    EXPECT_EQ(loaded->state(), dazererkit::MessageStateModel::delivered);
    EXPECT_EQ(loaded->content(), "hello bob");
    EXPECT_EQ(loaded->eventIdentifier().uuidString(), id);
    const auto idTime = dazererkit::UUID::parse(id)->dateFromTimeBased();
    // The creation date has to be the time held in the id and not the moment of arrival or saving,
    // so it stays the same after a restart.
    EXPECT_EQ(loaded->creationDate(), dazererkit::ChatDate(idTime.time_since_epoch()));
    // A missing exit status becomes -1, so a client that is still running after 30 seconds fails
    // the check just like one that ended with an error.
    EXPECT_EQ(alice->waitForExit(30s).value_or(-1), 0) << alice->logTail();
}

TEST_F(ChatModelsOnProsody, CopyOfTheSecondDeviceBecomesAnOutgoingSentMessage) {
    signIn(chatJid("alice") + "/desk", "pw-alice");
    const std::string id = duzi::Utilities::generateUuidTime();
    // The phone signs in to the same account as this client but writes to bob. The desk is not the
    // addressee and can only learn of the message through the copy the server passes on.
    auto phone = startChatPeer(chatJid("alice") + "/phone", chatJid("bob"), id, "sent on the phone", true);
    ASSERT_TRUE(phone);
    const auto copy = waitReceived(id);

    framework::ChatRepository repository;
    const auto message = framework::createMessage(repository, copy, std::nullopt);
    ASSERT_TRUE(message);
    // The sender is the own account, so the direction must be outgoing and the partner the
    // receiver, although the message came in over the network.
    EXPECT_TRUE(message->outgoing());
    EXPECT_EQ(message->receiverName(), chatJid("bob"));
    const auto loaded = saveAndReload(message, chatJid("bob"));
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->outgoing());
    EXPECT_EQ(loaded->conversationName(), chatJid("bob"));
    // The copy proves only that the message was sent, so the state is sent and not delivered as
    // for the received one.
    EXPECT_EQ(loaded->state(), dazererkit::MessageStateModel::sent);
    EXPECT_EQ(phone->waitForExit(30s).value_or(-1), 0) << phone->logTail();
}

}  // namespace
