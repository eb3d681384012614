/*
 * Gives the player a chat audio attachment: file name and colour are answered directly, while the
 * bytes are read and decrypted in a queued job that calls the completion on its own pool thread.
 */
#include "app/Models/MessageAction/ChatVoiceMessage.h"

#include <filesystem>

#include "framework/Theme/ThemeManager.h"
#include "platform/GlobalQueue.h"

namespace app {

ChatVoiceMessage::ChatVoiceMessage(framework::LocalData attachment, LocalDataContext context)
    : attachment_(std::move(attachment)), context_(std::move(context)) {}

std::string ChatVoiceMessage::summaryText() const {
    return std::filesystem::path(attachment_.pathInDocuments).filename().string();
}

void ChatVoiceMessage::loadAudioData(AudioCompletion completion) {
    // A recording is read and decrypted whole: never on the main thread.
    platform::GlobalQueue::async([attachment = attachment_, context = context_, completion = std::move(completion)] {
        // The job works on its own copies of attachment and context, so it does not need this
        // object to stay alive.
        auto bytes = decrypted(attachment, context);
        if (!bytes) {
            completion(std::nullopt, framework::QVServiceManagerError::unknown());
            return;
        }
        completion(std::move(*bytes), std::nullopt);
    });
}

framework::Color ChatVoiceMessage::titleColor() const {
    return framework::ThemeManager::shared().current()->primaryTextColor();
}

}  // namespace app
