#pragma once
// What the user can do with a chat message bubble, in this order, each only
// when it applies:
// 1. share (right click): a menu to copy the text or save the attachment;
// 2. resend (right click and click) a failed outgoing message: the text
//    and the attachment (its plain bytes and file name) are sent as a new
//    message; the failed one is deleted only once the new one was sent,
//    and stays when the send fails; the attachment is read on a pool
//    thread and the send goes out from the main queue; one that cannot be
//    read sends nothing, and the user is told (the message stays failed,
//    its resend action with it);
// 3. delete (right click), 4. copy the text (right click; no text clears
//    the clipboard's text);
// 5. "Preview" (click, runs at once) of a message that could not be
//    received: the error's full text, or "-";
// 6. "Preview" (click, runs at once) of an attachment: its plain content,
//    read into memory (never the stored, possibly encrypted file).
// The services do the work with the screens and the chat service, so the
// model stays free of widgets. Main thread; the send's completion may come
// on any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Service/VelistoMessageHandler/Attatchments/Attatchments.h"
#include "app/Util/LocalDataExtensions.h"
#include "framework/DazErer/AppRepostoryExtensions.h"
#include "framework/DazErer/MessageAction.h"
#include "framework/DazErer/VelistoMessageModel.h"

class QWidget;

namespace app {

// What a preview or a share shows: a title, and a text or plain bytes with
// the name the sender gave (shown only, never used as a path).
struct MessageContentView {
    std::string title;
    std::optional<std::string> text;
    std::optional<std::vector<std::uint8_t>> bytes;
    std::string fileName;
    // An attachment not read yet: reads and decrypts it (up to 100 MiB),
    // none when it cannot be read. Whoever shows the content calls it off
    // the main thread (any thread is safe).
    std::function<std::optional<std::vector<std::uint8_t>>()> loadBytes;
};

struct ChatMessageActionServices {
    using SendCompletion = std::function<void(std::optional<std::string> error)>;
    std::function<std::shared_ptr<framework::ChatRepository>()> repository;
    std::function<void(const std::string& text, const std::string& to, bool secure,
                       std::optional<LocalAttachmentDescriptor> attachment, SendCompletion completion)>
        send;
    std::function<void(std::optional<std::string> text)> setClipboardText;
    std::function<void(QWidget* from, MessageContentView content)> showPreview;
    std::function<void(QWidget* from, QWidget* source, MessageContentView content)> share;
    // Tells the user what failed and what to do (main thread).
    std::function<void(const std::string& text)> tellUser;
    LocalDataContext attachments;
};

using ChatMessageActionList = std::vector<std::shared_ptr<framework::MessageAction>>;
using ChatMessagePtr = std::shared_ptr<framework::VelistoMessageModel>;

bool canShareContent(const framework::VelistoMessageModel& message);
bool canResendMessage(const framework::VelistoMessageModel& message);
// The name an attachment is offered under: the sender's name (or the
// stored file's) reduced to its last component without control characters;
// "attachment" when nothing is left.
std::string suggestedAttachmentName(const framework::VelistoMessageModel& message);

ChatMessageActionList chatMessageActions(const ChatMessagePtr& message, const ChatMessageActionServices& services);

}  // namespace app
