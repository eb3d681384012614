#pragma once
// A chat message as a bubble: which text, colours, images, side and content
// the bubble list shows for a message, from its direction, delivery state,
// error flags, encryption flag and attachment. Every answer is read from the
// message when asked. An audio attachment (a voice message) is playable
// content for the voicemail player; the bubble keeps that one object while
// the attachment stays, so the player keeps its recording across redraws.
// Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DazErerKit/ReceiveMsgErrorModel.h"
#include "framework/DazErer/BubbleItem.h"
#include "framework/DazErer/VelistoMessageModel.h"

namespace app {

class ChatVoiceMessage;

class ChatMessageBubble : public framework::BubbleItem {
public:
    using Message = std::shared_ptr<framework::VelistoMessageModel>;

    // Whether this edition sends its chat unencrypted (asked per bubble, so
    // tests can switch it).
    using EncryptionDisabled = std::function<bool()>;

    // `message` is never null.
    explicit ChatMessageBubble(Message message, EncryptionDisabled encryptionDisabled = {});
    static std::shared_ptr<ChatMessageBubble> make(Message message) {
        return std::make_shared<ChatMessageBubble>(std::move(message));
    }

    const Message& message() const { return message_; }

    // Where message actions come from: the program installs the maker once
    // (with its chat service, clipboard and screens), screen tests theirs.
    using ActionMaker = std::function<std::vector<std::shared_ptr<framework::MessageAction>>(const Message&)>;
    static void installActions(ActionMaker maker);

    std::string uniqueIdentifier() const override;
    std::optional<Date> date() const override { return message_->creationDate(); }
    framework::BubbleItemAlignment alignment() const override;
    framework::ThemeColorPath color() const override;
    std::optional<std::string> title() const override { return std::nullopt; }
    framework::BubbleDetailContent detailContent() const override;
    framework::ImageRef statusImage() const override;
    framework::ThemeColorPath statusImageColor() const override;
    bool isEqual(const framework::BubbleItem& other) const override;
    // The actions the installed maker gives the message; none without one.
    std::vector<std::shared_ptr<framework::MessageAction>> actions() const override;
    framework::ImageRef indicatorIcon() const override;
    bool showChatStateLabel() const override { return false; }
    std::optional<platform::CurrentValueSubject<std::monostate>> didChangePublisher() const override {
        return message_->didChangePublisher();
    }

    // The text the bubble shows: a failed receipt's summary (or the default
    // text without details), else the message text when it is not empty.
    // A text longer than `kShownTextLimit` bytes shows its first ones (whole
    // characters) and an ellipsis: a partner's text is laid out on screen
    // and must not stall it. The stored message and its copy stay complete.
    static constexpr std::size_t kShownTextLimit = 16 * 1024;
    std::optional<std::string> bubbleText() const;

private:
    bool encryptionDisabled() const;

    Message message_;
    EncryptionDisabled encryptionDisabled_;
    mutable std::shared_ptr<ChatVoiceMessage> voiceMessage_;
};

// The short and the full description of a message that could not be
// received (the full one also goes to the log and the details preview).
std::string receiveErrorSummaryText(const dazererkit::ReceiveMsgErrorModel& error);
std::string receiveErrorDetailText(const dazererkit::ReceiveMsgErrorModel& error);

}  // namespace app
