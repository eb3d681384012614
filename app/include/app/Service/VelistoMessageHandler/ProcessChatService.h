#pragma once
// The running program's chat service, reached from the application shell
// without the chat layer's headers: its installation at launch and the
// life-cycle steps the shell takes on it.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace app {

class ChatServiceLink;
class MessengerLink;

struct ProcessChatService {
    std::shared_ptr<ChatServiceLink> chatService;
    std::shared_ptr<MessengerLink> messenger;
    // The own presence check around a chat start (true: publish).
    std::function<void(bool)> updateOwnPEPStateIfNeeded;
};

// Installs the chat service's environment (wired to the process's service
// object) before its first use; the links reach the shared chat service
// when first called.
ProcessChatService installProcessChatService(std::function<std::optional<std::string>()> hardwareIdentifier);
// The wanted connection state of the shared chat service.
void updateProcessChatTarget(bool connected);
bool processChatTargetDisconnected();
// At termination: the engine is logged off (not started again) and the
// repository closed; nothing when the chat service was never made.
void logOffProcessChat();
void closeProcessChatRepository();

}  // namespace app
