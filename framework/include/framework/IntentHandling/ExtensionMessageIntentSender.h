#pragma once
// Sends one chat message for the assistant without the running application:
// loads the chat start-up data from the keychain (never generating a missing
// database key), finds the recipient's chat address, opens a repository of
// its own, sends once through the chat module's limited mode, stores the sent
// message and marks the conversation as changed in an extension, so that the
// application reloads it.
//
// Answers: failureMessageServiceNotAvailable without usable start-up data or
// without a chat address (the latter also posts an error notification);
// failure when the repository, the send or the store fails, and when the
// conversation cannot be loaded while the edition encrypts chats (a message
// is never sent in the clear for want of its conversation); success once the
// message was sent. Log lines name identifiers and sizes, never the text or
// the address.
//
// Threads: send() does all its work, the completion included, on the calling
// thread before it returns. The sender keeps no state between sends.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "DazErerKit/KitError.h"
#include "DazErerKit/UUID.h"
#include "framework/IntentHandling/SendMessageIntentHandler.h"
#include "framework/Keychain/SetupDataLoadingResult.h"

namespace framework {

class ExtensionMessageIntentSender : public MessageIntentSender {
public:
    // The outside services a send uses; live() gives the process's own.
    struct Services {
        // The chat start-up data, loaded without generating a database key.
        std::function<SetupDataLoadingResult()> loadSetupData;
        // The chat address of a number, from the stored account data.
        std::function<std::optional<std::string>(std::string_view number)> chatAddressForNumber;
        std::function<void(const std::string& body, const std::string& title)> postNotification;
        std::function<bool()> shouldDisableChatEncryption;
        // One limited-mode send; gives the new message's identifier.
        std::function<dazererkit::KitResult<dazererkit::UUID>(const SetupData& setupData, const std::string& text,
                                                              const std::string& to, bool secure)>
            sendMessage;
        // Records that an extension changed the conversation of `address`.
        std::function<void(const std::string& address)> markConversationChanged;

        static Services live();
    };

    ExtensionMessageIntentSender();
    explicit ExtensionMessageIntentSender(Services services);

    void send(const std::string& to, const std::string& content,
              std::function<void(SendMessageIntentResponse)> completion) override;

private:
    Services services_;
};

}  // namespace framework
