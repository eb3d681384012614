// The engine's reports on sent messages and on messages it could not
// decrypt: message states, usage events, stored error messages and the
// repairs (rescans, "scan" commands, one re-key per device).

#include <QVLogging/Logger.h>

#include "DazErerKit/DuziConstants.h"
#include "DazErerKit/UserConversationModel.h"
#include "QVRSimpleUI/SimpleThrotteler.h"
#include "app/Models/MessageAction/ChatMessageBubble.h"
#include "app/Service/VelistoMessageHandler/MessagePartner.h"
#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"
#include "framework/L10n/L10n.h"
#include "platform/MainQueue.h"

namespace app {

namespace {

// 90 days: an identifier's time further from now does not date an error message.
constexpr std::chrono::seconds kErrorMessageDateWindow{7776000};

}  // namespace

// One engine call can carry a receive error, a send report or both, and each is handled on its
// own. The receive error goes to onReceiveMessageError on the main queue. The send report is
// worked through on the calling thread: usage event, repair by error code, then the stored
// message's state. The identifier is only logged.
void VelistoMessageHandler::stateHandler(std::optional<int64_t> identifier,
                                         std::optional<dazererkit::MessageHandlerError> error,
                                         std::optional<dazererkit::ReceiveMsgErrorModel> receiveMessageError,
                                         std::optional<dazererkit::SendMessageStatusModel> sendMessageError) {
    log().verbose("〒stateHandler: " + (identifier ? std::to_string(*identifier) : std::string("nil")) +
                  " error: " + (error ? error->description() : std::string("nil")) + ", state: " +
                  (receiveMessageError ? receiveMessageError->statusMSG : std::string("nil")) + " " +
                  (sendMessageError ? sendMessageError->jsonDictionary.dump() : std::string("nil")));
    std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
    if (receiveMessageError) {
        log().error("Error in Receiveing Message");
        // The error is copied into the closure because the parameter is gone when this runs 1.5
        // seconds later. The weak pointer lets the handler be destroyed in the meantime; the step
        // is then skipped.
        platform::MainQueue::asyncAfter(std::chrono::milliseconds(1500), [weak, failure = *receiveMessageError] {
            if (auto self = weak.lock()) self->onReceiveMessageError(failure);
        });
    }
    if (!sendMessageError || !sendMessageError->address) return;
    const auto& report = *sendMessageError;
    const std::string address = *report.address;
    // Only an explicit 0 counts as sent. A report without a status code is a failure and is
    // tracked with code -999.
    const bool failed = !report.statusCode || *report.statusCode != 0;
    const std::string code = std::to_string(report.statusCode.value_or(-999));
    const std::string type = std::to_string(report.messageType.value_or(-1));
    if (report.messageType.value_or(-1) == dazererkit::DuziConstants::MSG_NORMAL) {
        if (failed) trackEvent("outgoingMessageError", {{"code", code}});
        else trackEvent("outgoingMessageSent");
    } else {
        if (failed) trackEvent("outgoingCommandError", {{"code", code}, {"msgType", type}});
        else trackEvent("outgoingCommandSent", {{"msgType", type}});
    }
    std::optional<int32_t> statusCode;
    // Repairs depend on the code in the error argument, not on the report's own status code. A
    // report with a non-zero status and no error therefore marks the message as failed but starts
    // no repair.
    if (error && error->kind() == dazererkit::MessageHandlerError::Case::withStatusCode) statusCode = error->statusCode();
    const int32_t code32 = statusCode.value_or(0);
    auto engine = messaging().env.engine;
    if (statusCode && (code32 == dazererkit::DuziConstants::NO_OT_KEY_FOUND ||
                       code32 == dazererkit::DuziConstants::NO_SIGNED_KEY_FOUND ||
                       code32 == dazererkit::DuziConstants::NO_KEY_BUNDLE_XMPP_ERROR)) {
        // The throttle key uses one fixed code for all three cases, so they share a slot per
        // address: NO_OT_KEY_FOUND followed by NO_SIGNED_KEY_FOUND for the same address counts as
        // a repeat. Another address has its own slot.
        qvrsimpleui::SimpleThrotteler::throttle(
            {"DUZI " + std::to_string(dazererkit::DuziConstants::NO_KEY_BUNDLE_XMPP_ERROR), address}, 15.0,
            {qvrsimpleui::SimpleThrotteler::ActionTime::atStart}, [weak, engine, address] {
                if (auto self = weak.lock()) self->log().info("Rescan User Devices " + address);
                if (engine) engine->rescanUserDevices(address);
            });
    }
    // Unlike the rescan above, this command is not throttled: it goes out for each report with
    // this code.
    if (statusCode && code32 == dazererkit::DuziConstants::NO_KEY_DATA_FOR_DEV) {
        log().error("NO_KEY_DATA_FOR_DEV. send command try rescan to " + address);
        if (engine) engine->sendCommand(address, ChatMessagingEngine::Command::tryRescan);
    }
    auto repository = messaging().env.appRepository;
    if (!repository) return;
    const std::string msgId = report.msgId.value_or("");
    const auto uuid = dazererkit::UUID::parse(msgId);
    // The lock is held until the function returns, so loading, checking, changing and writing the
    // message form one step for other holders of this lock.
    const auto hold = repository->lockCachedMessages();
    // A valid UUID is looked up in its uuidString form, so differences in spelling do not hide the
    // message. Any other id is used as it came.
    auto stored = repository->loadEvent(uuid ? uuid->uuidString() : msgId);
    if (!stored) {
        log().error("error in handling message State " + report.jsonDictionary.dump() + " " + stored.error().description);
        return;
    }
    // A message that is already read also keeps its state: a late report must not set it back to
    // sent or error.
    auto& message = *stored;
    // A receipt command reports under the id of the message it refers to:
    // a received message keeps its state.
    if (message->state() == dazererkit::MessageStateModel::read || !message->outgoing()) return;
    // A refusal comes from the partner or their server; any other sender
    // only knew the identifier.
    if (!speaksForMessagePartner(*message, address)) {
        log().warning("A send report for a message of another conversation was dropped.");
        return;
    }
    message->setState(failed ? dazererkit::MessageStateModel::error : dazererkit::MessageStateModel::sent);
    writeToDB(message, address, false);
}

// Sorts out the errors that need no repair or no visible entry, and turns the rest into an
// incoming error message. The order of the checks matters: each early return decides which of
// tracking, device repair and stored message still happen.
void VelistoMessageHandler::onReceiveMessageError(const dazererkit::ReceiveMsgErrorModel& error) {
    if (error.statusCODE == dazererkit::DuziConstants::DUPLICATE_MESSAGE_RECEIVED) {
        log().info("ReceiveMessage Error Received Duplicate. Will not Display. " + error.address);
        return;
    }
    if (error.statusCODE == dazererkit::DuziConstants::DATABASE_ERROR) {
        // Not lost: the library keeps the message and offers it again.
        log().error("A received message could not be stored yet. " + error.address);
        // Returns before the tracking and the repairs, since the message itself is expected again.
        scheduleReceiveRetry();
        return;
    }
    const std::string text = receiveErrorDetailText(error);
    log().error("Did Receive Message Error " + text);
    trackEvent("incomingMessageError", {{"error", text}, {"code", std::to_string(error.statusCODE)}});
    auto repository = messaging().env.appRepository;
    const auto uuid = dazererkit::UUID::parse(error.messageID);
    const std::string key = uuid ? uuid->uuidString() : error.messageID;
    // If the message is already stored under this id, the error is tracked but leads to no repair
    // and no second entry.
    if (repository && repository->loadEvent(key)) {
        log().error("ReceiveMessage Error for Message that exists");
        return;
    }
    if (error.messageTYPE != 0) {
        log().error("ReceiveMessage Error for messsage Type != 0");
        return;
    }
    auto engine = messaging().env.engine;
    std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
    // The engine is held strongly, so the rescan and the command still run if the handler is gone
    // by then; only the log line is lost.
    onBackground([weak, engine, address = error.address] {
        if (engine) engine->rescanUserDevices(address);
        if (auto self = weak.lock()) self->log().error("did receive message error. will send command try rescan to " + address);
        if (engine) engine->sendCommand(address, ChatMessagingEngine::Command::tryRescan);
    });
    // An error on a message from the user's own address gets the repair for its code but no error
    // message in a conversation.
    if (engine && error.address == engine->ownUser()) {
        log().error("Error in Receiving Message form own user. Should send Ping.");
        handleReceiveErrorCode(error.statusCODE, error);
        return;
    }
    // Checked a second time because another thread can have stored the message since the first
    // look.
    if (repository && repository->loadEvent(key)) {
        log().error("Received Error For Message that is Already in DB. will not create error Message");
        return;
    }
    // The error message is created under the failed message's UUID, so without one there is
    // nothing to create. The rescan and command queued above still run.
    if (!uuid) return;
    const auto now = dazererkit::ChatDate::clock::now();
    const auto stamp = uuid->dateFromTimeBased();
    // The smaller time is subtracted from the larger, so past and future stamps are treated alike.
    // A stamp 89 days away dates the message; one 90 days or more away is replaced by the current
    // time.
    const auto distance = stamp > now ? stamp - now : now - stamp;
    const auto creationDate = distance < kErrorMessageDateWindow ? stamp : now;
    // Runs before the encryption check, so the keys are repaired even where no error message is
    // shown.
    handleReceiveErrorCode(error.statusCODE, error);
    if (chatEncryptionDisabled()) {
        log().error("Received Error Message. Will ignore in Non Encyptionmode.");
        return;
    }
    if (!repository) return;
    auto message = repository->createMessage(*uuid);
    message->setIsErrorMessage(true);
    message->setReceiveError(error);
    message->setContent(framework::L10n::receiveMessageDefaultMessage());
    message->setState(dazererkit::MessageStateModel::error);
    message->setSecure(true);
    message->setOutgoing(false);
    message->setSenderName(error.address);
    message->setConversationName(error.address);
    message->setCreationDate(creationDate);
    handleReceivedMessage(message, error.address);
}

// Picks the repair for a receive error. The two missing-key codes and a failed MAC check lead to a
// rescan and a re-key, missing key data to a rescan alone, and other codes to nothing.
void VelistoMessageHandler::handleReceiveErrorCode(int64_t code, const dazererkit::ReceiveMsgErrorModel& error) {
    using C = dazererkit::DuziConstants;
    if (code == C::NO_OT_KEY_FOUND_BOB || code == C::NO_SIGNED_KEY_FOUND_BOB || code == C::MAC_CHECK_FAILED) {
        handleKeyNotFoundError(error);
    } else if (code == C::NO_KEY_DATA_FOR_DEV) {
        if (messaging().env.engine) messaging().env.engine->rescanUserDevices(error.address);
    }
}

// Rescans on every call but re-keys a device at most once per process, so a run of unreadable
// messages from one device does not replace its session again and again.
void VelistoMessageHandler::handleKeyNotFoundError(const dazererkit::ReceiveMsgErrorModel& error) {
    auto engine = messaging().env.engine;
    if (engine) engine->rescanUserDevices(error.address);
    const std::string key = error.address + "/" + error.deviceID;
    {
        std::lock_guard lock(messaging().mutex);
        // insert reports false in second when the key is already there. Testing and adding in one
        // locked step keeps two threads from both re-keying the device. The lock ends with this
        // block, before the engine is called.
        if (!messaging().devicesReKeyed.insert(key).second) return;
    }
    log().info("Perform re-key for " + key);
    if (engine) engine->rekeyDevice(error.address, error.deviceID);
}

}  // namespace app
