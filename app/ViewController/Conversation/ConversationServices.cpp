/*
 * Supplies the conversation screens with their outside operations as a set of replaceable
 * functions. The program's set looks up the chat service, the service manager and the settings
 * when a function is called, not when the set is built, so it can be made early in the launch. The
 * message engine is the exception: it is passed in and held weakly. Older messages are read page
 * by page through loadPreviousStoredMessages, which works on any repository handed to it.
 */
#include "app/ViewController/Conversation/ConversationServices.h"

#include "DazErerKit/MessageHandler.h"
#include "DazErerKit/UserConversationModel.h"
#include "app/Shell/ProgramEntryActions.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/TimelineChatLink.h"
#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"
#include "framework/Edition/Davirazizu.h"
#include "framework/Edition/DavirazizuConfig.h"
#include "framework/UserDefaults/SharedDefaults.h"

namespace app {

// One set for the whole process, made at first use and returned by reference, so a change made
// through it is seen by every later caller. programConversationServices returns a separate object
// and does not touch this one.
ConversationServices& ConversationServices::current() {
    static ConversationServices services;
    return services;
}

namespace {
// Checks for existence first because asking for the shared service could create it. Callers must
// handle null.
std::shared_ptr<VelistoMessageHandler> chatService() {
    return VelistoMessageHandler::sharedExists() ? VelistoMessageHandler::shared() : nullptr;
}
}  // namespace

// Reads the page before the oldest index already loaded. With lastLoadedIndex 41 and count 20, the
// store is asked for 20 messages newest first, starting at 40. Without an index the read starts at
// the store's first position in that order. An empty page means there is nothing older; a store
// failure comes back as an error with code 0.
platform::Result<ConversationServices::Page> loadPreviousStoredMessages(framework::ChatRepository& repository,
                                                                       const std::string& user,
                                                                       std::optional<std::int32_t> lastLoadedIndex,
                                                                       int count) {
    // Store indexes start at 1: below the first message there is nothing.
    if (lastLoadedIndex && *lastLoadedIndex <= 1) return ConversationServices::Page{};
    const auto start = lastLoadedIndex ? dazererkit::StartingIndex::at(static_cast<std::uint64_t>(*lastLoadedIndex - 1))
                                       : dazererkit::StartingIndex::first();
    auto page = repository.loadMessages(user, start, count, dazererkit::MessageConversationDirection::newestFirst);
    if (!page) return platform::Error{0, page.error().description};
    ConversationServices::Page result;
    for (auto& message : page->messages)
        if (message->creationDate()) result.messages.push_back(std::move(message));
    // The same index again means the read made no progress, so an empty page is returned instead
    // of messages the caller already has.
    if (lastLoadedIndex && page->lastMessageIndex == *lastLoadedIndex) return ConversationServices::Page{};
    // Taken from the store's page, not from the messages kept above. A message dropped for having
    // no creation date still moves the position, so paging gets past it.
    result.lastMessageIndex = page->lastMessageIndex;
    return result;
}

ConversationServices programConversationServices(std::shared_ptr<dazererkit::MessageHandler> engine) {
    ConversationServices services;
    services.sendMessage = [](const std::string& text, const std::string& to, bool secure) {
        if (auto chat = chatService()) chat->sendMessage(text, to, secure, std::nullopt, [](std::optional<std::string>) {});
    };
    services.sendAttachment = [](const LocalAttachmentDescriptor& attachment, const std::string& to) {
        // Attachments go out with an empty text and always as secure, whereas a text message
        // follows the caller's choice.
        if (auto chat = chatService()) chat->sendMessage(std::string(), to, true, attachment, [](std::optional<std::string>) {});
    };
    // No value means success; a string is the reason for the failure.
    services.storeConversation = [](framework::UserConversationModel& conversation) -> std::optional<std::string> {
        auto chat = chatService();
        if (!chat || !chat->appRepository()) return std::string("no repository");
        auto stored = chat->appRepository()->store(conversation);
        if (!stored) return stored.error().description;
        return std::nullopt;
    };
    services.scheduleReadReceipt = [](const std::shared_ptr<framework::VelistoMessageModel>& message) {
        if (auto chat = chatService()) chat->scheduleReadReceipt(message);
    };
    // The functions must not keep the engine alive. Each call locks the pointer, which holds the
    // engine only while that call runs, and does nothing once the engine is gone or if none was
    // given.
    std::weak_ptr<dazererkit::MessageHandler> weakEngine = engine;
    services.checkEncryption = [weakEngine](const std::string& user, std::function<void(bool)> completion) {
        if (auto running = weakEngine.lock()) running->checkForShouldUseOmemoIfEncryptionIsNotYetEnabled(user, std::move(completion));
    };
    services.rescanUserDevices = [weakEngine](const std::string& user) {
        // A rescan also needs a started engine; before that the request is dropped, not queued.
        if (auto running = weakEngine.lock(); running && running->started()) running->rescanUserDevices(user);
    };
    // Asked at the call only: the service object is made later in the launch.
    services.dial = [](const std::string& number, QWidget* from) {
        if (auto dial = programEntryActionServices().dial) dial(number, from);
    };
    services.markCallRead = [](const CallItem::Ptr& call) {
        if (auto manager = QVServiceManager::sharedInstance()) manager->markCallItemRead(call, [] {});
    };
    services.storeMessageRead = [](const std::shared_ptr<framework::VelistoMessageModel>& message) {
        auto chat = chatService();
        // The stored message is found by its identifier and remote user together, so without a
        // remote user nothing is written.
        const auto remote = dazererkit::remoteUser(*message);
        if (!chat || !remote) return;
        // The message in memory is already read; only the stored one changes.
        chat->markMessageRead(nullptr, message->eventIdentifier().uuidString(), *remote);
    };
    services.reloadMessages = [](const TimelineConversationRef& conversation) -> platform::Result<void> {
        auto manager = QVServiceManager::sharedInstance();
        auto link = manager ? manager->environment().timelineChat : nullptr;
        // Without a manager or a chat link there is nothing to reload, which counts as success,
        // unlike loadPreviousMessages, which reports a missing repository as an error.
        if (!link) return {};
        return link->reloadMessages(conversation, false);
    };
    services.loadPreviousMessages = [](const std::string& user, std::optional<std::int32_t> lastLoadedIndex,
                                       int count) -> platform::Result<ConversationServices::Page> {
        auto chat = chatService();
        if (!chat || !chat->appRepository()) return platform::Error{0, "no repository"};
        return loadPreviousStoredMessages(*chat->appRepository(), user, lastLoadedIndex, count);
    };
    // This and the next setting are read at each call, so a change takes effect without building
    // the set again.
    services.chatEncryptionDisabled = [] { return framework::Davirazizu::config().shouldDisableChatEncryption(); };
    services.chatAttachmentsEnabled = [] { return framework::SharedDefaults::shared().chatAttchmentsEnabled.wrappedValue(); };
    return services;
}

}  // namespace app
