/*
 * Answers what the bubble list asks about one chat message by reading the message anew on each
 * call. detailContent looks for an attachment first and falls back to bubbleText, while
 * statusImage and statusImageColor both go through statusLook, so picture and colour follow the
 * same rules. Two things are kept besides the message: the voice message object, reused as long as
 * the attachment's path stays the same, and one action maker shared by all bubbles of the process,
 * which has to be installed before actions returns anything.
 */
#include "app/Models/MessageAction/ChatMessageBubble.h"

#include "app/Models/AttachmentKind.h"
#include "app/Models/MessageAction/ChatVoiceMessage.h"

#include "framework/Edition/Davirazizu.h"
#include "framework/L10n/L10n.h"
#include "framework/Theme/ThemeManager.h"

namespace app {

using dazererkit::MessageStateModel;

std::string receiveErrorSummaryText(const dazererkit::ReceiveMsgErrorModel& error) {
    return framework::L10n::receiveMessageDefaultMessage() + "\nError code: " + std::to_string(error.statusCODE);
}

std::string receiveErrorDetailText(const dazererkit::ReceiveMsgErrorModel& error) {
    // Starts with the summary, so both texts carry the same error code line.
    return receiveErrorSummaryText(error) + "\nDevice Id: " + error.deviceID + "\nStatus Message: " + error.statusMSG +
           "\nSql Code: " + std::to_string(error.sqlCODE);
}

ChatMessageBubble::ChatMessageBubble(Message message, EncryptionDisabled encryptionDisabled)
    : message_(std::move(message)), encryptionDisabled_(std::move(encryptionDisabled)) {}

bool ChatMessageBubble::encryptionDisabled() const {
    // A function given to the constructor decides alone, even when it answers false; the edition's
    // configuration is asked only without one.
    return encryptionDisabled_ ? encryptionDisabled_() : framework::Davirazizu::config().shouldDisableChatEncryption();
}

std::string ChatMessageBubble::uniqueIdentifier() const { return "message" + message_->eventIdentifier().uuidString(); }

framework::BubbleItemAlignment ChatMessageBubble::alignment() const {
    return message_->outgoing() ? framework::BubbleItemAlignment::right : framework::BubbleItemAlignment::left;
}

framework::ThemeColorPath ChatMessageBubble::color() const {
    return [](const framework::Theme& theme) { return theme.primaryTextColor(); };
}

std::optional<std::string> ChatMessageBubble::bubbleText() const {
    // Tested before the content, so a message that could not be received shows the error text
    // whatever content it holds.
    if (message_->isErrorMessage()) {
        if (const auto& error = message_->receiveError()) return receiveErrorSummaryText(*error);
        return framework::L10n::receiveMessageDefaultMessage();
    }
    // Only the shown part is copied out of the message.
    return message_->readContent([](const std::optional<std::string>& content) -> std::optional<std::string> {
        // Empty content counts as no text, which detailContent turns into an empty bubble.
        if (!content || content->empty()) return std::nullopt;
        // The limit counts bytes, here 16384. If a three-byte character starts at byte 16383, byte
        // 16384 is a continuation byte, so the cut moves back to 16383 and the whole character is
        // left out. The ellipsis comes on top of the limit.
        if (content->size() <= kShownTextLimit) return content;
        // Cut before a character's continuation bytes, never inside it.
        std::size_t end = kShownTextLimit;
        while (end > 0 && (static_cast<unsigned char>((*content)[end]) & 0xC0) == 0x80) --end;
        return content->substr(0, end) + "\u2026";
    });
}

framework::BubbleDetailContent ChatMessageBubble::detailContent() const {
    // The attachment wins over the text: a message with both shows only the attachment here.
    if (const auto& attachment = message_->localAttachentData()) {
        // Told by the name alone: the bubble is drawn on the main thread.
        if (attachmentKindForPathExtension(pathExtensionOf(attachment->pathInDocuments)) == AttachmentKind::audio) {
            // Only the path is compared. The same path returns the same object on each redraw;
            // another path replaces it. The field is mutable because this method is const.
            if (!voiceMessage_ || voiceMessage_->attachment().pathInDocuments != attachment->pathInDocuments)
                voiceMessage_ = std::make_shared<ChatVoiceMessage>(*attachment);
            return voiceMessage_;
        }
        return framework::BubbleImageData{attachment->pathInDocuments, framework::assetImage("vl_document_44h"),
                                          *attachment};
    }
    const auto text = bubbleText();
    if (!text) return framework::BubbleEmptyContent{};
    // The providers keep only the style and read the theme when asked, so a
    // new theme recolours the bubble at its next layout.
    const bool errorStyle = message_->isErrorMessage() || message_->state() == MessageStateModel::error;
    // The last argument is false only for a message that could not be received. A message whose
    // state is error gets the error style too, but still passes true.
    return framework::bubbleTextContent(
        *text,
        [errorStyle] {
            const auto theme = framework::ThemeManager::shared().current();
            return errorStyle ? theme->errorMessageFont() : theme->messageFont();
        },
        [errorStyle] {
            const auto theme = framework::ThemeManager::shared().current();
            return errorStyle ? theme->errorTextColor() : theme->messageTextColor();
        },
        !message_->isErrorMessage());
}

namespace {

// The status picture and its theme colour, first match wins.
struct StatusLook {
    // Points to string literals, so it stays valid after statusLook returns.
    const char* image = nullptr;  // none: no picture
    framework::ThemeColorPath color;
};

// The order matters: a receive error comes before the direction, and the direction before the
// delivery state. An incoming message that is already read therefore still gets the plain chat
// picture, not the one for read.
StatusLook statusLook(const framework::VelistoMessageModel& message, bool encryptionDisabled) {
    const framework::ThemeColorPath text = [](const framework::Theme& theme) { return theme.messageTextColor(); };
    const framework::ThemeColorPath error = [](const framework::Theme& theme) { return theme.errorTextColor(); };
    if (message.isErrorMessage())
        return {"vl_connection_error_44h", [](const framework::Theme& theme) { return theme.statusRedColor(); }};
    if (!message.outgoing()) return {"vl_chat_44h", text};
    const auto state = message.state();
    // Without encryption only a failure is told apart; sent, delivered, read and unknown share the
    // plain picture.
    if (encryptionDisabled)
        return state == MessageStateModel::error ? StatusLook{"vl_chat_fehler_44h", error} : StatusLook{"vl_chat_44h", text};
    // A message without a state is treated like one in the unknown state.
    switch (state.value_or(MessageStateModel::unknown)) {
        case MessageStateModel::sent: return {"vl_chat_gesendet_44h", text};
        case MessageStateModel::delivered: return {"vl_chat_empfangen_44h", text};
        case MessageStateModel::read: return {"vl_chat_gelesen_44h", text};
        case MessageStateModel::error: return {"vl_chat_fehler_44h", error};
        case MessageStateModel::unknown: break;
    }
    // Reached only for the unknown state. The colour is set all the same, because statusImageColor
    // returns it even when there is no picture.
    return {nullptr, [](const framework::Theme& theme) { return theme.primaryTextColor(); }};
}

}  // namespace

framework::ImageRef ChatMessageBubble::statusImage() const {
    const auto look = statusLook(*message_, encryptionDisabled());
    return look.image ? framework::assetImage(look.image) : nullptr;
}

framework::ThemeColorPath ChatMessageBubble::statusImageColor() const {
    return statusLook(*message_, encryptionDisabled()).color;
}

// A new delivery state makes two bubbles of one message unequal while uniqueIdentifier stays the
// same. Text and attachment are not compared, and another kind of item is never equal.
bool ChatMessageBubble::isEqual(const framework::BubbleItem& other) const {
    const auto* bubble = dynamic_cast<const ChatMessageBubble*>(&other);
    return bubble && bubble->message_->eventIdentifier() == message_->eventIdentifier() &&
           bubble->message_->state() == message_->state();
}

namespace {
ChatMessageBubble::ActionMaker& installedActionMaker() {
    // Created at the first call, so installing does not depend on the order in which static
    // objects are set up.
    static ChatMessageBubble::ActionMaker maker;
    return maker;
}
}  // namespace

// Replaces an earlier maker. Existing bubbles follow at once, since actions reads the maker on
// each call.
void ChatMessageBubble::installActions(ActionMaker maker) { installedActionMaker() = std::move(maker); }

std::vector<std::shared_ptr<framework::MessageAction>> ChatMessageBubble::actions() const {
    const auto& maker = installedActionMaker();
    return maker ? maker(message_) : std::vector<std::shared_ptr<framework::MessageAction>>{};
}

framework::ImageRef ChatMessageBubble::indicatorIcon() const {
    return framework::assetImage(message_->secure() ? "vl_lock_44h" : "vl_lock_open_44h");
}

}  // namespace app
