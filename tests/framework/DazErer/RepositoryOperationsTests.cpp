// The message operations on a real chat repository (a temporary SQLCipher
// file): dating by identifier, direction, names and state, the collection
// of the newest messages, the check for a new message, and the repository
// opened for a block.

#include <gtest/gtest.h>

#include <filesystem>

#include "ChatLogCapture.h"
#include "ChatTestIds.h"
#include "DazErerKit/UUID.h"
#include "DazErerKit/AppRepositoryBridge.h"
#include "framework/DazErer/AppRepostoryExtensions.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestPaths.h"

namespace {

using dazererkit::ChatDate;
using dazererkit::MessageStateModel;
using framework::ChatRepository;

constexpr int64_t kDay = 86400;

ChatDate at(int64_t seconds) { return framework::dateFromSecondsSince1970(static_cast<double>(seconds)); }

class RepositoryOperationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = testsupport::TempDir::create("chatrepo");
        ASSERT_TRUE(dir.ok());
        dir_ = std::make_unique<testsupport::TempDir>(std::move(dir.value()));
        path_ = (dir_->path() / "repository-alice.db").string();
        ASSERT_TRUE(repository_.openStore(path_, key_).ok());
    }
    void TearDown() override { repository_.closeStore(); }

    framework::SetupData setupData() const {
        return framework::SetupData("alice@x", "pw", (dir_->path() / "chatlib.db").string(), path_, key_, "x", "",
                                    5222, qvlogging::ChatLibLogLevel::info);
    }

    std::unique_ptr<testsupport::TempDir> dir_;
    std::string path_;
    std::vector<std::uint8_t> key_ = std::vector<std::uint8_t>(32, 7);
    ChatRepository repository_;
};

TEST_F(RepositoryOperationsTest, CreationDateComesFromPlausibleIdentifiersOnly) {
    const int64_t now = 1800000000;
    struct Case {
        int64_t offset;   // identifier time minus now
        bool keepsDate;   // creationDate = identifier time
        bool keepsSortKey;  // creationDateNonOpt = identifier time
    };
    const std::vector<Case> cases = {
        {-29 * kDay, true, true},  {-31 * kDay, false, true}, {29 * kDay, true, true},
        {31 * kDay, false, false}, {-30 * kDay, false, true}, {30 * kDay, false, true},
        {-60, true, true},
    };
    uint16_t seq = 0;
    for (const auto& c : cases) {
        const auto id = chatmodeltest::timeBasedId(now + c.offset, ++seq);
        const auto message = framework::createMessage(repository_, "t", id.uuidString(), "bob@x", false, true, at(now));
        ASSERT_TRUE(message);
        EXPECT_EQ(message->creationDate(), c.keepsDate ? at(now + c.offset) : at(now)) << c.offset;
        EXPECT_EQ(message->creationDateNonOpt(), c.keepsSortKey ? at(now + c.offset) : at(now)) << c.offset;
    }
    // A random (version 4) identifier dates nothing.
    const auto random = framework::createMessage(repository_, "t", "0F8FAD5B-D9CB-469F-A165-70867728950E", "bob@x",
                                                 true, false, at(now));
    ASSERT_TRUE(random);
    EXPECT_EQ(random->creationDate(), at(now));
    EXPECT_EQ(random->creationDateNonOpt(), at(now));
    // A received message's date is checked the same way.
    dazererkit::ReceiveMessageModel received;
    received.msgId = chatmodeltest::timeBasedId(now + 40 * kDay, 99).uuidString();
    received.address = "bob@x";
    const auto forged = framework::createMessage(repository_, received, std::nullopt, at(now));
    ASSERT_TRUE(forged);
    EXPECT_EQ(forged->creationDate(), at(now));
    EXPECT_EQ(forged->creationDateNonOpt(), at(now));
    // A partner's identifier with a time past the year 2262 is far ahead
    // too: it does not sort the message back before 1970.
    received.msgId = chatmodeltest::timeBasedId(int64_t(1) << 36, 100).uuidString();
    const auto farAhead = framework::createMessage(repository_, received, std::nullopt, at(now));
    ASSERT_TRUE(farAhead);
    EXPECT_EQ(farAhead->creationDate(), at(now));
    EXPECT_EQ(farAhead->creationDateNonOpt(), at(now));
    EXPECT_FALSE(framework::createMessage(repository_, "t", "nope", "bob@x", false, true));
}

TEST_F(RepositoryOperationsTest, DirectionNamesAndStateOfSentAndReceivedMessages) {
    const auto id = dazererkit::UUID::timeBased();
    const auto sent = framework::createMessage(repository_, "hello", id.uuidString(), "bob@x", false, true);
    ASSERT_TRUE(sent);
    EXPECT_TRUE(sent->outgoing());
    EXPECT_EQ(sent->receiverName(), "bob@x");
    EXPECT_FALSE(sent->senderName());
    EXPECT_EQ(sent->conversationName(), "bob@x");
    EXPECT_EQ(sent->state(), MessageStateModel::sent);
    EXPECT_EQ(sent->content(), "hello");
    EXPECT_TRUE(sent->secure());

    // The same identifier again, now incoming: the cached object changes
    // state once, with one log line and one signal.
    int signals = 0;
    auto token = sent->didChangePublisher()->sink([&](const std::monostate&) { ++signals; });
    signals = 0;
    chatmodeltest::ScopedChatLogCapture capture;
    const auto again = framework::createMessage(repository_, "hello", id.uuidString(), "bob@x", true, false);
    EXPECT_EQ(again, sent);
    EXPECT_FALSE(again->outgoing());
    EXPECT_EQ(again->senderName(), "bob@x");
    EXPECT_EQ(again->receiverName(), "bob@x");  // the other name stays
    EXPECT_EQ(again->state(), MessageStateModel::delivered);
    EXPECT_EQ(signals, 1);
    EXPECT_EQ(capture->linesAt(qvlogging::LogLevel::error), std::vector<std::string>{"update to delivered from sent"});

    dazererkit::ReceiveMessageModel copy;
    copy.msgId = dazererkit::UUID::timeBased().uuidString();
    copy.address = "alice@x";
    copy.addressCc = "carol@x";
    copy.sibling = true;
    copy.sec = true;
    copy.content = "from my other device";
    dazererkit::AttachmentDescriptorModel descriptor;
    descriptor.fileName = "a.png";
    const auto sibling = framework::createMessage(repository_, copy, descriptor);
    ASSERT_TRUE(sibling);
    EXPECT_TRUE(sibling->outgoing());
    EXPECT_EQ(sibling->conversationName(), "carol@x");
    EXPECT_EQ(sibling->receiverName(), "carol@x");
    EXPECT_EQ(sibling->state(), MessageStateModel::sent);
    EXPECT_EQ(sibling->attachmentDescriptor()->fileName, "a.png");

    copy.msgId = dazererkit::UUID::timeBased().uuidString();
    copy.sibling = false;
    const auto incoming = framework::createMessage(repository_, copy, std::nullopt);
    EXPECT_FALSE(incoming->outgoing());
    EXPECT_EQ(incoming->conversationName(), "alice@x");
    EXPECT_EQ(incoming->senderName(), "alice@x");
    EXPECT_EQ(incoming->state(), MessageStateModel::delivered);

    copy.address.reset();
    copy.msgId = dazererkit::UUID::timeBased().uuidString();
    EXPECT_FALSE(framework::createMessage(repository_, copy, std::nullopt));
    copy.address = "alice@x";
    copy.msgId.reset();
    EXPECT_FALSE(framework::createMessage(repository_, copy, std::nullopt));
}

TEST_F(RepositoryOperationsTest, LastMessagesOfAllConversationsNewestFirstAndSince) {
    const int64_t now = chatmodeltest::nowSeconds();
    uint16_t seq = 0;
    for (const auto& [partner, age] : std::vector<std::pair<std::string, int64_t>>{
             {"a@x", 500}, {"a@x", 300}, {"a@x", 100}, {"b@x", 400}, {"b@x", 200}}) {
        const auto id = chatmodeltest::timeBasedId(now - age, ++seq);
        const auto message = framework::createMessage(repository_, partner, id.uuidString(), partner, true, true);
        ASSERT_TRUE(repository_.save(message).ok());
    }
    const auto all = framework::loadLastMessages(repository_, 2);
    std::vector<int64_t> ages;
    for (const auto& m : all) ages.push_back(now - static_cast<int64_t>(framework::secondsSince1970(m->creationDateNonOpt())));
    EXPECT_EQ(ages, (std::vector<int64_t>{100, 200, 300, 400}));

    // A conversation that fails to load is logged and skipped; the others
    // are still collected.
    struct FailingOne {
        ChatRepository& real;
        std::string failing;
        std::vector<std::string> listConversationNames() const {
            auto names = real.listConversationNames();
            names.insert(names.begin() + 1, failing);
            return names;
        }
        dazererkit::KitResult<ChatRepository::LoadMessageResult> loadMessages(const std::string& name,
                                                                           dazererkit::StartingIndex start, int32_t count,
                                                                           dazererkit::MessageConversationDirection d) {
            if (name == failing) return dazererkit::dazErerErrorWithCode(1, "chat repository code 1");
            return real.loadMessages(name, start, count, d);
        }
    };
    FailingOne withFailure{repository_, "broken@x"};
    chatmodeltest::ScopedChatLogCapture capture;
    const auto despiteFailure = framework::loadLastMessagesFrom(withFailure, 2, std::nullopt);
    EXPECT_EQ(despiteFailure.size(), 4u);
    EXPECT_EQ(capture->linesAt(qvlogging::LogLevel::error), std::vector<std::string>{"Error: Dazerer: 1 chat repository code 1"});

    const auto recent = framework::loadLastMessages(repository_, 5, at(now - 300));
    EXPECT_EQ(recent.size(), 2u);  // 100 and 200; 300 is not strictly later
    EXPECT_TRUE(framework::loadLastMessages(repository_, 5, at(now)).empty());
}

TEST_F(RepositoryOperationsTest, CheckForNewMessageComparesTheNewestStoredWithTheLastHeld) {
    auto conversation = repository_.conversation("bob@x", false);
    ASSERT_TRUE(conversation.ok());
    EXPECT_FALSE(framework::checkForNewMessage(repository_, **conversation));
    const auto first = framework::createMessage(repository_, "1", dazererkit::UUID::timeBased().uuidString(), "bob@x", true, true);
    ASSERT_TRUE(repository_.save(first).ok());
    // Saving appended it to the conversation the repository holds.
    EXPECT_FALSE(framework::checkForNewMessage(repository_, **conversation));
    framework::UserConversationModel fresh("bob@x");
    EXPECT_TRUE(framework::checkForNewMessage(repository_, fresh));
    dazererkit::setMessages(fresh, framework::UserConversationModel::MessageList{first});
    EXPECT_FALSE(framework::checkForNewMessage(repository_, fresh));
    // A newer stored message: the list held falls behind.
    dazererkit::ReceiveMessageModel later;
    later.msgId = dazererkit::UUID::timeBased().uuidString();
    later.address = "bob@x";
    const auto second = framework::createMessage(repository_, later, std::nullopt);
    ASSERT_TRUE(repository_.save(second).ok());
    EXPECT_TRUE(framework::checkForNewMessage(repository_, fresh));
    EXPECT_FALSE(framework::checkForNewMessage(repository_, **conversation));
}

TEST_F(RepositoryOperationsTest, OpenRepositoryWhileClosesOnEveryPathAndPassesErrorsOn) {
    repository_.closeStore();
    // A stored message written inside the block is there afterwards.
    const auto id = dazererkit::UUID::timeBased();
    auto written = framework::openRepositoryWhile(setupData(), [&](ChatRepository& repo) -> dazererkit::KitResult<dazererkit::Done> {
        const auto m = framework::createMessage(repo, "limited", id.uuidString(), "bob@x", false, false);
        return repo.save(m);
    });
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(dazererkit::AppRepositoryBridge::getSqlCode(), dazererkit::AppRepositoryBridge::kNoStore);

    chatmodeltest::ScopedChatLogCapture capture;
    const auto failed = framework::openRepositoryWhile(setupData(), [](ChatRepository&) -> dazererkit::KitResult<dazererkit::Done> {
        return dazererkit::KitError{"test", 42, "block failed"};
    });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, 42);
    EXPECT_EQ(dazererkit::AppRepositoryBridge::getSqlCode(), dazererkit::AppRepositoryBridge::kNoStore);
    const auto lines = capture->lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Did Open Store file. Handle block"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Did Close Repository"), lines.end());

    auto wrongKey = setupData();
    wrongKey.dbPassPhrase = std::vector<std::uint8_t>(32, 8);
    bool ran = false;
    const auto refused = framework::openRepositoryWhile(wrongKey, [&](ChatRepository&) -> dazererkit::KitResult<dazererkit::Done> {
        ran = true;
        return dazererkit::Done{};
    });
    EXPECT_FALSE(refused.ok());
    EXPECT_FALSE(ran);

    ASSERT_TRUE(repository_.openStore(path_, key_).ok());
    const auto loaded = repository_.loadMessages("bob@x", dazererkit::StartingIndex::first(), 5,
                                                 dazererkit::MessageConversationDirection::newestFirst);
    ASSERT_TRUE(loaded.ok());
    ASSERT_EQ(loaded->messages.size(), 1u);
    EXPECT_EQ(loaded->messages[0]->eventIdentifier(), id);
    EXPECT_EQ(loaded->messages[0]->state(), MessageStateModel::sent);
}

// A logout closes the store and a login opens it again while a screen still
// holds a partner's conversation. What the status manager or another screen
// stores for that partner after the login must reach the held object, and a
// store of another login (or one made new at the old path) must not hand the
// held object, with the old login's messages, to the new one.
TEST_F(RepositoryOperationsTest, AConversationHeldOverALogoutIsTheOneOfTheNextLoginOfTheSameStoreOnly) {
    dazererkit::PEPStateInfo busy;
    busy.manual = dazererkit::PEPState::fromGlobal(3, std::nullopt);
    const auto draft = framework::TextMessageDraft{"typed after the login", at(1800000000)};

    auto held = repository_.conversation("bob@x", false);
    ASSERT_TRUE(held.ok());
    const auto screen = *held;
    repository_.closeStore();
    // Asked for while the store is closed, as a caller during the logout
    // may: a closed store has no record, yet nothing was removed.
    (void)repository_.conversation("bob@x", false);
    ASSERT_TRUE(repository_.openStore(path_, key_).ok());

    // The status manager's store, as it makes it: the conversation asked for
    // by name, changed and written.
    auto asked = repository_.conversation("bob@x", true);
    ASSERT_TRUE(asked.ok());
    EXPECT_EQ(asked->get(), screen.get()) << "a second object for the held partner";
    (*asked)->setPepStateInfo(busy);
    ASSERT_TRUE(repository_.store(**asked).ok());
    EXPECT_EQ(screen->pepStateInfo(), busy) << "the held screen never sees the status";

    // The screen stores its draft; the next status store must not write the
    // draft the other object read back over it.
    screen->setDraft(draft);
    ASSERT_TRUE(repository_.store(*screen).ok());
    auto again = repository_.conversation("bob@x", true);
    ASSERT_TRUE(again.ok());
    ASSERT_TRUE(repository_.store(**again).ok());
    const auto listed = repository_.listCovnersations();
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().get(), screen.get()) << "the timelines' listing made a second object";
    EXPECT_EQ(listed->front()->draft(), draft);
    repository_.closeStore();
    ASSERT_TRUE(repository_.openStore(path_, key_).ok());
    auto reread = repository_.conversation("bob@x", true);
    ASSERT_TRUE(reread.ok());
    EXPECT_EQ((*reread)->draft(), draft) << "the stored draft went back to the old one";

    // Another login's store, then a new store at the old path (the messages
    // removed at a logout): the held object stays with the old login.
    repository_.closeStore();
    const auto other = (dir_->path() / "repository-carol.db").string();
    ASSERT_TRUE(repository_.openStore(other, key_).ok());
    auto theirs = repository_.conversation("bob@x", false);
    ASSERT_TRUE(theirs.ok());
    EXPECT_NE(theirs->get(), screen.get()) << "another login's store handed out the held conversation";
    EXPECT_FALSE((*theirs)->draft());
    repository_.closeStore();
    ASSERT_TRUE(repository_.openStore(path_, key_).ok());
    repository_.closeStore();
    std::filesystem::remove(path_);
    ASSERT_TRUE(repository_.openStore(path_, key_).ok());
    auto made = repository_.conversation("bob@x", false);
    ASSERT_TRUE(made.ok());
    EXPECT_NE(made->get(), screen.get()) << "a new store at the old path handed out the held conversation";
    EXPECT_FALSE((*made)->draft());
}

TEST_F(RepositoryOperationsTest, MessageWrittenByAnotherProcessAppearsAsSent) {
    repository_.closeStore();
    const std::string id = dazererkit::UUID::timeBased().uuidString();
    testsupport::ChildProcess::Options options;
    options.program = testsupport::buildPath(CHAT_REPOSITORY_WRITER).string();
    options.args = {path_, "7", id, "carol@x", "from the extension"};
    auto writer = testsupport::ChildProcess::spawn(options);
    ASSERT_TRUE(writer) << writer.error();
    ASSERT_EQ(writer.value()->waitForExit(std::chrono::seconds(30)).value_or(-1), 0) << writer.value()->logTail();

    ASSERT_TRUE(repository_.openStore(path_, key_).ok());
    const auto loaded = repository_.loadMessages("carol@x", dazererkit::StartingIndex::first(), 5,
                                                 dazererkit::MessageConversationDirection::newestFirst);
    ASSERT_TRUE(loaded.ok());
    ASSERT_EQ(loaded->messages.size(), 1u);
    EXPECT_EQ(loaded->messages[0]->eventIdentifier().uuidString(), id);
    EXPECT_EQ(loaded->messages[0]->state(), MessageStateModel::sent);
    EXPECT_TRUE(loaded->messages[0]->outgoing());
    EXPECT_EQ(loaded->messages[0]->content(), "from the extension");
}

}  // namespace
