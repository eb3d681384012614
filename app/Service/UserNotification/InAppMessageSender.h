#pragma once
// Sends a text to a chat partner from outside a chat screen: replies typed
// into a notification and the send-message intent. It waits for the chat
// repository to open when it is closed, unless chat is disabled: then the
// repository may never open, and the reply fails at once.
//
// Threads: any thread; the send itself runs on the main queue 0.5 s after
// the conversation is there.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/DazErer/AppRepostoryExtensions.h"
#include "framework/IntentHandling/SendMessageIntentHandler.h"

namespace qvlogging {
class Logger;
}

namespace app {

class InAppMessageSender final : public framework::MessageIntentSender {
public:
    // None: success; else the failure's text.
    using Completion = std::function<void(std::optional<std::string>)>;
    struct Environment {
        std::function<std::shared_ptr<framework::ChatRepository>()> repository;  // none: closed for good
        std::function<bool()> isChatDisabled;
        // The chat service's send (text, recipient, secure, completion).
        std::function<void(const std::string&, const std::string&, bool, Completion)> sendMessage;
        std::shared_ptr<qvlogging::Logger> logger;  // none: the process logger
    };

    explicit InAppMessageSender(Environment environment = {}) : env_(std::move(environment)) {}

    void send(const std::string& userID, const std::string& message, Completion completion) const;
    void send(const std::string& to, const std::string& content,
              std::function<void(framework::SendMessageIntentResponse)> completion) override;

private:
    qvlogging::Logger& log() const;
    Environment env_;
};

}  // namespace app
