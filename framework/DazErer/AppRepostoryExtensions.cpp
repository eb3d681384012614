/*
 * Turns sent and received chat data into stored messages, opens the repository for the length of
 * one block, and tells whether a conversation has something newer in the store. Both createMessage
 * forms parse the identifier, create the message under it and take its dates from the identifier's
 * own time where that is plausible. The caller passes now in, so the date rules depend on no clock
 * read here. openRepositoryWhile hands its block an open repository, which the other functions
 * take as an argument.
 */
#include "framework/DazErer/AppRepostoryExtensions.h"

#include <QVLogging/LoggerProvider.h>

#include <algorithm>

namespace framework {

namespace {

using dazererkit::ChatDate;
using dazererkit::MessageStateModel;

// Valid only for a time-based identifier, so callers test isTimeBased first. The count since the
// epoch is carried over unchanged, which needs both clocks to share an epoch.
ChatDate idTime(const dazererkit::UUID& id) { return ChatDate(id.dateFromTimeBased().time_since_epoch()); }

bool isTimeBased(const dazererkit::UUID& id) { return id.version() == 1; }

// The identifier's time when it is time-based and lies within the window of
// now (either way); none otherwise.
std::optional<ChatDate> plausibleIdTime(const dazererkit::UUID& id, ChatDate now)
{
    if (!isTimeBased(id)) return std::nullopt;
    const ChatDate t = idTime(id);
    // The subtraction is ordered to stay positive, so one comparison covers past and future. A
    // distance exactly equal to the window is already refused.
    const auto distance = t > now ? t - now : now - t;
    if (distance >= kMessageIdPlausibilityWindow) return std::nullopt;
    return t;
}

// The sort key falls back to now only for identifiers that could date the
// message into the future; old messages keep their identifier's time.
void repairSortKey(VelistoMessageModel& message, ChatDate now)
{
    const auto& id = message.eventIdentifier();
    // Only the future side is tested here. An identifier two windows old gets now as its creation
    // date from the caller, yet its sort key is left alone; one two windows ahead gets now for
    // both.
    if (!isTimeBased(id) || idTime(id) - now > kMessageIdPlausibilityWindow) message.setCreationDateNonOpt(now);
}

}  // namespace

std::shared_ptr<VelistoMessageModel> createMessage(ChatRepository& repository, const std::string& text,
                                                   const std::string& uuid, const std::string& remote, bool incoming,
                                                   bool secure, ChatDate now)
{
    const auto id = dazererkit::UUID::parse(uuid);
    // Refused before the repository is touched, so a bad identifier leaves no half-filled message
    // behind.
    if (!id) return nullptr;
    auto message = repository.createMessage(*id);
    message->setCreationDate(plausibleIdTime(*id, now).value_or(now));
    repairSortKey(*message, now);
    message->setConversationName(remote);
    // The conversation is named after the remote side in both directions; only the sender or
    // receiver role and the state differ.
    if (incoming) {
        message->setSenderName(remote);
        message->setOutgoing(false);
    } else {
        message->setReceiverName(remote);
        message->setOutgoing(true);
    }
    message->setState(incoming ? MessageStateModel::delivered : MessageStateModel::sent);
    message->setSecure(secure);
    message->setContent(text);
    message->setAttachmentDescriptor(std::nullopt);
    return message;
}

std::shared_ptr<VelistoMessageModel> createMessage(ChatRepository& repository,
                                                   const dazererkit::ReceiveMessageModel& receivedMessage,
                                                   const std::optional<dazererkit::AttachmentDescriptorModel>& attachmentDescriptor,
                                                   ChatDate now)
{
    const auto id = dazererkit::UUID::parse(receivedMessage.msgId.value_or(""));
    if (!id) return nullptr;
    // Required even when addressCc would name the conversation, and checked before anything is
    // created.
    if (!receivedMessage.address) return nullptr;
    auto message = repository.createMessage(*id);
    // The received date is the identifier's time, checked like a sent one's.
    message->setCreationDate(plausibleIdTime(*id, now).value_or(now));
    repairSortKey(*message, now);
    // Both conditions are needed to file a received message as an outgoing one. With address A,
    // addressCc B and sibling true, it goes to conversation B as sent; with sibling absent, it
    // goes to conversation A as delivered.
    if (receivedMessage.addressCc && receivedMessage.sibling.value_or(false)) {
        message->setConversationName(*receivedMessage.addressCc);
        message->setReceiverName(*receivedMessage.addressCc);
        message->setOutgoing(true);
        message->setState(MessageStateModel::sent);
    } else {
        message->setSenderName(*receivedMessage.address);
        message->setConversationName(*receivedMessage.address);
        message->setOutgoing(false);
        message->setState(MessageStateModel::delivered);
    }
    // A missing flag counts as not secure.
    message->setSecure(receivedMessage.sec.value_or(false));
    message->setContent(receivedMessage.content);
    message->setAttachmentDescriptor(attachmentDescriptor);
    return message;
}

void logLoadLastMessagesError(const dazererkit::KitError& error)
{
    qvlogging::LoggerProvider::shared()->error("Error: " + error.description);
}

std::vector<std::shared_ptr<VelistoMessageModel>> loadLastMessages(ChatRepository& repository, int32_t maxPerConverstation,
                                                                   std::optional<ChatDate> since)
{
    return loadLastMessagesFrom(repository, maxPerConverstation, since);
}

// Runs block between opening and closing the store and returns its result. If opening fails, that
// error is returned and block is not called. The repository belongs to this function, so block
// must not keep the reference after it returns.
dazererkit::KitResult<dazererkit::Done> openRepositoryWhile(
    const SetupData& setupData, const std::function<dazererkit::KitResult<dazererkit::Done>(ChatRepository&)>& block)
{
    auto& log = *qvlogging::LoggerProvider::shared();
    log.info("Will Open Repository");
    auto repository = std::make_shared<ChatRepository>();
    log.info("Did Create App Repository Object");
    auto opened = repository->openStore(setupData.respositoryPath, setupData.dbPassPhrase);
    if (!opened) return opened.error();
    log.info("Did Open Store file. Handle block");
    auto result = block(*repository);
    // Closed on every path: a failed block must not leave the store open.
    log.info("Will Close Repository");
    repository->closeStore();
    log.info("Did Close Repository");
    return result;
}

bool checkForNewMessage(ChatRepository& repository, const std::string& user,
                        const std::optional<dazererkit::UUID>& newestHeld)
{
    auto loaded = repository.loadMessageCopies(user, dazererkit::StartingIndex::first(), 1,
                                          dazererkit::MessageConversationDirection::newestFirst);
    // A failed load counts as new, so an error does not hide a message. An empty store counts as
    // nothing new.
    if (!loaded) return true;
    if (loaded->messages.empty()) return false;
    // Identifiers are compared, not times, so any difference counts, even if the stored message is
    // the older one. With nothing held, any stored message is new.
    return !newestHeld || loaded->messages.front()->eventIdentifier() != *newestHeld;
}

bool checkForNewMessage(ChatRepository& repository, const UserConversationModel& conversation)
{
    const auto held = conversation.messages();
    std::optional<dazererkit::UUID> newest;
    // Takes the last element as the newest, so the conversation must keep its messages oldest
    // first. Without held messages newest stays empty.
    if (held && !held->empty()) newest = held->back()->eventIdentifier();
    return checkForNewMessage(repository, conversation.userId(), newest);
}

}  // namespace framework
