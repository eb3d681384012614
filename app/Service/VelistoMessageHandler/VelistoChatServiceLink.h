#pragma once
// The chat service as the service object and the logout reach it
// (ChatServiceLink, MessengerLink, MessageHandler of call control), and the process's chat-service environment: its
// start-up, restart, authentication-info reload, REST manager and
// speed-dial list come from the process's service object, looked up when
// they are used (never at creation).
//
// Threads: any; each call goes on to the shared chat service or the
// service object.

#include <memory>
#include <mutex>

#include "app/Service/MessageHandler.h"
#include "app/Service/SIPServiceLinks.h"
#include "app/Service/ServiceLinks.h"
#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"

namespace app {

class VelistoChatServiceLink final : public ChatServiceLink, public MessengerLink, public MessageHandler {
public:
    // `chat`: the chat service; none: VelistoMessageHandler::shared() at each use.
    explicit VelistoChatServiceLink(std::shared_ptr<VelistoMessageHandler> chat = nullptr);

    void registerRepositoryDelegate(std::weak_ptr<QVServiceManager> delegate) override;
    void updateChatLocalization(std::function<void()> completion) override;
    void resetCachedLists() override;
    void shutdownIM() override;
    void shutdownImAndRemove(const std::optional<std::string>& user, bool removeMessages) override;
    void closeStore() override;

    void disconnectClient(double timeoutSeconds, std::function<void()> completion) override;
    bool started() override;
    void updateTargetStateConnected(bool allowStartup) override;
    void startIM(bool retry, platform::AppState applicationState, bool allowStartInBackground) override;

    void updatePhoneStatus(dazererkit::PEPPhoneState status, std::optional<framework::Date> validUntil) override;

    // The chat-service environment of the running program (see above).
    static VelistoMessageHandler::Environment processEnvironment();
    // The same over the service object `manager` gives when asked.
    static VelistoMessageHandler::Environment environmentFor(std::function<std::shared_ptr<QVServiceManager>()> manager);

private:
    std::shared_ptr<VelistoMessageHandler> chat() const;
    std::shared_ptr<VelistoMessageHandler> chat_;
    mutable std::mutex mutex_;
    std::weak_ptr<QVServiceManager> serviceManager_;
    std::shared_ptr<dazererkit::AppRepositoryDelegate> repositoryDelegate_;
};

}  // namespace app
