#pragma once
// Message operations on the chat repository of the application's models:
// making the model of a sent or received message, collecting the newest
// messages of every conversation, running work on a repository opened for
// the purpose, and asking whether a conversation has a newer message than
// the ones it holds. All run synchronously on the caller's thread.
//
// A message's creation date comes from the time in its identifier when that
// time lies less than 30 days from now (either way); otherwise, and for an
// identifier that is not time-based, it is now. An identifier that is not
// time-based or lies more than 30 days ahead also gives now as the sort key
// (creationDateNonOpt), so forged identifiers cannot date a message into the
// future.

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DazErerKit/AppRepository.h"
#include "DazErerKit/Models.h"
#include "framework/DazErer/UserConversation.h"
#include "framework/DazErer/VelistoMessageModel.h"
#include "framework/Models/SetupData.h"

namespace framework {

using ChatRepository = dazererkit::AppRepository<UserConversationModel, VelistoMessageModel>;

// 30 days.
inline constexpr std::chrono::seconds kMessageIdPlausibilityWindow{2592000};

// createMessage(text:uuid:remote:incoming:secure:): none when `uuid` is no
// UUID. Incoming: sender and conversation `remote`, state delivered;
// outgoing: receiver and conversation `remote`, state sent.
std::shared_ptr<VelistoMessageModel> createMessage(ChatRepository& repository, const std::string& text,
                                                   const std::string& uuid, const std::string& remote, bool incoming,
                                                   bool secure, dazererkit::ChatDate now = dazererkit::ChatDate::clock::now());

// createMessage(receivedMessage:attachmentDescriptor:): none without a UUID
// msgId or without address. A sibling copy with addressCc becomes an
// outgoing sent message to addressCc; anything else an incoming delivered
// message from address.
std::shared_ptr<VelistoMessageModel> createMessage(ChatRepository& repository,
                                                   const dazererkit::ReceiveMessageModel& receivedMessage,
                                                   const std::optional<dazererkit::AttachmentDescriptorModel>& attachmentDescriptor,
                                                   dazererkit::ChatDate now = dazererkit::ChatDate::clock::now());

// The newest `maxPerConverstation` messages of every conversation, newest
// first by creationDateNonOpt; with `since`, only those strictly later. A
// conversation that fails to load is logged ("Error: ...") and skipped.
std::vector<std::shared_ptr<VelistoMessageModel>> loadLastMessages(ChatRepository& repository, int32_t maxPerConverstation,
                                                                   std::optional<dazererkit::ChatDate> since = std::nullopt);
// The same over anything that lists conversation names and loads pages as
// the repository does.
template <class Repository>
std::vector<std::shared_ptr<VelistoMessageModel>> loadLastMessagesFrom(Repository& repository, int32_t maxPerConverstation,
                                                                       std::optional<dazererkit::ChatDate> since);
void logLoadLastMessagesError(const dazererkit::KitError& error);

template <class Repository>
std::vector<std::shared_ptr<VelistoMessageModel>> loadLastMessagesFrom(Repository& repository, int32_t maxPerConverstation,
                                                                       std::optional<dazererkit::ChatDate> since)
{
    std::vector<std::shared_ptr<VelistoMessageModel>> collected;
    for (const auto& name : repository.listConversationNames()) {
        auto loaded = repository.loadMessages(name, dazererkit::StartingIndex::first(), maxPerConverstation,
                                              dazererkit::MessageConversationDirection::newestFirst);
        if (!loaded) {
            logLoadLastMessagesError(loaded.error());
            continue;
        }
        collected.insert(collected.end(), loaded->messages.begin(), loaded->messages.end());
    }
    std::stable_sort(collected.begin(), collected.end(), [](const auto& a, const auto& b) {
        return a->creationDateNonOpt() > b->creationDateNonOpt();
    });
    if (since) {
        const auto end = std::find_if(collected.begin(), collected.end(),
                                      [&](const auto& m) { return !(m->creationDateNonOpt() > *since); });
        collected.erase(end, collected.end());
    }
    return collected;
}

// Opens a new repository on the setup data's repository file and key, runs
// the block, and closes the repository on every path: the error of opening
// or of the block reaches the caller.
dazererkit::KitResult<dazererkit::Done> openRepositoryWhile(
    const SetupData& setupData, const std::function<dazererkit::KitResult<dazererkit::Done>(ChatRepository&)>& block);

// True when the newest stored message of the conversation differs from the
// last one it holds (also when it holds none, or loading fails); false when
// the conversation has no stored message.
bool checkForNewMessage(ChatRepository& repository, const UserConversationModel& conversation);
// The same for the partner `user`, given the identifier of the last message
// the conversation holds (none: it holds none). Touches no conversation and
// no cached message, so it may run on another thread than the
// conversation's.
bool checkForNewMessage(ChatRepository& repository, const std::string& user,
                        const std::optional<dazererkit::UUID>& newestHeld);

}  // namespace framework
