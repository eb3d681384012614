// The message model: its state setter and the stored form it writes and
// takes over.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "ChatLogCapture.h"
#include "ChatTestIds.h"
#include "framework/DazErer/UserConversation.h"
#include "framework/DazErer/VelistoMessageModel.h"

namespace {

using dazererkit::MessageStateModel;
using framework::VelistoMessageModel;
using State = std::optional<MessageStateModel>;

// One write to the state: the value before it, the value written and the three effects expected.
// The effects are listed separately because a write can publish without logging or signalling.
struct StateCase {
    State before;
    State written;
    bool published;             // a new value on observableState
    const char* logged;         // the error line, or nullptr
    int changeSignals;          // didChangePublisher signals after the write
};

TEST(VelistoMessageModelTest, StateSetterPublishesLogsAndSignalsAsTheTableSays) {
    // A differing value is published, but the log line and the change signal also need an earlier
    // state. The first write from none is therefore published quietly, and writing an equal value
    // does nothing. Clearing a state logs an empty name, which leaves two spaces in "update to
    // from sent".
    const std::vector<StateCase> cases = {
        {std::nullopt, MessageStateModel::delivered, true, nullptr, 0},
        {MessageStateModel::delivered, MessageStateModel::read, true, "update to read from delivered", 1},
        {MessageStateModel::sent, MessageStateModel::sent, false, nullptr, 0},
        {MessageStateModel::sent, std::nullopt, true, "update to  from sent", 1},
        {std::nullopt, std::nullopt, false, nullptr, 0},
    };
    for (const auto& c : cases) {
        VelistoMessageModel message(chatmodeltest::timeBasedId(1700000000));
        // The earlier state is set before the subscriptions and the log capture exist, so its own
        // effects are not counted.
        message.setState(c.before);
        std::vector<State> seen;
        auto token = message.observableState().sink([&](const State& s) { seen.push_back(s); });
        int signals = 0;
        auto changeToken = message.didChangePublisher()->sink([&](const std::monostate&) { ++signals; });
        signals = 0;  // the subscription's current value
        chatmodeltest::ScopedChatLogCapture capture;
        message.setState(c.written);

        EXPECT_EQ(message.state(), c.written);
        ASSERT_GE(seen.size(), 1u);
        // The subscription delivers the current value first, so a published write makes two
        // entries and a silent one leaves one.
        EXPECT_EQ(seen.size(), c.published ? 2u : 1u);
        EXPECT_EQ(seen.back(), c.published ? c.written : c.before);
        EXPECT_EQ(signals, c.changeSignals);
        const auto errors = capture->linesAt(qvlogging::LogLevel::error);
        if (c.logged) {
            EXPECT_EQ(errors, std::vector<std::string>{c.logged});
        } else {
            EXPECT_TRUE(errors.empty());
        }
    }
}

TEST(VelistoMessageModelTest, NewMessageMirrorsAsUnknownWithoutDates) {
    const auto id = chatmodeltest::timeBasedId(1700000000);
    VelistoMessageModel message(id);
    // Without a creation date this getter uses the time inside the identifier, while the optional
    // date stays empty. The mirror copies the empty one, so a derived date is not stored as if it
    // had been set.
    EXPECT_EQ(message.creationDateNonOpt(), framework::dateFromSecondsSince1970(1700000000));
    EXPECT_FALSE(message.state());
    const auto mirror = message.codingMirror();
    // A missing state has no stored form of its own and is written as unknown.
    EXPECT_EQ(mirror.state, MessageStateModel::unknown);
    EXPECT_FALSE(mirror.creationDate);
    EXPECT_FALSE(mirror.deliveryTime);
    EXPECT_FALSE(mirror.readTime);
    EXPECT_EQ(mirror.eventIdentifier, id);
}

TEST(VelistoMessageModelTest, MirrorRoundTripKeepsEveryStoredField) {
    VelistoMessageModel message(chatmodeltest::timeBasedId(1700000000));
    message.setConversationName("bob@example.org");
    message.setContent("hi");
    message.setIsErrorMessage(true);
    message.setReceiveError(dazererkit::ReceiveMsgErrorModel{"bob@example.org", "12", "m1", 0, 5, -7, "bad"});
    // The fractions used for the three dates are exact in binary, so the dates can be compared for
    // equality after passing through JSON text. The differing values also reveal fields that were
    // swapped.
    message.setCreationDate(framework::dateFromSecondsSince1970(1700000000.25));
    message.setDeliveryTime(framework::dateFromSecondsSince1970(1700000001.5));
    message.setReadTime(framework::dateFromSecondsSince1970(1700000002.75));
    message.setSecure(true);
    message.setSenderName("bob@example.org");
    message.setOutgoing(false);
    dazererkit::AttachmentDescriptorModel descriptor;
    descriptor.baseUriLocal = "file:///a";
    descriptor.baseUriRemote = "https://h/b";
    descriptor.chunkSize = 512;
    descriptor.chunks = std::vector<dazererkit::ChunkDescriptorEncryptionModel>{{"k", 10, 1, "f", "h", "hk", "iv"}};
    message.setAttachmentDescriptor(descriptor);
    message.setLocalAttachentData(framework::LocalData{"att/1.bin", std::vector<std::uint8_t>{1, 2}});
    message.setState(MessageStateModel::read);

    const auto text = message.codingMirror().jsonText();
    ASSERT_TRUE(text.ok());
    const auto back = framework::VelistoMessageModelCodingMirror::fromJsonText(*text);
    ASSERT_TRUE(back.ok());
    // The copy starts with another identifier and time, so matching values can only have come from
    // the mirror.
    VelistoMessageModel copy(chatmodeltest::timeBasedId(1600000000));
    // Filling replaces the identifier and the optional creation date, but not the date fixed at
    // construction. Afterwards creationDate gives 1700000000.25 while creationDateNonOpt still
    // gives 1600000000.
    copy.fillWith(*back);

    EXPECT_EQ(copy.eventIdentifier(), message.eventIdentifier());
    EXPECT_EQ(copy.conversationName(), message.conversationName());
    EXPECT_EQ(copy.content(), message.content());
    EXPECT_TRUE(copy.isErrorMessage());
    EXPECT_EQ(copy.receiveError(), message.receiveError());
    EXPECT_EQ(copy.creationDate(), message.creationDate());
    EXPECT_EQ(copy.deliveryTime(), message.deliveryTime());
    EXPECT_EQ(copy.readTime(), message.readTime());
    EXPECT_TRUE(copy.secure());
    EXPECT_EQ(copy.senderName(), message.senderName());
    // The receiver was not set on the source, so an absent field must come back absent and not as
    // an empty string.
    EXPECT_FALSE(copy.receiverName());
    EXPECT_FALSE(copy.outgoing());
    ASSERT_TRUE(copy.attachmentDescriptor());
    EXPECT_EQ(copy.attachmentDescriptor()->chunks->front().ivCtr, "iv");
    EXPECT_EQ(copy.state(), MessageStateModel::read);
    ASSERT_TRUE(copy.localAttachentData());
    EXPECT_EQ(copy.localAttachentData()->pathInDocuments, "att/1.bin");
    EXPECT_FALSE(copy.localAttachentData()->key);  // the key is never stored
    // The sort key stays the constructor's.
    EXPECT_EQ(copy.creationDateNonOpt(), framework::dateFromSecondsSince1970(1600000000));
}

TEST(VelistoMessageModelTest, FillingWithoutReadTimeKeepsTheModelsReadTime) {
    VelistoMessageModel message(chatmodeltest::timeBasedId(1700000000));
    const auto readTime = framework::dateFromSecondsSince1970(1700000100);
    message.setReadTime(readTime);
    framework::VelistoMessageModelCodingMirror mirror;
    mirror.eventIdentifier = message.eventIdentifier();
    mirror.conversationName = "bob@example.org";
    // A read time missing from the mirror does not erase the one the model has, so a message
    // already read keeps its time. The state has no such protection: the mirror's default,
    // unknown, is taken over.
    message.fillWith(mirror);
    EXPECT_EQ(message.readTime(), readTime);
    EXPECT_EQ(message.state(), MessageStateModel::unknown);
}

TEST(VelistoMessageModelTest, ConversationReferenceNeitherOwnsNorDangles) {
    auto message = std::make_shared<VelistoMessageModel>(chatmodeltest::timeBasedId(1700000000));
    {
        auto conversation = std::make_shared<framework::UserConversationModel>("bob@example.org");
        message->setConversation(conversation);
        // The list now shares ownership of the message. If the message owned its conversation in
        // turn, the two would form a cycle and neither would be destroyed.
        dazererkit::appendMessage(*conversation, message);
        EXPECT_EQ(message->conversation(), conversation);
    }
    // The test's pointer keeps the message alive past the block, while the conversation is gone.
    // The getter then returns null, so callers must check its result before use.
    EXPECT_EQ(message->conversation(), nullptr);
}

}  // namespace
