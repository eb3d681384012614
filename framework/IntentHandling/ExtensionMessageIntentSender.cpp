/*
 * Sends one chat message on behalf of an intent and records it in the chat repository. The steps
 * run in order: load the set-up data, determine the chat address, decide on encryption, send,
 * save, and mark the conversation as changed. Outside access for these steps goes largely through
 * the Services functions, which live() binds to the real implementations and a caller can replace.
 * The result goes to the completion callback.
 */
#include "framework/IntentHandling/ExtensionMessageIntentSender.h"

#include <QVLogging/LoggerProvider.h>

#include "DazErerKit/SimpleMessageHandler.h"
#include "framework/Contacts/IMHandleConverter.h"
#include "framework/DazErer/AppRepostoryExtensions.h"
#include "framework/Edition/Davirazizu.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/L10n/L10n.h"
#include "framework/Notifications/SimpleNotificationScheduler.h"
#include "framework/UserDefaults/SharedDefaults.h"

namespace framework {

// Only binds functions; set-up data and settings are read when send() calls them.
ExtensionMessageIntentSender::Services ExtensionMessageIntentSender::Services::live() {
    Services services;
    services.loadSetupData = [] {
        auto& defaults = SharedDefaults::shared();
        ChatStartSettings settings;
        // The capture refers to the shared defaults object itself, not to the local reference, so
        // the function stays usable after this lambda has returned.
        settings.isChatDisabled = [&defaults] { return defaults.isChatDisabled(); };
        settings.preferedVerbosityLevel = [&defaults] { return defaults.preferedVerbosityLevel.wrappedValue(); };
        return QZKeychain::shared().imSetupData(false, settings);
    };
    services.chatAddressForNumber = [](std::string_view number) {
        return IMHandleConverter::transformNumberToIMHandle(number, std::nullopt);
    };
    services.postNotification = [](const std::string& body, const std::string& title) {
        SimpleNotificationScheduler::sendNotification(body, title);
    };
    services.shouldDisableChatEncryption = [] { return Davirazizu::config().shouldDisableChatEncryption(); };
    services.sendMessage = [](const SetupData& setupData, const std::string& text, const std::string& to, bool secure) {
        return dazererkit::SimpleMessageHandler::sendMessage(setupData, text, std::nullopt, to, std::nullopt,
                                                             std::nullopt, secure);
    };
    services.markConversationChanged = [](const std::string& address) {
        SharedDefaults::shared().conversationsChangedInExtension.modifyWrappedValue(
            [&address](std::set<std::string>& changed) { changed.insert(address); });
    };
    return services;
}

ExtensionMessageIntentSender::ExtensionMessageIntentSender() : services_(Services::live()) {}

ExtensionMessageIntentSender::ExtensionMessageIntentSender(Services services) : services_(std::move(services)) {}

// Each return path calls `completion` once, so a new early return must do the same.
void ExtensionMessageIntentSender::send(const std::string& to, const std::string& content,
                                        std::function<void(SendMessageIntentResponse)> completion) {
    auto& log = *qvlogging::LoggerProvider::shared();
    const auto loaded = services_.loadSetupData();
    // Both checks are needed: the data is dereferenced below, so a success without data must stop
    // here too.
    if (loaded.kind() != SetupDataLoadingResult::Case::success || !loaded.setupData()) {
        log.info("Extension send: no chat start-up data");
        completion({SendMessageIntentResponseCode::failureMessageServiceNotAvailable, std::nullopt});
        return;
    }
    const SetupData& setupData = *loaded.setupData();

    std::optional<std::string> address;
    // A recipient containing '@' is taken as a chat address unchanged; anything else, even an
    // empty string, goes through the number conversion.
    if (to.find('@') != std::string::npos) {
        address = to;
    } else {
        address = services_.chatAddressForNumber(to);
    }
    if (!address) {
        log.info("Extension send: no chat address for the recipient");
        // The notification carries the message text, so the user can see which message was not
        // sent.
        services_.postNotification(L10n::sendMessageInExtensionError(content), L10n::error());
        completion({SendMessageIntentResponseCode::failureMessageServiceNotAvailable, std::nullopt});
        return;
    }

    // Set when the block stops without an error of the chat module, yet the
    // message must not go out.
    bool refused = false;
    const auto outcome = openRepositoryWhile(setupData, [&](ChatRepository& repository) -> dazererkit::KitResult<dazererkit::Done> {
        const auto conversation = repository.conversation(*address, false);
        // Stays false when the edition disables chat encryption; the conversation is then not
        // required either.
        bool secure = false;
        if (!services_.shouldDisableChatEncryption()) {
            // The first test catches a failed lookup, the second a lookup that found no
            // conversation.
            if (!conversation || !*conversation) {
                // Without the conversation its encryption is unknown: sending
                // in the clear could leak a message meant to be encrypted.
                log.info("Extension send: conversation not available, not sending");
                refused = true;
                return dazererkit::Done{};
            }
            secure = (*conversation)->shouldUseOmemo();
        }
        // Sending comes first because the stored message takes its identifier from the result, and
        // a failed send must leave nothing saved.
        const auto sent = services_.sendMessage(setupData, content, *address, secure);
        if (!sent) return sent.error();
        log.info("Extension send: sent message " + sent->uuidString() + ", content-size " +
                 std::to_string(content.size()) + (secure ? ", encrypted" : ", unencrypted"));
        auto message = createMessage(repository, content, sent->uuidString(), *address, false, secure);
        // With no message to store, the block ends without an error, so saving and marking are
        // skipped and success is reported.
        if (!message) return dazererkit::Done{};
        const auto saved = repository.save(message);
        if (!saved) return saved.error();
        // Marked only after a successful save, so the address is announced once there is something
        // new to read.
        services_.markConversationChanged(*address);
        return dazererkit::Done{};
    });
    // A refusal leaves the block with Done, so `outcome` alone would look like success; the flag
    // turns it into a failure.
    if (!outcome || refused) {
        log.info("Extension send: failure");
        completion({SendMessageIntentResponseCode::failure, std::nullopt});
        return;
    }
    completion({SendMessageIntentResponseCode::success, std::nullopt});
}

}  // namespace framework
