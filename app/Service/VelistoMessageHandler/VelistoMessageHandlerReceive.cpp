// The receive side of the chat service: received messages, commands from
// partners and synchronisation messages from own devices become repository
// state; delivery receipts go out; small attachments are fetched at once.

#include <QVLogging/Logger.h>

#include <algorithm>

#include "DazErerKit/DazErerError.h"
#include "DazErerKit/UserConversationModel.h"
#include "app/Service/UserNotification/QVRUserNotificationManager.h"
#include "app/Service/VelistoMessageHandler/MessagePartner.h"
#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"

namespace app {

namespace {

// The stored form of a message identifier: the upper-case UUID text when
// it is one, else the text as it came.
std::string receiveEventKey(const std::string& identifier) {
    const auto uuid = dazererkit::UUID::parse(identifier);
    return uuid ? uuid->uuidString() : identifier;
}

// Counts UTF-8 code points by passing over continuation bytes: "é" has two bytes and counts as 1.
// The log can then give the length without the content.
std::size_t receiveCharacterCount(const std::string& text) {
    std::size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

using MessageState = dazererkit::MessageStateModel;

// The database's "disk full" result.
constexpr int32_t kStoreFull = 13;

// An error that DazErerError cannot parse counts as some other failure, not as a full store.
bool isNoRoomError(const dazererkit::KitError& error) {
    const auto parsed = dazererkit::DazErerError::from(error);
    return parsed && parsed->code() == kStoreFull;
}

}  // namespace

// The state is filled before it is published in one atomic step, so other threads see either the
// old state or the complete new one. The new state starts with no re-keyed devices. The handlers
// are added again because an earlier addCallback may have found no engine to add them to.
void VelistoMessageHandler::installMessaging(VelistoMessagingEnvironment environment) {
    auto state = std::make_shared<VelistoMessagingState>();
    state->env = std::move(environment);
    std::atomic_store(&messaging_, state);
    addMessageRoadCallbacks();
}

// Returns a copy made under the lock, so the caller can walk through it while messages keep
// removing devices. Unlike messaging(), it creates no state when there is none.
std::set<std::string> VelistoMessageHandler::devicesReKeyed() const {
    auto state = std::atomic_load(&messaging_);
    if (!state) return {};
    std::lock_guard lock(state->mutex);
    return state->devicesReKeyed;
}

void VelistoMessageHandler::trackEvent(const std::string& name, const std::map<std::string, std::string>& metadata) {
    if (messaging().env.trackEvent) messaging().env.trackEvent(name, metadata);
}

// Uses the environment's queue if there is one, else the global queue. Work may run after the
// handler is gone, so closures passed in should hold it weakly or not at all.
void VelistoMessageHandler::onMessageQueue(std::function<void()> work) {
    if (messaging().env.concurrentMessageQueue)
        messaging().env.concurrentMessageQueue(std::move(work));
    else
        platform::GlobalQueue::async(std::move(work));
}

void VelistoMessageHandler::onBackground(std::function<void()> work) {
    if (messaging().env.background)
        messaging().env.background(std::move(work));
    else
        platform::GlobalQueue::async(std::move(work));
}

// Without a state or without the hook the answer is false, so delivery receipts are sent by
// default.
bool VelistoMessageHandler::chatEncryptionDisabled() const {
    auto state = std::atomic_load(&messaging_);
    return state && state->env.chatEncryptionDisabled && state->env.chatEncryptionDisabled();
}

// Before installMessaging the road runs on an empty environment: no engine,
// no repository; every step then ends early.
VelistoMessagingState& VelistoMessageHandler::messaging() {
    auto state = std::atomic_load(&messaging_);
    if (!state) {
        auto made = std::make_shared<VelistoMessagingState>();
        std::shared_ptr<VelistoMessagingState> expected;
        // Two threads can get here together. The exchange lets one of them win; for the other it
        // fills expected with the winner's state, and its own is dropped. Both then share one
        // state and its mutexes.
        state = std::atomic_compare_exchange_strong(&messaging_, &expected, made) ? made : expected;
    }
    return *state;
}

// The message road's two handlers (receive and state); addCallback adds
// them with the notification and HTTP handlers.
void VelistoMessageHandler::addMessageRoadCallbacks() {
    log().info("Adding Callback for DazErer");
    auto& engine = messaging().env.engine;
    // Without an engine nothing is set. installMessaging calls this method again once the
    // environment is in place.
    if (!engine) return;
    std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
    engine->setReceiveHandler([weak](const dazererkit::ReceiveMessageModel& model,
                                     const std::optional<dazererkit::AttachmentDescriptorModel>& descriptor,
                                     const std::optional<dazererkit::CommandOrSyncModel>& syncOrCommand) -> int32_t {
        auto self = weak.lock();
        return self ? self->receiveHandler(model, descriptor, syncOrCommand) : 0;
    });
    engine->setStateHandler([weak](std::optional<int64_t> id, std::optional<dazererkit::MessageHandlerError> error,
                                   std::optional<dazererkit::ReceiveMsgErrorModel> receiveError,
                                   std::optional<dazererkit::SendMessageStatusModel> sendStatus) {
        if (auto self = weak.lock())
            self->stateHandler(id, std::move(error), std::move(receiveError), std::move(sendStatus));
    });
}

// The return value decides what the library does with a message. Commands and synchronisations
// answer 0 even when handling them fails, as the error is only logged; for ordinary messages 0
// depends on the store.
int32_t VelistoMessageHandler::receiveHandler(const dazererkit::ReceiveMessageModel& model,
                                              const std::optional<dazererkit::AttachmentDescriptorModel>& attachmentdescriptor,
                                              const std::optional<dazererkit::CommandOrSyncModel>& syncOrCommand) {
    if (!model.address) return 0;
    if (syncOrCommand && (syncOrCommand->cmd || syncOrCommand->sync)) {
        // If both parts are present, the command is handled and the synchronisation is left aside.
        const auto error = syncOrCommand->cmd ? handleCommand(model, *syncOrCommand->cmd)
                                              : handleynchronize(model, *syncOrCommand->sync);
        if (error) log().error("Error in Handling Command or Sync " + *error);
        return 0;
    }
    log().info("Did Receive Message " + model.msgId.value_or("-") + " with lenght " +
               std::to_string(receiveCharacterCount(model.content.value_or(""))));
    if (model.sec.value_or(false) && model.devId) {
        const std::string key = *model.address + "/" + *model.devId;
        // The key has to be built as address, "/", device id, the form in which devicesReKeyed
        // holds it. The first message with sec set from that device ends its waiting entry; erase
        // returns 0 for a device that was not waiting.
        std::lock_guard lock(messaging().mutex);
        if (messaging().devicesReKeyed.erase(key) > 0)
            log().info("Got message from " + key + ", re-key command successful");
    }
    // A message is taken (0) only once it is stored: any other answer
    // leaves it with the library, which offers it again at its retry.
    auto repository = messaging().env.appRepository;
    if (!repository) {
        log().error("Message not taken: no repository. It waits for the retry.");
        scheduleReceiveRetry();
        return kReceiveNotStored;
    }
    auto message = framework::createMessage(*repository, model, attachmentdescriptor);
    if (!message) {
        log().error("Message not taken: its identifier is no UUID.");
        // No retry is scheduled here: the identifier would be just as unusable the next time.
        return kReceiveUnusable;
    }
    trackEvent(message->outgoing() ? "incomingMessageSibling" : "incomingMessage");
    if (!handleReceivedMessage(message, *model.address)) {
        scheduleReceiveRetry();
        return kReceiveNotStored;
    }
    return 0;
}

// Doubles the wait with each attempt: attempt 0 gives the first delay, attempt 1 twice that,
// attempt 2 four times, up to the last delay.
std::chrono::seconds VelistoMessageHandler::noRoomRetryDelay(int attempt) {
    auto delay = kNoRoomFirstRetry;
    // The second condition ends the doubling at the limit, so a high attempt number neither loops
    // long nor overflows. The last doubling can overshoot, which the min below corrects.
    for (int i = 0; i < attempt && delay < kNoRoomLastRetry; ++i) delay *= 2;
    return std::min(delay, kNoRoomLastRetry);
}

bool VelistoMessageHandler::storeHasNoRoom() const {
    std::lock_guard lock(storeRoomMutex_);
    return storeHasNoRoom_;
}

void VelistoMessageHandler::scheduleReceiveRetry() {
    // One retry covers all waiting messages. While it is pending, further refused messages of a
    // burst return here instead of starting timers of their own.
    if (receiveRetryPending_.exchange(true)) return;
    auto delay = kReceiveRetryDelay;
    {
        std::lock_guard lock(storeRoomMutex_);
        // The counter goes up after its use, so the first retry of a full store is attempt 0.
        // noteStoreOutcome sets it back to 0 when the store fills up or has room again.
        if (storeHasNoRoom_) delay = noRoomRetryDelay(noRoomRetries_++);
    }
    log().info("Received messages not stored: retry in " + std::to_string(delay.count()) + " s");
    std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
    platform::MainQueue::asyncAfter(delay, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before the messages are asked for: one that is refused again during this retry
        // has to be able to schedule the next.
        self->receiveRetryPending_ = false;
        self->retryReceivedMessages();
    });
}

void VelistoMessageHandler::retryReceivedMessages() {
    log().info("Asking the chat library to offer the received messages it keeps again");
    // The engine is copied into the closure, so the request does not depend on this handler still
    // being there.
    auto engine = messaging().env.engine;
    onBackground([engine] {
        if (engine) engine->retryReceivedMessages();
    });
}

std::optional<std::string> VelistoMessageHandler::handleCommand(const dazererkit::ReceiveMessageModel& msg,
                                                                const dazererkit::CommandDataModel& command) {
    // A command that lacks its identifier, sender or name is dropped, and nullopt reports no error
    // for it.
    if (!msg.msgId || !msg.address || !command.command) return std::nullopt;
    return handleCommandKind(*command.command, *msg.msgId, *msg.address, false);
}

std::optional<std::string> VelistoMessageHandler::handleynchronize(const dazererkit::ReceiveMessageModel& msg,
                                                                   const dazererkit::SynchronizeDataModel& sync) {
    // The partner is taken from orField, so unlike handleCommand this does not test the message's
    // address.
    if (!msg.msgId || !sync.orField || !sync.command) return std::nullopt;
    return handleCommandKind(*sync.command, *msg.msgId, *sync.orField, true);
}

// Receipts name the partner: the sender of a command, the sync's "or" of a
// synchronisation. Rescans of a synchronisation concern the own user.
std::optional<std::string> VelistoMessageHandler::handleCommandKind(const std::string& kind, const std::string& msgId,
                                                                    const std::string& partner, bool fromOwnDevice) {
    // Only the two receipts can return an error text. The other kinds start their work and return
    // nullopt, and an unknown kind is ignored without a log entry.
    if (kind == "rr") return markMessageRead(nullptr, msgId, partner);
    if (kind == "dr") return markMessageDelivered(msgId, partner);
    if (kind == "nctx" || kind == "scan") {
        std::string user = partner;
        // Without an engine the name stays empty, which leads nowhere: handleTryRescanQuietly then
        // finds no engine either.
        if (fromOwnDevice) user = messaging().env.engine ? messaging().env.engine->ownUser() : std::string();
        if (kind == "nctx") handleNewContext(user);
        else handleTryRescan(user);
    } else if (kind == "sfc" && !fromOwnDevice) {
        // The kind makes this device fetch its own settings again, so only another device of the
        // own user can ask for it.
        log().info("ignoring statusFixedChanged from other ");
    } else if (kind == "sfc") {
        log().info("Handle statusFixedChanged will sync settings");
        if (messaging().env.syncServerSettings) messaging().env.syncServerSettings();
    }
    return std::nullopt;
}

void VelistoMessageHandler::handleNewContext(const std::string& user) {
    log().info("Received new Context for user " + user);
    handleTryRescanQuietly(user);
}

void VelistoMessageHandler::handleTryRescan(const std::string& user) {
    log().info("Received Try Rescan for user " + user);
    handleTryRescanQuietly(user);
}

void VelistoMessageHandler::handleTryRescanQuietly(const std::string& user) {
    auto engine = messaging().env.engine;
    onBackground([engine, user] {
        if (engine) engine->rescanUserDevices(user);
    });
}

std::optional<std::string> VelistoMessageHandler::markMessageRead(
    const std::shared_ptr<framework::VelistoMessageModel>& message, const std::string& identifier,
    const std::string& remoteUser) {
    return markMessagesRead({{message, identifier, remoteUser}}).front();
}

// Returns one slot per mark, in the order of the marks. A slot holds text only when the message
// could not be loaded; nullopt also stands for a mark that was dropped and for a save that failed.
// The whole burst is changed under one hold and saved in one go at the end.
std::vector<std::optional<std::string>> VelistoMessageHandler::markMessagesRead(const std::vector<ReadMark>& marks) {
    std::vector<std::optional<std::string>> errors(marks.size());
    auto repository = messaging().env.appRepository;
    if (!repository) {
        std::fill(errors.begin(), errors.end(), std::string("no repository"));
        return errors;
    }
    // Held until the method returns, so no other holder changes the cached messages between
    // loading and saving. The mutex is recursive, which lets writeAllToDB take it again.
    const auto hold = repository->lockCachedMessages();
    std::vector<std::shared_ptr<framework::VelistoMessageModel>> changed;
    std::vector<std::string> partners;
    for (std::size_t index = 0; index < marks.size(); ++index) {
        auto stored = repository->loadEvent(receiveEventKey(marks[index].identifier));
        if (!stored) {
            errors[index] = stored.error().description;
            continue;
        }
        auto& loaded = *stored;
        // The identifier alone does not decide: the named partner must belong to the message, or a
        // receipt could change a different conversation. The slot stays nullopt, so the caller
        // sees no error.
        if (!namesMessagePartner(*loaded, marks[index].remoteUser)) {
            log().warning("A read receipt for a message of another conversation was dropped.");
            continue;
        }
        loaded->setState(MessageState::read);
        // The given message is the one shown, whose screen and bubbles read
        // its state on the main thread: it changes there, in the order of
        // the marks and unmarks.
        if (const auto& message = marks[index].message)
            platform::MainQueue::async([message] { message->setState(MessageState::read); });
        // The first read time stays; a repeated receipt does not move it.
        if (!loaded->readTime()) loaded->setReadTime(dazererkit::ChatDate::clock::now());
        if (messaging().env.notifications) messaging().env.notifications->removeDeliveredNotifications(loaded);
        // A message marked twice in one burst is saved once.
        if (std::find(changed.begin(), changed.end(), loaded) != changed.end()) continue;
        // Both lists grow together because writeAllToDB pairs message and partner by index. The
        // check above compares pointers, so it relies on loadEvent giving the same cached object
        // for a repeated identifier. The pointer is moved away here and must not be used
        // afterwards.
        changed.push_back(std::move(loaded));
        partners.push_back(marks[index].remoteUser);
    }
    // A failed save is logged there; the mark is made still, as before.
    (void)writeAllToDB(changed, partners);
    return errors;
}

// Returns a text when there is no repository or the message cannot be loaded. A receipt that is
// dropped or ignored, and a save that fails, return nullopt.
std::optional<std::string> VelistoMessageHandler::markMessageDelivered(const std::string& identifier,
                                                                       const std::string& remoteUser) {
    auto repository = messaging().env.appRepository;
    if (!repository) return std::string("no repository");
    const auto hold = repository->lockCachedMessages();
    auto stored = repository->loadEvent(receiveEventKey(identifier));
    if (!stored) return stored.error().description;
    auto& loaded = *stored;
    if (!namesMessagePartner(*loaded, remoteUser)) {
        log().warning("A delivery receipt for a message of another conversation was dropped.");
        return std::nullopt;
    }
    // Read ranks above delivered: a receipt that arrives late must not set the message back.
    if (loaded->state() == MessageState::read) {
        log().info("Did Receive deliveryReceipt for Message that is already Read. will ignore.");
        return std::nullopt;
    }
    // A repeated receipt keeps the time of the first one.
    if (!loaded->deliveryTime()) loaded->setDeliveryTime(dazererkit::ChatDate::clock::now());
    loaded->setState(MessageState::delivered);
    writeToDB(loaded, remoteUser, false);
    return std::nullopt;
}

// The result speaks for the store alone. False makes receiveHandler keep the message with the
// library; a failing receipt or attachment comes after the save and does not turn true into false.
bool VelistoMessageHandler::handleReceivedMessage(const std::shared_ptr<framework::VelistoMessageModel>& messageModel,
                                                  const std::string& address) {
    log().info("IMH: Handle new Message : " + messageModel->eventIdentifier().uuidString());
    // A copy of a message sent from another own device belongs to the
    // conversation with its receiver, not with the own address it came from.
    const std::string partner =
        messageModel->outgoing() && messageModel->conversationName() ? *messageModel->conversationName() : address;
    // As it came: storing may reload the message from its stored form.
    const auto descriptor = messageModel->attachmentDescriptor();
    // The receipt tells the sender the message arrived: only once it is stored.
    if (!writeToDB(messageModel, partner, true)) return false;
    log().info("sendDeliveryReceipt");
    std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
    onMessageQueue([weak, messageModel] {
        auto self = weak.lock();
        if (!self) return;
        // Asked when the work runs, not when it is queued, so a change of the setting in between
        // counts.
        if (self->chatEncryptionDisabled()) {
            self->log().info("Delivery Receipt is Disabled");
            return;
        }
        // Error messages are not confirmed to the sender, and without an engine there is nothing
        // to send with.
        if (messageModel->isErrorMessage() || !self->messaging().env.engine) return;
        const ChatMessagingEngine::ReceiptMessage receipt{messageModel->outgoing(), messageModel->senderName(),
                                                          messageModel->eventIdentifier()};
        if (!self->messaging().env.engine->sendDeliveryReceipt(receipt, true))
            self->log().error("Error in Sending Delivery Receipt.");
    });
    if (descriptor) {
        // Measures the chunk, not the whole file. 1048576 bytes are exactly 1.0 and are fetched at
        // once, 1048577 are not. A missing chunk size counts as 0 and is fetched, provided
        // checkDescriptor accepts the descriptor.
        const double mebibytes = static_cast<double>(descriptor->chunkSize.value_or(0)) / 1024.0 / 1024.0;
        if (const auto refused = Attatchments::checkDescriptor(*descriptor)) {
            log().error("Attachment not fetched: " + refused->description());
        } else if (mebibytes <= 1.0) {
            downloadAttatchment(messageModel, true);
        } else {
            log().info("Attachment in chunks over 1 MiB: fetched when asked for");
        }
    }
    return true;
}

// A full file system: the messages that could not be stored wait with the
// library, and are asked for again soon and at once when a write succeeds.
void VelistoMessageHandler::noteStoreOutcome(bool stored, bool noRoom) {
    {
        std::lock_guard lock(storeRoomMutex_);
        // Acts on a change only. The first failure for lack of room sets the flag and notifies;
        // later ones return here, so a burst gives one notification. While the flag is set, the
        // first successful save clears it. Any other failure says nothing about room and changes
        // nothing.
        if (noRoom == storeHasNoRoom_ || (!stored && !noRoom)) return;
        storeHasNoRoom_ = noRoom;
        // Each full phase starts again with the shortest delay.
        noRoomRetries_ = 0;
    }
    // The lock is released before anything is called from here, because asking for the messages
    // again can lead back to scheduleReceiveRetry, which takes the same lock.
    if (noRoom) {
        log().error("Message store is full: received messages are held back until there is room");
        if (messaging().env.notifications) messaging().env.notifications->sendStoreFullNotification();
        return;
    }
    log().info("Message store has room again: the held-back received messages are asked for");
    retryReceivedMessages();
}

// Changes and saves under one hold, so no other holder sees the message changed but not yet saved.
// The change is made even when there is no partner or no repository; the result is then false.
bool VelistoMessageHandler::changeAndStore(const std::shared_ptr<framework::VelistoMessageModel>& message,
                                           const std::optional<std::string>& partner, bool sendNotification,
                                           const std::function<void(framework::VelistoMessageModel&)>& change) {
    auto repository = messaging().env.appRepository;
    std::unique_lock<std::recursive_mutex> hold;
    if (repository) hold = repository->lockCachedMessages();
    change(*message);
    return partner && writeToDB(message, *partner, sendNotification);
}

// Returns one flag per message, in the order given. Without a repository all of them are false,
// and noteStoreOutcome is not told, since nothing was tried.
std::vector<bool> VelistoMessageHandler::writeAllToDB(
    const std::vector<std::shared_ptr<framework::VelistoMessageModel>>& messages, const std::vector<std::string>& partners) {
    std::vector<bool> stored(messages.size(), false);
    auto repository = messaging().env.appRepository;
    if (!repository || messages.empty()) return stored;
    // The hold first: a caller that changes the messages holds it already.
    const auto hold = repository->lockCachedMessages();
    // Taking this lock first could deadlock: a caller that already holds the cached messages would
    // wait for it here, while its owner waits for the messages.
    std::lock_guard write(messaging().writeMutex);
    const auto saved = repository->saveAll(messages);
    std::vector<std::string> written;
    for (std::size_t index = 0; index < messages.size(); ++index) {
        stored[index] = static_cast<bool>(saved[index]);
        // The error is looked at only after a failed save, since a successful result has none to
        // read.
        noteStoreOutcome(stored[index], !stored[index] && isNoRoomError(saved[index].error()));
        if (!saved[index]) {
            log().error("Error In Appending Message. " + saved[index].error().description);
            continue;
        }
        // partners may be shorter than messages; a message without a partner is saved, but its
        // conversation is not looked at below. A partner with several messages is noted once.
        if (index < partners.size() && std::find(written.begin(), written.end(), partners[index]) == written.end())
            written.push_back(partners[index]);
    }
    // A conversation's first message makes its timeline: the lists are
    // made again from the cache, once.
    for (const auto& partner : written) {
        auto conversation = repository->conversation(partner, false);
        if (!conversation) {
            log().error("Error In Appending Message. " + conversation.error().description);
            continue;
        }
        const auto listed = (*conversation)->messages();
        // No list, or a list of at most one message, means that the message just saved may be the
        // conversation's first.
        if ((!listed || listed->size() <= 1) && messaging().env.regenerateTimelinesFromCache) {
            messaging().env.regenerateTimelinesFromCache();
            // One regeneration covers all conversations, so the remaining partners need no look.
            break;
        }
    }
    return stored;
}

// The result says whether the message was stored. A notification follows only for an incoming
// message that was stored, and only if both the caller and the environment want one.
bool VelistoMessageHandler::writeToDB(const std::shared_ptr<framework::VelistoMessageModel>& message,
                                      const std::string& forRemote, bool sendNotification) {
    const bool stored = writeAllToDB({message}, {forRemote}).front();
    // A message not stored is offered again: its notification comes then.
    if (!stored || message->outgoing() || !sendNotification || !messaging().env.postMessageNotifications)
        return stored;
    std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
    platform::MainQueue::async([weak, message] {
        auto self = weak.lock();
        // The app state is read on the main queue. Unless the app is active, no notification is
        // raised from here.
        if (!self || self->appState() != platform::AppState::active) return;
        // Leaves 1.5 seconds in which an open conversation can mark the message as read;
        // readBackPendingNotification drops the notification of a message stored as read.
        platform::MainQueue::asyncAfter(std::chrono::milliseconds(1500), [weak, message] {
            if (auto self = weak.lock()) self->notifyUnlessRead(message);
        });
    });
    return true;
}

void VelistoMessageHandler::notifyUnlessRead(std::shared_ptr<framework::VelistoMessageModel> message) {
    readBacks_.add(std::move(message));
}

// Copies of the stored messages: a read into the cached ones would put the
// stored fields back into the messages the conversations show and count.
void VelistoMessageHandler::readBackPendingNotification(std::shared_ptr<framework::VelistoMessageModel> message) {
    if (auto repository = messaging().env.appRepository) {
        auto stored = repository->loadEventCopy(message->eventIdentifier().uuidString());
        // Only a copy that was loaded and is marked read stops the notification. If loading fails
        // or there is no repository, it is sent all the same.
        if (stored && (*stored)->state() == MessageState::read) return;
    }
    // One main-queue item each: a burst's notifications do not hold the main
    // thread in one long step.
    platform::MainQueue::async([weak = weak_from_this(), message = std::move(message)] {
        auto self = weak.lock();
        if (self && self->messaging().env.notifications)
            self->messaging().env.notifications->sendNewMessageNotification(message);
    });
}

void VelistoMessageHandler::downloadAttatchment(const std::shared_ptr<framework::VelistoMessageModel>& message,
                                                bool sendNotification) {
    // Both are read before the download starts and travel with the callback, so what happens to
    // the message meanwhile does not change where the file goes.
    const auto descriptor = message->attachmentDescriptor();
    const auto remote = dazererkit::remoteUser(*message);
    if (!descriptor || !remote) {
        log().error("Attachment not fetched: its message names no descriptor or partner");
        return;
    }
    std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
    // Copied, so loading and storing use the same settings even if another environment is
    // installed during the download.
    const auto config = messaging().env.attachments;
    Attatchments::downloadAndDecrypt(
        config, *descriptor,
        [weak, message, descriptor = *descriptor, remote = *remote, sendNotification,
         config](AttatchmentsResult<std::filesystem::path> result) {
            auto self = weak.lock();
            // If the handler is gone by the time the download ends, the file is not stored with
            // the message.
            if (!self) return;
            if (const auto* error = std::get_if<AttatchmentsError>(&result)) {
                self->log().error("Error in Loading Attachment " + error->description());
                return;
            }
            const auto& file = std::get<std::filesystem::path>(result);
            std::optional<DataMimeType> mimeType;
            // Without a file type in the descriptor, the MIME type stays empty and is handed to
            // storeLocal like that.
            if (descriptor.fileType) mimeType = DataMimeType::fromRawValue(*descriptor.fileType);
            const auto conversation = message->conversation();
            // The conversation's user is preferred; a message that belongs to no conversation yet
            // falls back to the partner found before the download.
            const std::string receiver = conversation ? conversation->userId() : remote;
            auto stored = Attatchments::storeLocal(config, file, descriptor.fileName, mimeType, receiver);
            if (const auto* error = std::get_if<AttatchmentsError>(&stored)) {
                self->log().error("error saving attachment locally: " + error->description());
                return;
            }
            self->changeAndStore(message, message->senderName(), sendNotification,
                                 [&](framework::VelistoMessageModel& changed) {
                                     // The descriptor captured before the download is put back,
                                     // since storing may have reloaded the message in the
                                     // meantime. It is saved in the same step as the local file's
                                     // data.
                                     changed.setAttachmentDescriptor(descriptor);
                                     changed.setLocalAttachentData(std::get<framework::LocalData>(stored));
                                 });
        });
}

void VelistoMessageHandler::showDeviceManagement() {
    platform::NotificationCenter::defaultCenter().post("goToChatManagmentViewController");
}

void VelistoMessageHandler::pepStateCouldHaveChanged(const std::string& user) {
    // The hook is copied out first, so the queued work needs neither this handler nor its
    // environment.
    auto handler = messaging().env.handlePEPStateCouldHaveChanged;
    onBackground([handler, user] {
        if (handler) handler(user);
    });
}

}  // namespace app
