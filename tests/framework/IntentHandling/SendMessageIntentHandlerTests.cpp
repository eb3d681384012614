// The send-message intent: recipients, text, confirmation and the hand-over
// to the sender.

#include <gtest/gtest.h>

#include <QVLogging/Destination.h>
#include <QVLogging/LoggerProvider.h>

#include <mutex>

#include "framework/IntentHandling/SendMessageIntentHandler.h"
#include "framework/Intents/PersonManager.h"
#include "testsupport/TempDir.h"

namespace {

using namespace framework;
using Kind = PersonResolutionResult::Kind;

// Stands in for the real sender and completes inside the call with success. A test can read the
// response and the recorded pairs as soon as handle returns.
class RecordingSender final : public MessageIntentSender {
public:
    std::vector<std::pair<std::string, std::string>> sent;
    void send(const std::string& to, const std::string& content,
              std::function<void(SendMessageIntentResponse)> completion) override {
        sent.emplace_back(to, content);
        completion({SendMessageIntentResponseCode::success, std::nullopt});
    }
};

// Gathers the text of the log lines so that a test can search it. The verbose output level lets
// low-level lines in too. Writing and reading both take the mutex, since a line may be logged from
// a thread other than the test's.
class LogText final : public qvlogging::Destination {
public:
    LogText() : Destination("intent-capture") { setOutputLevel(qvlogging::LogLevel::verbose); }
    std::string all() const {
        std::lock_guard lock(mutex_);
        return text_;
    }

protected:
    // Keeps the bare message and ignores the second argument, so a search sees the logged words
    // without any added formatting.
    void output(const qvlogging::LogDetails& details, std::string_view) override {
        std::lock_guard lock(mutex_);
        text_ += details.message + "\n";
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

// Without a number the handle stays unset, which is not the same as a handle with an empty value.
// The tests rely on this to tell a recipient known by name from one known by number.
INPerson person(std::string name, std::optional<std::string> number) {
    INPerson p;
    p.displayName = std::move(name);
    if (number) p.personHandle = INPersonHandle{number, INPersonHandleType::phoneNumber, std::nullopt};
    return p;
}

class SendMessageIntentHandlerTest : public ::testing::Test {
protected:
    // The container is a static setting shared by the process, so it is set again for each test.
    // The list holds two persons of one name with different numbers, which makes "Ann" ambiguous,
    // while "B" is contained in "Bob" alone.
    void SetUp() override {
        auto dir = testsupport::TempDir::create("intent");
        ASSERT_TRUE(dir.ok());
        dir_ = std::make_unique<testsupport::TempDir>(std::move(dir.value()));
        PersonManager::setContainerForTesting(dir_->path());
        PersonManager::saveList({person("Ann Lee", "+4930 1"), person("Ann Lee", "+4917 2"), person("Bob", "+4930 4")});
    }

    // Works because the completion runs before resolveRecipients returns: it writes to a local by
    // reference, so a later call would reach a variable that is gone. If the completion does not
    // run, the result is empty and at(0) in the tests throws.
    std::vector<PersonResolutionResult> recipients(const SendMessageIntent& intent) {
        std::vector<PersonResolutionResult> out;
        handler.resolveRecipients(intent, [&](auto results) { out = std::move(results); });
        return out;
    }

    std::unique_ptr<testsupport::TempDir> dir_;
    std::shared_ptr<RecordingSender> sender = std::make_shared<RecordingSender>();
    // Must stay declared after sender, because members are initialised in that order and the
    // handler is built from it. The test keeps its own pointer to read what was sent.
    SendMessageIntentHandler handler{sender};
};

TEST_F(SendMessageIntentHandlerTest, RecipientResolution) {
    // One intent is changed step by step through the test. The conversation identifier comes last
    // because, once set, it overrides the recipients.
    SendMessageIntent intent;
    EXPECT_EQ(recipients(intent), (std::vector<PersonResolutionResult>{{Kind::needsValue, std::nullopt, {}}}));
    intent.recipients = std::vector<INPerson>{};
    EXPECT_EQ(recipients(intent).at(0).kind, Kind::needsValue);

    // One match: the recipient as the intent carries it.
    intent.recipients = std::vector<INPerson>{person("B", std::nullopt)};
    // The result holds "B" without a handle, not the stored Bob with his number. The match only
    // decides that the recipient is accepted.
    EXPECT_EQ(recipients(intent), (std::vector<PersonResolutionResult>{{Kind::success, person("B", std::nullopt), {}}}));
    // Two matches: a choice among them.
    intent.recipients = std::vector<INPerson>{person("Ann", std::nullopt)};
    auto results = recipients(intent);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].kind, Kind::disambiguation);
    EXPECT_EQ(results[0].options.size(), 2u);
    // A number that matches nobody comes back through the fallback; a name
    // that matches nobody is unsupported.
    intent.recipients = std::vector<INPerson>{person("Zed", "+1 555")};
    EXPECT_EQ(recipients(intent).at(0).kind, Kind::success);
    intent.recipients = std::vector<INPerson>{person("Zed", std::nullopt)};
    EXPECT_EQ(recipients(intent).at(0).kind, Kind::unsupported);
    // Two recipients whose whole list matches two persons share one choice.
    intent.recipients = std::vector<INPerson>{person("Ann", std::nullopt), person("Zed", std::nullopt)};
    // "Zed" matches nobody by itself, yet gets the same choice as "Ann": the list is matched as a
    // whole and the outcome is repeated for each recipient, here twice.
    results = recipients(intent);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0].kind, Kind::disambiguation);
    // A conversation decides alone.
    intent.conversationIdentifier = "ann@pbx";
    // The two recipients are still in the intent, but a single result comes back and its handle
    // value is the conversation identifier.
    results = recipients(intent);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].kind, Kind::success);
    EXPECT_EQ(results[0].resolved->personHandle->value, "ann@pbx");
}

TEST_F(SendMessageIntentHandlerTest, ContentConfirmAndHandle) {
    const auto content = [&](std::optional<std::string> text) {
        SendMessageIntent intent;
        intent.content = std::move(text);
        StringResolutionResult out;
        handler.resolveContent(intent, [&](auto r) { out = r; });
        return out.kind;
    };
    EXPECT_EQ(content(""), StringResolutionResult::Kind::needsValue);
    EXPECT_EQ(content(std::nullopt), StringResolutionResult::Kind::needsValue);
    // A single space counts as text, so the check is for emptiness and nothing is trimmed first.
    EXPECT_EQ(content(" "), StringResolutionResult::Kind::success);

    SendMessageIntentResponse confirmed;
    // An empty intent is still confirmed as ready, so missing recipients or text come to light in
    // handle and not here.
    handler.confirm({}, [&](auto r) { confirmed = r; });
    EXPECT_EQ(confirmed, (SendMessageIntentResponse{SendMessageIntentResponseCode::ready, UserActivity{"INSendMessageIntent"}}));

    const auto handle = [&](SendMessageIntent intent) {
        SendMessageIntentResponse out;
        handler.handle(intent, [&](auto r) { out = r; });
        return out.code;
    };
    SendMessageIntent intent;
    // Recipients without content fail here, and below content without recipients fails as well.
    // Both have to be present before anything reaches the sender.
    intent.recipients = std::vector<INPerson>{person("Ann", "+4930 1")};
    EXPECT_EQ(handle(intent), SendMessageIntentResponseCode::failure);
    intent.content = "";
    intent.recipients.reset();
    EXPECT_EQ(handle(intent), SendMessageIntentResponseCode::failure);
    EXPECT_TRUE(sender->sent.empty());

    intent.recipients = std::vector<INPerson>{person("Ann", "+4930 1")};
    // The content is still the empty string set above. handle asks for its presence only, whereas
    // resolveContent asks the user for a value when the text is empty.
    EXPECT_EQ(handle(intent), SendMessageIntentResponseCode::success);
    intent.recipients = std::vector<INPerson>{person("Ann", std::nullopt)};
    intent.content = "secret words";
    EXPECT_EQ(handle(intent), SendMessageIntentResponseCode::success);
    // The second recipient had no handle, so its address arrives as an empty string. The order of
    // the pairs is the order of the calls.
    EXPECT_EQ(sender->sent, (std::vector<std::pair<std::string, std::string>>{{"+4930 1", ""}, {"", "secret words"}}));
}

TEST_F(SendMessageIntentHandlerTest, NoLogLineHoldsTextOrRecipients) {
    auto log = std::make_shared<LogText>();
    qvlogging::LoggerProvider::shared()->add(log);
    SendMessageIntent intent;
    intent.recipients = std::vector<INPerson>{person("Ann Secret", "+4999 777")};
    intent.content = "the secret words";
    handler.resolveRecipients(intent, [](auto) {});
    handler.resolveContent(intent, [](auto) {});
    handler.confirm(intent, [](auto) {});
    handler.handle(intent, [](auto) {});
    // Taken off the shared provider before the checks, so lines logged by later tests do not go to
    // this capture.
    qvlogging::LoggerProvider::shared()->remove(log);
    const std::string text = log->all();
    // "the secret words" has 3 + 1 + 6 + 1 + 5 = 16 characters. Finding this line also proves that
    // the capture received something; without it the searches below would pass on an empty log.
    EXPECT_NE(text.find("Content-size: 16"), std::string::npos);
    // The search is case-sensitive, so the lower-case word covers the text and the capitalised one
    // the name; the digits cover the number.
    for (const char* secret : {"secret", "Secret", "777"}) EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

}  // namespace
