/*
 * Answers the stages of a send-message intent: resolving recipients and content, confirming, and
 * handling. The resolve and confirm stages reply through their callbacks from the intent alone,
 * apart from person lookups. Handling checks the intent again, picks the address and passes text
 * and callback to the MessageIntentSender. No state is carried from one stage to the next, so each
 * reads what it needs from the intent it is given.
 */
#include "framework/IntentHandling/SendMessageIntentHandler.h"

#include "../UserDefaults/FrameworkLog.h"
#include "framework/EventTracker/EventTracker.h"
#include "framework/Intents/PersonManager.h"

namespace framework {

namespace {

using Kind = PersonResolutionResult::Kind;

// Length in characters (code points) of UTF-8 text.
long long characterLength(const std::string& text) {
    long long n = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted: "é" is C3 A9 in UTF-8
    // and counts as one.
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

}  // namespace

// `sender` must not be null, because handle() calls it without a check.
SendMessageIntentHandler::SendMessageIntentHandler(std::shared_ptr<MessageIntentSender> sender,
                                                   std::optional<std::filesystem::path> nameCacheFile)
    : sender_(std::move(sender)), nameCacheFile_(std::move(nameCacheFile)) {}

// Gives only counts and yes or no, so message text and recipients stay out of the log lines built
// from it.
std::string SendMessageIntentHandler::describe(const SendMessageIntent& intent) {
    std::string text = "<INSendMessageIntent recipients: ";
    text += intent.recipients ? std::to_string(intent.recipients->size()) : std::string("none");
    text += ", content-size: ";
    text += intent.content ? std::to_string(characterLength(*intent.content)) : std::string("none");
    text += ", conversation: ";
    text += intent.conversationIdentifier ? "yes" : "no";
    return text + ">";
}

void SendMessageIntentHandler::resolveRecipients(
    const SendMessageIntent& intent, const std::function<void(std::vector<PersonResolutionResult>)>& completion) const {
    detail::frameworkLog().info("resolveRecipients " + describe(intent));
    // A conversation identifier takes precedence over the recipients and yields exactly one
    // resolved person.
    if (intent.conversationIdentifier) {
        completion({PersonResolutionResult{Kind::success, remotePerson(*intent.conversationIdentifier, nameCacheFile_), {}}});
        return;
    }
    // A missing list and an empty one are treated alike: the user is asked for a recipient.
    if (!intent.recipients || intent.recipients->empty()) {
        completion({PersonResolutionResult{Kind::needsValue, std::nullopt, {}}});
        return;
    }
    std::vector<PersonResolutionResult> results;
    for (const auto& recipient : *intent.recipients) {
        const auto matches = PersonManager::personsForSuggestedPersons(*intent.recipients);
        if (matches.empty()) {
            results.push_back({Kind::unsupported, std::nullopt, {}});
        } else if (matches.size() == 1) {
            results.push_back({Kind::success, recipient, {}});
        } else {
            results.push_back({Kind::disambiguation, std::nullopt, matches});
        }
    }
    completion(std::move(results));
}

void SendMessageIntentHandler::resolveContent(const SendMessageIntent& intent,
                                              const std::function<void(StringResolutionResult)>& completion) const {
    detail::frameworkLog().info("resolveContent(for:with:) " + describe(intent));
    // Empty text counts as missing here, so the user is asked for it.
    if (intent.content && !intent.content->empty()) {
        detail::frameworkLog().info("Resolve Content with text-size: " + std::to_string(characterLength(*intent.content)));
        completion({StringResolutionResult::Kind::success, intent.content});
        return;
    }
    detail::frameworkLog().info("Missing text. need value");
    completion({StringResolutionResult::Kind::needsValue, std::nullopt});
}

void SendMessageIntentHandler::confirm(const SendMessageIntent& intent,
                                       const std::function<void(SendMessageIntentResponse)>& completion) const {
    // Nothing is verified at this stage; the reply is ready for any intent, and handle() does its
    // own checks.
    detail::frameworkLog().info("confirm(intent:completion:) " + describe(intent));
    completion({SendMessageIntentResponseCode::ready, UserActivity{kIntentClassName}});
}

void SendMessageIntentHandler::handle(const SendMessageIntent& intent,
                                      std::function<void(SendMessageIntentResponse)> completion) const {
    detail::frameworkLog().info("INSendMessageIntent " + describe(intent));
    EventTracker::trackEvent(EventTracker::Event::handleIntent_SendMessage, {}, EventTracker::Flag::no);
    // The value -1 marks missing content and so differs from 0 for an empty text.
    detail::frameworkLog().info("Content-size: " +
                                std::to_string(intent.content ? characterLength(*intent.content) : -1));
    // Tests only for absence: an empty recipient list passes and leaves `to` empty below.
    if (!intent.content || !intent.recipients) {
        detail::frameworkLog().info("failure");
        completion({SendMessageIntentResponseCode::failure, std::nullopt});
        return;
    }
    std::string to;
    if (!intent.recipients->empty()) {
        // The address comes from the first recipient alone. Without a handle or a value in it `to`
        // stays empty, and the sender decides what follows.
        const auto& first = intent.recipients->front();
        if (first.personHandle && first.personHandle->value) to = *first.personHandle->value;
    }
    // Responsibility for calling `completion` passes to the sender; it has been moved from and
    // must not be used here afterwards.
    sender_->send(to, *intent.content, std::move(completion));
}

}  // namespace framework
