// The extension's sender on a real chat repository (a temporary SQLCipher
// file) with the keychain, the number converter, the notification, the
// edition flag, the limited-mode send and the change marker as fakes: its
// answers, what it sends and stores, and what it logs.

#include <gtest/gtest.h>

#include <map>

#include "../DazErer/ChatLogCapture.h"
#include "DazErerKit/AppRepositoryBridge.h"
#include "framework/DazErer/AppRepostoryExtensions.h"
#include "framework/IntentHandling/ExtensionMessageIntentSender.h"
#include "framework/L10n/L10n.h"
#include "testsupport/TempDir.h"

namespace {

using framework::ExtensionMessageIntentSender;
using framework::SendMessageIntentResponseCode;
using framework::SetupDataLoadingResult;
using Code = SendMessageIntentResponseCode;

// The word "harbour" is what the log check below searches for, so a new text must keep it or
// change that check too.
const std::string kText = "meet me at the harbour 7";

struct SentCall {
    std::string text;
    std::string to;
    bool secure;
};

// Runs the sender on a real repository file while the other services write to the fields below.
// The fakes read those fields when they are called, so a test can change an answer between two
// sends.
class ExtensionSenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = testsupport::TempDir::create("extsender");
        ASSERT_TRUE(dir.ok());
        dir_ = std::make_unique<testsupport::TempDir>(std::move(dir.value()));
        // Only names the database files and the key; nothing is opened here. The key of 32 bytes
        // of value 7 is the one that the wrong-key test departs from.
        setup_ = SetupDataLoadingResult::success(framework::SetupData(
            "alice@x", "pw", (dir_->path() / "chatlib.db").string(), (dir_->path() / "repository-alice.db").string(),
            std::vector<std::uint8_t>(32, 7), "x", "", 5222, qvlogging::ChatLibLogLevel::info));
    }

    // Each call builds a new sender whose callbacks point back to this fixture, so a sender must
    // not outlive the test.
    ExtensionMessageIntentSender sender() {
        ExtensionMessageIntentSender::Services s;
        s.loadSetupData = [this] { return setup_; };
        s.chatAddressForNumber = [this](std::string_view number) -> std::optional<std::string> {
            // Noted before the lookup, so numbers without an address show up as well.
            converted_.emplace_back(number);
            if (auto it = handles_.find(std::string(number)); it != handles_.end()) return it->second;
            return std::nullopt;
        };
        s.postNotification = [this](const std::string& body, const std::string& title) {
            // The callback receives the body first, but the pair is stored as title, then body.
            notifications_.emplace_back(title, body);
        };
        s.shouldDisableChatEncryption = [this] { return disableEncryption_; };
        s.sendMessage = [this](const framework::SetupData&, const std::string& text, const std::string& to,
                               bool secure) -> dazererkit::KitResult<dazererkit::UUID> {
            // Noted before the refusal below, so a refused attempt still counts as a call.
            sent_.push_back({text, to, secure});
            if (refuseSend_) return dazererkit::KitError{"DazErerError", -3, "refused"};
            return dazererkit::UUID::timeBased();
        };
        s.markConversationChanged = [this](const std::string& address) { marked_.push_back(address); };
        return ExtensionMessageIntentSender(std::move(s));
    }

    // Sends through a fresh sender and returns its answer. The count is checked as soon as send
    // returns, so the completion must have run exactly once by then, not later.
    Code send(const std::string& to, const std::string& content = kText) {
        int calls = 0;
        Code code = Code::unspecified;
        sender().send(to, content, [&](framework::SendMessageIntentResponse r) {
            ++calls;
            code = r.code;
            EXPECT_FALSE(r.userActivity);
        });
        EXPECT_EQ(calls, 1);
        return code;
    }

    // Runs `work` on the repository of the setup data.
    void withRepository(const std::function<void(framework::ChatRepository&)>& work) {
        // Dereferences the set-up data, so it may only be used while setup_ holds a success.
        const auto done = framework::openRepositoryWhile(*setup_.setupData(), [&](framework::ChatRepository& r) {
            work(r);
            return dazererkit::KitResult<dazererkit::Done>(dazererkit::Done{});
        });
        // A fatal failure leaves only this helper; the calling test carries on.
        ASSERT_TRUE(done.ok());
    }

    // Looks at no more than the last 50 messages of the repository and counts those of the given
    // conversation.
    std::size_t storedMessages(const std::string& address) {
        std::size_t n = 0;
        withRepository([&](framework::ChatRepository& r) {
            for (const auto& m : framework::loadLastMessages(r, 50)) n += m->conversationName() == address;
        });
        return n;
    }

    std::unique_ptr<testsupport::TempDir> dir_;
    SetupDataLoadingResult setup_ = SetupDataLoadingResult::failure(SetupDataLoadingResult::Case::missingUserData);
    // The one number the converter knows; any other input yields no address.
    std::map<std::string, std::string> handles_{{"1234", "ctx1234@chat.x"}};
    bool disableEncryption_ = false;
    bool refuseSend_ = false;
    std::vector<std::string> converted_;
    std::vector<std::pair<std::string, std::string>> notifications_;
    std::vector<SentCall> sent_;
    std::vector<std::string> marked_;
};

TEST_F(ExtensionSenderTest, WithoutStartUpDataTheServiceIsNotAvailableAndNothingHappens) {
    using Case = SetupDataLoadingResult::Case;
    for (auto c : {Case::missingUserData, Case::missingDBKey, Case::missingDBKeyExistingRepositoryies, Case::chatDisabled,
                   Case::keychainUnavailable}) {
        setup_ = SetupDataLoadingResult::failure(c);
        EXPECT_EQ(send("bob@chat.x"), Code::failureMessageServiceNotAvailable);
    }
    // Checked after the loop, so one stray call in any of the five cases is enough to fail.
    EXPECT_TRUE(converted_.empty());
    EXPECT_TRUE(notifications_.empty());
    EXPECT_TRUE(sent_.empty());
    EXPECT_TRUE(marked_.empty());
    // SetUp merely names this file, so its absence shows that none of the sends opened the
    // repository.
    EXPECT_FALSE(std::filesystem::exists(dir_->path() / "repository-alice.db"));
}

TEST_F(ExtensionSenderTest, WithoutAChatAddressAnErrorNotificationNamesTheContent) {
    for (const std::string to : {"", "5555", "+49 30 1234"}) {
        // Cleared in each round so that the count below is for one recipient. converted_ is left
        // to grow and holds all three at the end.
        notifications_.clear();
        EXPECT_EQ(send(to), Code::failureMessageServiceNotAvailable) << to;
        ASSERT_EQ(notifications_.size(), 1u);
        EXPECT_EQ(notifications_[0].first, framework::L10n::error());
        EXPECT_EQ(notifications_[0].second, framework::L10n::sendMessageInExtensionError(kText));
    }
    // The converter gets each recipient unchanged: the empty one too, and the last with its plus
    // sign and spaces.
    EXPECT_EQ(converted_, (std::vector<std::string>{"", "5555", "+49 30 1234"}));
    EXPECT_TRUE(sent_.empty());
}

TEST_F(ExtensionSenderTest, SendsStoresAndMarksTheConversation) {
    chatmodeltest::ScopedChatLogCapture log;
    // An address is used as it is; a number goes through the converter.
    EXPECT_EQ(send("bob@chat.x"), Code::success);
    EXPECT_EQ(send("1234"), Code::success);
    // Only the number is listed, so the address sent to first did not pass through the converter.
    EXPECT_EQ(converted_, std::vector<std::string>{"1234"});
    ASSERT_EQ(sent_.size(), 2u);
    EXPECT_EQ(sent_[0].to, "bob@chat.x");
    EXPECT_EQ(sent_[1].to, "ctx1234@chat.x");
    EXPECT_EQ(sent_[0].text, kText);
    EXPECT_FALSE(sent_[0].secure);  // a new conversation has no OMEMO yet
    // The marker gets the address the number was turned into, not the number itself.
    EXPECT_EQ(marked_, (std::vector<std::string>{"bob@chat.x", "ctx1234@chat.x"}));
    EXPECT_EQ(storedMessages("bob@chat.x"), 1u);
    EXPECT_EQ(storedMessages("ctx1234@chat.x"), 1u);
    // Without any captured line the loop below would pass without checking anything.
    ASSERT_FALSE(log->lines().empty());
    for (const auto& line : log->lines()) {
        // Searches for fragments rather than the whole text and address, so a shortened or partly
        // quoted line is caught too.
        EXPECT_EQ(line.find("harbour"), std::string::npos) << line;
        EXPECT_EQ(line.find("bob@"), std::string::npos) << line;
    }
}

TEST_F(ExtensionSenderTest, EncryptionFollowsTheConversationUnlessTheEditionDisablesIt) {
    withRepository([](framework::ChatRepository& r) {
        auto conversation = r.conversation("bob@chat.x", false);
        ASSERT_TRUE(conversation.ok());
        (*conversation)->setEncryptionSetting(dazererkit::EncryptionSettingModel::possibleUse);
        (*conversation)->setHasOmemo(true);
        // Makes sure the two settings together really ask for OMEMO; otherwise the first send
        // below would prove nothing.
        ASSERT_TRUE((*conversation)->shouldUseOmemo());
        // The send opens the repository for itself, so the settings have to be stored for it to
        // find them.
        ASSERT_TRUE(r.store(**conversation).ok());
    });
    EXPECT_EQ(send("bob@chat.x"), Code::success);
    // Same conversation and same stored settings: only the flag differs, and secure goes from true
    // to false.
    disableEncryption_ = true;
    EXPECT_EQ(send("bob@chat.x"), Code::success);
    ASSERT_EQ(sent_.size(), 2u);
    EXPECT_TRUE(sent_[0].secure);
    EXPECT_FALSE(sent_[1].secure);
}

TEST_F(ExtensionSenderTest, AConversationThatCannotBeLoadedIsNeverSentToInTheClear) {
    // Written as raw JSON through the bridge, which allows a setting value that the model's own
    // setter is not meant to take.
    withRepository([](framework::ChatRepository&) {
        // A stored record whose encryption setting no version ever wrote.
        dazererkit::AppRepositoryBridge::storeConversation(
            "bob@chat.x", R"({"userId":"bob@chat.x","encryptionSetting":9,"hasOmemo":true})");
        // Proves that the record is there. Without it the send would start a new conversation and
        // succeed, as it does for a first message.
        ASSERT_TRUE(dazererkit::AppRepositoryBridge::existConversation("bob@chat.x"));
    });
    EXPECT_EQ(send("bob@chat.x"), Code::failure);
    EXPECT_TRUE(sent_.empty());
    EXPECT_TRUE(marked_.empty());
    // Where the edition sends every chat unencrypted, the send goes on.
    disableEncryption_ = true;
    EXPECT_EQ(send("bob@chat.x"), Code::success);
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_FALSE(sent_[0].secure);
}

TEST_F(ExtensionSenderTest, ARefusedSendFailsAndStoresNothing) {
    refuseSend_ = true;
    EXPECT_EQ(send("bob@chat.x"), Code::failure);
    // One attempt was made and not repeated. The mark and the stored message depend on its
    // success, so both are missing.
    EXPECT_EQ(sent_.size(), 1u);
    EXPECT_TRUE(marked_.empty());
    EXPECT_EQ(storedMessages("bob@chat.x"), 0u);
}

TEST_F(ExtensionSenderTest, ARepositoryThatCannotBeOpenedFailsWithoutSending) {
    // Creates the database under the right key first. Otherwise the send would simply create a new
    // one with the changed key and nothing would fail.
    withRepository([](framework::ChatRepository&) {});
    auto wrongKey = *setup_.setupData();
    wrongKey.dbPassPhrase = std::vector<std::uint8_t>(32, 8);
    setup_ = SetupDataLoadingResult::success(wrongKey);
    EXPECT_EQ(send("bob@chat.x"), Code::failure);
    EXPECT_TRUE(sent_.empty());
}

TEST_F(ExtensionSenderTest, TheHandlerPassesTheFirstRecipientsHandleToTheSender) {
    framework::SendMessageIntentHandler handler(std::make_shared<ExtensionMessageIntentSender>(sender()));
    const auto handle = [&](std::optional<std::string> handleValue) {
        framework::INPerson person;
        person.displayName = "Ann";
        // Without a value the person keeps only a display name, which must not be taken for an
        // address.
        if (handleValue) {
            person.personHandle = framework::INPersonHandle{handleValue, framework::INPersonHandleType::phoneNumber, {}};
        }
        framework::SendMessageIntent intent;
        intent.recipients = std::vector<framework::INPerson>{person};
        intent.content = kText;
        Code code = Code::unspecified;
        handler.handle(intent, [&](framework::SendMessageIntentResponse r) { code = r.code; });
        return code;
    };
    // No handle: no address, the error notification and no service.
    EXPECT_EQ(handle(std::nullopt), Code::failureMessageServiceNotAvailable);
    EXPECT_EQ(notifications_.size(), 1u);
    EXPECT_EQ(handle("1234"), Code::success);
    // Counted over both calls, so the one without a handle sent nothing.
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].to, "ctx1234@chat.x");
}

}  // namespace
