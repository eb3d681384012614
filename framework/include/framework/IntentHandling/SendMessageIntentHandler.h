#pragma once
// Answers the assistant's request to send a chat message: resolves the
// recipients against the assistant person list, resolves the text, confirms
// and hands the send to a MessageIntentSender. Log lines name counts and
// sizes only, never recipients or text. Any thread; no state but the sender.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/Intents/IntentInteractionManager.h"

namespace framework {

enum class SendMessageIntentResponseCode {
    unspecified = 0,
    ready = 1,
    inProgress = 2,
    success = 3,
    failure = 4,
    failureRequiringAppLaunch = 5,
    failureMessageServiceNotAvailable = 6,
};

struct SendMessageIntentResponse {
    SendMessageIntentResponseCode code = SendMessageIntentResponseCode::unspecified;
    std::optional<UserActivity> userActivity;
    bool operator==(const SendMessageIntentResponse&) const = default;
};

struct PersonResolutionResult {
    enum class Kind { success, needsValue, unsupported, disambiguation };
    Kind kind = Kind::needsValue;
    std::optional<INPerson> resolved;
    std::vector<INPerson> options;  // disambiguation
    bool operator==(const PersonResolutionResult&) const = default;
};

struct StringResolutionResult {
    enum class Kind { success, needsValue };
    Kind kind = Kind::needsValue;
    std::optional<std::string> resolved;
    bool operator==(const StringResolutionResult&) const = default;
};

// Sends one message; `to` is the recipient's handle value as the intent
// carries it (a number or a chat address, possibly empty).
class MessageIntentSender {
public:
    virtual ~MessageIntentSender() = default;
    virtual void send(const std::string& to, const std::string& content,
                      std::function<void(SendMessageIntentResponse)> completion) = 0;
};

class SendMessageIntentHandler {
public:
    static constexpr const char* kIntentClassName = "INSendMessageIntent";

    // `nameCacheFile`: the chat-name cache that names chat addresses.
    explicit SendMessageIntentHandler(std::shared_ptr<MessageIntentSender> sender,
                                      std::optional<std::filesystem::path> nameCacheFile = std::nullopt);

    const std::shared_ptr<MessageIntentSender>& sender() const { return sender_; }

    void resolveRecipients(const SendMessageIntent& intent,
                           const std::function<void(std::vector<PersonResolutionResult>)>& completion) const;
    void resolveContent(const SendMessageIntent& intent,
                        const std::function<void(StringResolutionResult)>& completion) const;
    void confirm(const SendMessageIntent& intent, const std::function<void(SendMessageIntentResponse)>& completion) const;
    void handle(const SendMessageIntent& intent, std::function<void(SendMessageIntentResponse)> completion) const;

    // What the log says of an intent: counts and sizes.
    static std::string describe(const SendMessageIntent& intent);

private:
    std::shared_ptr<MessageIntentSender> sender_;
    std::optional<std::filesystem::path> nameCacheFile_;
};

}  // namespace framework
