#pragma once
// What the conversation screen asks of the chat service, the call service
// and the message store, as one set of calls. The running program installs
// its own (programConversationServices(), over the shared chat service);
// tests install recording ones. A call that is not set does nothing.
//
// Threads: sendMessage, scheduleReadReceipt, checkEncryption, rescan and
// dial may be called from any thread and return at once; storeConversation
// is called on the main thread; storeMessageRead, readNewestMessages and
// loadPreviousMessages are called on the global queue and only read or
// write the store (the screen changes the conversation on the main thread).

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Models/CallItem.h"
#include "app/Models/ConversationTimelineEntry.h"
#include "app/Models/PersonalTimeline/UserConversationModelLoading.h"
#include "app/Service/VelistoMessageHandler/Attatchments/Attatchments.h"
#include "framework/DazErer/AppRepostoryExtensions.h"
#include "framework/DazErer/VelistoMessageModel.h"
#include "platform/Result.h"

namespace dazererkit {
class MessageHandler;
}

namespace app {

struct ConversationServices {
    using MessageList = std::vector<std::shared_ptr<framework::VelistoMessageModel>>;
    // One chat message to the partner; the chat service retries and reports.
    std::function<void(const std::string& text, const std::string& to, bool secure)> sendMessage;
    // One attachment (without text) to the partner, encrypted.
    std::function<void(const LocalAttachmentDescriptor& attachment, const std::string& to)> sendAttachment;
    // The conversation (with its draft) into the store; an error text on failure.
    std::function<std::optional<std::string>(framework::UserConversationModel&)> storeConversation;
    // Marks a shown incoming message read and sends its read receipt.
    std::function<void(const std::shared_ptr<framework::VelistoMessageModel>&)> scheduleReadReceipt;
    // The engine's check whether the partner's devices allow encryption;
    // the completion gets whether it switched the conversation to it.
    std::function<void(const std::string& user, std::function<void(bool)> completion)> checkEncryption;
    std::function<void(const std::string& user)> rescanUserDevices;
    // Dials a number with the screen as presenter.
    std::function<void(const std::string& number, QWidget* from)> dial;
    // Marks a call read at once and tells the server; `done` comes on the
    // main queue when the server answered (a refused mark is unread again).
    std::function<void(const CallItem::Ptr& call, std::function<void()> done)> markCallRead;
    // Stores the read state of a message already marked read in memory.
    std::function<void(const std::shared_ptr<framework::VelistoMessageModel>& message)> storeMessageRead;
    // The store reads of a reload (the newest messages the request asks
    // for) and of an older page: up to `count` of the partner's stored
    // messages older than the one at store index `lastLoadedIndex` (none:
    // the newest), oldest first, with the store index of the oldest of
    // them; none left: an empty page (UserConversationModelPaging.h).
    using Page = MessagePage;
    ReadNewestMessages readNewestMessages;
    ReadOlderMessages loadPreviousMessages;
    // The edition switches chat encryption off.
    std::function<bool()> chatEncryptionDisabled;
    std::function<bool()> chatAttachmentsEnabled;

    // The services the screens use (the program's once installed).
    static ConversationServices& current();
};

// The two store reads over the message store `repository` gives at the
// call (none: they fail).
using RepositorySource = std::function<std::shared_ptr<framework::ChatRepository>()>;
ReadNewestMessages readNewestStoredMessages(RepositorySource repository);
ReadOlderMessages readOlderStoredMessages(RepositorySource repository);

// The running program's services, over the shared chat service, its
// repository, the chat engine and the call service.
ConversationServices programConversationServices(std::shared_ptr<dazererkit::MessageHandler> engine);

}  // namespace app
