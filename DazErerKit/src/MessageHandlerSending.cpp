// Sending messages, commands, sync messages and receipts.

#include <utility>

#include "DazErerKit/DazErerError.h"
#include "DazErerKit/DazErerLogger.h"
#include "DazErerKit/JsonText.h"
#include "DazErerKit/MessageHandler.h"

#include "MessageHandlerShared.h"

namespace dazererkit {

// ---- sending -------------------------------------------------------------------

KitResult<std::monostate> MessageHandler::sendMessageNormal(const std::optional<std::string>& text, const UUID& msgID,
                                                            const std::string& to,
                                                            const std::optional<std::string>& attachmentDescriptor,
                                                            const std::optional<std::string>& messageAttributes,
                                                            MessageType type, bool secure)
{
    // Packs the loose arguments into a model and leaves the work to the overload below, so both
    // forms follow the same path.
    SendMessageModel model;
    model.content = text;
    model.address = to;
    model.sec = secure;
    model.msgId = msgID.uuidString();
    return sendMessageNormal(model, attachmentDescriptor, messageAttributes, type);
}

// Works in two stages: prepareMessage turns the model's JSON text into a list of prepared
// messages, then doSendMessages takes that list. An error value means that one of the two stages
// failed.
KitResult<std::monostate> MessageHandler::sendMessageNormal(const SendMessageModel& model,
                                                            const std::optional<std::string>& attachmentDescriptor,
                                                            const std::optional<std::string>& messageAttributes,
                                                            MessageType type)
{
    const std::string descriptor = jsonString(model);
    std::optional<KitError> error;
    const auto prepared = bridge_->prepareMessage(descriptor, attachmentDescriptor, messageAttributes,
                                                  static_cast<int32_t>(type), &error);
    if (!prepared) {
        // The bridge may fail without filling in an error; the generic one then stands in, so the
        // caller gets an error either way.
        return error ? *error : dazErerErrorForCode(DuziConstants::GENERIC_ERROR);
    }
    // Without sec, or with sec false, the call ends here as a success and doSendMessages is not
    // reached.
    if (!model.sec.value_or(false)) return std::monostate{};
    const int32_t taken = bridge_->doSendMessages(*prepared);
    // A partial send is logged but still counts as success: with 3 prepared and 2 taken, the error
    // line is written and the result is good. With 0 taken, or a negative count, the check below
    // returns an error.
    if (taken != static_cast<int32_t>(prepared->size())) {
        DazErerLogger::error("Seems like not all messages were sent");
    }
    if (taken <= 0) {
        // Nothing reached the send queue: the message did not leave.
        return MessageHandlerError::withStatusCode(DuziConstants::GENERIC_ERROR).toKitError();
    }
    return std::monostate{};
}

// ---- commands, sync messages and receipts ---------------------------------------

const char* MessageHandler::rawValue(Command command)
{
    // These texts go into the command field of the payloads and are also what commandFromRaw
    // compares with, so both directions share this one table.
    switch (command) {
    case Command::readReceipt: return "rr";
    case Command::deliveryReceipt: return "dr";
    case Command::deleteMessage: return "dm";
    case Command::ping: return "ping";
    case Command::outgoingMsgSync: return "om";
    case Command::newContext: return "nctx";
    case Command::tryRescan: return "scan";
    case Command::statusFixedChanged: return "sfc";
    }
    return "";
}

std::optional<MessageHandler::Command> MessageHandler::commandFromRaw(const std::string& raw)
{
    // A new command must be added to this list as well as to rawValue, or its text is not
    // recognised here. The comparison is exact: "rr" gives readReceipt, "RR" gives no command.
    for (const auto command : {Command::readReceipt, Command::deliveryReceipt, Command::deleteMessage, Command::ping,
                               Command::outgoingMsgSync, Command::newContext, Command::tryRescan,
                               Command::statusFixedChanged}) {
        if (raw == rawValue(command)) return command;
    }
    return std::nullopt;
}

// Only a weak reference is kept, so the handler does not prolong the life of the conversations
// object. The lock pairs with the one in sendCommand, which may read the reference on another
// thread.
void MessageHandler::setConversations(std::weak_ptr<MessageHandlerConversations> conversations)
{
    std::lock_guard lock(shared_->mutex);
    shared_->conversations = std::move(conversations);
}

void MessageHandler::sendCommand(const std::optional<std::string>& to, Command command)
{
    sendCommand(to, command, UUID::timeBased());
}

// Returns nothing: every failure on this path ends in the log. The command goes out at once when
// the conversation already has OMEMO, otherwise only after the check at the end reports that it is
// possible.
void MessageHandler::sendCommand(const std::optional<std::string>& to, Command command, const std::optional<UUID>& msgID)
{
    DazErerLogger::verbose("Sending Command to user " + to.value_or("") + " with id " +
                           (msgID ? msgID->uuidString() : std::string("-")));
    std::shared_ptr<MessageHandlerConversations> conversations;
    {
        // The lock covers just the step from weak to strong reference. The calls on conversations
        // below run without it, so they may enter the handler again without blocking on this
        // mutex.
        std::lock_guard lock(shared_->mutex);
        conversations = shared_->conversations.lock();
    }
    if (!conversations) {
        DazErerLogger::error("Missing App Repo link in sendCommand");
        return;
    }
    if (!to) {
        DazErerLogger::info("Trying to send Command to Empty user");
        return;
    }
    const auto hasOmemo = conversations->hasOmemo(*to);
    // The answer has three outcomes: no value means the conversation could not be loaded, while
    // true and false tell whether OMEMO is on. Testing the optional alone would not tell the last
    // two apart.
    if (!hasOmemo) {
        DazErerLogger::error("Error in Loading Conversation for " + *to);
        return;
    }
    // The closure may run later, from the callback of the check, so it owns copies of the address
    // and id and holds the handler weakly. If the handler is gone by then, nothing is sent.
    std::weak_ptr<MessageHandler> weak = weak_from_this();
    auto send = [weak, to = *to, command, msgID] {
        auto self = weak.lock();
        if (!self) return;
        SendMessageModel model;
        model.address = to;
        // The text stays empty because the command itself travels in the message attributes.
        model.content = "";
        if (msgID) model.msgId = msgID->uuidString();
        // Must be true, or sendMessageNormal would stop after preparing the message.
        model.sec = true;
        CommandOrSyncModel payload;
        payload.cmd = std::make_shared<CommandDataModel>();
        payload.cmd->command = rawValue(command);
        // The time is cut to whole seconds: 12:00:05.9 is sent as 12:00:05.
        payload.cmd->time = std::chrono::floor<std::chrono::seconds>(self->now_());
        const std::string attributes = jsonString(payload);
        DazErerLogger::verbose("Sending Command with message attributes " + attributes);
        auto sent = self->sendMessageNormal(model, std::nullopt, attributes, MessageType::command);
        if (!sent) DazErerLogger::error("Eror in Sending Command " + sent.error().description);
    };
    if (*hasOmemo) {
        DazErerLogger::verbose("Sending Command to user " + *to + " has Omemo.");
        send();
        return;
    }
    DazErerLogger::verbose("Sending Command to user " + *to + " has no Omemo. Will now check");
    checkForShouldUseOmemoIfEncryptionIsNotYetEnabled(*to, [to = *to, send](bool possible) {
        if (possible) {
            DazErerLogger::verbose("Sending Command to user " + to + " has now Omemo. Will now send");
            send();
        } else {
            DazErerLogger::info("Cannot Send Command to user " + to);
        }
    });
}

KitResult<std::monostate> MessageHandler::sendSync(Command command)
{
    return sendSync(command, UUID::timeBased(), ownUser());
}

// Tells the own account about a command, so the address is the own user and originalReceiver names
// the other side. Unlike sendCommand it makes no OMEMO check first and hands a failure back to the
// caller.
KitResult<std::monostate> MessageHandler::sendSync(Command command, const std::optional<UUID>& msgID,
                                                   const std::optional<std::string>& originalReceiver)
{
    SendMessageModel model;
    model.address = ownUser();
    model.content = "";
    if (msgID) model.msgId = msgID->uuidString();
    model.sec = true;
    CommandOrSyncModel payload;
    payload.sync = std::make_shared<SynchronizeDataModel>();
    payload.sync->command = rawValue(command);
    // Without an original receiver the field stays empty; the "-" below is for the log alone.
    payload.sync->orField = originalReceiver;
    payload.sync->time = std::chrono::floor<std::chrono::seconds>(now_());
    DazErerLogger::info("Will Send Sync Command to " + originalReceiver.value_or("-"));
    const std::string attributes = jsonString(payload);
    DazErerLogger::info("did convert json for sync");
    auto sent = sendMessageNormal(model, std::nullopt, attributes, MessageType::sync);
    if (!sent) {
        DazErerLogger::error("Error in Sending sync " + sent.error().description);
        return sent.error();
    }
    DazErerLogger::info("did send Sync.");
    return std::monostate{};
}

// Sends up to two messages: the receipt to the sender, if wanted, and then a sync to the own user.
// The result speaks for the sync only, since sendCommand reports its failures to the log. An
// outgoing message sends nothing and still counts as success.
KitResult<std::monostate> MessageHandler::sendReadReceipt(const ReceiptMessage& message, bool sendToConversationPartner)
{
    if (message.outgoing) {
        DazErerLogger::error("Will not send ReadReceipt for Outgoing Messages");
        return std::monostate{};
    }
    if (sendToConversationPartner) {
        DazErerLogger::verbose("Will send Read Receipt to remote user " + message.senderName.value_or("-"));
        // With no sender name sendCommand logs and returns, and the sync below is still sent.
        sendCommand(message.senderName, Command::readReceipt, message.eventIdentifier);
    }
    DazErerLogger::info("Will Send Sync Command to own user.");
    return sendSync(Command::readReceipt, message.eventIdentifier, message.senderName);
}

// Sends no sync to the own user, unlike sendReadReceipt. The result is a success in every case,
// because sendCommand gives nothing back.
KitResult<std::monostate> MessageHandler::sendDeliveryReceipt(const ReceiptMessage& message,
                                                              bool sendToConversationPartner)
{
    if (message.outgoing) {
        DazErerLogger::error("Will not send DeliveryReceipt for Outgoing Messages");
        return std::monostate{};
    }
    if (sendToConversationPartner) sendCommand(message.senderName, Command::deliveryReceipt, message.eventIdentifier);
    return std::monostate{};
}

}  // namespace dazererkit
