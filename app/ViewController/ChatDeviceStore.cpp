/*
 * Forwards each device operation to the message handler behind the running chat service. The
 * handler is looked up again for every call and nothing is cached, so a store made before the
 * service exists starts working once it does. Without a handler, reads give an empty result and
 * commands do nothing.
 */
#include "app/ViewController/ChatDeviceStore.h"

#include "DazErerKit/MessageHandler.h"
#include "app/Service/VelistoMessageHandler/ChatEngine.h"
#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"

namespace app {
namespace {

class ProgramChatDeviceStore final : public ChatDeviceStore {
public:
    std::optional<std::string> ownUser() override {
        auto engine = handler();
        if (!engine) return std::nullopt;
        auto user = engine->ownUser();
        // An empty user name counts as no user, so callers test one condition only.
        return user.empty() ? std::nullopt : std::optional<std::string>(std::move(user));
    }
    void rescanUserDevices(const std::optional<std::string>& user) override {
        if (auto engine = handler()) engine->rescanUserDevices(user);
    }
    std::optional<dazererkit::DeviceInfo> ownDeviceInfo() override {
        auto engine = handler();
        return engine ? engine->ownDeviceInfo() : std::nullopt;
    }
    std::vector<dazererkit::DeviceInfo> deviceInfo(const std::optional<std::string>& user) override {
        auto engine = handler();
        return engine ? engine->deviceInfo(user) : std::vector<dazererkit::DeviceInfo>{};
    }
    void removeDeviceAndPrekeyBundle(const std::optional<std::string>& deviceID) override {
        if (auto engine = handler()) engine->removeDeviceAndPrekeyBundle(deviceID);
    }
    void rekeyDevice(const std::string& userId, const std::string& deviceId) override {
        if (auto engine = handler()) engine->rekeyDevice(userId, deviceId);
    }

private:
    // The cast yields null for another kind of chat engine, which then looks the same as no
    // engine. The returned shared pointer keeps the handler alive for the length of the caller's
    // operation.
    static std::shared_ptr<dazererkit::MessageHandler> handler() {
        // Read from background queues: never the one that makes the service.
        if (!VelistoMessageHandler::sharedExists()) return nullptr;
        auto chat = VelistoMessageHandler::shared();
        if (!chat) return nullptr;
        auto* engine = dynamic_cast<MessageHandlerChatEngine*>(&chat->engine());
        return engine ? engine->handler() : nullptr;
    }
};

}  // namespace

// The object has no state, so separate stores behave alike.
std::shared_ptr<ChatDeviceStore> programChatDeviceStore() { return std::make_shared<ProgramChatDeviceStore>(); }

}  // namespace app
