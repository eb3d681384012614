/*
 * Delivers a text to a chat partner through the sendMessage hook. With an open repository, send
 * finds the conversation and queues a delayed send; with a closed one it waits for the opening and
 * then calls itself again. The intent overload takes the same path and turns the outcome into a
 * response code.
 */
#include "app/Service/UserNotification/InAppMessageSender.h"

#include <QVLogging/Logger.h>
#include <QVLogging/LoggerProvider.h>

#include "platform/MainQueue.h"

namespace app {

qvlogging::Logger& InAppMessageSender::log() const {
    return env_.logger ? *env_.logger : *qvlogging::LoggerProvider::shared();
}

void InAppMessageSender::send(const std::string& userID, const std::string& message, Completion completion) const {
    if (!completion) completion = [](std::optional<std::string>) {};
    auto repository = env_.repository ? env_.repository() : nullptr;
    // A missing repository counts as closed here and is turned away further down, as there is
    // nothing to wait on.
    const bool open = repository && repository->state() == dazererkit::AppRepositoryState::openend;
    log().info(std::string("DB State: ") + (open ? "opened" : "closed"));
    if (open) {
        auto conversation = repository->conversation(userID, false);
        if (!conversation) {
            log().error("Cannot Send message. no Conversation");
            completion(std::string("no conversation"));
            return;
        }
        // Read while the conversation is at hand; only this flag is carried over the delay.
        const bool secure = (*conversation)->shouldUseOmemo();
        auto env = env_;
        // The closure works on a copy, because the sender may be gone when it runs.
        auto self = *this;
        platform::MainQueue::asyncAfter(std::chrono::milliseconds(500), [self, userID, message, secure, completion] {
            self.log().info("Will Send Message of length " + std::to_string(message.size()) + " to " + userID);
            if (self.env_.sendMessage) self.env_.sendMessage(message, userID, secure, completion);
            else completion(std::string("no chat service"));
        });
        return;
    }
    log().info("Will wait for open Database");
    if (!repository || (env_.isChatDisabled && env_.isChatDisabled())) {
        // With chat disabled the repository may never open: the reply fails
        // now rather than waiting without end.
        log().error("Cannot Send message. chat is disabled");
        completion(std::string("chat disabled"));
        return;
    }
    auto self = *this;
    repository->notifyOnOpen([self, userID, message, completion](dazererkit::AppRepositoryState state) {
        const bool opened = state == dazererkit::AppRepositoryState::openend;
        self.log().info(std::string("new state: ") + (opened ? "opened" : "closed"));
        // Starts over from the top, so the repository and its state are looked up anew.
        if (opened) self.send(userID, message, completion);
        else completion(std::string("chat repository not open"));
    });
}

void InAppMessageSender::send(const std::string& to, const std::string& content,
                              std::function<void(framework::SendMessageIntentResponse)> completion) {
    // The closure's optional string parameter selects the other overload, so this does not call
    // itself.
    send(to, content, [completion](std::optional<std::string> failure) {
        if (!completion) return;
        framework::SendMessageIntentResponse response;
        // Only success or failure survives; the failure's text is dropped.
        response.code = failure ? framework::SendMessageIntentResponseCode::failure
                                : framework::SendMessageIntentResponseCode::success;
        completion(response);
    });
}

}  // namespace app
