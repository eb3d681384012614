// The send side of the chat service: outgoing messages (with their
// attachment), the connection bring-up with one retry, the wait for the
// engine's send status, and read receipts with their retries and undo.

#include <QVLogging/Logger.h>

#include <fstream>
#include <iterator>

#include "DazErerKit/JsonModel.h"
#include "DazErerKit/UserConversationModel.h"
#include "app/Models/OutgoingAttachment.h"
#include "app/Service/UserNotification/QVRUserNotificationManager.h"
#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"
#include "platform/MainQueue.h"

namespace app {

namespace {

using SendState = dazererkit::MessageStateModel;

void markFailed(framework::VelistoMessageModel& message) { message.setState(SendState::error); }
// Sent, unless a state was reported already: the engine reports the server's
// refusal on its own thread, and on a loaded machine that report can come
// before the hand-off returns. Marking it sent then would show a refused
// message sent.
void markSentUnlessReported(framework::VelistoMessageModel& message) {
    const auto state = message.state();
    // A message with no state at all counts as unreported, just like one set to unknown. A state
    // such as error that came in first is kept.
    if (!state || *state == SendState::unknown) message.setState(SendState::sent);
}

// The wait for a send status: every 10 ms for at most 2.5 s.
constexpr auto kSendStatusStep = std::chrono::milliseconds(10);
constexpr int kSendStatusChecks = 250;

// The attachment as it goes: its name without control characters or path
// separators (peers show and store it).
std::optional<LocalAttachmentDescriptor> sendableAttachment(const std::optional<LocalAttachmentDescriptor>& attachment) {
    if (!attachment) return std::nullopt;
    // The name is replaced in a copy, so the caller's descriptor keeps the original one. A
    // descriptor without a name stays without one.
    LocalAttachmentDescriptor sendable = *attachment;
    if (sendable.fileName) sendable.fileName = sendableFileName(*sendable.fileName);
    return sendable;
}

}  // namespace

// Does its work on the message queue: it builds the message, stores a local copy of the attachment
// if there is one, writes the message to the database, and only then sends or uploads. The message
// goes to the overload below, at once for plain text and after a finished upload for an
// attachment. A failure on the way ends the sequence and gives the completion its description.
void VelistoMessageHandler::sendMessage(const std::string& text, const std::string& to, bool secure,
                                        const std::optional<LocalAttachmentDescriptor>& attachmentDescriptor,
                                        SendCompletion completion) {
    log().info("->");
    // Calling an empty std::function throws, so a missing completion becomes one that does nothing
    // and the later code can call it without a check.
    if (!completion) completion = [](std::optional<std::string>) {};
    std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
    // Everything is captured by value because the references passed in may be gone by the time the
    // queue runs this.
    onMessageQueue([weak, text, to, secure, attachmentDescriptor = sendableAttachment(attachmentDescriptor), completion] {
        auto self = weak.lock();
        if (!self) return;
        auto repository = self->messaging().env.appRepository;
        if (!repository) {
            completion(std::string("no repository"));
            return;
        }
        // One time-based UUID gives both the event identifier and the creation date, so the two
        // can't disagree.
        const auto uuid = dazererkit::UUID::timeBased();
        auto message = repository->createMessage(uuid);
        message->setCreationDate(uuid.dateFromTimeBased());
        message->setReceiverName(to);
        message->setConversationName(to);
        message->setOutgoing(true);
        message->setContent(text);
        message->setEventIdentifier(uuid);
        message->setSecure(secure);
        // As it is stored: with a state from the start, so that its first
        // real state signals the change and its shown bubble redraws.
        message->setState(SendState::unknown);
        // Stays empty when the attachment's bytes could not be had. The result below starts out as
        // missingData, so a file refused for any reason other than its size ends in the error
        // branch without a case of its own.
        std::optional<std::vector<std::uint8_t>> data;
        if (attachmentDescriptor) {
            // The content is either bytes in memory or a path. Bytes are taken as they are; a path
            // is read from disk further down.
            if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&attachmentDescriptor->content))
                data = *bytes;
            AttatchmentsResult<framework::LocalData> stored =
                AttatchmentsError{AttatchmentsError::Case::missingData, {}};
            if (!data) {
                // A regular file within the limit, told before any byte is read.
                auto read = readAttachmentFile(std::get<std::filesystem::path>(attachmentDescriptor->content),
                                               Attatchments::kMaxAttachmentBytes);
                if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&read)) data = std::move(*bytes);
                else if (std::get<AttachmentRefusal>(read).kind == AttachmentRefusal::Case::tooLarge)
                    stored = AttatchmentsError{AttatchmentsError::Case::underlying,
                                               "larger than " + std::to_string(Attatchments::kMaxAttachmentBytes) + " bytes"};
            }
            // What the program sends, it fetches too: nothing larger.
            if (data && data->size() > Attatchments::kMaxAttachmentBytes) {
                // This check matters for bytes handed over in memory, since a file was already
                // held to the limit while being read. An attachment of exactly the limit still
                // passes.
                stored = AttatchmentsError{AttatchmentsError::Case::underlying,
                                           "larger than " + std::to_string(Attatchments::kMaxAttachmentBytes) + " bytes"};
            } else if (data) {
                // A file is typed by its extension, bytes in memory by their first byte.
                const auto* file = std::get_if<std::filesystem::path>(&attachmentDescriptor->content);
                stored = Attatchments::storeLocal(self->messaging().env.attachments, *data, attachmentDescriptor->fileName,
                                                  file ? dataMimeType(*file) : DataMimeType::fromData(*data), to);
            }
            // Left before writeToDB is reached, so an attachment that can't be stored locally
            // leads to neither a database write here nor an upload.
            if (const auto* error = std::get_if<AttatchmentsError>(&stored)) {
                self->log().error("Error in saveing local file. will not try to send. " + error->description());
                completion(error->description());
                return;
            }
            message->setLocalAttachentData(std::get<framework::LocalData>(stored));
        }
        self->log().info("write");
        // The message is written before any network step, so a failed upload or send has a stored
        // message whose state it can change.
        self->writeToDB(message, to, false);
        if (!attachmentDescriptor) {
            // The 1 allows a single attempt to bring the connection up. If the engine is connected
            // already, it isn't used.
            self->sendMessage(message, to, 1, completion);
            return;
        }
        Attatchments::encryptSplitAndUpload(
            self->messaging().env.attachments, *attachmentDescriptor,
            [weak, message, to](AttatchmentsResult<dazererkit::AttachmentDescriptorModel> split) {
                auto self = weak.lock();
                if (!self) return;
                // The lambda holds split by reference, so it has to run before this callback
                // returns. On success it puts the descriptor on the message, where sendStep later
                // reads it to build the JSON; that must have happened before the upload's
                // completion hands the message on.
                self->changeAndStore(message, to, false, [&](framework::VelistoMessageModel& changed) {
                    if (auto* descriptor = std::get_if<dazererkit::AttachmentDescriptorModel>(&split))
                        changed.setAttachmentDescriptor(*descriptor);
                    else
                        changed.setState(SendState::error);
                });
            },
            // A failed split reaches here too, so the caller hears of every
            // failure exactly once.
            [weak, message, to, completion](std::optional<AttatchmentsError> uploadError) {
                auto self = weak.lock();
                if (!self) {
                    completion(std::string("chat service gone"));
                    return;
                }
                if (!uploadError) {
                    self->onBackground([weak, message, to, completion] {
                        if (auto self = weak.lock()) self->sendMessage(message, to, 1, completion);
                        else completion(std::string("chat service gone"));
                    });
                    return;
                }
                // A split can succeed and its upload still fail. The message then keeps its
                // descriptor but is marked failed, and it is never handed to the engine.
                self->changeAndStore(message, to, false, markFailed);
                completion(uploadError->description());
            });
    });
}

// Sends when the engine is connected; otherwise it asks for a connection and calls itself with one
// retry fewer. Starting with 1: not connected, so update runs and the second call has 0. If the
// engine is connected by then, the message goes out; if not, it is marked failed and the
// completion gets couldNotConnectXMPP.
void VelistoMessageHandler::sendMessage(const std::shared_ptr<framework::VelistoMessageModel>& message,
                                        const std::string& to, int retries, SendCompletion completion) {
    if (!completion) completion = [](std::optional<std::string>) {};
    auto engine = messaging().env.engine;
    std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
    if (engine && engine->connected()) {
        // Checked on the message and not on the parameter, because sendStep takes its receiver
        // from the message.
        if (!message->receiverName()) {
            message->setState(SendState::error);
            log().info("No REceiver name. will cancel");
            completion(std::string("missingReceiverNameInMessage"));
            return;
        }
        onBackground([weak, message, completion] {
            if (auto self = weak.lock()) self->sendStep(message, completion);
        });
        return;
    }
    log().info("Trying to send Message But not connected. Numbers of retries: " + std::to_string(retries));
    if (retries <= 0) {
        changeAndStore(message, to, false, markFailed);
        completion(std::string("couldNotConnectXMPP"));
        return;
    }
    log().info("Trying to set target Connection State to Connected. and will retry");
    // Read before update changes the target to connected, as this is the state to go back to
    // afterwards.
    const auto remembered = targetConnectionState();
    update(TargetConnectionState::connected, true, [weak, message, to, retries, completion, remembered] {
        auto self = weak.lock();
        if (!self) {
            completion(std::string("chat service gone"));
            return;
        }
        self->log().info("Did Update Target Connection State");
        // The completion is wrapped only on this path, so only a send that had to ask for the
        // connection gives the old target state back.
        self->sendMessage(message, to, retries - 1, [weak, completion, remembered](std::optional<std::string> result) {
            if (auto self = weak.lock()) {
                self->log().info("Did Receive result " + (result ? "failure(" + *result + ")" : std::string("success")));
                // The app state is looked at after the five seconds, not when the result arrives.
                // An app that came to the foreground meanwhile keeps its connection; one in the
                // background returns to the remembered state.
                platform::MainQueue::asyncAfter(std::chrono::seconds(5), [weak, remembered] {
                    auto self = weak.lock();
                    if (!self) return;
                    if (self->appState() == platform::AppState::background) {
                        self->log().info("Will Update Current Connection STate to old state");
                        self->update(remembered, false, [] {});
                    } else {
                        self->log().info("Will not Update connection State back. App not in Background");
                    }
                });
            }
            // The result is passed on at once, without waiting for the five seconds, and also when
            // the handler is gone.
            completion(result);
        });
    });
}

// Hands the message to the engine and then starts the wait for its status. The completion is
// called here only when the engine refuses the message outright; otherwise awaitSendStatus calls
// it.
void VelistoMessageHandler::sendStep(const std::shared_ptr<framework::VelistoMessageModel>& message,
                                     SendCompletion completion) {
    trackEvent("outgoingMessage");
    std::optional<std::string> descriptorJson;
    // Without an attachment the JSON stays nullopt, which is how the engine call is told that
    // there is none.
    if (message->attachmentDescriptor()) descriptorJson = dazererkit::jsonString(*message->attachmentDescriptor());
    const std::string to = message->receiverName().value_or("");
    auto sent = messaging().env.engine->sendMessageNormal(message->content(), message->eventIdentifier(), to,
                                                          descriptorJson, message->secure());
    // A refusal at the hand-off is final: the message is stored as failed and no wait is started.
    if (!sent) {
        log().error("Error in sending message " + sent.error().description);
        changeAndStore(message, to, false, markFailed);
        completion(sent.error().description);
        return;
    }
    // The engine hands a plain message to the server at once and never
    // reports on it: taken is sent. Without this it stayed without a state,
    // showed no mark and its sender heard of a failure.
    if (!message->secure()) changeAndStore(message, to, false, markSentUnlessReported);
    std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
    // A plain message already has its state here, so its wait ends at the first check. A secure
    // one may still be unknown and waits for the engine's report.
    platform::MainQueue::async([weak, message, completion] {
        if (auto self = weak.lock()) self->awaitSendStatus(message, kSendStatusChecks, completion);
    });
}

// Checks the state and, while it is unset, schedules itself again, so no thread is blocked during
// the wait. With 250 checks left the first look is immediate and 250 steps of 10 ms follow; the
// call with 0 left gives up after about 2.5 s.
void VelistoMessageHandler::awaitSendStatus(const std::shared_ptr<framework::VelistoMessageModel>& message,
                                            int checksLeft, SendCompletion completion) {
    const auto state = message->state();
    const bool unset = !state || *state == SendState::unknown;
    std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
    if (unset && checksLeft > 0) {
        platform::MainQueue::asyncAfter(kSendStatusStep, [weak, message, checksLeft, completion] {
            if (auto self = weak.lock()) self->awaitSendStatus(message, checksLeft - 1, completion);
        });
        return;
    }
    onBackground([weak, message, completion] {
        auto self = weak.lock();
        // Read again because a report can arrive between the last check and this block. One that
        // comes in that gap still decides the outcome, even after the checks ran out.
        const auto state = message->state();
        if (!state || *state == SendState::unknown) {
            if (self) self->log().error("unknown in Timeout found.");
            // Not confirmed is shown failed, with its resend; a status the
            // engine reports later still moves it on.
            if (self) self->changeAndStore(message, message->receiverName(), false, markFailed);
            completion(std::string("unknown"));
        } else if (*state == SendState::error) {
            // The error is already on the message, so nothing is marked here. The caller gets the
            // same "unknown" text as after a timeout.
            if (self) self->log().error("Error in Timeout found.");
            completion(std::string("unknown"));
        } else {
            // Any state other than unset, unknown or error counts as success, so a message already
            // reported delivered or read passes too.
            if (self) self->log().info("will now say completion success");
            completion(std::nullopt);
        }
    });
}

// Collects received messages that are not yet read and lets one drain handle them together.
// Outgoing messages, those already read and those without a state are dropped here.
void VelistoMessageHandler::scheduleReadReceipt(const std::shared_ptr<framework::VelistoMessageModel>& message) {
    const auto state = message->state();
    if (!state || message->outgoing() || *state == SendState::read) return;
    {
        std::lock_guard lock(readReceiptsMutex_);
        readReceipts_.push_back(message);
        // Only the caller that finds the flag false starts a drain. If three messages arrive in
        // quick succession, the first queues the drain and the other two just join the list.
        if (std::exchange(readReceiptsDraining_, true)) return;
    }
    std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
    onMessageQueue([weak] {
        if (auto self = weak.lock()) self->drainReadReceipts();
    });
}

void VelistoMessageHandler::drainReadReceipts() {
    for (;;) {
        std::vector<std::shared_ptr<framework::VelistoMessageModel>> burst;
        {
            std::lock_guard lock(readReceiptsMutex_);
            // The swap takes the whole list and leaves an empty one, so the slow part runs without
            // the lock and new messages can be added meanwhile. The next round picks those up.
            burst.swap(readReceipts_);
            if (burst.empty()) {
                // Cleared under the same lock that saw the list empty. Otherwise a message added
                // in between would find the flag still set, start no drain and stay in the list
                // until another message came.
                readReceiptsDraining_ = false;
                return;
            }
        }
        sendReadRecipts(burst);
    }
}

// Works in two passes: all messages with a remote user are marked read in one call, then receipts
// go out one by one for those whose mark did not fail.
void VelistoMessageHandler::sendReadRecipts(const std::vector<std::shared_ptr<framework::VelistoMessageModel>>& messages) {
    std::vector<ReadMark> marks;
    // The start value messages.size() means no mark. With three messages of which the second has
    // no remote user, this becomes 0, 3, 1 and there are two marks. The comparison with
    // errors.size() below then skips the 3 instead of indexing with it.
    std::vector<std::size_t> markOf(messages.size(), messages.size());  // the mark of each message, if it has one
    for (std::size_t index = 0; index < messages.size(); ++index) {
        if (const auto remote = dazererkit::remoteUser(*messages[index])) {
            markOf[index] = marks.size();
            marks.push_back({messages[index], messages[index]->eventIdentifier().uuidString(), *remote});
        }
    }
    const auto errors = markMessagesRead(marks);
    for (std::size_t index = 0; index < messages.size(); ++index) {
        const auto& message = messages[index];
        if (markOf[index] < errors.size() && errors[markOf[index]]) {
            // No receipt follows a failed mark, so the partner isn't told that a message was read
            // which is not stored as read here.
            log().error("Error sending message read recipt: " + *errors[markOf[index]]);
            continue;
        }
        if (message->isErrorMessage()) {
            log().info("Will not Send Read Receipt for error Message");
            continue;
        }
        // The message stays marked read locally; only the receipt is left out.
        if (chatEncryptionDisabled()) {
            log().info("Read Receipt is Disabled");
            continue;
        }
        // With 3 retries, an engine that does not start is tried at once and after 3, 6 and 9
        // seconds. The last of these calls has 0 left and takes the read mark back.
        if (auto error = sendReadReceipt(message, true, 3)) log().error("Error sending message read recipt: " + *error);
    }
}

// Sends the receipt if the engine has started, tries again later if not, and undoes the read mark
// once the retries are used up. A nullopt result therefore doesn't prove that a receipt was sent:
// it is also returned when a retry was scheduled or the mark was undone.
std::optional<std::string> VelistoMessageHandler::sendReadReceipt(
    const std::shared_ptr<framework::VelistoMessageModel>& message, bool sendToConversationPartner, int retries) {
    auto engine = messaging().env.engine;
    if (engine && engine->started()) {
        const ChatMessagingEngine::ReceiptMessage receipt{message->outgoing(), message->senderName(),
                                                          message->eventIdentifier()};
        auto sent = engine->sendReadReceipt(receipt, sendToConversationPartner);
        if (!sent) return sent.error().description;
        return std::nullopt;
    }
    if (retries >= 1) {
        log().error("Cannot send read receipt right now. will try againt in 3 Seconds");
        std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
        platform::MainQueue::asyncAfter(std::chrono::seconds(3), [weak, message, sendToConversationPartner, retries] {
            // The first caller has long returned, so the result of a later try has nobody to go
            // to.
            if (auto self = weak.lock()) (void)self->sendReadReceipt(message, sendToConversationPartner, retries - 1);
        });
        return std::nullopt;
    }
    log().error("Cannot send read receipt right now. will try to unmark read");
    if (const auto remote = dazererkit::remoteUser(*message))
        return unmarkMessageRead(message, message->eventIdentifier().uuidString(), *remote);
    return std::nullopt;
}

// Puts the stored message back to delivered without a read time, the reverse of marking it read.
// The message may be null, in which case only the stored one changes.
std::optional<std::string> VelistoMessageHandler::unmarkMessageRead(
    const std::shared_ptr<framework::VelistoMessageModel>& message, const std::string& identifier,
    const std::string& remoteUser) {
    auto repository = messaging().env.appRepository;
    if (!repository) return std::string("no repository");
    // Held until the function returns, so loading, changing and writing the message happen under
    // one lock.
    const auto hold = repository->lockCachedMessages();
    auto stored = repository->loadEvent(identifier);
    if (!stored) return stored.error().description;
    auto& loaded = *stored;
    loaded->setState(SendState::delivered);
    // As in markMessageRead: the shown message changes on the main queue.
    if (message) platform::MainQueue::async([message] { message->setState(SendState::delivered); });
    loaded->setReadTime(std::nullopt);
    if (messaging().env.notifications) messaging().env.notifications->removeDeliveredNotifications(loaded);
    // Written only after both the state and the read time were changed, so the two are stored
    // together.
    writeToDB(loaded, remoteUser, false);
    return std::nullopt;
}

}  // namespace app
