/*
 * Builds the set of functions through which the contact screens reach the chat service. program
 * supplies the lookup of the shared service, and over wraps a lookup into one function per
 * request. Each chat request asks the lookup anew, so a set created before login starts to work
 * once the service exists, and one made without a service does nothing or answers empty.
 */
#include "app/ViewController/Kontakte/View/ContactChatServices.h"

#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"
#include "platform/GlobalQueue.h"

namespace app {

ContactChatServices ContactChatServices::program() {
    // The shared service is looked up at each call: there is none before login.
    return over([]() -> std::shared_ptr<VelistoMessageHandler> {
        // Existence is tested first, so that asking for the service before login yields null.
        return VelistoMessageHandler::sharedExists() ? VelistoMessageHandler::shared() : nullptr;
    });
}

ContactChatServices ContactChatServices::over(std::function<std::shared_ptr<VelistoMessageHandler>()> chatService) {
    ContactChatServices chat;
    // The lookup is captured by value, so the function stays usable after over has returned. The
    // local shared_ptr keeps the service alive until the call on its engine is done.
    chat.deviceInfo = [chatService](const std::optional<std::string>& user) -> std::vector<dazererkit::DeviceInfo> {
        auto service = chatService();
        // A missing or empty user gives an empty list without a question to the engine.
        if (!service || !user || user->empty()) return {};
        return service->engine().deviceInfo(*user);
    };
    chat.rescanUserDevices = [chatService](const std::string& user) {
        if (auto service = chatService()) service->engine().rescanUserDevices(user);
    };
    chat.rekeyDevice = [chatService](const std::string& user, const std::string& deviceId) {
        if (auto service = chatService()) service->engine().rekeyDevice(user, deviceId);
    };
    chat.rosterItem = [chatService](const std::string& user) -> std::optional<dazererkit::RosterDataModel> {
        auto service = chatService();
        return service ? service->engine().getRosterItem(user) : std::nullopt;
    };
    chat.addToRoster = [chatService](const std::string& user, const std::string& name) {
        if (auto service = chatService()) service->engine().addToRoster(user, name);
    };
    chat.subscribeToRoster = [chatService](const std::string& user, const std::string& name, const std::string& message) {
        if (auto service = chatService()) service->engine().subscribeToRoster(user, name, message);
    };
    chat.ackSubscriptionRequest = [chatService](const std::string& user, bool accept) {
        if (auto service = chatService()) service->engine().ackSubscriptionRequest(user, accept);
    };
    chat.handleRosterSubscription = [chatService](const std::string& user) {
        // Goes to the service itself, unlike the roster calls above, which go to its engine.
        if (auto service = chatService()) service->handleRosterSubscription(user);
    };
    // Needs no chat service: work is queued even before login, and the functions it calls then
    // find none.
    chat.background = [](std::function<void()> work) { platform::GlobalQueue::async(std::move(work)); };
    return chat;
}

}  // namespace app
