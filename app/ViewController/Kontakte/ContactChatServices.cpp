/*
 * Fills a table of callable chat functions with the program's own service. The functions that need
 * the service look it up at each call and do not store it, so the table can be built before login
 * and starts to work once a service exists. Until then queries give an empty result and commands
 * do nothing.
 */
#include "app/ViewController/Kontakte/ContactChatServices.h"

#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"
#include "platform/GlobalQueue.h"

namespace app {

namespace {

// The chat service when the program has one (none before login).
std::shared_ptr<VelistoMessageHandler> chatService() {
    // The returned shared pointer keeps the service alive for the length of the caller's call.
    return VelistoMessageHandler::sharedExists() ? VelistoMessageHandler::shared() : nullptr;
}

}  // namespace

ContactChatServices ContactChatServices::program() {
    ContactChatServices chat;
    chat.deviceInfo = [](const std::optional<std::string>& user) -> std::vector<dazererkit::DeviceInfo> {
        auto service = chatService();
        // Without a usable user name the engine is not asked at all.
        if (!service || !user || user->empty()) return {};
        return service->engine().deviceInfo(*user);
    };
    chat.rescanUserDevices = [](const std::string& user) {
        if (auto service = chatService()) service->engine().rescanUserDevices(user);
    };
    chat.rekeyDevice = [](const std::string& user, const std::string& deviceId) {
        if (auto service = chatService()) service->engine().rekeyDevice(user, deviceId);
    };
    chat.rosterItem = [](const std::string& user) -> std::optional<dazererkit::RosterDataModel> {
        auto service = chatService();
        return service ? service->engine().getRosterItem(user) : std::nullopt;
    };
    chat.addToRoster = [](const std::string& user, const std::string& name) {
        if (auto service = chatService()) service->engine().addToRoster(user, name);
    };
    chat.subscribeToRoster = [](const std::string& user, const std::string& name, const std::string& message) {
        if (auto service = chatService()) service->engine().subscribeToRoster(user, name, message);
    };
    chat.ackSubscriptionRequest = [](const std::string& user, bool accept) {
        if (auto service = chatService()) service->engine().ackSubscriptionRequest(user, accept);
    };
    chat.handleRosterSubscription = [](const std::string& user) {
        if (auto service = chatService()) service->handleRosterSubscription(user);
    };
    // The work leaves the calling thread, so it must not touch widgets and has to return to the
    // main queue for that.
    chat.background = [](std::function<void()> work) { platform::GlobalQueue::async(std::move(work)); };
    return chat;
}

}  // namespace app
