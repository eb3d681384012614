/*
 * Builds the list of actions offered on one chat message and carries them out: share, resend,
 * delete, copy and preview. Which actions appear is decided once, from the message's state while
 * the list is built. Each action holds the message weakly and its own copy of the services, and
 * locks the message again when triggered. The effects go through the hooks in the services, which
 * are tested for being set before use. Attachments travel as loader functions, so building the
 * list decrypts nothing; resending alone runs its loader here, on a pool thread, and then
 * continues on the main queue.
 */
#include "app/Models/MessageAction/ChatMessageActions.h"

#include "DazErerKit/UserConversationModel.h"
#include "QVLogging/LoggerProvider.h"
#include "app/Models/MessageAction/ChatMessageBubble.h"
#include "app/Util/VisibleFileName.h"
#include "framework/L10n/L10n.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"

namespace app {

using framework::MessageAction;
using Trigger = MessageAction::TriggerType;
using Type = MessageAction::ActionType;
using Outcome = MessageAction::MessageActionOutcome;

// Text that is present but empty does not count, so a message with empty text and no local
// attachment gets no share action.
bool canShareContent(const framework::VelistoMessageModel& message) {
    return (message.content() && !message.content()->empty()) || message.localAttachentData().has_value();
}

bool canResendMessage(const framework::VelistoMessageModel& message) {
    return message.outgoing() && message.state() == dazererkit::MessageStateModel::error;
}

// The descriptor's name wins over the local path whenever it is set, even if empty; an empty
// result ends as "attachment".
std::string suggestedAttachmentName(const framework::VelistoMessageModel& message) {
    std::string name;
    if (const auto& descriptor = message.attachmentDescriptor(); descriptor && descriptor->fileName)
        name = *descriptor->fileName;
    else if (const auto& local = message.localAttachentData())
        name = local->pathInDocuments;
    // Cuts at the last separator of either kind, so a sender's name cannot carry a folder:
    // "a/b\c.pdf" has its last one at index 3, and erasing 4 characters leaves "c.pdf". A name
    // ending in a separator becomes empty.
    if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
    std::string clean = withoutInvisibleCharacters(name);
    // The limit counts bytes and comes after the cleaning, so removed characters do not use it up.
    if (clean.size() > 255) clean.resize(255);
    // "." and ".." stand for directories and could not be used as file names.
    if (clean.empty() || clean == "." || clean == "..") return "attachment";
    return clean;
}

namespace {

// Reads and decrypts the attachment when called, on the caller's thread:
// callers call it off the main thread (an attachment is up to 100 MiB).
// The reason a read failed is in decrypted()'s own line.
std::function<std::optional<std::vector<std::uint8_t>>()> plainAttachmentLoader(const framework::VelistoMessageModel& message,
                                                                               const ChatMessageActionServices& services) {
    // Copies the attachment's description and the context, so the loader can run on another
    // thread, or after the message is gone, without touching the message.
    return [local = message.localAttachentData(), context = services.attachments]()
               -> std::optional<std::vector<std::uint8_t>> {
        if (!local) return std::nullopt;
        return decrypted(*local, context);
    };
}

std::function<std::optional<std::vector<std::uint8_t>>()> attachmentLoader(const framework::VelistoMessageModel& message,
                                                                          const ChatMessageActionServices& services) {
    // Adds a log line to a failed load. Resending uses the plain loader instead, because it logs
    // its own line and tells the user.
    return [load = plainAttachmentLoader(message, services)] {
        auto bytes = load();
        if (!bytes) qvlogging::LoggerProvider::shared()->error("Error in getting Attachmetn for sharing");
        return bytes;
    };
}

void share(const ChatMessagePtr& message, const ChatMessageActionServices& services, QWidget* from, QWidget* source) {
    MessageContentView content;
    content.title = framework::L10n::shareContent();
    if (message->content() && !message->content()->empty()) content.text = message->content();
    if (message->localAttachentData()) {
        content.loadBytes = attachmentLoader(*message, services);
        content.fileName = suggestedAttachmentName(*message);
    }
    if (services.share) services.share(from, source, std::move(content));
}

// Calls the send hook unchecked: the caller must have tested it, as resend does. The callback
// holds the message, keeping it alive until the send has reported back.
void sendAgain(const ChatMessagePtr& message, const ChatMessageActionServices& services, const std::string& remote,
               std::optional<LocalAttachmentDescriptor> attachment) {
    auto repository = services.repository;
    services.send(message->content().value_or(""), remote, message->secure(), std::move(attachment),
                  [message, repository](std::optional<std::string> error) {
                      // The failed original goes only once its copy went out.
                      if (error || !repository) return;
                      // The store is asked for only now, when the send has succeeded, and may be
                      // absent; the original then stays.
                      if (auto store = repository()) (void)store->deleteMessage(message);
                  });
}

// Completion runs before anything is sent, so it says nothing about the send's success.
void resend(const ChatMessagePtr& message, const ChatMessageActionServices& services,
            const std::function<void(Outcome)>& completion) {
    const auto remote = dazererkit::remoteUser(*message);
    if (!remote || !services.send) return;
    // Nothing is reloaded either way: the sent copy and the deleted
    // original reach the list through the store.
    if (completion) completion(Outcome::noReloadneeded);
    if (!message->localAttachentData()) {
        sendAgain(message, services, *remote, std::nullopt);
        return;
    }
    // The attachment (up to 100 MiB) is read and decrypted on a pool
    // thread; the send goes on from the main queue.
    platform::GlobalQueue::async([message, services, remote = *remote, load = plainAttachmentLoader(*message, services)] {
        // Held through a shared pointer so the bytes can be moved into the send below: the
        // closure's own captures are const, and a direct member would have to be copied.
        auto bytes = std::make_shared<std::optional<std::vector<std::uint8_t>>>(load());
        platform::MainQueue::async([message, services, remote, bytes] {
            // Without its attachment the message is not resent at all: sending
            // the text alone would lose the attachment with the deleted original.
            if (!*bytes) {
                qvlogging::LoggerProvider::shared()->error("The failed message's attachment cannot be read: not resent");
                if (services.tellUser) services.tellUser(framework::L10n::resendAttachmentUnreadable());
                // The original stays in the store, since it is deleted only from the send's
                // callback.
                return;
            }
            sendAgain(message, services, remote,
                      LocalAttachmentDescriptor{std::move(**bytes), suggestedAttachmentName(*message)});
        });
    });
}

void preview(QWidget* from, const ChatMessageActionServices& services, MessageContentView content,
             const std::function<void(Outcome)>& completion) {
    if (services.showPreview) services.showPreview(from, std::move(content));
    if (completion) completion(Outcome::noReloadneeded);
}

}  // namespace

// The message must not be null. A failed outgoing message with text and a local attachment, for
// which isErrorMessage() is false, gets five actions in this order: share, resend, delete, copy,
// attachment preview.
ChatMessageActionList chatMessageActions(const ChatMessagePtr& message, const ChatMessageActionServices& services) {
    ChatMessageActionList actions;
    // A list that outlives its message does not keep it alive.
    std::weak_ptr<framework::VelistoMessageModel> weak = message;
    const auto make = [&](std::string title, std::vector<Trigger> triggers, Type type, bool direct, auto image,
                          auto run) {
        actions.push_back(std::make_shared<MessageAction>(
            std::move(title), std::move(triggers), type, direct, image,
            [weak, services, run](QWidget* from, QWidget* source, std::function<void(Outcome)> completion) {
                // The locked pointer holds the message while the action runs. If it is already
                // gone, neither the action nor the completion runs.
                if (auto message = weak.lock()) run(message, services, from, source, completion);
            }));
    };
    using Completion = const std::function<void(Outcome)>&;
    using Services = const ChatMessageActionServices&;
    if (canShareContent(*message))
        make(framework::L10n::shareContent(), {Trigger::longPress}, Type::contentSharing, false,
             MessageAction::SystemImage{"square.and.arrow.up"},
             [](const ChatMessagePtr& m, Services s, QWidget* from, QWidget* source, Completion done) {
                 share(m, s, from, source);
                 if (done) done(Outcome::noReloadneeded);
             });
    if (canResendMessage(*message))
        make(framework::L10n::resend(), {Trigger::longPress, Trigger::singlePress}, Type::sendRetry, false,
             framework::assetImage("vl_send_44h"),
             [](const ChatMessagePtr& m, Services s, QWidget*, QWidget*, Completion done) { resend(m, s, done); });
    // Offered for every message, as is copying. It asks for a reload, unlike resending, which
    // relies on the store to update the list.
    make(framework::L10n::delete_(), {Trigger::longPress}, Type::itemDeletion, false,
         MessageAction::SystemImage{"trash"},
         [](const ChatMessagePtr& m, Services s, QWidget*, QWidget*, Completion done) {
             if (s.repository)
                 if (auto store = s.repository()) (void)store->deleteMessage(m);
             if (done) done(Outcome::needReload);
         });
    make(framework::L10n::copyMessage(), {Trigger::longPress}, Type::contentSharing, false,
         MessageAction::SystemImage{"doc.on.doc"},
         [](const ChatMessagePtr& m, Services s, QWidget*, QWidget*, Completion done) {
             if (s.setClipboardText) s.setClipboardText(m->content());
             if (done) done(Outcome::noReloadneeded);
         });
    if (message->isErrorMessage())
        make("Preview", {Trigger::singlePress}, Type::openDetails, true, MessageAction::SystemImage{"eye"},
             [](const ChatMessagePtr& m, Services s, QWidget* from, QWidget*, Completion done) {
                 MessageContentView content;
                 content.title = "Error";
                 // Without a recorded receive error the preview shows "-".
                 content.text = m->receiveError() ? receiveErrorDetailText(*m->receiveError()) : "-";
                 preview(from, s, std::move(content), done);
             });
    if (message->localAttachentData())
        make("Preview", {Trigger::singlePress}, Type::openDetails, true, MessageAction::SystemImage{"eye"},
             [](const ChatMessagePtr& m, Services s, QWidget* from, QWidget*, Completion done) {
                 MessageContentView content;
                 content.fileName = suggestedAttachmentName(*m);
                 content.title = content.fileName;
                 // The preview gets a loader, not bytes: reading starts only when the receiver
                 // calls it.
                 content.loadBytes = attachmentLoader(*m, s);
                 preview(from, s, std::move(content), done);
             });
    return actions;
}

}  // namespace app
