/*
 * Connects the conversation screen's calls to the running chat service, chat engine, call service
 * and message store. The chat service, its repository and the call service are looked up inside
 * each call, so a set built early in the launch still finds them later. The engine is passed in
 * and held weakly. Both store reads share one repository source, which is asked again on every
 * read. When a service is absent, sends and read marks do nothing, while store calls report an
 * error.
 */
#include "app/ViewController/Conversation/View/ConversationServices.h"

#include "DazErerKit/MessageHandler.h"
#include "DazErerKit/UserConversationModel.h"
#include "app/Shell/ProgramEntryActions.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"
#include "framework/Edition/Davirazizu.h"
#include "framework/Edition/DavirazizuConfig.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/MainQueue.h"

namespace app {

// Made on first use with its calls unset and returned by reference, so assigning to the result
// installs a set for every later caller.
ConversationServices& ConversationServices::current() {
    static ConversationServices services;
    return services;
}

namespace {
// Existence is asked first, so a lookup from here calls shared() only once there is a service.
// Callers must handle null.
std::shared_ptr<VelistoMessageHandler> chatService() {
    return VelistoMessageHandler::sharedExists() ? VelistoMessageHandler::shared() : nullptr;
}
}  // namespace

ReadNewestMessages readNewestStoredMessages(RepositorySource repository) {
    return [repository = std::move(repository)](const ReloadRequest& request) -> platform::Result<std::optional<MessagePage>> {
        auto store = repository();
        if (!store) return platform::Error{0, "no repository"};
        auto page = readNewestMessages(*store, request);
        if (!page) return platform::Error{0, page.error().description};
        // Success can still carry an empty optional, so callers check the result first and then
        // the page.
        return std::move(page).value();
    };
}

ReadOlderMessages readOlderStoredMessages(RepositorySource repository) {
    return [repository = std::move(repository)](const std::string& user, std::optional<std::int32_t> lastLoadedIndex,
                                                int count) -> platform::Result<MessagePage> {
        auto store = repository();
        if (!store) return platform::Error{0, "no repository"};
        auto page = readOlderMessages(*store, user, lastLoadedIndex, count);
        if (!page) return platform::Error{0, page.error().description};
        return std::move(page).value();
    };
}

ConversationServices programConversationServices(std::shared_ptr<dazererkit::MessageHandler> engine) {
    ConversationServices services;
    services.sendMessage = [](const std::string& text, const std::string& to, bool secure) {
        if (auto chat = chatService()) chat->sendMessage(text, to, secure, std::nullopt, [](std::optional<std::string>) {});
    };
    services.sendAttachment = [](const LocalAttachmentDescriptor& attachment, const std::string& to) {
        // The secure flag is fixed to true, so the caller decides beforehand whether the
        // conversation encrypts; the screen's send() refuses the attachment otherwise.
        if (auto chat = chatService()) chat->sendMessage(std::string(), to, true, attachment, [](std::optional<std::string>) {});
    };
    services.storeConversation = [](framework::UserConversationModel& conversation) -> std::optional<std::string> {
        auto chat = chatService();
        // The service can exist without a repository, so both are checked before the store is
        // used.
        if (!chat || !chat->appRepository()) return std::string("no repository");
        auto stored = chat->appRepository()->store(conversation);
        if (!stored) return stored.error().description;
        return std::nullopt;
    };
    services.scheduleReadReceipt = [](const std::shared_ptr<framework::VelistoMessageModel>& message) {
        if (auto chat = chatService()) chat->scheduleReadReceipt(message);
    };
    // A strong pointer captured here would keep the engine alive as long as the installed
    // services.
    std::weak_ptr<dazererkit::MessageHandler> weakEngine = engine;
    services.checkEncryption = [weakEngine](const std::string& user, std::function<void(bool)> completion) {
        // Once the engine is gone the completion is dropped uncalled, so no caller may wait for
        // it.
        if (auto running = weakEngine.lock()) running->checkForShouldUseOmemoIfEncryptionIsNotYetEnabled(user, std::move(completion));
    };
    services.rescanUserDevices = [weakEngine](const std::string& user) {
        if (auto running = weakEngine.lock(); running && running->started()) running->rescanUserDevices(user);
    };
    // Asked at the call only: the service object is made later in the launch.
    services.dial = [](const std::string& number, QWidget* from) {
        if (auto dial = programEntryActionServices().dial) dial(number, from);
    };
    services.markCallRead = [](const CallItem::Ptr& call, std::function<void()> done) {
        auto manager = QVServiceManager::sharedInstance();
        // The completion must run even without a manager: markTimelineRead() counts it down per
        // call. With three unread calls, the badge is counted only after the third.
        if (!manager) return platform::MainQueue::async(std::move(done));
        manager->markCallItemRead(call, std::move(done));
    };
    services.storeMessageRead = [](const std::shared_ptr<framework::VelistoMessageModel>& message) {
        auto chat = chatService();
        const auto remote = dazererkit::remoteUser(*message);
        // A message with no remote user is skipped, as the store call needs one.
        if (!chat || !remote) return;
        // The message in memory is already read; only the stored one changes.
        chat->markMessageRead(nullptr, message->eventIdentifier().uuidString(), *remote);
    };
    const RepositorySource repository = [] {
        auto chat = chatService();
        return chat ? chat->appRepository() : nullptr;
    };
    services.readNewestMessages = readNewestStoredMessages(repository);
    services.loadPreviousMessages = readOlderStoredMessages(repository);
    // Both settings are read at each call, so a change shows at the next send or redraw.
    services.chatEncryptionDisabled = [] { return framework::Davirazizu::config().shouldDisableChatEncryption(); };
    services.chatAttachmentsEnabled = [] { return framework::SharedDefaults::shared().chatAttchmentsEnabled.wrappedValue(); };
    return services;
}

}  // namespace app
